// The dock station and current-documents panes in the running client: docking from the document list
// and from the current documents, once per document of a library, the file read again at the next
// start, removal and its selection, the current documents' rows and keys, and the tips of cells whose
// text is cut off.
#include <wx/menu.h>

#include <fstream>
#include <sstream>

#include "tests/gui/app/ClientFixture.h"
#include "ui/BearchStationPane.h"
#include "ui/CommandIds.h"
#include "ui/CurrentPane.h"
#include "ui/FrameDocuments.h"

VK_GUI_TEST_APP(CKelmarApp);

namespace {

DocumentRecord Doc(const wchar_t* id, const wchar_t* library, const wchar_t* name) {
    DocumentRecord r;
    r.documentId = id;
    r.name = name;
    r.path = L"库\\一\\二\\三";
    r.itemCode = L"010203";
    r.descriptionType = L"1";
    r.storagePath = L"01\\02\\03\\" + std::wstring(id) + L"\\";
    r.creator = r.maintainer = L"1001";
    r.lockFlag = L"0";
    r.libraryId = library;
    r.libraryRoot = L"/tmp/";
    r.status = L"0";
    return r;
}

void Key(wxWindow* w, int code) {
    wxKeyEvent e(wxEVT_KEY_DOWN);
    e.m_keyCode = code;
    e.SetEventObject(w);
    w->GetEventHandler()->ProcessEvent(e);
}

class DockAndCurrentPanes : public ClientFixture {
  protected:
    void SetUp() override {
        ClientFixture::SetUp();
        ASSERT_TRUE(Start());
    }
    CBeachStationList& Dock() { return Frame()->m_wndBearchStation->List(); }
    CCurrentMinuItemList& Current() { return Frame()->m_wndCurrentPane->List(); }
    std::string DockFile() {
        std::ifstream in(m_programDir + "/ResourceConfig_Net/NotePaperConfig.ini", std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

}  // namespace

TEST_F(DockAndCurrentPanes, DockedOncePerDocumentOfALibraryAndListedAgainAfterARestart) {
    CDocumentListSession& list = Frame()->m_pDocuments->List();
    list.AddDocument(Doc(L"1", L"30", L"x|y"));
    list.SelectRow(0);
    list.AddSelectedToDockStation();
    list.AddSelectedToDockStation();  // already parked
    ASSERT_EQ(Dock().GetItemCount(), 1);
    EXPECT_EQ(Dock().GetItemText(0, CBeachStationList::kColName), L"x｜y");
    EXPECT_EQ(Dock().GetItemText(0, CBeachStationList::kColTime).size(), 19u);

    // From the current documents: the same id of another library is a document of its own.
    CCurrentPane* pane = Frame()->m_wndCurrentPane;
    pane->AddDocument(Doc(L"1", L"31", L"别库资料"));
    pane->AddDocument(Doc(L"1", L"31", L"别库资料"));
    pane->AddDocument(Doc(L"2", L"30", L"第二份"));
    ASSERT_EQ(Current().GetItemCount(), 2);
    Current().SelectOnly(0);
    wxCommandEvent dock(wxEVT_MENU, vk::ID_OPEN_DOC_ADD_TO_DOCK);
    pane->GetEventHandler()->ProcessEvent(dock);
    ASSERT_EQ(Dock().GetItemCount(), 2);
    EXPECT_EQ(Dock().GetItemText(1, CBeachStationList::kColLibraryId), L"31");
    EXPECT_NE(DockFile().find(WideToCodePage(L"GotoMinuItemData=1|x｜y|010203|30|")), std::string::npos);

    // The next start lists the table again, in file order, every row closed.
    CloseClient();
    ASSERT_TRUE(Start());
    ASSERT_EQ(Dock().GetItemCount(), 2);
    EXPECT_EQ(Dock().GetItemText(0, CBeachStationList::kColName), L"x｜y");
    EXPECT_EQ(Dock().GetItemText(1, CBeachStationList::kColName), L"别库资料");
    wxListItem image;
    image.SetId(1);
    image.SetMask(wxLIST_MASK_IMAGE);
    Dock().GetItem(image);
    EXPECT_EQ(image.GetImage(), 3);
    Frame()->m_wndBearchStation->UpdateEntryImage(L"31", L"1", 0);
    Dock().GetItem(image);
    EXPECT_EQ(image.GetImage(), 2);

    // Delete removes without a question; the row above is selected, none after the first.
    Dock().SelectOnly(1);
    Key(&Dock(), WXK_DELETE);
    ASSERT_EQ(Dock().GetItemCount(), 1);
    EXPECT_EQ(Dock().SingleSelection(), 0);
    EXPECT_EQ(m_boxes.Count(), 0u);
    Key(&Dock(), WXK_DELETE);
    EXPECT_EQ(Dock().GetItemCount(), 0);
    EXPECT_EQ(Dock().GetSelectedItemCount(), 0);
    EXPECT_EQ(DockFile(), "[GOTOMINUITEM]\r\n");
}

TEST_F(DockAndCurrentPanes, CurrentDocumentsRowsKeysAndTheAttachCommand) {
    CCurrentPane* pane = Frame()->m_wndCurrentPane;
    for (const wchar_t* id : {L"1", L"2", L"3"}) pane->AddDocument(Doc(id, L"30", L"资料"));
    pane->RemoveDocumentRow(L"30", L"2");
    ASSERT_EQ(Current().GetItemCount(), 2);
    EXPECT_EQ(Current().GetItemText(1, CCurrentMinuItemList::kColDocumentId), L"3");
    const DocumentRecord back = Current().ReadRow(1);
    DocumentRecord want = Doc(L"3", L"30", L"资料");
    want.status.clear();  // no column of its own
    EXPECT_EQ(back, want);
    pane->SetDocumentCell(L"30", L"3", L"1", 12);
    EXPECT_EQ(Current().ReadRow(1).lockFlag, L"1");

    // 38808 stays off until a row was shown.
    wxUpdateUIEvent update(vk::ID_OPEN_DOC_ATTACH_TO_MESSAGE);
    pane->GetEventHandler()->ProcessEvent(update);
    EXPECT_FALSE(update.GetEnabled());
    Key(&Current(), WXK_END);
    EXPECT_EQ(Current().SingleSelection(), 1);
    EXPECT_EQ(Frame()->m_pLibraryViews->shownDocument.documentId, L"3");
    Key(&Current(), WXK_HOME);
    EXPECT_EQ(Frame()->m_pLibraryViews->shownDocument.documentId, L"1");
    wxUpdateUIEvent again(vk::ID_OPEN_DOC_ATTACH_TO_MESSAGE);
    pane->GetEventHandler()->ProcessEvent(again);
    EXPECT_TRUE(again.GetEnabled());

    // F7 without a window for the row closes nothing and keeps the row.
    Key(&Current(), WXK_F7);
    EXPECT_EQ(Current().GetItemCount(), 2);
    pane->RemoveAllDocumentRows();
    EXPECT_EQ(Current().GetItemCount(), 0);
    Key(&Current(), WXK_HOME);  // nothing on an empty list
    EXPECT_EQ(Frame()->m_pLibraryViews->shownDocument.documentId, L"1");
}

TEST_F(DockAndCurrentPanes, TipsShowOnlyCutOffCellsAndNotRightAfterARowWasShown) {
    CCurrentPane* pane = Frame()->m_wndCurrentPane;
    Frame()->m_pDockingPanes->ShowPane(vk::ID_PANE_CURRENT_DOCUMENTS, false);
    pane->AddDocument(Doc(L"1", L"30", L"短名"));
    pane->AddDocument(Doc(L"2", L"30", std::wstring(80, L'长').c_str()));
    vk_test::PumpPending();
    const auto cellPoint = [&](CTextRowList& list, long row, int column) {
        wxRect r;
        EXPECT_TRUE(list.GetSubItemRect(row, column, r, wxLIST_RECT_LABEL));
        return wxPoint(r.x + 3, r.y + r.height / 2);
    };
    wxString text;
    wxRect rect;
    EXPECT_FALSE(Current().CutOffCellAt(cellPoint(Current(), 0, CCurrentMinuItemList::kColName), text, rect));
    ASSERT_TRUE(Current().CutOffCellAt(cellPoint(Current(), 1, CCurrentMinuItemList::kColName), text, rect));
    EXPECT_EQ(text, wxString(std::wstring(80, L'长')));

    // The first move after a row's properties were shown passes; the next one shows the tip.
    pane->ShowRowProperties(1);
    EXPECT_FALSE(Current().ShowCellTip(cellPoint(Current(), 1, CCurrentMinuItemList::kColName)));
    EXPECT_FALSE(Current().m_bSkipNextTip);
    EXPECT_TRUE(Current().ShowCellTip(cellPoint(Current(), 1, CCurrentMinuItemList::kColName)));
    ASSERT_NE(Current().CellTip(), nullptr);
    // Clear of its cell, so the pointer that brought it is never over it (which would hide it again).
    wxRect cell;
    ASSERT_TRUE(Current().GetSubItemRect(1, CCurrentMinuItemList::kColName, cell, wxLIST_RECT_LABEL));
    cell.SetPosition(Current().ClientToScreen(cell.GetPosition()));
    EXPECT_FALSE(Current().CellTip()->GetScreenRect().Intersects(cell))
        << Current().CellTip()->GetScreenRect().y << " " << cell.y;
    EXPECT_FALSE(Current().ShowCellTip(cellPoint(Current(), 0, CCurrentMinuItemList::kColName)));

    // The dock station has no such flag: a cut-off name shows its tip at once.
    Frame()->m_pDockingPanes->ShowPane(vk::ID_PANE_DOCK_STATION, false);
    Frame()->m_wndBearchStation->AddEntry(
        {L"2", std::wstring(90, L'长'), L"010203", L"30", L"2026-12-19 08:00:00"});
    Frame()->m_wndBearchStation->AddEntry({L"3", L"短名", L"010203", L"30", L"2026-12-19 08:00:00"});
    vk_test::PumpPending();
    EXPECT_TRUE(Dock().ShowCellTip(cellPoint(Dock(), 0, CBeachStationList::kColName)));
    EXPECT_FALSE(Dock().ShowCellTip(cellPoint(Dock(), 1, CBeachStationList::kColName)));
}
