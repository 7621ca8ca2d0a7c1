// The session lists of the user service: the reply handlers that fill the session tables and send
// the next request of the chain, the completion step after the user list, the lookups other windows
// use, and the message and document requests built for them.
#include <wx/statusbr.h>

#include "kb/KbPacket.h"
#include "kb/UserServicePackets.h"
#include "platform/core/Registry.h"
#include "platform/core/TextUtil.h"
#include "ui/MainFrame.h"

void CMainFrame::InstallUserServiceHandlers(CKbDispatchTable& table) {
    using H = void (CMainFrame::*)(const std::uint8_t*, size_t);
    auto on = [&](std::uint16_t code, H handler) {
        size_t length = KbListedLength(KbServerCodes(KbService::User), code);
        table.SetHandler(code,
                         [this, handler, length](const std::uint8_t* p) { (this->*handler)(p, length); });
    };
    using namespace userservice;
    on(kRepLoginResult, &CMainFrame::OnUserLoginResult);
    on(kRepVersionNotice, &CMainFrame::OnUserVersionNotice);
    on(kRepSuspended, &CMainFrame::OnUserSystemSuspended);
    on(kRepKickedOut, &CMainFrame::OnUserKickedOut);
    on(kRepServerNotice, &CMainFrame::OnUserServerNotice);
    on(kRepLibraries, &CMainFrame::OnUserLibraries);
    on(kRepDepartments, &CMainFrame::OnUserDepartments);
    on(kRepUsers, &CMainFrame::OnUserUsers);
    on(kRepUserName, &CMainFrame::OnUserUserName);
    on(kRepItemRights, &CMainFrame::OnUserItemRights);
    on(kRepDeptListA, &CMainFrame::OnUserDeptListA);
    on(kRepDeptListB, &CMainFrame::OnUserDeptListB);
    on(kRepAdminLibraries, &CMainFrame::OnUserAdminLibraries);
    on(kRepRightLevel, &CMainFrame::OnUserRightLevel);
    on(kRepOnlineUsers, &CMainFrame::OnUserOnlineUsers);
    on(kRepOnlineChanges, &CMainFrame::OnUserOnlineChanges);
    on(kRepMessageHead, &CMainFrame::OnUserMessageHead);
    on(kRepMessageContent, &CMainFrame::OnUserMessageContent);
    on(kRepMessageAttachments, &CMainFrame::OnUserMessageAttachments);
    on(kRepMessageBatch, &CMainFrame::OnUserMessageBatch);
    on(kRepMessageBatchContent, &CMainFrame::OnUserMessageBatchContent);
    on(kRepMessageBatchAttachments, &CMainFrame::OnUserMessageBatchAttachments);
}

bool CMainFrame::SendUserRequestWithId(std::uint16_t code, std::uint32_t id) {
    return SendToUserService(userservice::BuildWithId(code, m_dwUserSession, id));
}

bool CMainFrame::SendDepartmentIds(const std::vector<int>& ids) {
    return SendToUserService(userservice::BuildDepartmentIds(m_dwUserSession, ids));
}

void CMainFrame::OnUserLibraries(const std::uint8_t* p, size_t n) {
    userservice::LibrariesReply reply;
    if (!userservice::ParseLibraries(p, n, LoadCredentialKeys().b, reply))
        return;
    m_tables.libraries.insert(m_tables.libraries.end(), reply.libraries.begin(), reply.libraries.end());
    if (reply.more)
        return;
    FillLibraryCombo();
    SendUserRequestWithId(userservice::kReqAfterLibraries, static_cast<std::uint32_t>(m_nUserId));
}

void CMainFrame::OnUserDepartments(const std::uint8_t* p, size_t n) {
    userservice::DepartmentsReply reply;
    if (!userservice::ParseDepartments(p, n, reply))
        return;
    m_tables.departments.insert(m_tables.departments.end(), reply.departments.begin(),
                                reply.departments.end());
    if (reply.more)
        return;
    m_tables.deptListA.clear();
    m_tables.deptListB.clear();
    SendUserRequestWithId(userservice::kReqAfterDepartments, static_cast<std::uint32_t>(m_nUserId));
}

