// The documents pane in the running client: rows in the list window, frozen column widths, the
// context menu by status and right, the custom time filter dialog and the new-document dialog.
#include <wx/checkbox.h>
#include <wx/menu.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "tests/gui/app/ClientFixture.h"
#include "ui/ClassViewPane.h"
#include "ui/CommandIds.h"
#include "ui/DockingPanes.h"
#include "ui/DocumentCommandIds.h"
#include "ui/FrameDocuments.h"
#include "ui/FrameMenus.h"
#include "ui/MinuItemList.h"
#include "ui/NewMinuItemDlg.h"
#include "ui/WetSelfDataDlg.h"

// Drives the documents list inside the running client. A test puts records into the list session,
// sends the list window the wx events that mouse or keyboard would cause, and reads the outcome
// from the control, the model behind it or the recorded message boxes. The fixture starts the
// client and then writes the user, the library and the file server state straight into the
// sessions, so rights and statuses are judged against known ids. ProcessEvent returns after the
// handlers have run, so most expectations follow at once; pending events are pumped where a pane
// has to be laid out or a dialog destroyed.
VK_GUI_TEST_APP(CKelmarApp);

namespace {

// The record is filled by position, so this list must keep the order of DocumentRecord's fields.
// The creator's id goes into two neighbouring fields, and library 30 is fixed. For example,
// Doc(L"2", L"1", L"2000", L"1") is 资料2 with status 1, made by user 2000, locked, stored under
// 01\02\03\2\.
DocumentRecord Doc(const wchar_t* id, const wchar_t* status, const wchar_t* creator,
                   const wchar_t* lock = L"0") {
    return {id,
            L"资料" + std::wstring(id),
            L"库\\一\\二\\三",
            L"010203",
            L"1",
            L"",
            L"01\\02\\03\\" + std::wstring(id) + L"\\",
            L"",
            L"",
            creator,
            creator,
            lock,
            L"30",
            L"/tmp/",
            status};
}

// Tests change rows through the session that List() returns and check them in the window that
// Control() returns, so both sides of the pair are exercised.
class DocumentsPane : public ClientFixture {
  protected:
    void SetUp() override {
        ClientFixture::SetUp();
        // Frame() is needed by the lines below, so a failed start ends SetUp here, and a fatal
        // failure in SetUp keeps the test body from running.
        ASSERT_TRUE(Start());
        // User 1001 and library 30 match the ids used in Doc: a record made by 1001 is the user's
        // own, one made by 2000 is another user's.
        Frame()->UserSession().m_nUserId = 1001;
        Frame()->LibrarySession().m_nLibraryId = 30;
        Frame()->Session().FileServer().m_bFileServerConnected = 1;  // as after the file server's 5000
    }
    CDocumentListSession& List() { return Frame()->m_pDocuments->List(); }
    CMinuItemList* Control() { return Frame()->m_wndClassView->List(); }
};

}  // namespace

