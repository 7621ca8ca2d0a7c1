/*
 * Translates between fixed-length packets of the user service and plain C++ values. Every packet
 * starts with a two-byte code and a four-byte total length, low byte first, and its fields sit at
 * fixed offsets. Builders start from a zeroed packet and fill the fields in. Parsers first let Is
 * check code and length and then read without further bounds checks, so each offset relies on the
 * length given to Is. When that check fails they return false and leave their output untouched.
 */
#include "app/UserServicePackets.h"

#include <algorithm>
#include <cstring>
#include <cwctype>

#include "platform/core/TextUtil.h"

namespace userservice {
namespace {

// The length counts the six header bytes too and must be at least 6. A login packet of 290 bytes
// is 0x122, stored as 22 01 00 00. The zero fill supplies text terminators and the value of unset
// fields.
Bytes Packet(std::uint16_t code, size_t length) {
    Bytes b(length, 0);
    b[0] = static_cast<std::uint8_t>(code & 0xFF);
    b[1] = static_cast<std::uint8_t>(code >> 8);
    for (int i = 0; i < 4; ++i) b[2 + i] = static_cast<std::uint8_t>((length >> (8 * i)) & 0xFF);
    return b;
}

void PutU32(Bytes& b, size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF);
}

// Narrow text into a field, always leaving its terminating zero.
void PutText(Bytes& b, size_t at, size_t width, const std::string& text) {
    // Copies at most width - 1 bytes and writes no terminator itself; the last byte stays zero
    // because Packet cleared it. The width must be at least 1.
    std::memcpy(b.data() + at, text.data(), std::min(text.size(), width - 1));
}

std::uint32_t U32(const std::uint8_t* p, size_t at) {
    // Each byte is widened to unsigned before shifting; a plain byte would become a signed int,
    // and a high byte of 0x80 or more would reach its sign bit.
    return static_cast<std::uint32_t>(p[at]) | static_cast<std::uint32_t>(p[at + 1]) << 8 |
           static_cast<std::uint32_t>(p[at + 2]) << 16 | static_cast<std::uint32_t>(p[at + 3]) << 24;
}

int I32(const std::uint8_t* p, size_t at) {
    // The same four bytes read as signed: FF FF FF FF gives -1.
    return static_cast<int>(U32(p, at));
}

// The narrow text of a field up to its first zero byte, or its whole width when it has none.
std::string Narrow(const std::uint8_t* p, size_t at, size_t width) {
    const char* s = reinterpret_cast<const char*>(p + at);
    return std::string(s, strnlen(s, width));
}

std::wstring Text(const std::uint8_t* p, size_t at, size_t width) {
    return CodePageToWide(Narrow(p, at, width));
}

// The size comparison comes before any byte is read, so null or short input stops there. The
// length inside the packet must also agree with the received size.
bool Is(const std::uint8_t* p, size_t n, std::uint16_t code, size_t length) {
    return p && n == length && (p[0] | p[1] << 8) == code && U32(p, 2) == length;
}

// Counts come from the packet and are limited to the number of slots, so that a larger count
// cannot lead the loops past their arrays.
size_t Capped(std::uint32_t count, size_t cap) {
    return std::min<size_t>(count, cap);
}

// Replaces the previous contents of out, so a reply with count 0 gives an empty list. It returns
// true so that callers can chain it behind Is with &&.
bool ParseIdArray(const std::uint8_t* p, size_t idsAt, std::uint32_t count, size_t cap, bool more,
                  IdListReply& out) {
    out = {};
    for (size_t i = 0; i < Capped(count, cap); ++i) out.ids.push_back(I32(p, idsAt + 4 * i));
    out.more = more;
    return true;
}

}  // namespace

// Measures the text after conversion to the code page, because the field is limited in bytes and
// one character may take several.
bool FitsUserNameField(const std::wstring& userName) {
    return WideToCodePage(userName).size() <= kMaxUserNameBytes;
}

bool FitsPasswordField(const std::wstring& password) {
    return WideToCodePage(password).size() <= kMaxPasswordBytes;
}

Bytes BuildHello() {
    return Packet(kReqHello, 6);
}

