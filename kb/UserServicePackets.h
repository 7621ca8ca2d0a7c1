// The user-service packets of the login and the session lists: pure builders of the requests and
// parsers of the replies, bytes in and records out, no I/O. Texts are widened from (and narrowed to)
// the system code page; cipher texts are deciphered with the key given, bounded by their buffers.
// A parser answers false for a packet of the wrong length, and for a packet that is to be ignored.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kb/CredentialCipher.h"
#include "kb/KbPacket.h"
#include "kb/SessionTables.h"

namespace userservice {

// Requests (client to server); their lengths, and those of the replies, come from the code table.
enum : std::uint16_t {
    kReqHello = 0x0050,
    kReqLogin = 0x0100,
    kReqChangePassword = 0x0206,
    kReqSessionLists = 0x1000,
    kReqGetUser = 0x1003,
    kReqAfterUsers = 0x1004,
    kReqAfterDepartments = 0x100C,
    kReqAfterDeptListA = 0x100D,
    kReqDepartmentIds = 0x100E,
    kReqAfterLibraries = 0x1603,
    kReqDeleteMessage = 0x160A,
    kReqClearMessages = 0x160B,
    kReqAfterIdentity = 0x1700,
    kReqOpenDocument = 0x1109,  // library service
};

// Replies (server to client).
enum : std::uint16_t {
    kRepSession = 0x0051,
    kRepLoginResult = 0x0200,
    kRepVersionNotice = 0x0201,
    kRepSuspended = 0x0202,
    kRepMessageBatch = 0x1600,
    kRepMessageBatchContent = 0x1601,
    kRepMessageBatchAttachments = 0x1602,
    kRepMessageHead = 0x1607,
    kRepMessageContent = 0x1608,
    kRepMessageAttachments = 0x1609,
    kRepKickedOut = 0x1751,
    kRepServerNotice = 0x1753,
    kRepDepartments = 0x2000,
    kRepUsers = 0x2001,
    kRepUserName = 0x2003,
    kRepLibraries = 0x2004,
    kRepItemRights = 0x2005,
    kRepDeptListB = 0x2007,
    kRepAdminLibraries = 0x2008,
    kRepDeptListA = 0x200A,
    kRepRightLevel = 0x200B,
    kRepOnlineUsers = 0x2700,
    kRepOnlineChanges = 0x2701,
};

// Capacities of the list replies' field arrays.
constexpr size_t kMaxLibraries = 3, kMaxDepartments = 10, kMaxUsers = 10, kMaxItemRights = 50,
                 kMaxDeptIds = 20, kMaxOnlineIds = 100, kMaxOnlineChanges = 5, kMaxBatchMessages = 5,
                 kMaxAttachments = 10, kMaxRequestDeptIds = 100;

// The longest texts the cipher fields carry, in bytes of the system code page.
constexpr size_t kMaxUserNameBytes = 50, kMaxPasswordBytes = 20;
// Whether a text fits its cipher field once converted to the system code page (bytes, not characters).
bool FitsUserNameField(const std::wstring& userName);
bool FitsPasswordField(const std::wstring& password);
// The client version the login names.
constexpr const char* kLoginClientVersion = "4.00";

// --- requests ---
CKbPacket BuildHello();
// Empty when a credential is longer than its field carries.
CKbPacket BuildLogin(std::uint32_t session, std::string_view userName, std::string_view password,
                     const DesKey& keyA);
CKbPacket BuildChangePassword(std::uint32_t session, std::string_view password, const DesKey& keyA);
// 0x1000 and 0x1700: header and session value.
CKbPacket BuildSessionOnly(std::uint16_t code, std::uint32_t session);
// 0x1603, 0x100C, 0x1004, 0x100D (own user id), 0x160A (message id), 0x160B (user id).
CKbPacket BuildWithId(std::uint16_t code, std::uint32_t session, std::uint32_t id);
// 0x1003: a user's name; the query kind (0 creator, 1 maintainer) comes back in the reply 0x2003.
CKbPacket BuildGetUser(std::uint32_t session, std::uint32_t userId, std::uint8_t queryKind);
// 0x100E: at most the first 100 ids.
CKbPacket BuildDepartmentIds(std::uint32_t session, const std::vector<int>& ids);
// 0x1109 on the library service.
CKbPacket BuildOpenDocument(std::uint32_t librarySession, std::uint32_t documentId, std::uint8_t flag);

// --- replies ---
struct LoginResult {
    int userId = -1;
    std::wstring displayName;
    std::wstring unitName;
    int result = -1;
};
bool ParseLoginResult(const std::uint8_t* p, size_t n, const DesKey& keyB, LoginResult& out);
bool ParseVersionNotice(const std::uint8_t* p, size_t n, std::wstring& version);
bool ParseServerNotice(const std::uint8_t* p, size_t n, std::wstring& caption, std::wstring& text);

struct LibrariesReply {
    std::vector<LibraryRecord> libraries;
    bool more = false;
};
bool ParseLibraries(const std::uint8_t* p, size_t n, const DesKey& keyB, LibrariesReply& out);

struct DepartmentsReply {
    std::vector<DepartmentRecord> departments;
    bool more = false;
};
bool ParseDepartments(const std::uint8_t* p, size_t n, DepartmentsReply& out);

struct UsersReply {
    std::vector<UserRecord> users;
    bool more = false;
};
bool ParseUsers(const std::uint8_t* p, size_t n, UsersReply& out);

struct UserNameReply {
    UserNameRecord user;
    int queryKind = 0;  // 0 creator, 1 maintainer
};
bool ParseUserName(const std::uint8_t* p, size_t n, UserNameReply& out);

struct ItemRightsReply {
    std::vector<ItemRightRecord> rights;
    bool more = false;
};
bool ParseItemRights(const std::uint8_t* p, size_t n, ItemRightsReply& out);

struct IdListReply {
    std::vector<int> ids;
    bool more = false;
};
// 0x200A, 0x2007, 0x2008 (its more-follows byte is not used), 0x2700.
bool ParseDeptListA(const std::uint8_t* p, size_t n, IdListReply& out);
bool ParseDeptListB(const std::uint8_t* p, size_t n, IdListReply& out);
bool ParseAdminLibraries(const std::uint8_t* p, size_t n, IdListReply& out);
bool ParseOnlineUsers(const std::uint8_t* p, size_t n, IdListReply& out);
bool ParseRightLevel(const std::uint8_t* p, size_t n, int& level);
bool ParseOnlineChanges(const std::uint8_t* p, size_t n, std::vector<OnlineChange>& out);

bool ParseMessageHead(const std::uint8_t* p, size_t n, UserMessagePiece& out);
struct MessageContent {
    std::uint32_t senderUserId = 0;
    std::uint32_t messageId = 0;
    std::wstring piece;
    bool more = false;
};
bool ParseMessageContent(const std::uint8_t* p, size_t n, MessageContent& out);
// 0x1609, 0x1600 and 0x1602: a count above the packet's field array makes the packet ignored.
bool ParseMessageAttachments(const std::uint8_t* p, size_t n, std::vector<MessageAttachmentRecord>& out);
bool ParseMessageBatch(const std::uint8_t* p, size_t n, std::vector<UserMessagePiece>& out);
bool ParseMessageBatchContent(const std::uint8_t* p, size_t n, std::uint32_t& messageId, std::wstring& piece);
bool ParseMessageBatchAttachments(const std::uint8_t* p, size_t n, std::vector<MessageAttachmentRecord>& out);

}  // namespace userservice