TEST_F(DocumentsPane, RowsShowInTheListWithTheirImagesAndOnlyThePathColumnCanBeDragged) {
    List().AddDocument(Doc(L"1", L"0", L"1001"));
    List().AddDocument(Doc(L"2", L"1", L"2000", L"1"));
    CMinuItemList* list = Control();
    ASSERT_EQ(list->GetItemCount(), 2);
    EXPECT_EQ(list->GetColumnCount(), 16);
    EXPECT_EQ(list->GetItemText(1, kColName), L"资料2");
    EXPECT_EQ(list->GetItemText(1, kColLibraryId), L"30");
    // The id is kept in a column of width 0: its text can be read from the control, but the user
    // does not see it.
    EXPECT_EQ(list->GetColumnWidth(kColDocumentId), 0);
    wxListItem header;
    header.SetMask(wxLIST_MASK_IMAGE);
    ASSERT_TRUE(list->GetColumn(0, header));
    EXPECT_EQ(header.GetImage(), CMinuItemList::kHeaderImage);
    EXPECT_EQ(list->GetImageList(wxIMAGE_LIST_SMALL)->GetImageCount(), 17);
    // Status 1 gives 4 and the lock 8, as in the row update test below; a newly added row has 1
    // more, so 4 + 8 + 1 = 13.
    EXPECT_EQ(List().Model().At(1).image, 13);
    // No row was selected by hand, so adding a document leaves the latest row selected. The sort
    // check below relies on this.
    EXPECT_EQ(list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED), 1);
    for (int column : {0, 1, 2, 3}) {
        // A wxListEvent is allowed until a handler vetoes it, so IsAllowed() shows whether the
        // list refused the drag.
        wxListEvent drag(wxEVT_LIST_COL_BEGIN_DRAG, list->GetId());
        drag.m_col = column;
        drag.SetEventObject(list);
        list->GetEventHandler()->ProcessEvent(drag);
        EXPECT_EQ(drag.IsAllowed(), column == kColPath) << column;
    }
    // A header click sorts by the column's texts, and the selected document stays selected.
    wxListEvent click(wxEVT_LIST_COL_CLICK, list->GetId());
    // The first click sorts upwards and leaves 资料1, 资料2 as they were. The second reverses them, so
    // the selected 资料2 moves from row 1 to row 0 and the selection has to move with it.
    click.m_col = kColName;
    list->GetEventHandler()->ProcessEvent(click);
    click.m_col = kColName;
    list->GetEventHandler()->ProcessEvent(click);  // descending
    EXPECT_EQ(list->GetItemText(0, kColName), L"资料2");
    EXPECT_EQ(List().SelectedRow(), 0);
}

TEST_F(DocumentsPane, ACutOffCellShowsItsTextInATipButNotOnTheFirstMoveAfterASelection) {
    DocumentRecord longName = Doc(L"2", L"0", L"1001");
    longName.name = std::wstring(120, L'长');
    List().AddDocument(Doc(L"1", L"0", L"1001"));
    List().AddDocument(longName);
    // The pane must be shown and laid out before cell rectangles mean anything, hence the pump
    // after it.
    Frame()->m_pDockingPanes->ShowPane(vk::ID_PANE_DOCUMENTS, false);
    vk_test::PumpPending();
    CClassViewPane* pane = Frame()->m_wndClassView;
    // Gives a point 3 pixels inside the left edge of the name cell and halfway down it, in the
    // list's client coordinates.
    const auto cellPoint = [&](long row) {
        wxRect r;
        EXPECT_TRUE(Control()->GetSubItemRect(row, kColName, r, wxLIST_RECT_LABEL));
        return wxPoint(r.x + 3, r.y + r.height / 2);
    };
    // Adding a row selects it, so the flag is cleared by hand; the first refusal below is then
    // about the text fitting and not about the selection.
    Control()->m_bSkipNextTip = 0;
    EXPECT_FALSE(pane->ShowCellTip(cellPoint(0)));  // it fits
    EXPECT_EQ(pane->CellTip(), nullptr);
    EXPECT_TRUE(pane->ShowCellTip(cellPoint(1)));
    ASSERT_NE(pane->CellTip(), nullptr);
    EXPECT_TRUE(pane->CellTip()->IsShown());
    // Selected with the mouse or keys: the next move shows none, the one after it does.
    Control()->m_bSkipNextTip = 1;
    // The refused move uses up the flag and also takes away the tip left from the call before,
    // which is why the same point works again on the next call.
    EXPECT_FALSE(pane->ShowCellTip(cellPoint(1)));
    EXPECT_EQ(pane->CellTip(), nullptr);
    EXPECT_TRUE(pane->ShowCellTip(cellPoint(1)));
}