void CMainFrame::OnUserUsers(const std::uint8_t* p, size_t n) {
    userservice::UsersReply reply;
    if (!userservice::ParseUsers(p, n, reply))
        return;
    m_tables.users.insert(m_tables.users.end(), reply.users.begin(), reply.users.end());
    if (reply.more)
        return;
    CompleteUserList();
    SendUserRequestWithId(userservice::kReqAfterUsers, static_cast<std::uint32_t>(m_nUserId));
}

void CMainFrame::OnUserUserName(const std::uint8_t* p, size_t n) {
    userservice::UserNameReply reply;
    if (!userservice::ParseUserName(p, n, reply))
        return;
    OnUserNameReply(reply.user, reply.queryKind);
}

void CMainFrame::OnUserItemRights(const std::uint8_t* p, size_t n) {
    userservice::ItemRightsReply reply;
    if (!userservice::ParseItemRights(p, n, reply))
        return;
    m_tables.itemRights.insert(m_tables.itemRights.end(), reply.rights.begin(), reply.rights.end());
    if (!reply.more)
        ForwardItemRights();
}

void CMainFrame::OnUserDeptListA(const std::uint8_t* p, size_t n) {
    userservice::IdListReply reply;
    if (!userservice::ParseDeptListA(p, n, reply))
        return;
    auto& list = m_tables.deptListA;
    list.insert(list.end(), reply.ids.begin(), reply.ids.end());
    if (reply.more)
        return;
    if (m_nLoginResult == 0) {
        SendUserRequestWithId(userservice::kReqAfterDeptListA, static_cast<std::uint32_t>(m_nUserId));
    } else if (!list.empty()) {
        SendDepartmentIds(list);
    } else {
        CompleteUserList();
        m_tables.deptListB.clear();
        SendUserRequestWithId(userservice::kReqAfterUsers, static_cast<std::uint32_t>(m_nUserId));
    }
}

void CMainFrame::OnUserDeptListB(const std::uint8_t* p, size_t n) {
    userservice::IdListReply reply;
    if (!userservice::ParseDeptListB(p, n, reply))
        return;
    m_tables.deptListB.insert(m_tables.deptListB.end(), reply.ids.begin(), reply.ids.end());
    if (reply.more)
        return;
    std::vector<int> all = m_tables.DepartmentUnion();
    if (!all.empty()) {
        SendDepartmentIds(all);
    } else {
        CompleteUserList();
        SendUserRequestWithId(userservice::kReqAfterUsers, static_cast<std::uint32_t>(m_nUserId));
    }
}

void CMainFrame::OnUserAdminLibraries(const std::uint8_t* p, size_t n) {
    userservice::IdListReply reply;
    if (!userservice::ParseAdminLibraries(p, n, reply))
        return;
    auto& list = m_tables.administeredLibraries;
    list.insert(list.end(), reply.ids.begin(), reply.ids.end());
}

bool CMainFrame::IsCurrentLibraryAdministrator() const {
    return m_tables.IsAdministeredLibrary(m_nLibraryId);
}

void CMainFrame::OnUserRightLevel(const std::uint8_t* p, size_t n) {
    int level = -1;
    if (!userservice::ParseRightLevel(p, n, level))
        return;
    m_nLibraryRight = level;
    if (level >= 3 && level <= 15 && !RequestItemTree())
        m_nLibraryId = -1;
}

void CMainFrame::OnUserOnlineUsers(const std::uint8_t* p, size_t n) {
    userservice::IdListReply reply;
    if (!userservice::ParseOnlineUsers(p, n, reply))
        return;
    m_tables.onlineUsers.insert(m_tables.onlineUsers.end(), reply.ids.begin(), reply.ids.end());
    if (!reply.more)
        ApplyOnlineUsers();
}

void CMainFrame::OnUserOnlineChanges(const std::uint8_t* p, size_t n) {
    std::vector<OnlineChange> changes;
    if (!userservice::ParseOnlineChanges(p, n, changes))
        return;
    m_tables.ApplyOnlineChanges(changes);
    ApplyOnlineUsers();
}

