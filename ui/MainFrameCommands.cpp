// The main frame's commands on its document windows and panes: closing windows by kind, the
// workspace's tab menu, help pages, refreshing and saving, the window list, keyboard focus by pane
// kind and the focus kept across deactivation.
#include <wx/aui/tabmdi.h>
#include <wx/choicdlg.h>
#include <wx/menu.h>
#include <wx/tooltip.h>

#include "messaging/UserResourceMessageView.h"
#include "platform/ui/StringTable.h"
#include "ui/BearchStationPane.h"
#include "ui/ClassViewPane.h"
#include "ui/CommandIds.h"
#include "ui/CurrentPane.h"
#include "ui/CustomizeDlg.h"
#include "ui/FrameMenus.h"
#include "ui/MainFrame.h"
#include "ui/SearchItemView.h"
#include "ui/UrmManagerPane.h"
#include "views/HtmlViewsView.h"
#include "views/KelmarView.h"
#include "views/RichEditControlView.h"

namespace {
// The Win32 numbers for these two messages serve here only as tags: HookWorkspaceTabs passes one
// of them with each wx mouse event so that OnWorkspaceNotify can tell a double click from a right
// click.
constexpr int WM_LBUTTONDBLCLK = 0x0203;
constexpr int WM_RBUTTONDOWN = 0x0204;
}  // namespace

void CMainFrame::BindFrameCommands() {
    using namespace vk;
    // One binding covers the whole id range from ID_CLOSE_WEB_WINDOWS to ID_CLOSE_ACTIVE_WINDOW,
    // both included. The close ids must stay together inside that range, and an id in it without
    // its own case in the handler does nothing.
    Bind(wxEVT_MENU, &CMainFrame::OnCloseWindowsCommand, this, ID_CLOSE_WEB_WINDOWS, ID_CLOSE_ACTIVE_WINDOW);
    Bind(wxEVT_MENU, &CMainFrame::OnHelpContents, this, ID_HELP_CONTENTS);
    Bind(wxEVT_MENU, &CMainFrame::OnNewUserGuide, this, ID_NEW_USER_GUIDE);
    Bind(wxEVT_MENU, &CMainFrame::OnRefreshPage, this, ID_REFRESH_PAGE);
    Bind(wxEVT_MENU, &CMainFrame::OnSaveActive, this, ID_SAVE_ACTIVE);
    Bind(wxEVT_MENU, &CMainFrame::OnSaveAll, this, ID_SAVE_ALL);
    Bind(wxEVT_MENU, &CMainFrame::OnMoreWindows, this, ID_MORE_WINDOWS);
    Bind(wxEVT_MENU, &CMainFrame::OnCustomize, this, ID_CUSTOMIZE);
    Bind(wxEVT_ACTIVATE, &CMainFrame::OnActivateFrame, this);
    // Exit (menu 文件, tray menu 退出): the main window closes the way its close box closes it.
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { Close(); }, ID_APP_EXIT);
}

// Returns the command chosen from the menu. The m_trackPopupMenu function, when set, takes the
// place of the real popup; either result goes through vk::CommandOf, and callers compare what
// comes back with wxID_NONE to see that nothing was chosen.
int CMainFrame::TrackPopupMenu(wxMenu& menu, const wxPoint& clientPoint) {
    const int chosen = m_trackPopupMenu ? m_trackPopupMenu(menu, clientPoint)
                                        : GetPopupMenuSelectionFromUser(menu, clientPoint);
    return vk::CommandOf(chosen);
}

// ---- closing windows by kind

CMainFrame::ChildKind CMainFrame::KindOf(const CChildFrameBase* frame) {
    if (dynamic_cast<const CChildHtmlFrame*>(frame))
        return ChildKind::Web;
    if (dynamic_cast<const CChildFrame*>(frame))
        return ChildKind::RichText;
    return ChildKind::SyntaxEdit;
}

