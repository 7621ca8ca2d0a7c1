// The session lists of the user service: the reply handlers that fill the session tables and send
// the next request of the chain, the completion step after the user list, the lookups other windows
// use, and the message requests built for them.
#include "kb/KbPacket.h"
#include "kb/LibrarySession.h"
#include "kb/UserServicePackets.h"
#include "kb/UserSession.h"
#include "platform/core/Registry.h"
#include "platform/core/TextUtil.h"

// Connects the reply codes to the methods that parse them. The table hands over only a data
// pointer, so the length is looked up here by code and reaches the method as its n.
void CUserSession::InstallUserServiceHandlers(CKbDispatchTable& table) {
    using H = void (CUserSession::*)(const std::uint8_t*, size_t);
    auto on = [&](std::uint16_t code, H handler) {
        size_t length = KbListedLength(KbServerCodes(KbService::User), code);
        // Copies the handler and the length, since both locals are gone by the time a reply
        // arrives. It also holds this, so the session has to outlive the table's use.
        table.SetHandler(code,
                         [this, handler, length](const std::uint8_t* p) { (this->*handler)(p, length); });
    };
    using namespace userservice;
    on(kRepLoginResult, &CUserSession::OnUserLoginResult);
    on(kRepVersionNotice, &CUserSession::OnUserVersionNotice);
    on(kRepSuspended, &CUserSession::OnUserSystemSuspended);
    on(kRepKickedOut, &CUserSession::OnUserKickedOut);
    on(kRepServerNotice, &CUserSession::OnUserServerNotice);
    on(kRepLibraries, &CUserSession::OnUserLibraries);
    on(kRepDepartments, &CUserSession::OnUserDepartments);
    on(kRepUsers, &CUserSession::OnUserUsers);
    on(kRepUserName, &CUserSession::OnUserUserName);
    on(kRepItemRights, &CUserSession::OnUserItemRights);
    on(kRepDeptListA, &CUserSession::OnUserDeptListA);
    on(kRepDeptListB, &CUserSession::OnUserDeptListB);
    on(kRepAdminLibraries, &CUserSession::OnUserAdminLibraries);
    on(kRepRightLevel, &CUserSession::OnUserRightLevel);
    on(kRepOnlineUsers, &CUserSession::OnUserOnlineUsers);
    on(kRepOnlineChanges, &CUserSession::OnUserOnlineChanges);
    on(kRepMessageHead, &CUserSession::OnUserMessageHead);
    on(kRepMessageContent, &CUserSession::OnUserMessageContent);
    on(kRepMessageAttachments, &CUserSession::OnUserMessageAttachments);
    on(kRepMessageBatch, &CUserSession::OnUserMessageBatch);
    on(kRepMessageBatchContent, &CUserSession::OnUserMessageBatchContent);
    on(kRepMessageBatchAttachments, &CUserSession::OnUserMessageBatchAttachments);
}

bool CUserSession::SendUserRequestWithId(std::uint16_t code, std::uint32_t id) {
    return SendToUserService(userservice::BuildWithId(code, m_dwUserSession, id));
}

bool CUserSession::SendDepartmentIds(const std::vector<int>& ids) {
    return SendToUserService(userservice::BuildDepartmentIds(m_dwUserSession, ids));
}

// A long list comes in several replies, with more set until the last one. Replies of 20, 20 and 5
// libraries leave 45 rows, one combo fill and one follow-up request. A reply that fails to parse
// adds nothing and does not move the chain on.
void CUserSession::OnUserLibraries(const std::uint8_t* p, size_t n) {
    userservice::LibrariesReply reply;
    if (!userservice::ParseLibraries(p, n, LoadCredentialKeys().b, reply))
        return;
    m_tables.libraries.insert(m_tables.libraries.end(), reply.libraries.begin(), reply.libraries.end());
    if (reply.more)
        return;
    m_library.FillLibraryCombo();
    SendUserRequestWithId(userservice::kReqAfterLibraries, static_cast<std::uint32_t>(m_nUserId));
}

