// The main frame's side of the knowledge-base session: the login and password dialogs, the help
// page message 0x489, and what the session shows and asks, handed to the status bar, the title,
// the dialogs and the panes.
#include <wx/msgdlg.h>
#include <wx/statusbr.h>

#include "messaging/UserResourceMessageView.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/ModalDialog.h"
#include "ui/AlterUserPasswordDlg.h"
#include "ui/MainFrame.h"
#include "ui/NoticeDlg.h"
#include "ui/UserLoginDlg.h"

namespace {

constexpr int kHelpPageReconnect = 2;

}  // namespace

void CMainFrame::OnKbLogin() {
    if (m_pLoginDlg)
        return;  // one login dialog at a time
    CUserLoginDlg dlg(*this);
    VkShowModal(dlg);
}

void CMainFrame::BindSessionCommands() {
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { OnKbLogin(); }, ID_LIBRARY_LOGIN);
    // Logging in again while a user is logged in is not offered.
    Bind(
        wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& event) { event.Enable(UserSession().m_nUserId == -1); },
        ID_LIBRARY_LOGIN);
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { OnChangePasswordCommand(); }, ID_CHANGE_PASSWORD);
}

void CMainFrame::OnChangePasswordCommand() {
    CAlterUserPasswordDlg dlg(*this);
    VkShowModal(dlg);
}

void CMainFrame::OnKbHelpPage() {
    switch (m_nHelpPageChoice) {
        case 1:
            OpenHelpPage(L"TransfilePro.htm");
            break;
        case 2:
            OpenHelpPage(L"NetDownReConnect.htm");
            break;
        case 3:
            OpenHelpPage(L"DownloadZeroFile.htm");
            break;
        default:
            break;
    }
}

bool CMainFrame::ShowMessageBox(const std::wstring& text, const std::wstring& caption, KbBox kind) {
    switch (kind) {
        case KbBox::Question:
            return VkMessageBox(text, caption, wxYES_NO | wxICON_QUESTION, this) == wxYES;
        case KbBox::OkCancelQuestion:
            return VkMessageBox(text, caption, wxOK | wxCANCEL | wxICON_QUESTION, this) == wxOK;
        case KbBox::Information:
            return VkMessageBox(text, caption, wxOK | wxICON_INFORMATION, this) == wxOK;
        case KbBox::Error:
        default:
            return VkMessageBox(text, caption, wxOK | wxICON_EXCLAMATION, this) == wxOK;
    }
}

void CMainFrame::ShowLoginStatus(const std::wstring& text, int /*width*/) {
    // The login-status pane of the status bar (its width comes with the status-bar panes).
    if (wxStatusBar* bar = GetStatusBar())
        bar->SetStatusText(text, 0);
}

void CMainFrame::ShowMessageText(const std::wstring& text) {
    SetMessageText(text);
}

void CMainFrame::ShowWelcomeTitle(const std::wstring& title) {
    SetTitle(title);
    Refresh();
}

void CMainFrame::OnLoginAccepted() {
    if (m_pLoginDlg) {
        // The dialog closes on Cancel now that a user is logged in.
        wxCommandEvent cancel(wxEVT_BUTTON, wxID_CANCEL);
        m_pLoginDlg->GetEventHandler()->AddPendingEvent(cancel);
        m_pLoginDlg = nullptr;
    }
}

void CMainFrame::OnLoginRefused() {
    if (m_pLoginDlg)
        m_pLoginDlg->EnableLogin();
}

void CMainFrame::OnKickedOut() {
    CallAfter([this] { Close(); });
}

void CMainFrame::CloseForUpdate() {
    CallAfter([this] { Close(); });
}

void CMainFrame::ShowBusyNotice(const std::wstring& caption, const std::wstring& text) {
    if (m_pNoticeDlg == nullptr) {
        new CViewHelpDlg(this);  // registers itself as the current notice dialog
    }
    CViewHelpDlg* dlg = m_pNoticeDlg;
    dlg->SetTitle(caption);
    dlg->Show();
    dlg->CentreOnParent();
    dlg->SetFocus();
    dlg->SetNoticeText(text);
    dlg->m_strFaceName = "Verdana";
    dlg->ApplyTextFont();
    m_nHelpPageChoice = kHelpPageReconnect;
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