// Lists the document frames in tab order, starting at the selected page and wrapping round. The
// result is empty without a workspace or a selection; callers take that to mean there is nothing
// to act on.
std::vector<CChildFrameBase*> CMainFrame::DocumentFramesFromActive() const {
    std::vector<CChildFrameBase*> frames;
    if (!m_pWorkspace)
        return frames;
    const int active = m_pWorkspace->GetSelection();
    const int count = static_cast<int>(m_pWorkspace->GetPageCount());
    if (active == wxNOT_FOUND)
        return frames;
    // With 4 pages and page 2 selected, (2 + i) % 4 visits pages 2, 3, 0 and 1. Pages that are not
    // document frames are left out of the list.
    for (int i = 0; i < count; ++i)
        if (auto* f = dynamic_cast<CChildFrameBase*>(
                m_pWorkspace->GetPage(static_cast<size_t>((active + i) % count))))
            frames.push_back(f);
    return frames;
}

// Closes the frames that the predicate picks. Its second argument is true for the first frame of
// the list, which stands for the active window.
void CMainFrame::CloseWindowsWhere(const std::function<bool(CChildFrameBase*, bool)>& close) {
    const std::vector<CChildFrameBase*> frames = DocumentFramesFromActive();
    if (frames.empty())
        return;  // no active window: nothing
    // Decide first, then close: each window runs its own close handling and may refuse.
    std::vector<wxWeakRef<CChildFrameBase>> doomed;
    // The predicate sees the list before anything has closed, so the active window keeps its
    // meaning throughout, although the workspace selection can move as pages go.
    for (size_t i = 0; i < frames.size(); ++i)
        if (close(frames[i], i == 0))
            doomed.emplace_back(frames[i]);
    // Closing one window can destroy another in the list. The weak reference then reads as null
    // and that entry is passed over instead of being called through a dangling pointer.
    for (auto& f : doomed)
        if (f)
            f->CloseFrame();
}

void CMainFrame::OnCloseWindowsCommand(wxCommandEvent& event) {
    using namespace vk;
    const std::vector<CChildFrameBase*> frames = DocumentFramesFromActive();
    if (frames.empty())
        return;
    // The kind is taken once, before any window closes, and captured by value. The "same kind" and
    // "other kinds" commands therefore compare with the window that was active when the command
    // was given.
    const ChildKind activeKind = KindOf(frames.front());
    switch (event.GetId()) {
        case ID_CLOSE_WEB_WINDOWS:
            CloseWindowsWhere([](CChildFrameBase* f, bool) { return KindOf(f) == ChildKind::Web; });
            break;
        case ID_CLOSE_NON_WEB_WINDOWS:
            CloseWindowsWhere([](CChildFrameBase* f, bool) { return KindOf(f) != ChildKind::Web; });
            break;
        case ID_CLOSE_OTHER_WINDOWS:
            CloseWindowsWhere([](CChildFrameBase*, bool active) { return !active; });
            break;
        case ID_CLOSE_OTHER_KINDS:
            CloseWindowsWhere([activeKind](CChildFrameBase* f, bool) { return KindOf(f) != activeKind; });
            break;
        case ID_CLOSE_SAME_KIND:
            CloseWindowsWhere([activeKind](CChildFrameBase* f, bool) { return KindOf(f) == activeKind; });
            break;
        case ID_CLOSE_ACTIVE_WINDOW:
            CloseWindowsWhere([](CChildFrameBase*, bool active) { return active; });
            break;
        default:
            break;
    }
}

// ---- the workspace's tabs

