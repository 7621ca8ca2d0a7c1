// The main frame's side of user messaging: what the session gives the send window and the
// received-messages pane, and the commands of both that reach the frame.
#include "kb/KbSession.h"
#include "messaging/GroupUserTreeCtrl.h"
#include "messaging/MessagingIds.h"
#include "messaging/UserMessageFrame.h"
#include "messaging/UserResourceMessageView.h"
#include "ui/CommandIds.h"
#include "ui/MainFrame.h"

void CMainFrame::BindMessagingCommands() {
    if (m_wndUserMessageView) {
        m_wndUserMessageView->SetSession(m_pSession.get(), m_pUserMessageFrame);
        m_wndUserMessageView->onOpenSent = [this] { m_nFocusPaneAfterOpen = 4; };
    }
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { OnMessageSendWindow(); }, vk::ID_SEND_WINDOW);
    Bind(
        wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) { e.Enable(UserSession().m_nUserId != -1); },
        vk::ID_SEND_WINDOW);
    // The pane's commands, from the frame's menus and keys, go to the pane.
    for (int id : {ID_MSG_REPLY, ID_MSG_DELETE, ID_MSG_CLEAR_ALL, ID_MSG_DETAIL}) {
        Bind(
            wxEVT_MENU,
            [this](wxCommandEvent& e) {
                if (m_wndUserMessageView)
                    m_wndUserMessageView->Messages().GetEventHandler()->ProcessEvent(e);
            },
            id);
    }
}

void CMainFrame::OnMessageSendWindow() {
    if (UserSession().m_nUserId == -1 || m_pUserMessageFrame == nullptr)
        return;
    // The window's own visibility decides, so that a close box in between does not put the
    // command out of step.
    if (!m_pUserMessageFrame->IsShown()) {
        m_pUserMessageFrame->Show();
        m_pUserMessageFrame->Raise();
    } else {
        m_pUserMessageFrame->Hide();
    }
}

void CMainFrame::AddMessageAttachment(const AttachmentRecord& record) {
    if (m_pUserMessageFrame)
        m_pUserMessageFrame->AddAttachment(record);
}

void CMainFrame::ClearSessionPanes() {
    // The session emptied its message tables: rows without their message must go too.
    if (m_wndUserMessageView)
        m_wndUserMessageView->ClearRows();
    if (m_pUserMessageFrame)
        m_pUserMessageFrame->RecipientView().DeleteAllNodes();
}

void CMainFrame::FillRecipientTree(const std::vector<int>& departments) {
    if (m_pUserMessageFrame)
        m_pUserMessageFrame->RecipientView().Fill(departments);
}

void CMainFrame::ApplyOnlineUsers() {
    if (m_pUserMessageFrame)
        m_pUserMessageFrame->RecipientTree().ApplyOnlineUsers();
}

void CMainFrame::AddReceivedMessage(const UserMessageRow& row, bool popup) {
    if (m_wndUserMessageView)
        m_wndUserMessageView->Messages().AddMessage(row, popup);
}

void CMainFrame::UpdateReaderContent(std::uint32_t senderUserId, std::uint32_t messageId,
                                     const std::wstring& content) {
    if (m_wndUserMessageView)
        m_wndUserMessageView->Messages().UpdateReaderContent(senderUserId, messageId, content);
}

void CMainFrame::RefreshReaderAttachments() {
    if (m_wndUserMessageView)
        m_wndUserMessageView->Messages().RefreshReaderAttachments();
}
