// The main frame's table of pane commands: every command that a pane's context menu, the menu bar or
// a key brings to the frame, with the pane operation it goes to and its enabling. Each row is bound
// once here; the operations stay on their panes.
#include <wx/menu.h>

#include "kb/DocumentListSession.h"
#include "ui/BearchStationPane.h"
#include "ui/ClassViewPane.h"
#include "ui/CommandIds.h"
#include "ui/CurrentPane.h"
#include "ui/DocumentCommandIds.h"
#include "ui/FrameDocuments.h"
#include "ui/FrameMenus.h"
#include "ui/FrameRoutes.h"
#include "ui/MainFrame.h"
#include "ui/NetResourceViewPane.h"
#include "ui/UrmManagerPane.h"

namespace {

// These rows share one shape: a single id serves as the command, as the bound id and as the
// question put to the pane's IsCommandEnabled. ID_ITEM_DOCS_OF_USERS is left out because its row
// is bound under another id and is for administrators.
const int kTreeCommands[] = {
    vk::ID_ITEM_APPROVED_DOCS,   vk::ID_ITEM_SEARCH,         vk::ID_ITEM_ADD_CHILD,
    vk::ID_ITEM_DELETE,          vk::ID_ITEM_RENAME,         vk::ID_ITEM_CUT,
    vk::ID_ITEM_PASTE,           vk::ID_ITEM_MOVE_UP,        vk::ID_ITEM_MOVE_DOWN,
    vk::ID_ITEM_CUT_ALL_DOCS,    vk::ID_ITEM_APPROVED_BY_ME, vk::ID_ITEM_NOT_APPROVED_BY_ME,
    vk::ID_ITEM_UNAPPROVED_DOCS, vk::ID_ITEM_DELETED_DOCS};

}  // namespace

// Stores the row, then binds handlers that find it again by its index. They hold the index and not
// a reference, because later push_backs may move the stored rows. For the same reason rows must
// not be removed or reordered once bound, or a menu id would run another row's operation.
void CMainFrame::AddRoute(vk::FrameRoute route) {
    // A bound id of 0 means the row is reached under its command id, as for ID_DOC_OPEN. The
    // search results rows give a second id here instead.
    if (!route.boundId)
        route.boundId = route.command;
    // Taken before push_back, so it is the position the new row is about to get.
    const size_t index = m_routes.size();
    m_routes.push_back(std::move(route));
    // The parameter has been moved from by now, so the id is read from the stored row.
    const int id = m_routes.back().boundId;
    Bind(
        wxEVT_MENU,
        [this, index](wxCommandEvent&) {
            const vk::FrameRoute& r = m_routes[index];
            // The administrator test happens when the command runs and is not part of the
            // enabling. A user without the right may therefore see the item enabled; choosing it
            // just does nothing.
            if (r.administratorOnly && !UserSession().IsCurrentLibraryAdministrator())
                return;
            if (r.run)
                r.run();
        },
        id);
    // A row without a predicate gets no update handler, so the table never greys its item. The
    // decision is made once, at binding time; the predicate itself is asked again on each update
    // event.
    if (m_routes.back().enabled)
        Bind(
            wxEVT_UPDATE_UI, [this, index](wxUpdateUIEvent& e) { e.Enable(m_routes[index].enabled()); }, id);
}

// Searches by bound id, so a row with two ids is not found under its command id. If two rows
// shared a bound id, the first one added would be returned. The pointer leads into m_routes and is
// not a copy.
const vk::FrameRoute* CMainFrame::FindRoute(int boundId) const {
    for (const vk::FrameRoute& r : m_routes)
        if (r.boundId == boundId)
            return &r;
    return nullptr;
}

