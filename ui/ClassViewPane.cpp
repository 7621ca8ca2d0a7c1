/*
 * Joins a toolbar with filter and paging controls to a document list and passes what the user does
 * to a document list session. CreatePane must succeed before the other calls, as it creates the
 * toolbar, page box, list and tip that they use. The session is attached afterwards through
 * SetSession; handlers look it up at each event and do nothing, or disable their button, while it
 * is null. Some work is left to hooks set by the owner, such as showing the context menu.
 * NewDocument opens a modeless dialog and keeps it in m_pNewDocumentDlg.
 */
#include "ui/ClassViewPane.h"

#include <wx/artprov.h>
#include <wx/combobox.h>
#include <wx/menu.h>
#include <wx/toolbar.h>

#include "kb/DocumentListSession.h"
#include "kb/LibrarySession.h"
#include "ui/DocumentCommandIds.h"
#include "ui/FrameMenus.h"
#include "ui/MinuItemList.h"
#include "ui/NewMinuItemDlg.h"
#include "ui/WetSelfDataDlg.h"

namespace {

// One toolbar entry; id 0 stands for a separator, whose other fields are not read.
struct ToolDef {
    int id;
    const char* art;
    const wchar_t* tip;
};
// CreatePane binds no handlers for these commands, so their events travel up to the parent
// windows.
const ToolDef kTools[] = {
    {vk::ID_DOC_NEW, wxART_NEW, L"新建资料"},
    {0, nullptr, nullptr},
    {vk::ID_DOC_ADD_DESCRIPTION, wxART_ADD_BOOKMARK, L"添加描述文件"},
    {vk::ID_DOC_DELETE_DESCRIPTION, wxART_DEL_BOOKMARK, L"删除描述文件"},
    {0, nullptr, nullptr},
    {vk::ID_DOC_OPEN, wxART_FILE_OPEN, L"打开"},
    {vk::ID_DOC_ADD_TO_DOCK, wxART_GO_DIR_UP, L"加入停靠站"},
    {vk::ID_DOC_CLEAR_LIST, wxART_DELETE, L"清空"},
    {0, nullptr, nullptr},
    {vk::ID_DOC_ATTACH_TO_MESSAGE, wxART_COPY, L"添加到用户消息附件区"},
    {0, nullptr, nullptr},
    {vk::ID_DOC_CUT, wxART_CUT, L"剪切资料"},
    {vk::ID_DOC_DELETE, wxART_CROSS_MARK, L"删除"},
    {0, nullptr, nullptr},
};

// CreatePane binds the command and update handlers from this table. An item added to
// CreateFilterMenu must be entered here too, or this pane neither runs nor checks it.
const int kFilterCommands[] = {kFilterAllTypes,       kFilterNoDescription,      kFilterWithDescription,
                               kFilterByCreationTime, kFilterByModificationTime, kFilterAnyTime,
                               kFilterSinceYesterday, kFilterSinceThreeDays,     kFilterSinceOneWeek,
                               kFilterSinceOneMonth,  kFilterSinceThreeMonths,   kFilterSinceHalfYear,
                               kFilterSinceOneYear,   kFilterCustomTime};

}  // namespace

// The caller takes over the returned menu; CreatePane gives it to the toolbar, which then owns it.
// The time submenu belongs to the menu it is appended to.
wxMenu* CClassViewPane::CreateFilterMenu() {
    auto* menu = new wxMenu;
    menu->AppendCheckItem(kFilterAllTypes, L"全部类型");
    menu->AppendCheckItem(kFilterNoDescription, L"无文本描述类型");
    menu->AppendCheckItem(kFilterWithDescription, L"附带文本描述类型");
    menu->AppendSeparator();
    menu->AppendCheckItem(vk::MenuId(kFilterByCreationTime), L"按创建时间过滤");
    menu->AppendCheckItem(vk::MenuId(kFilterByModificationTime), L"按修改时间过滤");
    auto* time = new wxMenu;
    time->AppendCheckItem(kFilterAnyTime, L"不限时间");
    time->AppendSeparator();
    time->AppendCheckItem(kFilterSinceYesterday, L"昨天至今");
    time->AppendCheckItem(kFilterSinceThreeDays, L"三天前至今");
    time->AppendCheckItem(kFilterSinceOneWeek, L"一个星期前至今");
    time->AppendCheckItem(kFilterSinceOneMonth, L"一个月前至今");
    time->AppendCheckItem(kFilterSinceThreeMonths, L"三个月前至今");
    time->AppendCheckItem(kFilterSinceHalfYear, L"半年前至今");
    time->AppendCheckItem(kFilterSinceOneYear, L"一年前至今");
    time->AppendSeparator();
    time->AppendCheckItem(kFilterCustomTime, L"自定义过滤时间");
    menu->AppendSubMenu(time, L"时间过滤条件");
    return menu;
}

