// Where the library session hands on to steps built elsewhere: the library tree pane's switch, the
// file-server connection's base folders and the document logic's remote listing and command states.
// Each does what the session needs of it today; the owning window's work replaces the body.
#include "ui/MainFrame.h"

void CMainFrame::SwitchLibrary() {
    const wxString entry = m_pLibraryViews->SelectedLibraryEntry();
    if (entry.empty()) {
        return;
    }
    ClearDocumentLists();
    m_libraryItems.Clear();
    CloseKnowledgeService();
    m_nLibraryId = -1;
    // The library id stands between the last "[" and the closing bracket.
    const int open = entry.Find('[', true);
    if (open == wxNOT_FOUND) {
        return;
    }
    const wxString idText =
        entry.Mid(static_cast<size_t>(open) + 1, entry.length() - static_cast<size_t>(open) - 2);
    long id = 0;
    if (idText.empty() || !idText.ToLong(&id)) {
        return;
    }
    m_pLibraryViews->ClearTree();
    m_pLibraryViews->ClearDocumentRows();
    OpenLibrary(static_cast<int>(id));
}

// The file-server connection derives the library's remote and local roots here.
void CMainFrame::SetRemoteBaseFolder() {}

// The remote listing of the current document belongs to the document logic.
bool CMainFrame::ListRemoteFolder(int) {
    return false;
}

void CMainFrame::ClearDocumentLists() {}

void CMainFrame::RestoreCommandStates() {}