// Pane pointers are read when a command or update event arrives, not while the table is built. A
// row can thus be installed before its pane exists, and it does nothing and shows as disabled or
// unchanged while the pane is null. A second call would append and bind the rows again.
void CMainFrame::InstallPaneRoutes() {
    using namespace vk;
    // Library tree, menu 141: the tree's operations, enabled by its flags.
    for (int command : kTreeCommands)
        AddRoute({command, 0, "library tree", false,
                  [this, command] {
                      if (m_wndNetResourceView)
                          m_wndNetResourceView->RunCommand(command);
                  },
                  [this, command] {
                      return m_wndNetResourceView && m_wndNetResourceView->IsCommandEnabled(command);
                  }});
    // The menu sends IDM_ITEM_DOCS_OF_USERS, but the pane is still asked about
    // ID_ITEM_DOCS_OF_USERS, the id it knows the command by.
    AddRoute({ID_ITEM_DOCS_OF_USERS, IDM_ITEM_DOCS_OF_USERS, "library tree", true,
              [this] { OnItemDocumentsOfUsers(); },
              [this] {
                  return m_wndNetResourceView &&
                         m_wndNetResourceView->IsCommandEnabled(ID_ITEM_DOCS_OF_USERS);
              }});
    AddRoute({ID_LIBRARY_SEARCH, 0, "search dialog", false, [this] { OnLibrarySearch(); },
              [this] { return LibrarySession().m_nLibraryId != -1; }});

    // Document list, menu 143: the list's operations, enabled by its command flags.
    const auto list = [this](std::function<void(CDocumentListSession&)> run) {
        // The operation is copied into the closure, which outlives this method's locals.
        // m_pDocuments is looked up on each call, so a command without documents does nothing.
        return [this, run] {
            if (m_pDocuments)
                run(m_pDocuments->List());
        };
    };
    // Turns a flag into a predicate, comparing "flag is set" with whenSet. With locked = 1, Unlock
    // gets true == true and is enabled, while Lock gets true == false and is disabled; with locked
    // = 0 they swap. Without documents both are disabled.
    const auto flag = [this](int DocumentCommandFlags::*member, bool whenSet = true) {
        return [this, member, whenSet] {
            return m_pDocuments && (m_pDocuments->List().Flags().*member != 0) == whenSet;
        };
    };
    AddRoute({ID_DOC_OPEN, 0, "document list", false, list([](CDocumentListSession& l) {
                  // A negative row means nothing is selected. The test is repeated here because a
                  // command can arrive without its enabling having been asked.
                  if (l.SelectedRow() >= 0)
                      l.OpenRow(l.SelectedRow());
              }),
              flag(&DocumentCommandFlags::open)});
    // The operation goes to the pane while the enabling comes from the list's flags, so the two
    // depend on different pointers and each is tested where it is used.
    AddRoute({ID_DOC_NEW, 0, "documents pane", false,
              [this] {
                  if (m_wndClassView)
                      m_wndClassView->NewDocument(false);
              },
              flag(&DocumentCommandFlags::newDocument)});
    AddRoute({ID_DOC_ADD_DESCRIPTION, 0, "document list", false,
              list([](CDocumentListSession& l) { l.AddDescriptionFile(); }),
              flag(&DocumentCommandFlags::addDescription)});
    AddRoute({ID_DOC_DELETE_DESCRIPTION, 0, "document list", false,
              list([](CDocumentListSession& l) { l.DeleteDescriptionFile(); }),
              flag(&DocumentCommandFlags::deleteDescription)});
    AddRoute({ID_DOC_ADD_TO_DOCK, 0, "document list", false,
              list([](CDocumentListSession& l) { l.AddSelectedToDockStation(); }),
              flag(&DocumentCommandFlags::addToDock)});
    AddRoute({ID_DOC_CUT, 0, "documents pane", false,
              list([](CDocumentListSession& l) { l.CutSelectedDocument(); }),
              flag(&DocumentCommandFlags::cut)});
    AddRoute({ID_DOC_DELETE, 0, "document list", false,
              list([](CDocumentListSession& l) { l.DeleteSelected(); }),
              flag(&DocumentCommandFlags::remove)});
    // No predicate: the item stays enabled even for an empty list, and list() still covers missing
    // documents.
    AddRoute({ID_DOC_CLEAR_LIST,
              0,
              "documents pane",
              false,
              list([](CDocumentListSession& l) { l.ClearList(); }),
              {}});
    AddRoute({ID_DOC_ATTACH_TO_MESSAGE, 0, "documents pane", false,
              list([](CDocumentListSession& l) { l.OnAddToMessageAttachments(); }),
              flag(&DocumentCommandFlags::attach)});
    // The two approval rows differ in the argument alone: 1 with the lock, 0 without. Having no
    // predicate, they rely on the administrator test in AddRoute to turn other users away.
    AddRoute({ID_DOC_APPROVE_LOCK,
              0,
              "document list",
              true,
              list([](CDocumentListSession& l) { l.ApproveSelected(1); }),
              {}});
    AddRoute({ID_DOC_APPROVE_NO_LOCK,
              0,
              "document list",
              true,
              list([](CDocumentListSession& l) { l.ApproveSelected(0); }),
              {}});
    AddRoute({ID_DOC_RESTORE,
              0,
              "document list",
              true,
              list([](CDocumentListSession& l) { l.RestoreSelected(); }),
              {}});
    AddRoute({ID_DOC_LOCK, 0, "document list", false,
              list([](CDocumentListSession& l) { l.SetSelectedLock(1); }),
              flag(&DocumentCommandFlags::locked, false)});
    AddRoute({ID_DOC_UNLOCK, 0, "document list", false,
              list([](CDocumentListSession& l) { l.SetSelectedLock(0); }),
              flag(&DocumentCommandFlags::locked)});

    // Current documents, sub-menu "MinuItem3" of menu 143. 38808 stays enabled once a row was used.
    const auto current = [this](void (CCurrentPane::*operation)()) {
        // The member function pointer is kept by value and applied to whichever pane the frame
        // holds at the time of the call.
        return [this, operation] {
            if (m_wndCurrentPane)
                (m_wndCurrentPane->*operation)();
        };
    };
    AddRoute({ID_OPEN_DOC_FOCUS,
              0,
              "current documents",
              false,
              current(&CCurrentPane::FocusSelectedDocument),
              {}});
    AddRoute({ID_OPEN_DOC_CLOSE,
              0,
              "current documents",
              false,
              current(&CCurrentPane::CloseSelectedDocument),
              {}});
    AddRoute({ID_OPEN_DOC_ADD_TO_DOCK,
              0,
              "current documents",
              false,
              current(&CCurrentPane::AddSelectedToDockStation),
              {}});
    AddRoute({ID_OPEN_DOC_ATTACH_TO_MESSAGE, 0, "current documents", false,
              current(&CCurrentPane::AddSelectedToMessageAttachments),
              [this] { return m_wndCurrentPane && m_wndCurrentPane->List().m_bRowUsed != 0; }});

    // Dock station.
    const auto dock = [this](void (CBearchStationPane::*operation)()) {
        return [this, operation] {
            if (m_wndBearchStation)
                (m_wndBearchStation->*operation)();
        };
    };
    AddRoute({ID_DOCK_OPEN, 0, "dock station", false, dock(&CBearchStationPane::OpenSelectedEntry), {}});
    AddRoute({ID_DOCK_REMOVE, 0, "dock station", false, dock(&CBearchStationPane::RemoveSelectedEntry), {}});

    // Site navigation, menu 241 and toolbar 706: the pane's operations and flags; a new address and
    // a new group are always offered.
    for (int command = ID_SITE_OPEN; command <= ID_SITE_MODIFY_GROUP; ++command) {
        // Declared inside the loop so that each command starts with an empty predicate; for the
        // two excepted commands it stays empty and AddRoute binds no update handler. The loop
        // needs the site ids to be consecutive numbers.
        std::function<bool()> enabled;
        if (command != ID_SITE_NEW && command != ID_SITE_NEW_GROUP)
            enabled = [this, command] {
                return m_wndUrmManager && m_wndUrmManager->IsCommandEnabled(command);
            };
        AddRoute({command, 0, "site navigation", false,
                  [this, command] {
                      if (m_wndUrmManager)
                          m_wndUrmManager->RunCommand(command);
                  },
                  enabled});
    }

    // Search results, menu 189, under ids of their own: the document chosen there is asked for with
    // the mode that says what its answer is for (open, message, dock station, document list).
    const int searchIds[] = {IDM_SEARCH_OPEN, IDM_SEARCH_TO_MESSAGE, IDM_SEARCH_TO_DOCK_STATION,
                             IDM_SEARCH_TO_DOCUMENTS};
    // The mode is at once the offset from ID_SEARCH_OPEN, the index into searchIds and the value
    // sent with the request. Mode 2, for example, is bound as IDM_SEARCH_TO_DOCK_STATION and calls
    // RequestSearchDocument(2). Reordering one of the three breaks the match.
    for (int mode = 0; mode < 4; ++mode)
        AddRoute({ID_SEARCH_OPEN + mode,
                  searchIds[mode],
                  "search results",
                  false,
                  [this, mode] { RequestSearchDocument(mode); },
                  {}});
}