bool CClassViewPane::CreatePane(wxWindow* parent) {
    if (!Create(parent, wxID_ANY)) {
        return false;
    }
    m_pToolBar = new wxToolBar(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTB_HORIZONTAL | wxTB_FLAT);
    m_pToolBar->SetToolBitmapSize(wxSize(16, 16));
    for (const ToolDef& t : kTools) {
        if (t.id == 0) {
            m_pToolBar->AddSeparator();
        } else {
            m_pToolBar->AddTool(vk::MenuId(t.id), t.tip,
                                wxArtProvider::GetBitmap(t.art, wxART_TOOLBAR, wxSize(16, 16)), t.tip);
        }
    }
    m_pToolBar->AddTool(vk::ID_FILTER, L"过滤",
                        wxArtProvider::GetBitmap(wxART_FIND, wxART_TOOLBAR, wxSize(16, 16)), L"过滤",
                        wxITEM_DROPDOWN);
    m_pToolBar->SetDropdownMenu(vk::ID_FILTER, CreateFilterMenu());
    // Created with the toolbar as its parent, which AddControl requires.
    m_pPageBox = new wxComboBox(m_pToolBar, vk::ID_PAGE_BOX, wxString(), wxDefaultPosition, wxSize(58, -1), 0,
                                nullptr, wxCB_DROPDOWN | wxCB_READONLY);
    m_pToolBar->AddControl(m_pPageBox);
    m_pToolBar->AddTool(vk::ID_PAGE_PREVIOUS, L"上一页",
                        wxArtProvider::GetBitmap(wxART_GO_BACK, wxART_TOOLBAR, wxSize(16, 16)), L"上一页");
    m_pToolBar->AddTool(vk::ID_PAGE_NEXT, L"下一页",
                        wxArtProvider::GetBitmap(wxART_GO_FORWARD, wxART_TOOLBAR, wxSize(16, 16)), L"下一页");
    // Must follow the last added tool, since tools added before it do not appear until the bar is
    // realized.
    m_pToolBar->Realize();

    m_pList = new CMinuItemList();
    if (!m_pList->Create(this, wxID_ANY)) {
        return false;
    }
    m_pList->InitColumns();
    // The hooks read m_pSession when they run, not now, so they follow a later SetSession.
    m_pList->onPageKey = [this](bool next) {
        if (m_pSession) {
            next ? m_pSession->NextPage() : m_pSession->PreviousPage();
        }
    };
    // A key command is sent as a menu event from the pane, so it reaches the same handlers as the
    // toolbar button or menu item with that id.
    m_pList->onCommandKey = [this](int command) {
        wxCommandEvent event(wxEVT_MENU, command);
        event.SetEventObject(this);
        ProcessWindowEvent(event);
    };
    m_pList->onContextMenu = [this](int position, const wxPoint& point) {
        if (showContextMenu) {
            showContextMenu(position, point);
        }
    };
    // The list is the tip's owner because the points and cell rectangles given to the tip are in
    // the list's client coordinates.
    m_pTip = std::make_unique<CCellTip>(m_pList);
    m_pList->Bind(wxEVT_MOTION, &CClassViewPane::OnListMotion, this);
    m_pList->Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent& event) {
        m_pTip->Hide();
        event.Skip();
    });

    Bind(wxEVT_SIZE, &CClassViewPane::OnSize, this);
    Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent&) { m_pList->SetFocus(); });
    for (int command : kFilterCommands) {
        Bind(wxEVT_MENU, &CClassViewPane::OnFilterCommand, this, vk::MenuId(command));
        Bind(wxEVT_UPDATE_UI, &CClassViewPane::OnUpdateFilterCommand, this, vk::MenuId(command));
    }
    // A click on the button itself applies the filter again; its arrow opens the menu of filter
    // commands.
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { m_pSession ? m_pSession->ApplyFilter() : void(); },
        vk::ID_FILTER);
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { m_pSession ? m_pSession->PreviousPage() : void(); },
        vk::ID_PAGE_PREVIOUS);
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { m_pSession ? m_pSession->NextPage() : void(); },
        vk::ID_PAGE_NEXT);
    // The paging buttons follow the library's flags at each update event, so nothing here has to
    // refresh them after a page change.
    Bind(
        wxEVT_UPDATE_UI,
        [this](wxUpdateUIEvent& e) { e.Enable(m_pSession && m_pSession->Library().m_bPreviousPage); },
        vk::ID_PAGE_PREVIOUS);
    Bind(
        wxEVT_UPDATE_UI,
        [this](wxUpdateUIEvent& e) { e.Enable(m_pSession && m_pSession->Library().m_bNextPage); },
        vk::ID_PAGE_NEXT);
    m_pPageBox->Bind(wxEVT_COMBOBOX, &CClassViewPane::OnPageBox, this);
    Layout2();
    return true;
}