bool CMainFrame::OnWorkspaceNotify(int mouseEvent, const wxPoint& point) {
    if (!m_pWorkspace)
        return false;
    // Which tab is at the point (workspace coordinates)?
    wxWindow* page = nullptr;
    // A split workspace has several tab controls, so each one shown is tested against the point.
    for (wxWindow* child : m_pWorkspace->GetChildren()) {
        auto* tabs = dynamic_cast<wxAuiTabCtrl*>(child);
        if (!tabs || !tabs->IsShown())
            continue;
        // The hit test wants coordinates relative to the tab control. With the control at (10,
        // 200), the workspace point (50, 210) becomes (40, 10).
        const wxPoint local = point - tabs->GetPosition();
        wxWindow* hit = nullptr;
        if (tabs->GetClientRect().Contains(local) && tabs->TabHitTest(local.x, local.y, &hit))
            page = hit;
    }
    if (!page)
        return false;
    if (mouseEvent == WM_RBUTTONDOWN) {
        // The clicked tab is selected before the menu opens, because the close commands work on
        // the active window. Without this, a right click on a background tab would act on some
        // other window.
        const int index = m_pWorkspace->GetPageIndex(page);
        if (index != wxNOT_FOUND)
            m_pWorkspace->SetSelection(static_cast<size_t>(index));
        m_pWorkspace->Refresh();
        std::unique_ptr<wxMenu> menu(vk::CreateWindowsMenu());
        // The popup is placed relative to the frame's client area, so the point goes from
        // workspace to screen and from there to frame coordinates.
        const int command = TrackPopupMenu(*menu, ScreenToClient(m_pWorkspace->ClientToScreen(point)));
        m_pWorkspace->Refresh();
        // The chosen command is sent to the frame as an ordinary menu event, so it runs the same
        // handlers as the menu bar. Dismissing the menu sends nothing, but the click still counts
        // as handled.
        if (command != wxID_NONE) {
            wxCommandEvent run(wxEVT_MENU, command);
            run.SetEventObject(this);
            ProcessWindowEvent(run);
        }
        return true;
    }
    if (mouseEvent == WM_LBUTTONDBLCLK) {
        // This closes the active window, not the page found by the hit test, so it counts on the
        // click having already selected the tab.
        wxCommandEvent run(wxEVT_MENU, vk::ID_CLOSE_ACTIVE_WINDOW);
        OnCloseWindowsCommand(run);
        return true;
    }
    return false;
}

// Binds the mouse handlers to the workspace's tab controls. It can be called again when new tab
// controls appear, as after a split: those already marked are skipped.
void CMainFrame::HookWorkspaceTabs() {
    if (!m_pWorkspace)
        return;
    for (wxWindow* child : m_pWorkspace->GetChildren()) {
        auto* tabs = dynamic_cast<wxAuiTabCtrl*>(child);
        if (!tabs || tabs->GetClientData() == this)
            continue;
        // The client data pointer is the mark. A second binding on the same control would answer
        // one click twice. This data slot of the tab controls must therefore not be used for
        // anything else.
        tabs->SetClientData(this);  // bound once
        tabs->Bind(wxEVT_RIGHT_DOWN, [this, tabs](wxMouseEvent& e) {
            // Event positions are relative to the tab control; adding its position gives the
            // workspace coordinates that OnWorkspaceNotify expects. Skip lets the control's own
            // handling go on when the click was not used.
            if (!OnWorkspaceNotify(WM_RBUTTONDOWN, e.GetPosition() + tabs->GetPosition()))
                e.Skip();
        });
        tabs->Bind(wxEVT_LEFT_DCLICK, [this, tabs](wxMouseEvent& e) {
            if (!OnWorkspaceNotify(WM_LBUTTONDBLCLK, e.GetPosition() + tabs->GetPosition()))
                e.Skip();
        });
    }
}

// ---- help pages

void CMainFrame::OnHelpContents(wxCommandEvent&) {
    OpenHelpPage(wxS("help.htm"));
}

void CMainFrame::OnNewUserGuide(wxCommandEvent&) {
    OpenHelpPage(wxS("NewUserGuide.htm"));
}

// ---- refresh and save

void CMainFrame::SetFrameTitle(const wxString& documentTitle) {
    wxString base =
        UserSession().m_strAppTitle.empty() ? LoadResString(57344) : wxString(UserSession().m_strAppTitle);
    SetTitle(base + wxS("-") + documentTitle);
}