// Works on the document id that PopupSearchResultsMenu stored last; a negative id means there is
// none.
void CMainFrame::RequestSearchDocument(int mode) {
    if (m_nSearchDocumentId < 0)
        return;
    // Set ahead of the request so that it is in place when the answer comes. The other modes leave
    // it as it was.
    if (mode == 0)
        m_nFocusPaneAfterOpen = 3;
    // The early return keeps negative ids from this cast, which would turn -1 into 4294967295.
    LibrarySession().RequestOpenDocument(static_cast<std::uint32_t>(m_nSearchDocumentId),
                                         static_cast<std::uint8_t>(mode));
}

void CMainFrame::OnLibrarySearch() {
    // Repeats the condition of the row's enabling, for commands that arrive without it having been
    // asked; -1 stands for no library.
    if (LibrarySession().m_nLibraryId == -1)
        return;
    // Empty until BindSearchCommands has filled it.
    if (m_runLibrarySearch)
        m_runLibrarySearch();
}

void CMainFrame::PopupPaneMenu(wxMenu& menu, const wxPoint& screenPoint) {
    // The items show the frame's enabling; the chosen command runs through the frame's table.
    menu.UpdateUI(this);
    const int chosen = TrackPopupMenu(menu, ScreenToClient(screenPoint));
    if (chosen == wxID_NONE || chosen <= 0)
        return;
    // The chosen number may be the item's own id or one that vk::MenuId has to translate first.
    // The event below carries the id of the item found, which is the id AddRoute must have bound.
    wxMenuItem* item = menu.FindItem(chosen);
    if (!item)
        item = menu.FindItem(vk::MenuId(chosen));
    // UpdateUI has set this state from the routes' predicates, so a disabled item does not reach
    // its operation.
    if (!item || !item->IsEnabled())
        return;
    wxCommandEvent run(wxEVT_MENU, item->GetId());
    run.SetEventObject(this);
    // Handled synchronously: the route has run before this returns, while the caller's menu still
    // exists.
    ProcessWindowEvent(run);
}

void CMainFrame::PopupSearchResultsMenu(int documentId, const wxPoint& screenPoint) {
    // Must be stored before the menu opens, because the search rows carry a mode but no document.
    // The id is kept after the menu closes.
    m_nSearchDocumentId = documentId;
    std::unique_ptr<wxMenu> menu(vk::CreateSearchResultsMenu());
    PopupPaneMenu(*menu, screenPoint);
}