void CUserSession::OnUserDepartments(const std::uint8_t* p, size_t n) {
    userservice::DepartmentsReply reply;
    if (!userservice::ParseDepartments(p, n, reply))
        return;
    m_tables.departments.insert(m_tables.departments.end(), reply.departments.begin(),
                                reply.departments.end());
    if (reply.more)
        return;
    // The handlers of both lists append, so the lists are emptied before the follow-up request
    // goes out.
    m_tables.deptListA.clear();
    m_tables.deptListB.clear();
    SendUserRequestWithId(userservice::kReqAfterDepartments, static_cast<std::uint32_t>(m_nUserId));
}

void CUserSession::OnUserUsers(const std::uint8_t* p, size_t n) {
    userservice::UsersReply reply;
    if (!userservice::ParseUsers(p, n, reply))
        return;
    m_tables.users.insert(m_tables.users.end(), reply.users.begin(), reply.users.end());
    if (reply.more)
        return;
    // Waits for the last page because it copies the whole user table into the name cache.
    CompleteUserList();
    SendUserRequestWithId(userservice::kReqAfterUsers, static_cast<std::uint32_t>(m_nUserId));
}

void CUserSession::OnUserUserName(const std::uint8_t* p, size_t n) {
    userservice::UserNameReply reply;
    if (!userservice::ParseUserName(p, n, reply))
        return;
    OnUserNameReply(reply.user, reply.queryKind);
}

void CUserSession::OnUserNameReply(const UserNameRecord& user, int queryKind) {
    CacheUserName(user);
    m_library.Views().OnUserNameReply(user, queryKind);
}

// Overwrites in place when the id is known: id 7 as "A" and then as "B" leaves one entry, "B". An
// unknown id goes to the end.
void CUserSession::CacheUserName(const UserNameRecord& user) {
    for (UserNameRecord& cached : m_tables.userNameCache) {
        if (cached.userId == user.userId) {
            cached.name = user.name;
            return;
        }
    }
    m_tables.userNameCache.push_back(user);
}

// True says only that the request was sent; the name comes later through OnUserUserName, which
// caches it and passes it with its kind to the library's views.
bool CUserSession::RequestUserName(int userId, std::uint8_t queryKind) {
    return SendToUserService(
        userservice::BuildGetUser(m_dwUserSession, static_cast<std::uint32_t>(userId), queryKind));
}

// Pages are gathered first, so the library session is told once, after the last page, instead of
// working from a partial set.
void CUserSession::OnUserItemRights(const std::uint8_t* p, size_t n) {
    userservice::ItemRightsReply reply;
    if (!userservice::ParseItemRights(p, n, reply))
        return;
    m_tables.itemRights.insert(m_tables.itemRights.end(), reply.rights.begin(), reply.rights.end());
    if (!reply.more)
        m_library.ForwardItemRights();
}