// The fields follow one another without gaps: 14 + 193 = 207, 207 + 73 = 280, 280 + 10 = 290.
// Changing one width moves all later offsets and the total. Text longer than its field is cut, not
// refused.
Bytes BuildLogin(std::uint32_t session, const std::string& userNameHex, const std::string& passwordHex) {
    Bytes b = Packet(kReqLogin, 290);
    PutU32(b, 6, session);
    PutU32(b, 10, 2);  // client kind
    PutText(b, 14, 193, userNameHex);
    PutText(b, 207, 73, passwordHex);
    PutText(b, 280, 10, kLoginClientVersion);
    return b;
}

Bytes BuildChangePassword(std::uint32_t session, const std::string& passwordHex) {
    Bytes b = Packet(kReqChangePassword, 83);
    PutU32(b, 6, session);
    PutText(b, 10, 73, passwordHex);
    return b;
}

Bytes BuildSessionOnly(std::uint16_t code, std::uint32_t session) {
    Bytes b = Packet(code, 10);
    PutU32(b, 6, session);
    return b;
}

Bytes BuildWithId(std::uint16_t code, std::uint32_t session, std::uint32_t id) {
    Bytes b = Packet(code, 14);
    PutU32(b, 6, session);
    PutU32(b, 10, id);
    return b;
}

Bytes BuildDepartmentIds(std::uint32_t session, const std::vector<int>& ids) {
    Bytes b = Packet(kReqDepartmentIds, 414);
    PutU32(b, 6, session);
    // Ids beyond the limit are dropped, and the count written at 410 is that of the ids actually
    // stored. The array area from 10 to 410 has room for 100 ids.
    size_t count = std::min(ids.size(), kMaxRequestDeptIds);
    for (size_t i = 0; i < count; ++i) PutU32(b, 10 + 4 * i, static_cast<std::uint32_t>(ids[i]));
    PutU32(b, 410, static_cast<std::uint32_t>(count));
    return b;
}

Bytes BuildOpenDocument(std::uint32_t librarySession, std::uint32_t documentId, std::uint8_t flag) {
    Bytes b = Packet(kReqOpenDocument, 15);
    PutU32(b, 6, librarySession);
    PutU32(b, 10, documentId);
    b[14] = flag;
    return b;
}

bool ParseSessionValue(const std::uint8_t* p, size_t n, std::string& hexText) {
    if (!Is(p, n, kRepSession, 56))
        return false;
    // The text is returned as received; deciphering and conversion to a number are left to the
    // caller.
    hexText = Narrow(p, 6, 50);
    return true;
}

