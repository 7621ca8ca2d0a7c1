/*
 * Maps user-service packets to records and back by fixed byte offsets. Builders start from a
 * packet of the right code and fill in fields behind the six header bytes, usually beginning with
 * the session value at 6. Parsers first pass the packet through Is and write to their output only
 * after all checks succeed, so a false result leaves the caller's record as it was. List replies
 * hold parallel arrays, one per field, and entry i is gathered from slot i of each.
 */
#include "kb/UserServicePackets.h"

#include <algorithm>
#include <cstring>

#include "platform/core/TextUtil.h"

namespace userservice {
namespace {

std::uint32_t U32(const std::uint8_t* p, size_t at) {
    return KbGetU32(p + at);
}
int I32(const std::uint8_t* p, size_t at) {
    return static_cast<int>(KbGetU32(p + at));
}
std::wstring Text(const std::uint8_t* p, size_t at, size_t width) {
    return KbReadText(p, at, width);
}

// A reply of the code with the length the code table lists for it.
bool Is(const std::uint8_t* p, size_t n, std::uint16_t code) {
    // A code the table does not list yields length 0 and is refused. The null and size tests come
    // before the header reads, and the parsers' fixed offsets rely on the listed length covering
    // them.
    const std::uint32_t length = KbListedLength(KbServerCodes(KbService::User), code);
    return p && length != 0 && n == length && KbGetU16(p) == code && KbGetU32(p + 2) == length;
}

CKbPacket Request(std::uint16_t code) {
    return CKbPacket::Request(KbService::User, code);
}

// Keeps a count taken from the packet within the slots of its arrays, so a larger number shortens
// the list instead of reading into the next field.
size_t Capped(std::uint32_t count, size_t cap) {
    return std::min<size_t>(count, cap);
}

// Shared by the four id lists, which differ only in where ids, count and flag lie. The caller must
// have checked the packet with Is. The old contents of out are replaced, so joining several
// replies is the caller's work.
bool ParseIdArray(const std::uint8_t* p, size_t idsAt, std::uint32_t count, size_t cap, bool more,
                  IdListReply& out) {
    out = {};
    for (size_t i = 0; i < Capped(count, cap); ++i) out.ids.push_back(I32(p, idsAt + 4 * i));
    out.more = more;
    return true;
}

// The deciphered texts are bounded by the buffers they land in.
constexpr size_t kDisplayNameLimit = 72, kAccessTextLimit = 39;

}  // namespace

// The limit counts bytes: 25 double-byte characters make 50 and fit, 26 do not.
bool FitsUserNameField(const std::wstring& userName) {
    return WideToCodePage(userName).size() <= kMaxUserNameBytes;
}

bool FitsPasswordField(const std::wstring& password) {
    return WideToCodePage(password).size() <= kMaxPasswordBytes;
}

CKbPacket BuildHello() {
    return Request(kReqHello);
}

// Both credentials must already be code-page bytes, since they are measured and enciphered as
// given. The fields adjoin: user name from 14, password from 207, version from 280.
CKbPacket BuildLogin(std::uint32_t session, std::string_view userName, std::string_view password,
                     const DesKey& keyA) {
    CKbPacket b = Request(kReqLogin);
    b.PutU32(6, session);
    b.PutU32(10, 2);  // client kind
    // The lengths are tested before anything is enciphered. A failure of either field gives up the
    // whole packet, so callers must check for the empty one before sending.
    if (userName.size() > kMaxUserNameBytes || password.size() > kMaxPasswordBytes ||
        !b.PutCipherText(14, 193, userName, keyA) || !b.PutCipherText(207, 73, password, keyA))
        return CKbPacket(0, 0);
    // Copies the four characters without a terminator.
    std::memcpy(b.Data() + 280, kLoginClientVersion, std::strlen(kLoginClientVersion));
    return b;
}

CKbPacket BuildChangePassword(std::uint32_t session, std::string_view password, const DesKey& keyA) {
    CKbPacket b = Request(kReqChangePassword);
    b.PutU32(6, session);
    if (password.size() > kMaxPasswordBytes || !b.PutCipherText(10, 73, password, keyA))
        return CKbPacket(0, 0);
    return b;
}

CKbPacket BuildSessionOnly(std::uint16_t code, std::uint32_t session) {
    return KbSessionPacket(code, session);
}

// The layout is the same for each of these codes; only the code decides whether id means a user or
// a message.
CKbPacket BuildWithId(std::uint16_t code, std::uint32_t session, std::uint32_t id) {
    CKbPacket b = Request(code);
    b.PutU32(6, session);
    b.PutU32(10, id);
    return b;
}

CKbPacket BuildGetUser(std::uint32_t session, std::uint32_t userId, std::uint8_t queryKind) {
    CKbPacket b = Request(kReqGetUser);
    b.PutU32(6, session);
    b.PutU32(10, userId);
    b.PutU8(14, queryKind);
    return b;
}

CKbPacket BuildDepartmentIds(std::uint32_t session, const std::vector<int>& ids) {
    CKbPacket b = Request(kReqDepartmentIds);
    b.PutU32(6, session);
    // Ids beyond the hundredth are dropped without notice: 130 ids send 100, and the count says
    // 100. The slots run from 10 to 409, with the count right behind them.
    size_t count = std::min(ids.size(), kMaxRequestDeptIds);
    for (size_t i = 0; i < count; ++i) b.PutU32(10 + 4 * i, static_cast<std::uint32_t>(ids[i]));
    b.PutU32(410, static_cast<std::uint32_t>(count));
    return b;
}

CKbPacket BuildOpenDocument(std::uint32_t librarySession, std::uint32_t documentId, std::uint8_t flag) {
    CKbPacket b = CKbPacket::Request(KbService::Library, kReqOpenDocument);  // sent on the library service
    b.PutU32(6, librarySession);
    b.PutU32(10, documentId);
    b.PutU8(14, flag);
    return b;
}

// True means only that the packet was well formed. Whether the login succeeded is for the caller
// to read from out.result, which is passed on as the raw byte.
bool ParseLoginResult(const std::uint8_t* p, size_t n, const DesKey& keyB, LoginResult& out) {
    if (!Is(p, n, kRepLoginResult))
        return false;
    out.userId = I32(p, 6);
    out.displayName = KbReadCipherText(p, 10, 217, kDisplayNameLimit, keyB);
    out.unitName = Text(p, 227, 51);
    out.result = p[278];
    return true;
}

bool ParseVersionNotice(const std::uint8_t* p, size_t n, std::wstring& version) {
    if (!Is(p, n, kRepVersionNotice))
        return false;
    version = Text(p, 6, 10);
    return true;
}

bool ParseServerNotice(const std::uint8_t* p, size_t n, std::wstring& caption, std::wstring& text) {
    if (!Is(p, n, kRepServerNotice))
        return false;
    caption = Text(p, 10, 31);
    text = Text(p, 41, 201);
    return true;
}

bool ParseLibraries(const std::uint8_t* p, size_t n, const DesKey& keyB, LibrariesReply& out) {
    if (!Is(p, n, kRepLibraries))
        return false;
    out = {};
    // Each array has three slots, so the second library has its numbers at 10, 22 and 34, its name
    // at 123, access text at 406, address at 664 and port at 700. The more flag at 708 precedes
    // the count at 709.
    for (size_t i = 0; i < Capped(U32(p, 709), kMaxLibraries); ++i) {
        LibraryRecord e;
        e.firstValue = I32(p, 6 + 4 * i);
        e.rightLevel = I32(p, 18 + 4 * i);
        e.libraryId = I32(p, 30 + 4 * i);
        e.name = Text(p, 42 + 81 * i, 81);
        e.accessText = KbReadCipherText(p, 285 + 121 * i, 121, kAccessTextLimit, keyB);
        e.serviceAddress = Text(p, 648 + 16 * i, 16);
        e.servicePort = I32(p, 696 + 4 * i);
        out.libraries.push_back(std::move(e));
    }
    out.more = p[708] != 0;
    return true;
}

bool ParseDepartments(const std::uint8_t* p, size_t n, DepartmentsReply& out) {
    if (!Is(p, n, kRepDepartments))
        return false;
    out = {};
    for (size_t i = 0; i < Capped(U32(p, 1097), kMaxDepartments); ++i)
        out.departments.push_back({I32(p, 6 + 4 * i), Text(p, 46 + 101 * i, 101), I32(p, 1056 + 4 * i)});
    out.more = p[1096] != 0;
    return true;
}

bool ParseUsers(const std::uint8_t* p, size_t n, UsersReply& out) {
    if (!Is(p, n, kRepUsers))
        return false;
    out = {};
    // The last array ends at 635; the bytes from there to the flag at 676 are not read.
    for (size_t i = 0; i < Capped(U32(p, 677), kMaxUsers); ++i)
        out.users.push_back(
            {I32(p, 6 + 4 * i), Text(p, 46 + 51 * i, 51), I32(p, 556 + 4 * i), I32(p, 596 + 4 * i)});
    out.more = p[676] != 0;
    return true;
}

bool ParseUserName(const std::uint8_t* p, size_t n, UserNameReply& out) {
    if (!Is(p, n, kRepUserName))
        return false;
    // The query kind lies between the id and the name, which is why the name starts at 11.
    out.user = {I32(p, 6), Text(p, 11, 51)};
    out.queryKind = p[10];
    return true;
}

bool ParseItemRights(const std::uint8_t* p, size_t n, ItemRightsReply& out) {
    if (!Is(p, n, kRepItemRights))
        return false;
    out = {};
    // Fifty texts of 7 bytes fill 6 to 355, and their numbers follow at 356.
    for (size_t i = 0; i < Capped(U32(p, 557), kMaxItemRights); ++i)
        out.rights.push_back({Text(p, 6 + 7 * i, 7), I32(p, 356 + 4 * i)});
    out.more = p[556] != 0;
    return true;
}

bool ParseDeptListA(const std::uint8_t* p, size_t n, IdListReply& out) {
    return Is(p, n, kRepDeptListA) && ParseIdArray(p, 6, U32(p, 87), kMaxDeptIds, p[86] != 0, out);
}

bool ParseDeptListB(const std::uint8_t* p, size_t n, IdListReply& out) {
    return Is(p, n, kRepDeptListB) && ParseIdArray(p, 10, U32(p, 91), kMaxDeptIds, p[90] != 0, out);
}

bool ParseAdminLibraries(const std::uint8_t* p, size_t n, IdListReply& out) {
    return Is(p, n, kRepAdminLibraries) && ParseIdArray(p, 10, U32(p, 91), kMaxDeptIds, false, out);
}

// Here the count at 406 comes before the more flag at 410, the reverse of the department lists.
bool ParseOnlineUsers(const std::uint8_t* p, size_t n, IdListReply& out) {
    return Is(p, n, kRepOnlineUsers) && ParseIdArray(p, 6, U32(p, 406), kMaxOnlineIds, p[410] != 0, out);
}

bool ParseRightLevel(const std::uint8_t* p, size_t n, int& level) {
    if (!Is(p, n, kRepRightLevel))
        return false;
    level = I32(p, 10);
    return true;
}

bool ParseOnlineChanges(const std::uint8_t* p, size_t n, std::vector<OnlineChange>& out) {
    if (!Is(p, n, kRepOnlineChanges))
        return false;
    out.clear();
    // The changes pair a four-byte id with a single byte: the third entry takes its id from 14 and
    // its byte from 28.
    for (size_t i = 0; i < Capped(U32(p, 111), kMaxOnlineChanges); ++i)
        out.push_back({I32(p, 6 + 4 * i), p[26 + i]});
    return true;
}

bool ParseMessageHead(const std::uint8_t* p, size_t n, UserMessagePiece& out) {
    if (!Is(p, n, kRepMessageHead))
        return false;
    out.senderUserId = U32(p, 6);
    out.messageId = U32(p, 10);
    out.senderName = Text(p, 14, 51);
    out.sendTime = Text(p, 65, 30);
    out.content = Text(p, 95, 257);
    return true;
}

bool ParseMessageContent(const std::uint8_t* p, size_t n, MessageContent& out) {
    if (!Is(p, n, kRepMessageContent))
        return false;
    out.senderUserId = U32(p, 6);
    out.messageId = U32(p, 10);
    out.piece = Text(p, 14, 1024);
    out.more = p[1038] != 0;
    return true;
}

bool ParseMessageAttachments(const std::uint8_t* p, size_t n, std::vector<MessageAttachmentRecord>& out) {
    // The count is one byte here. Is runs first, so p[1104] is read only from a packet of the
    // listed length.
    if (!Is(p, n, kRepMessageAttachments) || p[1104] > kMaxAttachments)
        return false;
    out.clear();
    // One message id serves all entries of this packet, whereas the batch form stores an id for
    // each entry.
    std::uint32_t messageId = U32(p, 10);
    for (size_t i = 0; i < p[1104]; ++i)
        out.push_back({messageId, Text(p, 14 + 101 * i, 101), U32(p, 1024 + 4 * i), U32(p, 1064 + 4 * i)});
    return true;
}

bool ParseMessageBatch(const std::uint8_t* p, size_t n, std::vector<UserMessagePiece>& out) {
    // An excessive count refuses the packet instead of being capped, so the loop below can use the
    // count directly.
    if (!Is(p, n, kRepMessageBatch) || U32(p, 1731) > kMaxBatchMessages)
        return false;
    out.clear();
    // Five slots per array: the second message has its id at 10, name at 77, time at 311, content
    // at 687 and sender at 1715.
    for (size_t i = 0; i < U32(p, 1731); ++i) {
        UserMessagePiece m;
        m.messageId = U32(p, 6 + 4 * i);
        m.senderName = Text(p, 26 + 51 * i, 51);
        m.sendTime = Text(p, 281 + 30 * i, 30);
        m.content = Text(p, 431 + 256 * i, 256);
        m.senderUserId = U32(p, 1711 + 4 * i);
        out.push_back(std::move(m));
    }
    return true;
}

// Unlike ParseMessageContent, this reports no sender and no more flag, so the caller has only the
// message id to join pieces by.
bool ParseMessageBatchContent(const std::uint8_t* p, size_t n, std::uint32_t& messageId,
                              std::wstring& piece) {
    if (!Is(p, n, kRepMessageBatchContent))
        return false;
    messageId = U32(p, 6);
    piece = Text(p, 10, 1024);
    return true;
}

bool ParseMessageBatchAttachments(const std::uint8_t* p, size_t n,
                                  std::vector<MessageAttachmentRecord>& out) {
    if (!Is(p, n, kRepMessageBatchAttachments) || p[1136] > kMaxAttachments)
        return false;
    out.clear();
    // Each entry brings its own message id, so one packet can hold attachments of several messages
    // and the caller must sort them by that id.
    for (size_t i = 0; i < p[1136]; ++i)
        out.push_back(
            {U32(p, 6 + 4 * i), Text(p, 46 + 101 * i, 101), U32(p, 1056 + 4 * i), U32(p, 1096 + 4 * i)});
    return true;
}

}  // namespace userservice
