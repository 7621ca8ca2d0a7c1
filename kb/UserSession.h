// The user-service session: its connection with the send rule, the lost flag and the reconnect
// question, the greeting, the enciphered login and its result, the session lists that fill the
// session tables, the notices, the password change and the keep-alive. Headless: it shows and asks
// through the context's interfaces and defers its steps as messages to the context's target.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kb/ClientSocket.h"
#include "kb/KbServiceLink.h"
#include "kb/KbSessionContext.h"
#include "kb/SessionTables.h"
#include "kb/UpdateCheck.h"

class CKbPacket;
class CLibrarySession;

class CUserSession {
  public:
    CUserSession(KbSessionContext& context, CLibrarySession& library);
    ~CUserSession();
    CUserSession(const CUserSession&) = delete;
    CUserSession& operator=(const CUserSession&) = delete;

    // A message of the session's own (the notice, the refused login, a socket to delete); false for
    // any other message.
    bool OnWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam);

    // ---- the connection
    // Connect when not open: true and open on success; a failed connection object is kept.
    bool ConnectUserService();
    // Clear the busy flag; false when not open, else close and delete the connection object.
    bool CloseUserService();
    // The send rule: whole packet when open (a failure closes and marks lost); when lost, the
    // reconnect question ("重连网络"); false whenever the packet was not sent.
    bool SendToUserService(const void* data, std::size_t size);
    bool SendToUserService(const CKbPacket& packet);
    int ConnectAndGreet();            // (re)connects and sends the greeting; 1 or 0
    void SendUserServiceKeepAlive();  // 0x0000 with the session value, when open
    // The send window's keep-alive 0x1701, only while a user is logged in and the service is open;
    // a failed send marks the connection lost and closes it.
    void SendRecipientKeepAlive();
    void ClearSessionTables();  // empties the tables of the previous login
    void OnUserSessionValue();  // the session value has arrived: the login goes out

    // ---- login, notices, password
    bool SendLogin(const std::wstring& userName, const std::wstring& password);
    bool RequestSessionLists();
    void SetWelcomeTitle(const std::wstring& unitName);
    bool ChangePassword(const std::wstring& newPassword);  // true when the change was sent
    void SetNotice(const std::wstring& caption, const std::wstring& text);
    void PostServerNotice();
    void OnKbServerNotice();
    void StartLoginErrorThread();
    void OnLoginError(int resultCode);
    static UINT LoginErrorMessageId();  // posted by the login-error thread

    // ---- the daily update check, after every successful login, off this thread
    void PostUpdateCheck();                            // posts WM_KB_UPDATE_CHECK
    void OnKbUpdateCheck();                            // its handler: the check for the version "4.00"
    bool CheckForUpdate(const std::wstring& version);  // true when a check was started
    // The check ended; when it started the updater, the client closes.
    void OnUpdateCheckDone(UpdateCheckOutcome::Result result);
    static UINT UpdateCheckDoneMessageId();
    const CDailyUpdateCheck& UpdateCheck() const { return m_updateCheck; }

    // ---- the session lists and the lookups other windows use
    void CompleteUserList();
    int FindDepartmentIdByName(const std::wstring& name) const;
    int FindUserIdByName(int departmentId, const std::wstring& name) const;
    int FindUserDepartmentId(int userId) const;
    std::wstring FindUserName(int userId) const;
    std::wstring FindDepartmentName(int departmentId) const;
    bool FindCachedUserName(int userId, std::wstring& name) const;
    // 0x1003: a user's name for the properties pane, kind 0 creator or 1 maintainer.
    bool RequestUserName(int userId, std::uint8_t queryKind);
    // Keeps the name in the user-name cache, one entry an id (a newer name replaces the old).
    void CacheUserName(const UserNameRecord& user);
    bool IsCurrentLibraryAdministrator() const;
    bool RequestDeleteMessage(std::uint32_t messageId);
    bool RequestClearMessages(int userId);
    void InstallUserServiceHandlers(CKbDispatchTable& table);
    // The connect, close and send rules over this service's socket and flags.
    KbServiceLink Link();

    std::unique_ptr<CClientSocket> m_pUserSocket;
    std::wstring m_strUserServerAddr = L"127.0.0.1";
    int m_nUserServerPort = 0;
    int m_nUserId = -1;
    int m_nLoginResult = -1;
    std::wstring m_strDisplayName, m_strPassword, m_strUserName, m_strStatusText, m_strAppTitle;
    int m_bLoggedIn = 0;
    int m_bUserServiceOpen = 0;
    int m_bUserServiceLost = 1;
    DWORD m_dwUserSession = 0;
    CSessionTables m_tables;
    std::wstring m_strNoticeCaption, m_strNoticeText;
    bool m_bUserListCompleted = false;  // the completion step of this login has run

  private:
    bool SendUserRequestWithId(std::uint16_t code, std::uint32_t id);
    bool SendDepartmentIds(const std::vector<int>& ids);
    void OnUserNameReply(const UserNameRecord& user, int queryKind);
    void OnUserLoginResult(const std::uint8_t* p, size_t n);
    void OnUserVersionNotice(const std::uint8_t* p, size_t n);
    void OnUserSystemSuspended(const std::uint8_t* p, size_t n);
    void OnUserKickedOut(const std::uint8_t* p, size_t n);
    void OnUserServerNotice(const std::uint8_t* p, size_t n);
    void OnUserLibraries(const std::uint8_t* p, size_t n);
    void OnUserDepartments(const std::uint8_t* p, size_t n);
    void OnUserUsers(const std::uint8_t* p, size_t n);
    void OnUserUserName(const std::uint8_t* p, size_t n);
    void OnUserItemRights(const std::uint8_t* p, size_t n);
    void OnUserDeptListA(const std::uint8_t* p, size_t n);
    void OnUserDeptListB(const std::uint8_t* p, size_t n);
    void OnUserAdminLibraries(const std::uint8_t* p, size_t n);
    void OnUserRightLevel(const std::uint8_t* p, size_t n);
    void OnUserOnlineUsers(const std::uint8_t* p, size_t n);
    void OnUserOnlineChanges(const std::uint8_t* p, size_t n);
    void OnUserMessageHead(const std::uint8_t* p, size_t n);
    void OnUserMessageContent(const std::uint8_t* p, size_t n);
    void OnUserMessageAttachments(const std::uint8_t* p, size_t n);
    void OnUserMessageBatch(const std::uint8_t* p, size_t n);
    void OnUserMessageBatchContent(const std::uint8_t* p, size_t n);
    void OnUserMessageBatchAttachments(const std::uint8_t* p, size_t n);

    KbSessionContext& m_context;
    CLibrarySession& m_library;
    CRetiredSockets m_retired;
    CDailyUpdateCheck m_updateCheck;  // last: stopped before the rest goes
};

// The text of a refused login's result code.
std::wstring LoginErrorText(int resultCode);