// Null detaches the pane's handlers from the session. The list gets the session before it
// refreshes, so that the rows are drawn from the new one.
void CClassViewPane::SetSession(CDocumentListSession* session) {
    m_pSession = session;
    m_pList->SetSession(session);
    m_pList->RefreshRows();
}

void CClassViewPane::Layout2() {
    if (!m_pToolBar || !m_pList) {
        return;
    }
    const wxSize client = GetClientSize();
    const int barHeight = m_pToolBar->GetBestSize().y;
    m_pToolBar->SetSize(0, 0, client.x, barHeight);
    // Clamped at 0: a client height of 20 under a bar of 28 would otherwise give the list a height
    // of -8.
    m_pList->SetSize(0, barHeight, client.x, std::max(0, client.y - barHeight));
}

void CClassViewPane::OnSize(wxSizeEvent& event) {
    Layout2();
    event.Skip();
}

void CClassViewPane::ClearPageBox() {
    m_pPageBox->Clear();
}

void CClassViewPane::AddPage(const wxString& text) {
    m_pPageBox->Append(text);
}

void CClassViewPane::SelectPage(int index) {
    // An index outside the box, which is any index while it is empty, leaves the selection as it
    // is. SetSelection sends no combo box event, so OnPageBox does not run and request the page
    // again.
    if (index >= 0 && index < static_cast<int>(m_pPageBox->GetCount())) {
        m_pPageBox->SetSelection(index);
    }
}

void CClassViewPane::OnFilterCommand(wxCommandEvent& event) {
    if (!m_pSession) {
        return;
    }
    // The handlers were bound to ids from vk::MenuId; CommandOf turns the id back into the command
    // number that the session compares.
    const int command = vk::CommandOf(event.GetId());
    // A custom time needs the user's input first, so it takes the way through the dialog instead
    // of going straight to the session.
    if (command == kFilterCustomTime) {
        OnCustomTimeFilter();
    } else {
        m_pSession->OnFilterCommand(command);
    }
}

void CClassViewPane::OnUpdateFilterCommand(wxUpdateUIEvent& event) {
    event.Check(m_pSession && m_pSession->IsFilterChecked(vk::CommandOf(event.GetId())));
}

void CClassViewPane::OnCustomTimeFilter() {
    // The session is asked twice: BeginCustomTimeFilter may refuse before a dialog appears, and
    // OnCustomTimeFilter applies the result only after confirmation. A cancelled dialog leaves out
    // the second call.
    if (!m_pSession || !m_pSession->BeginCustomTimeFilter()) {
        return;
    }
    bool confirmed = false;
    // When set, this hook replaces the built-in dialog, and its return value counts as the
    // confirmation.
    if (runCustomTimeDialog) {
        confirmed = runCustomTimeDialog();
    } else {
        CWetSelfDataDlg dlg(this);
        confirmed = dlg.ShowModal() == wxID_OK;
    }
    if (confirmed) {
        m_pSession->OnCustomTimeFilter();
    }
}

