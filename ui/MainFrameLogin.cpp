// The user-service session of the main frame: the login dialog, the enciphered login and its result,
// the refused-login report, the password change, and the server's notices (window message 0x487)
// with the help page message 0x489.
#include <wx/button.h>
#include <wx/statusbr.h>

#include <thread>

#include "kb/CredentialCipher.h"
#include "kb/KbPacket.h"
#include "kb/UserServicePackets.h"
#include "platform/core/TextUtil.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/ModalDialog.h"
#include "ui/AlterUserPasswordDlg.h"
#include "ui/MainFrame.h"
#include "ui/UserLoginDlg.h"

namespace {

const wchar_t kKickedOutText[] = L"你已经被管理员踢出来了，如有问题，请和管理员联系!";
const wchar_t kConnectFailed[] = L"连接网络知识库服务失败!";

}  // namespace

UINT CMainFrame::LoginErrorMessageId() {
    static const UINT id = RegisterWindowMessage(L"VelkorKmLoginErrorMessage");
    return id;
}

wxString LoginErrorText(int resultCode) {
    switch (resultCode) {
        case 2:
            return L"登陆错误:不存在该用户";
        case 3:
            return L"登陆错误:该用户密码错误";
        case 4:
            return L"登陆错误:查找到多个用户";
        case 5:
            return L"登陆错误:该用户已经在其它地方登陆";
        case 6:
            return L"登陆错误:管理员已经将你的帐号封闭，如有问题，请和管理员联系";
        default:
            return L"登陆错误:可能因为网络中断或者其他原因";
    }
}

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
        wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& event) { event.Enable(m_nUserId == -1); }, ID_LIBRARY_LOGIN);
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { OnChangePasswordCommand(); }, ID_CHANGE_PASSWORD);
}

void CMainFrame::OnChangePasswordCommand() {
    CAlterUserPasswordDlg dlg(*this);
    VkShowModal(dlg);
}

void CMainFrame::ClearSessionTables() {
    // A new login starts from nothing: the previous user's libraries, rights, administered libraries
    // and known names must not carry over to the next one.
    m_tables.ClearForNewLogin();
    m_bUserListCompleted = false;
    ClearSessionPanes();
}

bool CMainFrame::SendLogin(const wxString& userName, const wxString& password) {
    CKbPacket packet =
        userservice::BuildLogin(m_dwUserSession, WideToCodePage(userName.ToStdWstring()),
                                WideToCodePage(password.ToStdWstring()), LoadCredentialKeys().a);
    if (packet.Empty() || !SendToUserService(packet)) {
        VkMessageBox(kConnectFailed, L"错误", wxOK | wxICON_EXCLAMATION, this);
        return false;
    }
    return true;
}

bool CMainFrame::RequestSessionLists() {
    return SendToUserService(userservice::BuildSessionOnly(userservice::kReqSessionLists, m_dwUserSession));
}

void CMainFrame::OnUserSessionValue() {
    SendLogin(m_strUserName, m_strPassword);
}

void CMainFrame::OnUserLoginResult(const std::uint8_t* p, size_t n) {
    userservice::LoginResult r;
    if (!userservice::ParseLoginResult(p, n, LoadCredentialKeys().b, r))
        return;
    m_nLoginResult = r.result;
    if (r.result > 1) {
        StartLoginErrorThread();
        return;
    }
    m_nUserId = r.userId;
    if (m_pLoginDlg) {
        // The dialog closes on Cancel now that a user is logged in.
        wxCommandEvent cancel(wxEVT_BUTTON, wxID_CANCEL);
        m_pLoginDlg->GetEventHandler()->AddPendingEvent(cancel);
        m_pLoginDlg = nullptr;
    }
    m_strDisplayName = r.displayName;
    m_bLoggedIn = 1;
    PostMessage(this, WM_KB_UPDATE_CHECK, 0, 0);
    SetWelcomeTitle(r.unitName);
    RequestSessionLists();
}

void CMainFrame::SetWelcomeTitle(const wxString& unitName) {
    ShowUserMessagePane();
    m_strStatusText = wxString::Format(L"%s 已登陆", m_strDisplayName);
    ShowLoginStatus(m_strStatusText);
    m_strAppTitle = unitName + L"知识文件管理系统";
    SetTitle(wxString::Format(L"欢迎登陆%s知识文件管理系统", unitName));
    Refresh();
}

void CMainFrame::StartLoginErrorThread() {
    // The refusal is reported from a short-lived thread so that the reply handler returns at once;
    // the box itself runs on the GUI thread, where the posted message arrives. Posting to a window
    // that has gone fails harmlessly.
    MessageTarget* target = this;
    int code = m_nLoginResult;
    std::thread([target, code] {
        PostMessage(target, LoginErrorMessageId(), static_cast<WPARAM>(code), 0);
    }).detach();
}

void CMainFrame::OnLoginError(int resultCode) {
    wxString text = LoginErrorText(resultCode);
    ShowLoginStatus(text);
    VkMessageBox(text, L"错误", wxOK | wxICON_EXCLAMATION, this);
    if (m_pLoginDlg)
        m_pLoginDlg->EnableLogin();
}

bool CMainFrame::ChangePassword(const wxString& newPassword) {
    std::wstring password = TrimW(newPassword.ToStdWstring()).substr(0, userservice::kMaxPasswordBytes);
    CKbPacket packet =
        userservice::BuildChangePassword(m_dwUserSession, WideToCodePage(password), LoadCredentialKeys().a);
    if (packet.Empty() || !SendToUserService(packet)) {
        VkMessageBox(L"通讯中断,修改用户密码失败!", L"错误", wxOK | wxICON_EXCLAMATION, this);
        return false;
    }
    // No reply confirms the change; the send is the best the wire offers, so only a sent change
    // replaces the password used for reconnecting.
    m_strPassword = password;
    return true;
}

void CMainFrame::SetNotice(const wxString& caption, const wxString& text) {
    m_strNoticeCaption = caption;
    m_strNoticeText = text;
    PostServerNotice();
}

void CMainFrame::PostServerNotice() {
    PostMessage(this, WM_KB_SERVER_NOTICE, 0, 0);
}

void CMainFrame::OnUserVersionNotice(const std::uint8_t* p, size_t n) {
    std::wstring version;
    if (!userservice::ParseVersionNotice(p, n, version))
        return;
    SetNotice(L"客户端版本通知", wxString::Format(L"系统后台仅支持版本'%s'，请更新下载!", wxString(version)));
}

void CMainFrame::OnUserSystemSuspended(const std::uint8_t*, size_t) {
    SetNotice(L"系统休停", L"系统暂时处于停休状态，请稍后再试！");
}

void CMainFrame::OnUserKickedOut(const std::uint8_t*, size_t) {
    SetNotice(L"踢出通知", kKickedOutText);
}

void CMainFrame::OnUserServerNotice(const std::uint8_t* p, size_t n) {
    std::wstring caption, text;
    if (!userservice::ParseServerNotice(p, n, caption, text))
        return;
    SetNotice(caption, text);
}

void CMainFrame::OnKbServerNotice() {
    VkMessageBox(m_strNoticeText, m_strNoticeCaption, wxOK | wxICON_EXCLAMATION, this);
    if (m_strNoticeText == kKickedOutText)
        CallAfter([this] { Close(); });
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