void CMainFrame::CompleteUserList() {
    // The list chain can reach its end by more than one road (the user list, or an empty
    // department list); the step belongs to the login, not to the road, so it runs once.
    if (m_bUserListCompleted)
        return;
    m_bUserListCompleted = true;

    m_strStatusText += m_tables.deptListB.empty() ? L"，身份：普通用户" : L"，身份：部门管理员";
    ShowLoginStatus(m_strStatusText, 240);

    auto& profile = CProfile::Instance();
    profile.WriteString(L"LastHistory", L"ServerIP", m_strUserServerAddr.ToStdWstring());
    profile.WriteInt(L"LastHistory", L"ServerPort", m_nUserServerPort);
    profile.WriteInt(L"LastHistory", L"UserID", m_nUserId);

    for (const auto& u : m_tables.users) m_tables.userNameCache.push_back({u.userId, u.name});

    if (m_pUserMessageFrame) {
        FillRecipientTree(m_tables.DepartmentUnion());
        m_tables.onlineUsers.clear();
        SendToUserService(userservice::BuildSessionOnly(userservice::kReqAfterIdentity, m_dwUserSession));
    }
}

void CMainFrame::OnUserMessageHead(const std::uint8_t* p, size_t n) {
    UserMessagePiece piece;
    if (!userservice::ParseMessageHead(p, n, piece))
        return;
    m_tables.messages.push_back(piece);
    AddReceivedMessage(MakeMessageRow(piece), true);
}

void CMainFrame::OnUserMessageContent(const std::uint8_t* p, size_t n) {
    userservice::MessageContent c;
    if (!userservice::ParseMessageContent(p, n, c))
        return;
    UserMessagePiece* m = m_tables.AppendMessageContent(c.messageId, c.piece, &c.senderUserId);
    if (!c.more)
        UpdateReaderContent(c.senderUserId, c.messageId, m ? m->content : std::wstring());
}

void CMainFrame::OnUserMessageAttachments(const std::uint8_t* p, size_t n) {
    std::vector<MessageAttachmentRecord> list;
    if (!userservice::ParseMessageAttachments(p, n, list))
        return;
    m_tables.attachments.insert(m_tables.attachments.end(), list.begin(), list.end());
    RefreshReaderAttachments();
}

void CMainFrame::OnUserMessageBatch(const std::uint8_t* p, size_t n) {
    std::vector<UserMessagePiece> list;
    if (!userservice::ParseMessageBatch(p, n, list))
        return;
    for (const auto& piece : list) {
        m_tables.messages.push_back(piece);
        AddReceivedMessage(MakeMessageRow(piece), false);
    }
}

void CMainFrame::OnUserMessageBatchContent(const std::uint8_t* p, size_t n) {
    std::uint32_t messageId = 0;
    std::wstring piece;
    if (userservice::ParseMessageBatchContent(p, n, messageId, piece))
        m_tables.AppendMessageContent(messageId, piece);
}

void CMainFrame::OnUserMessageBatchAttachments(const std::uint8_t* p, size_t n) {
    std::vector<MessageAttachmentRecord> list;
    if (userservice::ParseMessageBatchAttachments(p, n, list))
        m_tables.attachments.insert(m_tables.attachments.end(), list.begin(), list.end());
}

int CMainFrame::FindDepartmentIdByName(const wxString& name) const {
    return m_tables.FindDepartmentIdByName(name.ToStdWstring());
}

int CMainFrame::FindUserIdByName(int departmentId, const wxString& name) const {
    return m_tables.FindUserIdByName(departmentId, name.ToStdWstring());
}

int CMainFrame::FindUserDepartmentId(int userId) const {
    return m_tables.FindUserDepartmentId(userId);
}

wxString CMainFrame::FindUserName(int userId) const {
    return m_tables.FindUserName(userId);
}

wxString CMainFrame::FindDepartmentName(int departmentId) const {
    return m_tables.FindDepartmentName(departmentId);
}

bool CMainFrame::FindCachedUserName(int userId, wxString& name) const {
    std::wstring found;
    if (!m_tables.FindCachedUserName(userId, found))
        return false;
    name = found;
    return true;
}

bool CMainFrame::RequestDeleteMessage(std::uint32_t messageId) {
    return SendUserRequestWithId(userservice::kReqDeleteMessage, messageId);
}

bool CMainFrame::RequestClearMessages(int userId) {
    return SendUserRequestWithId(userservice::kReqClearMessages, static_cast<std::uint32_t>(userId));
}

bool CMainFrame::RequestOpenDocument(std::uint32_t documentId, std::uint8_t flag) {
    if (flag == 0 && static_cast<int>(documentId) == CurrentDocumentId())
        return false;
    if (flag == 0 && IsMaintenanceInProgress())
        EndCurrentMaintenance();
    return SendToKnowledgeService(userservice::BuildOpenDocument(m_dwLibrarySession, documentId, flag));
}