void CClassViewPane::OnPageBox(wxCommandEvent& event) {
    // A choice that the session does not take is skipped, so other handlers can still see the
    // event.
    if (!m_pSession || !m_pSession->OnPageBoxChanged(m_pPageBox->GetValue().ToStdWstring())) {
        event.Skip();
    }
}

void CClassViewPane::OnListMotion(wxMouseEvent& event) {
    // Skipped first, so the list's own mouse handling goes on whatever happens to the tip.
    event.Skip();
    // In the list's own coordinates, whichever of its windows the move came from; the tip stays
    // while the mouse is over its cell.
    const wxPoint point = m_pList->ScreenToClient(wxGetMousePosition());
    // No new tip while a button is held, as in a drag. A point still in the tip's cell needs no
    // work, which avoids showing the same tip again on each small move.
    if (!event.ButtonIsDown(wxMOUSE_BTN_ANY) && !m_pTip->Covers(point)) {
        ShowCellTip(point);
    }
}

bool CClassViewPane::ShowCellTip(const wxPoint& point) {
    wxString text;
    wxRect cell;
    bool show = ListRowAt(*m_pList, point) >= 0;
    // The flag is used up only by a move over a row; one over empty space leaves it set for the
    // next.
    if (show && m_pList->m_bSkipNextTip) {
        m_pList->m_bSkipNextTip = 0;  // the first move after a selection passes
        show = false;
    }
    show = show && ListCutOffCellAt(*m_pList, point, text, cell);
    if (show) {
        m_pTip->Show(text, point, cell);
    } else {
        // Also reached when the mouse moves on to a cell that fits, which takes away the tip of
        // the previous cell.
        m_pTip->Hide();
    }
    return show;
}

void CClassViewPane::NewDocument(bool fromWebPage) {
    // A missing canStartOperation hook counts as permission. While m_pNewDocumentDlg is set, a
    // second request is ignored, so two dialogs are not open side by side.
    if (!m_pSession || (canStartOperation && !canStartOperation()) || m_pNewDocumentDlg) {
        return;
    }
    CLibrarySession& library = m_pSession->Library();
    // Without the hooks the session gets source 0 and an empty label.
    const auto code =
        m_pSession->NewDocumentItemCode(newDocumentSource ? newDocumentSource() : 0,
                                        clickedTreeLabel ? clickedTreeLabel().ToStdWstring() : L"");
    // No item code means no place for the document. Leaving here, before m_bFromWebPage is
    // written, keeps a refused request from changing the library's state.
    if (!code) {
        return;
    }
    library.m_bFromWebPage = fromWebPage ? 1 : 0;
    // The page title is offered only for a document made from a web page; otherwise the dialog
    // starts with an empty one.
    const wxString title = fromWebPage && lastPageTitle ? lastPageTitle() : wxString();
    m_pNewDocumentDlg =
        new CNewMinuItemDlg(wxGetTopLevelParent(this), library, *this, *code,
                            std::to_wstring(library.m_nLibraryId), library.FormatItemPath(*code), title);
    // The dialog is placed in screen coordinates, 25 pixels below the top of the pane.
    const wxPoint origin = ClientToScreen(wxPoint(0, 25));
    const wxSize client = m_pNewDocumentDlg->GetClientSize();
    m_pNewDocumentDlg->SetPosition(origin);
    // At least as wide as the pane: with a pane 300 wide and a dialog client area of 420 by 260,
    // the size becomes 420 by 270.
    m_pNewDocumentDlg->SetSize(std::max(GetClientSize().x, client.x), client.y + 10);
    // Modeless: Show returns at once and the main window stays usable, which is why the pointer is
    // kept in a member.
    m_pNewDocumentDlg->Show();
    // Paints the dialog now instead of at the next pass of the event loop.
    m_pNewDocumentDlg->Update();
}