// Reloads the active document by view type. A web view reloads in its browser and leaves the
// titles alone; the rich text and Kelmar cases open their file again; other views are ignored.
void CMainFrame::OnRefreshPage(wxCommandEvent&) {
    CChildFrameBase* frame = GetActiveDocumentFrame();
    CView* view = frame ? frame->GetActiveView() : nullptr;
    CDocument* doc = view ? view->GetDocument() : nullptr;
    if (!doc)
        return;
    if (auto* web = dynamic_cast<CHtmlViewsView*>(view)) {
        if (web->GetBrowser())
            web->GetBrowser()->Reload(true);
        return;
    }
    wxString path;
    if (auto* rich = dynamic_cast<CRichEditControlDoc*>(doc))
        path = rich->GetPath();
    else if (dynamic_cast<CKelmarView*>(view))
        path = doc->GetPathName();
    else
        return;
    // The content is read again from the file; the window keeps its title.
    const wxString title = doc->GetTitle();
    if (!path.empty() && doc->OnOpenDocument(path))
        view->OnInitialUpdate();
    doc->SetTitle(title);
    SetFrameTitle(title);
    frame->Refresh();
}

// Saves the frame's active view if it is one of the two editor kinds, and does nothing for a null
// frame or another view. Both save commands go through here.
void CMainFrame::SaveFrameView(CChildFrameBase* frame) {
    CView* view = frame ? frame->GetActiveView() : nullptr;
    auto* window = dynamic_cast<wxWindow*>(view);
    if (!window)
        return;
    const bool rich = dynamic_cast<CRichEditControlView*>(view) != nullptr;
    const bool text = dynamic_cast<CKelmarView*>(view) != nullptr;
    if (!rich && !text)
        return;
    // The view's own save command: its document decides where and how it is written.
    wxCommandEvent save(wxEVT_MENU, vk::ID_FILE_SAVE);
    save.SetEventObject(window);
    // ProcessEvent runs the save handler before it returns, so the title read below is the one the
    // document has after saving, for instance under a new name.
    window->GetEventHandler()->ProcessEvent(save);
    if (text && view->GetDocument())
        SetFrameTitle(view->GetDocument()->GetTitle());
}

void CMainFrame::OnSaveActive(wxCommandEvent&) {
    CChildFrameBase* frame = GetActiveDocumentFrame();
    CDocument* doc = frame ? frame->GetActiveDocument() : nullptr;
    if (!doc)
        return;
    // The first editor view of the active document decides which frame is saved. The loop ends
    // there, so a document with several views is saved once.
    for (CView* view : doc->Views()) {
        if (dynamic_cast<CRichEditControlView*>(view) || dynamic_cast<CKelmarView*>(view)) {
            SaveFrameView(view->GetParentFrame());
            return;
        }
    }
}

void CMainFrame::OnSaveAll(wxCommandEvent&) {
    std::vector<CChildFrameBase*> frames;
    for (const OpenDocumentRecord& r : m_pSession->Documents().OpenDocuments()) {
        // The record holds the frame as an untyped pointer. A cast from void* adjusts nothing, so
        // whoever fills the record must store the address of the CChildFrameBase itself.
        auto* frame = static_cast<CChildFrameBase*>(const_cast<void*>(r.frame));
        // Records that share a frame lead to one save. All frames are gathered before the first
        // save, so the records are not being walked while save handlers run.
        if (frame && std::find(frames.begin(), frames.end(), frame) == frames.end())
            frames.push_back(frame);
    }
    for (CChildFrameBase* f : frames) SaveFrameView(f);
}

// ---- window list, customisation, focus

void CMainFrame::OnMoreWindows(wxCommandEvent&) {
    if (!m_pWorkspace || m_pWorkspace->GetPageCount() == 0)
        return;
    wxArrayString titles;
    // The titles are added in page order, so the row chosen in the dialog is also the page index.
    for (size_t i = 0; i < m_pWorkspace->GetPageCount(); ++i) titles.push_back(m_pWorkspace->GetPageText(i));
    wxSingleChoiceDialog dlg(this, wxS("选择要激活的窗口:"), wxS("更多窗口"), titles);
    if (m_pWorkspace->GetSelection() != wxNOT_FOUND)
        dlg.SetSelection(m_pWorkspace->GetSelection());
    if (dlg.ShowModal() == wxID_OK)
        m_pWorkspace->SetSelection(static_cast<size_t>(dlg.GetSelection()));
}