// Skips leading white space, takes one optional sign and stops at the first character that is not
// a digit: " 12ab" gives 12, and text without digits gives 0. Arithmetic is unsigned and wraps at
// 32 bits, so 4294967296 gives 0 and -1 gives 0xFFFFFFFF.
std::uint32_t SessionValueFromText(const std::wstring& text) {
    size_t i = 0;
    while (i < text.size() && std::iswspace(static_cast<wint_t>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-'))
        negative = text[i++] == L'-';
    std::uint32_t v = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) v = v * 10 + (text[i] - L'0');
    return negative ? 0u - v : v;
}

bool ParseLoginResult(const std::uint8_t* p, size_t n, LoginResult& out) {
    if (!Is(p, n, kRepLoginResult, 279))
        return false;
    out.userId = I32(p, 6);
    // The display name stays narrow, as received, while the unit name next to it is converted to
    // wide text.
    out.displayNameHex = Narrow(p, 10, 217);
    out.unitName = Text(p, 227, 51);
    out.result = p[278];
    return true;
}

bool ParseVersionNotice(const std::uint8_t* p, size_t n, std::wstring& version) {
    if (!Is(p, n, kRepVersionNotice, 16))
        return false;
    version = Text(p, 6, 10);
    return true;
}

bool ParseServerNotice(const std::uint8_t* p, size_t n, std::wstring& caption, std::wstring& text) {
    if (!Is(p, n, kRepServerNotice, 242))
        return false;
    // The four bytes at 6 to 9 are not used; the caption starts behind them.
    caption = Text(p, 10, 31);
    text = Text(p, 41, 201);
    return true;
}

// The reply holds parallel arrays with three slots each, not one block per library, so entry i is
// gathered from seven places. For i = 1 the name is at 42 + 81 = 123 and the port at 696 + 4 =
// 700. The flag at 708 and the count at 709 follow the arrays.
bool ParseLibraries(const std::uint8_t* p, size_t n, LibrariesReply& out) {
    if (!Is(p, n, kRepLibraries, 713))
        return false;
    out = {};
    for (size_t i = 0; i < Capped(U32(p, 709), kMaxLibraries); ++i) {
        LibraryEntry e;
        e.record.firstValue = I32(p, 6 + 4 * i);
        e.record.rightLevel = I32(p, 18 + 4 * i);
        e.record.libraryId = I32(p, 30 + 4 * i);
        e.record.name = Text(p, 42 + 81 * i, 81);
        e.accessHex = Narrow(p, 285 + 121 * i, 121);
        e.record.serviceAddress = Text(p, 648 + 16 * i, 16);
        e.record.servicePort = I32(p, 696 + 4 * i);
        out.libraries.push_back(std::move(e));
    }
    out.more = p[708] != 0;
    return true;
}

bool ParseDepartments(const std::uint8_t* p, size_t n, DepartmentsReply& out) {
    if (!Is(p, n, kRepDepartments, 1101))
        return false;
    out = {};
    // Ten slots per array: ids from 6, names of 101 bytes from 46, a second number from 1056. The
    // braces fill the entry in member order, so reordering the struct would mix up the values.
    for (size_t i = 0; i < Capped(U32(p, 1097), kMaxDepartments); ++i)
        out.departments.push_back({I32(p, 6 + 4 * i), Text(p, 46 + 101 * i, 101), I32(p, 1056 + 4 * i)});
    out.more = p[1096] != 0;
    return true;
}

bool ParseUsers(const std::uint8_t* p, size_t n, UsersReply& out) {
    if (!Is(p, n, kRepUsers, 681))
        return false;
    out = {};
    // Ten slots again, with names of 51 bytes: 46 + 510 = 556, where the first of the two trailing
    // number arrays begins.
    for (size_t i = 0; i < Capped(U32(p, 677), kMaxUsers); ++i)
        out.users.push_back(
            {I32(p, 6 + 4 * i), Text(p, 46 + 51 * i, 51), I32(p, 556 + 4 * i), I32(p, 596 + 4 * i)});
    out.more = p[676] != 0;
    return true;
}

bool ParseUserName(const std::uint8_t* p, size_t n, UserNameReply& out) {
    if (!Is(p, n, kRepUserName, 62))
        return false;
    // The query kind is a single byte at 10, which puts the name at the odd offset 11.
    out.user = {I32(p, 6), Text(p, 11, 51)};
    out.queryKind = p[10];
    return true;
}

bool ParseItemRights(const std::uint8_t* p, size_t n, ItemRightsReply& out) {
    if (!Is(p, n, kRepItemRights, 561))
        return false;
    out = {};
    // Fifty slots: 7-byte texts from 6 to 356, then four-byte numbers up to the flag at 556.
    for (size_t i = 0; i < Capped(U32(p, 557), kMaxItemRights); ++i)
        out.rights.push_back({Text(p, 6 + 7 * i, 7), I32(p, 356 + 4 * i)});
    out.more = p[556] != 0;
    return true;
}

bool ParseDeptListA(const std::uint8_t* p, size_t n, IdListReply& out) {
    // The reads at 86 and 87 happen only after Is has accepted the packet, thanks to the order of
    // the && operands.
    return Is(p, n, kRepDeptListA, 91) && ParseIdArray(p, 6, U32(p, 87), kMaxDeptIds, p[86] != 0, out);
}

bool ParseDeptListB(const std::uint8_t* p, size_t n, IdListReply& out) {
    // Laid out like list A but shifted by four bytes, since the ids start at 10 here.
    return Is(p, n, kRepDeptListB, 95) && ParseIdArray(p, 10, U32(p, 91), kMaxDeptIds, p[90] != 0, out);
}

bool ParseAdminLibraries(const std::uint8_t* p, size_t n, IdListReply& out) {
    // Has the offsets of list B, but byte 90 is not evaluated and more is always reported as
    // false.
    return Is(p, n, kRepAdminLibraries, 95) && ParseIdArray(p, 10, U32(p, 91), kMaxDeptIds, false, out);
}

bool ParseOnlineUsers(const std::uint8_t* p, size_t n, IdListReply& out) {
    // Here the count at 406 comes before the flag at 410, the reverse of the other id lists.
    return Is(p, n, kRepOnlineUsers, 411) && ParseIdArray(p, 6, U32(p, 406), kMaxOnlineIds, p[410] != 0, out);
}

bool ParseRightLevel(const std::uint8_t* p, size_t n, int& level) {
    if (!Is(p, n, kRepRightLevel, 14))
        return false;
    level = I32(p, 10);
    return true;
}

bool ParseOnlineChanges(const std::uint8_t* p, size_t n, std::vector<OnlineChange>& out) {
    if (!Is(p, n, kRepOnlineChanges, 115))
        return false;
    out.clear();
    // Each change combines a four-byte id with a single byte from a second array at 26, five slots
    // in each.
    for (size_t i = 0; i < Capped(U32(p, 111), kMaxOnlineChanges); ++i)
        out.push_back({I32(p, 6 + 4 * i), p[26 + i]});
    return true;
}

bool ParseMessageHead(const std::uint8_t* p, size_t n, UserMessagePiece& out) {
    if (!Is(p, n, kRepMessageHead, 352))
        return false;
    out.senderUserId = U32(p, 6);
    out.messageId = U32(p, 10);
    out.senderName = Text(p, 14, 51);
    out.sendTime = Text(p, 65, 30);
    out.content = Text(p, 95, 257);
    return true;
}

bool ParseMessageContent(const std::uint8_t* p, size_t n, MessageContent& out) {
    if (!Is(p, n, kRepMessageContent, 1039))
        return false;
    out.senderUserId = U32(p, 6);
    out.messageId = U32(p, 10);
    // A piece may fill all 1024 bytes without a terminator. The flag at 1038 tells whether more
    // follows.
    out.piece = Text(p, 14, 1024);
    out.more = p[1038] != 0;
    return true;
}

bool ParseMessageAttachments(const std::uint8_t* p, size_t n, std::vector<MessageAttachmentRecord>& out) {
    // A count above the limit rejects the whole packet, whereas the list replies cap theirs. The
    // check comes before out is cleared, so the caller's records survive a rejection.
    if (!Is(p, n, kRepMessageAttachments, 1105) || p[1104] > kMaxAttachments)
        return false;
    out.clear();
    // One message id from the header applies to every attachment and is copied into each record.
    std::uint32_t messageId = U32(p, 10);
    for (size_t i = 0; i < p[1104]; ++i)
        out.push_back({messageId, Text(p, 14 + 101 * i, 101), U32(p, 1024 + 4 * i), U32(p, 1064 + 4 * i)});
    return true;
}

// Up to five messages in parallel arrays; the content of message 1 starts at 431 + 256 = 687. The
// content slots are 256 bytes wide, one less than in a single message head. Too large a count
// rejects the packet.
bool ParseMessageBatch(const std::uint8_t* p, size_t n, std::vector<UserMessagePiece>& out) {
    if (!Is(p, n, kRepMessageBatch, 1735) || U32(p, 1731) > kMaxBatchMessages)
        return false;
    out.clear();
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

bool ParseMessageBatchContent(const std::uint8_t* p, size_t n, std::uint32_t& messageId,
                              std::wstring& piece) {
    if (!Is(p, n, kRepMessageBatchContent, 1035))
        return false;
    messageId = U32(p, 6);
    piece = Text(p, 10, 1024);
    return true;
}

bool ParseMessageBatchAttachments(const std::uint8_t* p, size_t n,
                                  std::vector<MessageAttachmentRecord>& out) {
    if (!Is(p, n, kRepMessageBatchAttachments, 1137) || p[1136] > kMaxAttachments)
        return false;
    out.clear();
    // Unlike the single-message reply, each attachment has its own message id, from the array at
    // 6, so one packet can serve several messages.
    for (size_t i = 0; i < p[1136]; ++i)
        out.push_back(
            {U32(p, 6 + 4 * i), Text(p, 46 + 101 * i, 101), U32(p, 1056 + 4 * i), U32(p, 1096 + 4 * i)});
    return true;
}

}  // namespace userservice
