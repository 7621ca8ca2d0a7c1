// The commands of the rich-text and text windows on the main window's menus, keys and context
// menus: the main window hands them to the active window's view, which enables and runs them.
#include <memory>

#include "ui/CommandIds.h"
#include "ui/FrameMenus.h"
#include "ui/MainFrame.h"
#include "views/KelmarView.h"
#include "views/RichEditControlView.h"

namespace {

static_assert(vk::ID_EDIT_CLEAR_BOOKMARKS == CKelmarView::ID_CLEAR_BOOKMARKS);
static_assert(vk::ID_EDIT_FIND_SELECTION == CKelmarView::ID_FIND_SELECTION);
static_assert(vk::ID_FORMAT_FONT == rich_ids::ID_FONT_DIALOG);
static_assert(vk::ID_WINDOW_SPLIT == CKelmarView::ID_SPLIT);
static_assert(vk::IDR_TEXT_POPUP == rich_ids::IDR_TEXT_POPUP);

constexpr int kViewCommands[] = {
    vk::ID_EDIT_UNDO,
    vk::ID_EDIT_CUT,
    vk::ID_EDIT_COPY,
    vk::ID_EDIT_PASTE,
    vk::ID_EDIT_SELECT_ALL,
    vk::ID_EDIT_FIND,
    vk::ID_EDIT_REPLACE,
    vk::ID_EDIT_GOTO_LINE,
    vk::ID_EDIT_BREAKPOINT,
    vk::ID_EDIT_BOOKMARK,
    vk::ID_EDIT_NEXT_BOOKMARK,
    vk::ID_EDIT_PREV_BOOKMARK,
    vk::ID_EDIT_CLEAR_BOOKMARKS,
    vk::ID_EDIT_PROPERTIES,
    vk::ID_EDIT_FIND_SELECTION,
    vk::ID_FORMAT_FONT,
    vk::ID_FILE_PRINT,
    vk::ID_FILE_PRINT_DIRECT,
    vk::ID_FILE_PRINT_PREVIEW,
    vk::ID_WINDOW_SPLIT,
};

}  // namespace

wxWindow* CMainFrame::ActiveEditView() const {
    CChildFrameBase* frame = GetActiveDocumentFrame();
    CView* view = frame ? frame->GetFocusedView() : nullptr;
    if (auto* text = dynamic_cast<CKelmarView*>(view))
        return text;
    if (auto* rich = dynamic_cast<CRichEditControlView*>(view))
        return rich;
    return nullptr;
}

void CMainFrame::BindDocumentViewCommands() {
    // Another kind of window (a web page) leaves the command to its own handlers.
    auto forward = [this](wxEvent& event) {
        wxWindow* view = ActiveEditView();
        if (!view || !view->GetEventHandler()->ProcessEventLocally(event))
            event.Skip();
    };
    for (int id : kViewCommands) {
        Bind(wxEVT_MENU, forward, id);
        Bind(wxEVT_UPDATE_UI, forward, id);
    }
}

void CMainFrame::SetStatusPaneText(int paneId, const wxString& text) {
    if (m_pStatusPanes)
        m_pStatusPanes->SetPaneText(paneId, text);  // a pane the bar lacks shows nothing
}

bool CMainFrame::OpenDroppedFile(const wxString& path) {
    return m_openDocumentFile && m_openDocumentFile(path);
}

void CMainFrame::TrackDocumentMenu(unsigned menuId, int subMenu, const wxPoint& screen) {
    std::unique_ptr<wxMenu> menu;
    if (menuId == vk::IDR_MAINFRAME && subMenu == 2)
        menu.reset(vk::CreateEditMenu());
    else if (menuId == vk::IDR_TEXT_POPUP)
        menu.reset(vk::CreateTextPopupMenu());
    if (!menu)
        return;
    menu->UpdateUI(this);
    const int command = TrackPopupMenu(*menu, ScreenToClient(screen));
    if (command == wxID_NONE || command <= 0)
        return;
    wxCommandEvent event(wxEVT_MENU, command);
    event.SetEventObject(this);
    ProcessWindowEvent(event);
}