// Shortcuts and tip settings are applied only on OK. Toolbar changes take effect while the dialog
// is open, through the callback set in PrepareCustomization, and Cancel does not undo them here.
void CMainFrame::OnCustomize(wxCommandEvent&) {
    vk::CCustomizeDlg dlg(this, GetMenuBar(), m_bToolTips);
    PrepareCustomization(dlg);
    if (dlg.ShowModal() == wxID_OK)
        ApplyCustomization(dlg);
}

void CMainFrame::PrepareCustomization(vk::CCustomizeDlg& dlg) {
    dlg.SetShortcutTips(m_bShortcutTips);
    // The toolbars change at once, as the sheet's buttons are pressed.
    std::vector<std::pair<int, wxString>> bars;
    // Only toolbars that FindToolBar finds in this frame are offered, so the dialog cannot ask to
    // change one that is not there.
    for (const vk::ToolBarDef& def : vk::ToolBarDefinitions())
        if (FindToolBar(def.id))
            bars.push_back({def.id, def.title});
    dlg.SetToolBars(bars);
    dlg.onToolBarChange = [this](int toolbarId, int command, bool add) {
        return ChangeToolBar(toolbarId, command, add);
    };
}

void CMainFrame::ApplyCustomization(const vk::CCustomizeDlg& dlg) {
    for (const auto& [id, keys] : dlg.Changes()) SetShortcut(id, keys);
    m_bToolTips = dlg.ToolTips();
    // This switch is global in wxWidgets and affects the tooltips of the whole application.
    // ApplyToolTips comes last, once both tip flags hold their new values.
    wxToolTip::Enable(m_bToolTips);
    m_bShortcutTips = dlg.ShortcutTips();
    ApplyToolTips();
}

// Shows the pane for kinds 0 to 4 if it is hidden, then focuses its window. Other kinds are
// ignored. If the pane's window does not exist, the focus stays where it is.
void CMainFrame::FocusPane(int kind) {
    wxWindow* target = nullptr;
    int pane = 0;
    switch (kind) {
        case 0:
            target = m_wndClassView, pane = vk::ID_PANE_DOCUMENTS;
            break;
        case 1:
            target = m_wndCurrentPane, pane = vk::ID_PANE_CURRENT_DOCUMENTS;
            break;
        case 2:
            target = m_wndBearchStation, pane = vk::ID_PANE_DOCK_STATION;
            break;
        case 3:
            target = m_wndSearchItemView, pane = vk::ID_PANE_SEARCH_RESULTS;
            break;
        case 4:
            // The pane's attachment view: the list a document was opened from.
            target = m_wndUserMessageView ? &m_wndUserMessageView->AttachmentView() : nullptr;
            pane = vk::ID_PANE_USER_MESSAGES;
            break;
        default:
            return;
    }
    // Showing comes before focusing because a hidden window cannot take the keyboard focus.
    if (m_pDockingPanes && !m_pDockingPanes->IsShown(pane))
        m_pDockingPanes->ShowPane(pane, false);
    if (target)
        target->SetFocus();
}

void CMainFrame::OnActivateFrame(wxActivateEvent& event) {
    // The focus comes back to where it was when the main window lost it.
    if (!event.GetActive()) {
        wxWindow* focus = wxWindow::FindFocus();
        // Only a window inside this frame is remembered. If the focus is already in a dialog or
        // another top-level window, the earlier value is kept.
        if (focus && wxGetTopLevelParent(focus) == this)
            m_lastFocus = focus;
    } else if (m_lastFocus) {
        m_lastFocus->SetFocus();
    }
    // Skip lets the default activation handling of wxWidgets run as well.
    event.Skip();
}