TEST_F(DocumentsPane, RowUpdatesFindTheDocumentInItsOwnLibraryAndUseTheRowsStatus) {
    // Both records have the id 7 and differ in library, 30 against 31, so a lookup by id alone
    // would hit row 0.
    DocumentRecord other = Doc(L"7", L"1", L"2000");
    other.libraryId = L"31";
    List().AddDocument(Doc(L"7", L"0", L"1001"));
    List().AddDocument(other);
    const CDocumentListModel& rows = List().Model();
    // The second library's row only, its image from its own status (awaiting approval), locked.
    List().UpdateRowImage(L"1", L"31", L"7", 0);
    EXPECT_EQ(rows.At(0).image, 1);
    EXPECT_EQ(rows.At(1).image, 4 + 8);
    List().SetDocumentCell(L"31", L"7", L"2026-12-19 09:00:00", kColModificationTime);
    EXPECT_EQ(rows.Text(0, kColModificationTime), L"");
    EXPECT_EQ(rows.Text(1, kColModificationTime), L"2026-12-19 09:00:00");
    // The document id comes first here and the library second, the reverse of SetDocumentCell
    // above. Both are strings, so the compiler does not notice a swap.
    List().RemoveDocumentRow(L"7", L"31");
    ASSERT_EQ(rows.Count(), 1);
    EXPECT_EQ(rows.Text(0, kColLibraryId), L"30");
}

TEST_F(DocumentsPane, ContextMenuFollowsStatusAndAdministration) {
    List().AddDocument(Doc(L"1", L"0", L"2000"));
    List().AddDocument(Doc(L"2", L"1", L"2000"));
    List().AddDocument(Doc(L"3", L"2", L"2000", L"1"));
    std::vector<std::vector<int>> shown;
    // Takes the place of the real popup, which would wait for a user. Each call records one menu
    // as its command ids without separators, a disabled item as a negative id, and returns
    // wxID_NONE so that no command follows.
    Frame()->m_trackPopupMenu = [&](wxMenu& menu, const wxPoint&) {
        std::vector<int> ids;
        for (wxMenuItem* item : menu.GetMenuItems())
            if (!item->IsSeparator())
                ids.push_back(vk::CommandOf(item->GetId()) * (item->IsEnabled() ? 1 : -1));
        shown.push_back(ids);
        return wxID_NONE;
    };
    // The point is the same for each row, so it is the row selected beforehand that decides the
    // menu.
    const auto rightClick = [&](int row) {
        List().SelectRow(row);
        wxContextMenuEvent e(wxEVT_CONTEXT_MENU, Control()->GetId(),
                             Control()->ClientToScreen(wxPoint(5, 30)));
        Control()->GetEventHandler()->ProcessEvent(e);
    };
    using namespace vk;
    rightClick(0);  // approved, another user's, no right 15: MinuItem2 with cut, delete, descriptions off
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], (std::vector<int>{ID_DOC_OPEN, -ID_DOC_NEW, -ID_DOC_ADD_DESCRIPTION,
                                          -ID_DOC_DELETE_DESCRIPTION, ID_DOC_ADD_TO_DOCK, ID_DOC_CLEAR_LIST,
                                          -ID_DOC_CUT, -ID_DOC_DELETE, ID_DOC_ATTACH_TO_MESSAGE}));
    rightClick(1);  // awaiting approval, another user's, no administrator: no menu
    EXPECT_EQ(shown.size(), 1u);
    // The flags are worked out for the selected row even though no menu was shown for it.
    EXPECT_EQ(List().Flags().saved.open, 1);
    Frame()->UserSession().m_tables.administeredLibraries = {30};
    rightClick(2);  // deleted, by an administrator: MinuItem6, its clear enabled whatever the lock
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1], (std::vector<int>{ID_DOC_OPEN, ID_DOC_DELETE, ID_DOC_RESTORE}));
    // With no row selected the menu shrinks to the commands that need no document.
    List().SelectRow(-1);
    wxContextMenuEvent e(wxEVT_CONTEXT_MENU, Control()->GetId(), wxDefaultPosition);
    Control()->GetEventHandler()->ProcessEvent(e);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[2], (std::vector<int>{-ID_DOC_NEW, ID_DOC_CLEAR_LIST}));
}