// The chain forks here. With login result 0 a further list is asked for; otherwise list A alone
// decides: ids 3 and 8 go out through SendDepartmentIds, while an empty list leaves no department
// to ask about, so the chain goes on with the same request that OnUserUsers sends at its end.
void CUserSession::OnUserDeptListA(const std::uint8_t* p, size_t n) {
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

void CUserSession::OnUserDeptListB(const std::uint8_t* p, size_t n) {
    userservice::IdListReply reply;
    if (!userservice::ParseDeptListB(p, n, reply))
        return;
    m_tables.deptListB.insert(m_tables.deptListB.end(), reply.ids.begin(), reply.ids.end());
    if (reply.more)
        return;
    // Asks about the union instead of list B alone, so an empty list B does not drop the
    // departments of list A. With no departments at all, the completion step runs from here.
    std::vector<int> all = m_tables.DepartmentUnion();
    if (!all.empty()) {
        SendDepartmentIds(all);
    } else {
        CompleteUserList();
        SendUserRequestWithId(userservice::kReqAfterUsers, static_cast<std::uint32_t>(m_nUserId));
    }
}

// No step waits for a last page: the ids of each reply count at once for
// IsCurrentLibraryAdministrator, which reads the table when asked.
void CUserSession::OnUserAdminLibraries(const std::uint8_t* p, size_t n) {
    userservice::IdListReply reply;
    if (!userservice::ParseAdminLibraries(p, n, reply))
        return;
    auto& list = m_tables.administeredLibraries;
    list.insert(list.end(), reply.ids.begin(), reply.ids.end());
}

bool CUserSession::IsCurrentLibraryAdministrator() const {
    return m_tables.IsAdministeredLibrary(m_library.m_nLibraryId);
}

void CUserSession::OnUserRightLevel(const std::uint8_t* p, size_t n) {
    int level = -1;
    if (!userservice::ParseRightLevel(p, n, level))
        return;
    // The level is kept whatever its value, but the item tree is requested for 3 to 15 only: 2 and
    // 16 are just stored. If the request fails, the library id goes back to -1 while the level
    // stays.
    m_library.m_nLibraryRight = level;
    if (level >= 3 && level <= 15 && !m_library.RequestItemTree())
        m_library.m_nLibraryId = -1;
}

// Shows the users after the last page. CompleteUserList empties this table before it asks, because
// the pages are appended.
void CUserSession::OnUserOnlineUsers(const std::uint8_t* p, size_t n) {
    userservice::IdListReply reply;
    if (!userservice::ParseOnlineUsers(p, n, reply))
        return;
    m_tables.onlineUsers.insert(m_tables.onlineUsers.end(), reply.ids.begin(), reply.ids.end());
    if (!reply.more)
        m_context.Views().ApplyOnlineUsers();
}

// Brings changes instead of a paged list, so the view is updated after each reply that parses.
void CUserSession::OnUserOnlineChanges(const std::uint8_t* p, size_t n) {
    std::vector<OnlineChange> changes;
    if (!userservice::ParseOnlineChanges(p, n, changes))
        return;
    m_tables.ApplyOnlineChanges(changes);
    m_context.Views().ApplyOnlineUsers();
}

void CUserSession::CompleteUserList() {
    // The list chain can reach its end by more than one road (the user list, or an empty
    // department list); the step belongs to the login, not to the road, so it runs once.
    if (m_bUserListCompleted)
        return;
    // Set before the work, so that a call arriving from within one of the steps below returns at
    // once.
    m_bUserListCompleted = true;

    // List B decides the identity: a single entry is enough for department administrator, and none
    // gives ordinary user. It therefore has to be filled before this step runs.
    m_strStatusText += m_tables.deptListB.empty() ? L"，身份：普通用户" : L"，身份：部门管理员";
    m_context.Views().ShowLoginStatus(m_strStatusText, 240);

    // A refused login requests no lists and so does not get here; the saved server and user stay
    // those of the last login that went through.
    auto& profile = CProfile::Instance();
    profile.WriteString(L"LastHistory", L"ServerIP", m_strUserServerAddr);
    profile.WriteInt(L"LastHistory", L"ServerPort", m_nUserServerPort);
    profile.WriteInt(L"LastHistory", L"UserID", m_nUserId);

    for (const auto& u : m_tables.users) m_tables.userNameCache.push_back({u.userId, u.name});

    // Online users are requested only when a message window exists. The tree is filled before the
    // request, and the old online list is emptied because the replies append.
    if (m_context.Views().HasMessageWindow()) {
        m_context.Views().FillRecipientTree(m_tables.DepartmentUnion());
        m_tables.onlineUsers.clear();
        SendToUserService(userservice::BuildSessionOnly(userservice::kReqAfterIdentity, m_dwUserSession));
    }
}

void CUserSession::OnUserMessageHead(const std::uint8_t* p, size_t n) {
    UserMessagePiece piece;
    if (!userservice::ParseMessageHead(p, n, piece))
        return;
    // Stored on arrival so that later content replies can add their text to it by message id.
    m_tables.messages.push_back(piece);
    m_context.Views().AddReceivedMessage(MakeMessageRow(piece), true);
}

void CUserSession::OnUserMessageContent(const std::uint8_t* p, size_t n) {
    userservice::MessageContent c;
    if (!userservice::ParseMessageContent(p, n, c))
        return;
    // The reader is updated with the last piece, so it gets the gathered text in one go. The
    // result can be null, and the reader then gets an empty text.
    UserMessagePiece* m = m_tables.AppendMessageContent(c.messageId, c.piece, &c.senderUserId);
    if (!c.more)
        m_context.Views().UpdateReaderContent(c.senderUserId, c.messageId, m ? m->content : std::wstring());
}

void CUserSession::OnUserMessageAttachments(const std::uint8_t* p, size_t n) {
    std::vector<MessageAttachmentRecord> list;
    if (!userservice::ParseMessageAttachments(p, n, list))
        return;
    // This reply has no sign that more will follow, so the reader is refreshed each time; the
    // batch variant only stores its attachments.
    m_tables.attachments.insert(m_tables.attachments.end(), list.begin(), list.end());
    m_context.Views().RefreshReaderAttachments();
}

// One reply can hold several messages. They are stored and listed in the reply's order, with false
// as the view's flag where OnUserMessageHead passes true.
void CUserSession::OnUserMessageBatch(const std::uint8_t* p, size_t n) {
    std::vector<UserMessagePiece> list;
    if (!userservice::ParseMessageBatch(p, n, list))
        return;
    for (const auto& piece : list) {
        m_tables.messages.push_back(piece);
        m_context.Views().AddReceivedMessage(MakeMessageRow(piece), false);
    }
}

void CUserSession::OnUserMessageBatchContent(const std::uint8_t* p, size_t n) {
    std::uint32_t messageId = 0;
    std::wstring piece;
    if (userservice::ParseMessageBatchContent(p, n, messageId, piece))
        m_tables.AppendMessageContent(messageId, piece);
}

void CUserSession::OnUserMessageBatchAttachments(const std::uint8_t* p, size_t n) {
    std::vector<MessageAttachmentRecord> list;
    if (userservice::ParseMessageBatchAttachments(p, n, list))
        m_tables.attachments.insert(m_tables.attachments.end(), list.begin(), list.end());
}

// This and the lookups after it read m_tables as it stands, so their answers depend on which lists
// have arrived so far.
int CUserSession::FindDepartmentIdByName(const std::wstring& name) const {
    return m_tables.FindDepartmentIdByName(name);
}

int CUserSession::FindUserIdByName(int departmentId, const std::wstring& name) const {
    return m_tables.FindUserIdByName(departmentId, name);
}

int CUserSession::FindUserDepartmentId(int userId) const {
    return m_tables.FindUserDepartmentId(userId);
}

std::wstring CUserSession::FindUserName(int userId) const {
    return m_tables.FindUserName(userId);
}

std::wstring CUserSession::FindDepartmentName(int departmentId) const {
    return m_tables.FindDepartmentName(departmentId);
}

bool CUserSession::FindCachedUserName(int userId, std::wstring& name) const {
    return m_tables.FindCachedUserName(userId, name);
}

// True means that the request was sent; the message's entry in m_tables is not touched here.
bool CUserSession::RequestDeleteMessage(std::uint32_t messageId) {
    return SendUserRequestWithId(userservice::kReqDeleteMessage, messageId);
}

bool CUserSession::RequestClearMessages(int userId) {
    return SendUserRequestWithId(userservice::kReqClearMessages, static_cast<std::uint32_t>(userId));
}
