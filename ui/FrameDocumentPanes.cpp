// The main frame's wiring of the dock station, current-documents and properties panes; the
// context menus of the first two are popped by the frame.
#include "ui/BearchStationPane.h"
#include "ui/CurrentPane.h"
#include "ui/FrameDocuments.h"
#include "ui/MainFrame.h"
#include "ui/PropertiesPane.h"

// A pane that is null is skipped. The callbacks hold this frame, so they must not run after it is
// gone.
void CMainFrame::WireDocumentPanes() {
    if (m_wndBearchStation) {
        m_wndBearchStation->SetSession(
            &LibrarySession(), [this](const wxString& libraryId, const wxString& documentId) {
                return m_pDocuments &&
                       m_pDocuments->IsDocumentOpen(documentId.ToStdWstring(), libraryId.ToStdWstring());
            });
        // The 2 set here and the 1 set by the current-documents pane below reach FocusPane through
        // CFrameDocumentViews::FocusRememberedPane.
        m_wndBearchStation->onOpenSent = [this] { m_nFocusPaneAfterOpen = 2; };
        m_wndBearchStation->popupMenu = [this](wxMenu& menu, const wxPoint& at) { PopupPaneMenu(menu, at); };
        m_pLibraryViews->AttachDockStation(m_wndBearchStation);
    }
    LibrarySession().LoadDockStation();
    if (m_wndPropertiesPane) {
        m_wndPropertiesPane->SetSession(&UserSession(), &LibrarySession(), [this] {
            return m_pDocuments && m_pDocuments->List().Flags().attach == 1;
        });
    }
    if (m_wndCurrentPane) {
        // The callbacks above read m_pDocuments each time they run; this hands over the pointer as
        // it is now, so a later replacement would not reach the pane.
        m_wndCurrentPane->SetSession(&LibrarySession(), m_pDocuments.get());
        m_wndCurrentPane->onOpenSent = [this] { m_nFocusPaneAfterOpen = 1; };
        m_wndCurrentPane->popupMenu = [this](wxMenu& menu, const wxPoint& at) { PopupPaneMenu(menu, at); };
    }
}
