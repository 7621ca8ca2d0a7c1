// Where the user-service session hands on to windows and sessions that are built elsewhere: the
// status bar, the panes, the library session and the messaging windows. Each step does what its
// window offers today; the window's own work replaces the body when that window is built.
#include <wx/statusbr.h>

#include "kb/KbPacket.h"
#include "messaging/UserResourceMessageView.h"
#include "ui/MainFrame.h"

void CMainFrame::ShowLoginStatus(const wxString& text, int /*width*/) {
    // The login-status pane of the status bar (its width comes with the status-bar panes).
    if (wxStatusBar* bar = GetStatusBar())
        bar->SetStatusText(text, 0);
}

void CMainFrame::ShowUserMessagePane() {
    if (!m_wndUserMessageView)
        return;
    wxAuiPaneInfo& pane = m_auiManager.GetPane(m_wndUserMessageView);
    if (!pane.IsOk())
        return;
    pane.Show();
    m_auiManager.Update();
}

// The library tree, the library combo box, the documents list and the recipient tree hold nothing
// of a session yet.
void CMainFrame::ClearSessionPanes() {}

// The recipient tree of the send window has no nodes to fill yet.
void CMainFrame::FillRecipientTree(const std::vector<int>&) {}

void CMainFrame::ApplyOnlineUsers() {}

void CMainFrame::OnUserNameReply(const UserNameRecord& user, int) {
    m_tables.userNameCache.push_back(user);
}

// The received-message list and its reader read the session tables once they exist.
void CMainFrame::AddReceivedMessage(const UserMessageRow&, bool) {}

void CMainFrame::UpdateReaderContent(std::uint32_t, std::uint32_t, const std::wstring&) {}

void CMainFrame::RefreshReaderAttachments() {}
