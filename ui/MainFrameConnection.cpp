// The two knowledge-base connections of the main frame. Until the sessions are built there is no
// connection: nothing is open, so there is nothing to keep alive or to close.
#include "ui/MainFrame.h"

void CMainFrame::OnKbLogin() {}

void CMainFrame::SendUserServiceKeepAlive() {}

void CMainFrame::SendLibraryServiceKeepAlive() {}

void CMainFrame::CloseUserService() {
    m_bUserServiceOpen = 0;
}

void CMainFrame::CloseLibraryService() {
    m_bLibraryServiceOpen = 0;
}