TEST_F(DocumentsPane, CustomTimeDialogStoresTheLargerCountFirstAndRefusesWhatItCannotHold) {
    // Stored before the dialog is built, because the dialog takes its first unit from the profile.
    CProfile::Instance().WriteInt(L"Settings", L"SelectItemIt", 7);
    {
        CWetSelfDataDlg dlg(Frame());
        EXPECT_TRUE(dlg.UnitButton(1)->GetValue());
        EXPECT_EQ(dlg.UnitWord()->GetLabel(), L"天");
        EXPECT_FALSE(dlg.Confirm());
        ASSERT_EQ(m_boxes.Count(), 1u);
        EXPECT_EQ(m_boxes.Shown()[0].text, L"选择有错!");
        dlg.UnitButton(2)->SetValue(true);
        // SetValue sends no event in wx, so the click is sent by hand to make the dialog change
        // its hint.
        wxCommandEvent click(wxEVT_RADIOBUTTON, 1115);
        click.SetEventObject(dlg.UnitButton(2));
        dlg.UnitButton(2)->GetEventHandler()->ProcessEvent(click);
        EXPECT_EQ(dlg.Hint()->GetLabel(), L"提示：最大值10500,-1表示不限时间");
        dlg.FirstCount()->SetValue("2");
        dlg.SecondCount()->SetValue("5");
        EXPECT_TRUE(dlg.Confirm());
    }
    // This is the chosen unit, button 2. The counts were typed as 2 and 5 and are stored as 5 and
    // 2.
    EXPECT_EQ(CProfile::Instance().GetInt(L"Settings", L"SelectItemIt", 0), 2);
    EXPECT_EQ(CProfile::Instance().GetInt(L"Settings", L"BeginEditIt", 0), 5);
    EXPECT_EQ(CProfile::Instance().GetInt(L"Settings", L"EndEditIt", 0), 2);
    CWetSelfDataDlg again(Frame());
    // One more than the 10500 that the hint gives for unit 2, which the first dialog left in the
    // profile.
    again.FirstCount()->SetValue("10501");
    EXPECT_FALSE(again.Confirm());
    EXPECT_EQ(m_boxes.Shown().back().text, L"请输入合理的时间范围!");
}

TEST_F(DocumentsPane, NewDocumentDialogOpensForAThirdLevelItemAndRefusesBadNames) {
    CClassViewPane* pane = Frame()->m_wndClassView;
    Frame()->m_pDocuments->m_nNewDocumentSource = 1;
    // The code in brackets tells the level: 010200 ends in 00 and is refused, 010203 has a third
    // pair and is accepted.
    Frame()->m_pDocuments->m_strClickedLabel = L"专题(010200)";
    pane->NewDocument(false);  // a second-level item
    EXPECT_EQ(pane->NewDocumentDialog(), nullptr);
    Frame()->m_pDocuments->m_nNewDocumentSource = 2;
    pane->NewDocument(false);
    EXPECT_EQ(m_boxes.Shown().back().text, L"请在知识库窗口中选择资源小项再创建资料!");
    Frame()->m_pDocuments->m_nNewDocumentSource = 1;
    Frame()->m_pDocuments->m_strClickedLabel = L"专题(010203)";
    pane->NewDocument(false);
    CNewMinuItemDlg* dlg = pane->NewDocumentDialog();
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->ItemCode(), L"010203");
    EXPECT_TRUE(dlg->DescriptionBox()->GetValue());  // ticked at first
    dlg->NameEdit()->SetValue(wxString(std::wstring(60, L'资')));
    EXPECT_FALSE(dlg->OnOK());
    EXPECT_EQ(m_boxes.Shown().back().text, L"资料名太长!");
    // Blanks and characters that a file name cannot hold count for nothing, so this name is
    // reported as empty.
    dlg->NameEdit()->SetValue(" /:* ");
    EXPECT_FALSE(dlg->OnOK());
    EXPECT_EQ(m_boxes.Shown().back().text, L"资料名不能为空!");
    dlg->OnCancel();
    // The dialog is destroyed from the event loop, so the pane's pointer is checked after pending
    // events have run.
    vk_test::PumpPending();
    EXPECT_EQ(pane->NewDocumentDialog(), nullptr);
}
