// The user-service connection with its send rule and reconnect question, the greeting, the login
// and its result, the refused-login report, the password change and the server's notices.
#include "kb/UserSession.h"

#include <thread>

#include "kb/CredentialCipher.h"
#include "kb/KbPacket.h"
#include "kb/LibrarySession.h"
#include "kb/UserServicePackets.h"
#include "platform/core/TextUtil.h"

namespace {

// Doubles as the mark of a kick: OnKbServerNotice compares the stored notice with this constant,
// so OnUserKickedOut has to pass it on unchanged.
const wchar_t kKickedOutText[] = L"你已经被管理员踢出来了，如有问题，请和管理员联系!";
const wchar_t kConnectFailed[] = L"连接网络知识库服务失败!";

}  // namespace

CUserSession::CUserSession(KbSessionContext& context, CLibrarySession& library)
    : m_context(context), m_library(library) {}

CUserSession::~CUserSession() = default;

// Registered by name, so the id is known only at run time and OnWindowMessage compares it in an if
// chain instead of a switch.
UINT CUserSession::LoginErrorMessageId() {
    static const UINT id = RegisterWindowMessage(L"VelkorKmLoginErrorMessage");
    return id;
}

// OnUserLoginResult accepts 0 and 1, so the codes it sends here start at 2; 3 gives the
// wrong-password text and an unlisted one such as 7 the general text.
std::wstring LoginErrorText(int resultCode) {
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

bool CUserSession::OnWindowMessage(UINT msg, WPARAM wParam, LPARAM) {
    if (msg == WM_KB_SERVER_NOTICE) {
        OnKbServerNotice();
    } else if (msg == LoginErrorMessageId()) {
        OnLoginError(static_cast<int>(wParam));
    } else if (msg == WM_KB_UPDATE_CHECK) {
        OnKbUpdateCheck();
    } else if (msg == UpdateCheckDoneMessageId()) {
        OnUpdateCheckDone(static_cast<UpdateCheckOutcome::Result>(wParam));
    } else if (msg == KbRetiredSocketsMessageId()) {
        m_retired.Sweep();
        return false;  // the library session sweeps its own
    } else {
        return false;
    }
    return true;
}

// False also means already open, which is why ConnectAndGreet closes first. A socket object that
// still exists is used again with the handlers it was given when created.
bool CUserSession::ConnectUserService() {
    if (m_bUserServiceOpen) {
        return false;
    }
    if (!m_pUserSocket) {
        m_pUserSocket = std::make_unique<CClientSocket>(
            [this](std::uint32_t value) {
                // Stored before the login goes out, because SendLogin puts this value into its
                // packet.
                m_dwUserSession = value;
                OnUserSessionValue();
            },
            m_context.watches);
        InstallUserServiceHandlers(m_pUserSocket->Table());
    }
    return Link().Connect(*m_pUserSocket, m_strUserServerAddr, m_nUserServerPort);
}

bool CUserSession::CloseUserService() {
    return Link().Close(m_pUserSocket);
}

KbServiceLink CUserSession::Link() {
    return {m_bUserServiceOpen, m_bUserServiceLost, m_library.m_bBusy, m_context, m_retired};
}

// The reconnect step runs ConnectAndGreet, which empties the session tables and sends its greeting
// through this same function. A send can therefore nest, and list data read before it may be gone
// afterwards.
bool CUserSession::SendToUserService(const void* data, std::size_t size) {
    return Link().Send(
        m_pUserSocket.get(), data, size, [this] { CloseUserService(); }, L"用户服务连接已经断开，确定重连吗?",
        [this] { return ConnectAndGreet() != 0; });
}

bool CUserSession::SendToUserService(const CKbPacket& packet) {
    return SendToUserService(packet.Data(), packet.Size());
}

// A result of 1 means that the greeting went out, not that a user is logged in: the login follows
// from OnUserSessionValue when the session value arrives.
int CUserSession::ConnectAndGreet() {
    if (m_bUserServiceOpen) {
        CloseUserService();
    }
    if (!ConnectUserService()) {
        m_context.Error(kConnectFailed);
        // The failed connection object stays, flagged open, so that the next attempt or keep-alive
        // closes and deletes it first.
        m_bUserServiceOpen = 1;
        return 0;
    }
    // The list handlers append to the tables, so the old rows have to go before a new login can
    // bring its own.
    ClearSessionTables();
    if (!SendToUserService(CKbPacket::Request(KbService::User, kb::KB_REQ_HELLO))) {
        m_context.Error(kConnectFailed);
        return 0;
    }
    return 1;
}

// Sends on the socket directly instead of through SendToUserService, so a failure marks the
// connection lost and closes it without raising the reconnect question.
void CUserSession::SendUserServiceKeepAlive() {
    if (!m_bUserServiceOpen) {
        return;
    }
    const CKbPacket packet = KbSessionPacket(kb::KB_KEEP_ALIVE, m_dwUserSession);
    if (!m_pUserSocket || !m_pUserSocket->Send(packet.Data(), packet.Size())) {
        m_bUserServiceLost = 1;
        CloseUserService();
    }
}

void CUserSession::SendRecipientKeepAlive() {
    if (m_nUserId == -1 || !m_bUserServiceOpen)
        return;
    const CKbPacket packet = KbSessionPacket(kb::KB_USER_KEEP_ALIVE, m_dwUserSession);
    if (!m_pUserSocket || !m_pUserSocket->Send(packet.Data(), packet.Size())) {
        m_bUserServiceLost = 1;
        CloseUserService();
    }
}

void CUserSession::ClearSessionTables() {
    // A new login starts from nothing: the previous user's libraries, rights, administered libraries
    // and known names must not carry over to the next one.
    m_tables.ClearForNewLogin();
    // Lets CompleteUserList run again; left true, the next login would get no identity text and no
    // recipient tree.
    m_bUserListCompleted = false;
    m_context.Views().ClearSessionPanes();
}

bool CUserSession::SendLogin(const std::wstring& userName, const std::wstring& password) {
    // Key a goes with what is sent, here and in ChangePassword, while key b is used to read
    // replies. An empty packet means that building failed, and it is not sent.
    CKbPacket packet = userservice::BuildLogin(m_dwUserSession, WideToCodePage(userName),
                                               WideToCodePage(password), LoadCredentialKeys().a);
    if (packet.Empty() || !SendToUserService(packet)) {
        m_context.Error(kConnectFailed);
        return false;
    }
    return true;
}

bool CUserSession::RequestSessionLists() {
    return SendToUserService(userservice::BuildSessionOnly(userservice::kReqSessionLists, m_dwUserSession));
}

void CUserSession::OnUserSessionValue() {
    // Uses the kept name and password, so a reconnect logs in again without asking for them.
    SendLogin(m_strUserName, m_strPassword);
}

void CUserSession::OnUserLoginResult(const std::uint8_t* p, size_t n) {
    userservice::LoginResult r;
    if (!userservice::ParseLoginResult(p, n, LoadCredentialKeys().b, r))
        return;
    // Needed beyond the check below: OnUserDeptListA chooses its next request by whether this is
    // 0.
    m_nLoginResult = r.result;
    if (r.result > 1) {
        StartLoginErrorThread();
        return;
    }
    // The id and the display name have to be in place before the last two calls: SetWelcomeTitle
    // builds the status text from the name, and the list handlers put the id into their follow-up
    // requests.
    m_nUserId = r.userId;
    m_context.Views().OnLoginAccepted();
    m_strDisplayName = r.displayName;
    m_bLoggedIn = 1;
    PostUpdateCheck();
    SetWelcomeTitle(r.unitName);
    RequestSessionLists();
}

void CUserSession::SetWelcomeTitle(const std::wstring& unitName) {
    CSessionViews& views = m_context.Views();
    views.ShowUserMessagePane();
    // CompleteUserList appends the identity to this text, so a user "A" reads "A 已登陆" now and "A
    // 已登陆，身份：普通用户" later.
    m_strStatusText = m_strDisplayName + L" 已登陆";
    views.ShowLoginStatus(m_strStatusText, 0);
    m_strAppTitle = unitName + L"知识文件管理系统";
    views.ShowWelcomeTitle(L"欢迎登陆" + unitName + L"知识文件管理系统");
}

void CUserSession::StartLoginErrorThread() {
    // The refusal is reported from a short-lived thread so that the reply handler returns at once;
    // the box itself runs on the owner's loop, where the posted message arrives. Posting to a target
    // that has gone fails harmlessly.
    MessageTarget* target = m_context.target;
    // The thread takes copies and not this, because once detached it may outlive the session.
    int code = m_nLoginResult;
    std::thread([target, code] {
        PostMessage(target, LoginErrorMessageId(), static_cast<WPARAM>(code), 0);
    }).detach();
}

void CUserSession::OnLoginError(int resultCode) {
    const std::wstring text = LoginErrorText(resultCode);
    m_context.Views().ShowLoginStatus(text, 0);
    m_context.Error(text);
    m_context.Views().OnLoginRefused();
}

bool CUserSession::ChangePassword(const std::wstring& newPassword) {
    std::wstring password = TrimW(newPassword).substr(0, userservice::kMaxPasswordBytes);
    CKbPacket packet =
        userservice::BuildChangePassword(m_dwUserSession, WideToCodePage(password), LoadCredentialKeys().a);
    if (packet.Empty() || !SendToUserService(packet)) {
        m_context.Error(L"通讯中断,修改用户密码失败!");
        return false;
    }
    // No reply confirms the change; the send is the best the wire offers, so only a sent change
    // replaces the password used for reconnecting.
    m_strPassword = password;
    return true;
}

// The posted message carries no text, so the caption and text wait in members until
// OnKbServerNotice reads them; they have to be set before the post.
void CUserSession::SetNotice(const std::wstring& caption, const std::wstring& text) {
    m_strNoticeCaption = caption;
    m_strNoticeText = text;
    PostServerNotice();
}

void CUserSession::PostServerNotice() {
    m_context.Post(WM_KB_SERVER_NOTICE);
}

void CUserSession::OnUserVersionNotice(const std::uint8_t* p, size_t n) {
    std::wstring version;
    if (!userservice::ParseVersionNotice(p, n, version))
        return;
    SetNotice(L"客户端版本通知", L"系统后台仅支持版本'" + version + L"'，请更新下载!");
}

void CUserSession::OnUserSystemSuspended(const std::uint8_t*, size_t) {
    SetNotice(L"系统休停", L"系统暂时处于停休状态，请稍后再试！");
}

void CUserSession::OnUserKickedOut(const std::uint8_t*, size_t) {
    SetNotice(L"踢出通知", kKickedOutText);
}

void CUserSession::OnUserServerNotice(const std::uint8_t* p, size_t n) {
    std::wstring caption, text;
    if (!userservice::ParseServerNotice(p, n, caption, text))
        return;
    SetNotice(caption, text);
}

void CUserSession::OnKbServerNotice() {
    m_context.Ask(m_strNoticeText, m_strNoticeCaption, KbBox::Error);
    if (m_strNoticeText == kKickedOutText)
        m_context.Views().OnKickedOut();
}
