// Reply parsing and request building of the user service, on packets laid out byte by byte here.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "kb/UserServicePackets.h"
#include "platform/core/TextUtil.h"

using namespace userservice;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A reply packet under construction: zero-filled, with a six-byte header of code and total length.
// The setters return the object so that calls can be chained. They write at absolute offsets,
// header included, and do not check them, so offset plus size must stay within the length given to
// the constructor.
struct Raw {
    Bytes b;
    Raw(std::uint16_t code, size_t length) : b(length, 0) {
        b[0] = code & 0xFF;
        b[1] = code >> 8;
        U32(2, static_cast<std::uint32_t>(length));
    }
    Raw& U32(size_t at, std::uint32_t v) {
        // Lowest byte first: 2002 is 0x7D2 and is stored as D2 07 00 00.
        for (int i = 0; i < 4; ++i) b[at + i] = (v >> (8 * i)) & 0xFF;
        return *this;
    }
    Raw& U8(size_t at, std::uint8_t v) {
        b[at] = v;
        return *this;
    }
    // Writes the text in the system code page and adds no zero byte. The end of the string comes
    // from the zeros laid down by the constructor, so a shorter text over a longer one would keep
    // the old tail.
    Raw& Text(size_t at, const std::wstring& w) {
        std::string s = WideToCodePage(w);
        std::memcpy(b.data() + at, s.data(), s.size());
        return *this;
    }
    Raw& Fill(size_t at, size_t n, char c) {
        std::memset(b.data() + at, c, n);
        return *this;
    }
    const std::uint8_t* p() const { return b.data(); }
    size_t n() const { return b.size(); }
};

std::uint32_t ReadU32(const Bytes& b, size_t at) {
    // The top byte is cast before its shift: as a promoted int, a byte of 0x80 or more shifted by
    // 24 would reach the sign bit.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

}  // namespace

std::vector<std::uint8_t> BytesOf(const CKbPacket& p) {
    return std::vector<std::uint8_t>(p.Data(), p.Data() + p.Size());
}

TEST(UserServiceRequests, FixedLengthsAndFields) {
    const DesKey keyA = DefaultCredentialKeys().a;
    struct Case {
        CKbPacket packet;
        std::uint16_t code;
        size_t length;
    } cases[] = {
        {BuildHello(), 0x0050, 6},
        {BuildLogin(7, "zhang", "pw", keyA), 0x0100, 290},
        {BuildChangePassword(7, "new", keyA), 0x0206, 83},
        {BuildSessionOnly(kReqSessionLists, 7), 0x1000, 10},
        {BuildSessionOnly(kReqAfterIdentity, 7), 0x1700, 10},
        {BuildWithId(kReqAfterLibraries, 7, 42), 0x1603, 14},
        {BuildDepartmentIds(7, {1, 2}), 0x100E, 414},
        {BuildOpenDocument(9, 1234, 2), 0x1109, 15},
    };
    for (const auto& c : cases) {
        Bytes b = BytesOf(c.packet);
        ASSERT_EQ(b.size(), c.length);
        EXPECT_EQ(b[0] | b[1] << 8, c.code);
        EXPECT_EQ(ReadU32(b, 2), c.length);
        // The hello packet is a bare six-byte header, so there is no id at offset 6 to read.
        if (c.length >= 10) {
            EXPECT_EQ(ReadU32(b, 6), c.code == 0x1109 ? 9u : 7u);
        }
    }
    Bytes login = BytesOf(BuildLogin(7, "zhang", "pw", keyA));
    EXPECT_EQ(ReadU32(login, 10), 2u);
    // Building the string from a pointer stops at the first zero byte, so this also shows that the
    // field is terminated and holds nothing after the hex text.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&login[14])), EncipherToHexText("zhang", keyA));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&login[207])), EncipherToHexText("pw", keyA));
    EXPECT_STREQ(reinterpret_cast<const char*>(&login[280]), "4.00");
    Bytes open = BytesOf(BuildOpenDocument(9, 1234, 2));
    EXPECT_EQ(ReadU32(open, 10), 1234u);
    EXPECT_EQ(open[14], 2);
}

TEST(UserServiceRequests, CredentialsLongerThanTheirFieldsBuildNothing) {
    const DesKey keyA = DefaultCredentialKeys().a;
    // 50 and 20 bytes are the longest name and password that fit. One byte more yields an empty
    // packet instead of a shortened credential.
    EXPECT_EQ(BuildLogin(1, std::string(50, 'u'), std::string(20, 'p'), keyA).Size(), 290u);
    EXPECT_TRUE(BuildLogin(1, std::string(51, 'u'), "p", keyA).Empty());
    EXPECT_TRUE(BuildLogin(1, "u", std::string(21, 'p'), keyA).Empty());
    EXPECT_TRUE(BuildChangePassword(1, std::string(21, 'p'), keyA).Empty());
}

TEST(UserServiceRequests, DepartmentIdsStopAtOneHundred) {
    std::vector<int> ids(130);
    for (int i = 0; i < 130; ++i) ids[i] = i + 1;
    Bytes b = BytesOf(BuildDepartmentIds(3, ids));
    EXPECT_EQ(ReadU32(b, 410), 100u);
    // The ids start at 10, so the hundredth sits at 406 and ends where the count begins, at 410.
    // Ids 101 to 130 are left out, and the count says 100, not 130.
    EXPECT_EQ(ReadU32(b, 10 + 4 * 99), 100u);
}

TEST(UserServiceRequests, FieldLimitsCountBytesNotCharacters) {
    EXPECT_TRUE(FitsUserNameField(std::wstring(50, L'a')));
    EXPECT_FALSE(FitsUserNameField(std::wstring(51, L'a')));
    // Each of these characters takes two bytes in GBK, so 25 of them fill the 50 bytes and a 26th
    // makes 52. The password field holds 20 bytes, which is ten such characters.
    EXPECT_TRUE(FitsUserNameField(std::wstring(25, L'张')));  // 50 bytes in GBK
    EXPECT_FALSE(FitsUserNameField(std::wstring(26, L'张')));
    EXPECT_TRUE(FitsPasswordField(std::wstring(10, L'密')));
    EXPECT_FALSE(FitsPasswordField(std::wstring(11, L'密')));
}

TEST(UserServiceReplies, LoginResultAndNotices) {
    Raw r(0x0200, 279);
    const DesKey keyB = DefaultCredentialKeys().b;
    const std::string name = WideToCodePage(L"张三丰");
    // The name is enciphered as GBK bytes and travels as hex text. Hex digits are plain ASCII, so
    // the trip through a wide string and back into the code page leaves them unchanged. Replies
    // use key b, where the requests above use key a.
    r.U32(6, 17).Text(10, Utf8ToWide(EncipherToHexText(name, keyB))).Text(227, L"研发中心").U8(278, 3);
    LoginResult lr;
    ASSERT_TRUE(ParseLoginResult(r.p(), r.n(), keyB, lr));
    EXPECT_EQ(lr.userId, 17);
    EXPECT_EQ(lr.displayName, L"张三丰");
    EXPECT_EQ(lr.unitName, L"研发中心");
    EXPECT_EQ(lr.result, 3);
    // The result is the last byte, at 278, so a packet one byte short cannot hold it and is
    // refused.
    EXPECT_FALSE(ParseLoginResult(r.p(), r.n() - 1, keyB, lr));

    Raw n(0x1753, 242);
    // The caption field runs from 10 to 40, 31 bytes, and the text follows directly at 41.
    n.Text(10, L"系统维护").Text(41, L"今晚十点停机");
    std::wstring caption, text;
    ASSERT_TRUE(ParseServerNotice(n.p(), n.n(), caption, text));
    EXPECT_EQ(caption, L"系统维护");
    EXPECT_EQ(text, L"今晚十点停机");

    // A caption without its zero byte stops at the field's end, not in the text behind it.
    n.Fill(10, 31, 'c');
    ASSERT_TRUE(ParseServerNotice(n.p(), n.n(), caption, text));
    EXPECT_EQ(caption, std::wstring(31, L'c'));
}

TEST(UserServiceReplies, ListCountsAreCappedByTheirArrays) {
    // One list reply: the packet, the offsets of its count and of its "more" flag, the number of
    // entries its arrays can hold, and a parser wrapped to return the size of the list. The
    // wrappers give replies with different result types one signature, so a single loop can test
    // them all.
    struct Case {
        Raw raw;
        size_t countAt, moreAt, expected;
        std::function<size_t(const Raw&, bool&)> parse;
    };
    auto libraries = [](const Raw& r, bool& more) {
        LibrariesReply out;
        EXPECT_TRUE(ParseLibraries(r.p(), r.n(), DefaultCredentialKeys().b, out));
        more = out.more;
        return out.libraries.size();
    };
    auto departments = [](const Raw& r, bool& more) {
        DepartmentsReply out;
        EXPECT_TRUE(ParseDepartments(r.p(), r.n(), out));
        more = out.more;
        return out.departments.size();
    };
    auto users = [](const Raw& r, bool& more) {
        UsersReply out;
        EXPECT_TRUE(ParseUsers(r.p(), r.n(), out));
        more = out.more;
        return out.users.size();
    };
    auto rights = [](const Raw& r, bool& more) {
        ItemRightsReply out;
        EXPECT_TRUE(ParseItemRights(r.p(), r.n(), out));
        more = out.more;
        return out.rights.size();
    };
    auto online = [](const Raw& r, bool& more) {
        IdListReply out;
        EXPECT_TRUE(ParseOnlineUsers(r.p(), r.n(), out));
        more = out.more;
        return out.ids.size();
    };
    auto deptA = [](const Raw& r, bool& more) {
        IdListReply out;
        EXPECT_TRUE(ParseDeptListA(r.p(), r.n(), out));
        more = out.more;
        return out.ids.size();
    };
    Case cases[] = {
        {Raw(0x2004, 713), 709, 708, 3, libraries}, {Raw(0x2000, 1101), 1097, 1096, 10, departments},
        {Raw(0x2001, 681), 677, 676, 10, users},    {Raw(0x2005, 561), 557, 556, 50, rights},
        {Raw(0x2700, 411), 406, 410, 100, online},  {Raw(0x200A, 91), 87, 86, 20, deptA},
    };
    for (auto& c : cases) {
        bool more = false;
        // Claims two entries more than the arrays hold, for example 5 libraries where 3 fit. The
        // parser must accept the packet and stop at 3, since reading on would take bytes of the
        // next array for entries.
        c.raw.U32(c.countAt, static_cast<std::uint32_t>(c.expected + 2)).U8(c.moreAt, 1);
        EXPECT_EQ(c.parse(c.raw, more), c.expected) << std::hex << (c.raw.b[0] | c.raw.b[1] << 8);
        EXPECT_TRUE(more);
        // The same packet with a count below the limit: now the count decides the size, and the
        // flag is seen to change back.
        c.raw.U32(c.countAt, 1).U8(c.moreAt, 0);
        EXPECT_EQ(c.parse(c.raw, more), 1u);
        EXPECT_FALSE(more);
    }
}

TEST(UserServiceReplies, ListFieldsAtTheirOffsets) {
    Raw u(0x2001, 681);
    // The packet holds one array per field, not one record per user: ten ids from 6, ten names of
    // 51 bytes from 46, then the departments from 556 and the fourth values from 596. Filling slot
    // 1 instead of slot 0 shows that the parser steps by the right width, as the second name must
    // come from 46 + 51 = 97.
    u.U32(6 + 4, 2002).Text(46 + 51, L"李四").U32(556 + 4, 30).U32(596 + 4, 9).U32(677, 2);
    UsersReply users;
    ASSERT_TRUE(ParseUsers(u.p(), u.n(), users));
    ASSERT_EQ(users.users.size(), 2u);
    EXPECT_EQ(users.users[1].userId, 2002);
    EXPECT_EQ(users.users[1].name, L"李四");
    EXPECT_EQ(users.users[1].departmentId, 30);
    EXPECT_EQ(users.users[1].fourthValue, 9);

    Raw l(0x2004, 713);
    // Three slots per array: numbers from 6, 18 and 30, names of 81 bytes from 42, and access
    // texts of 121 bytes from 285. The arrays touch, as 42 + 3 * 81 = 285 and 285 + 3 * 121 = 648,
    // where the addresses begin.
    l.U32(6 + 4, 5)
        .U32(18 + 4, 8)
        .U32(30 + 4, 77)
        .Text(42 + 81, L"技术资料库")
        .Text(285 + 121, Utf8ToWide(EncipherToHexText("tech-01", DefaultCredentialKeys().b)));
    l.Text(648 + 16, L"127.0.0.1").U32(696 + 4, 9100).U32(709, 2);
    LibrariesReply libs;
    ASSERT_TRUE(ParseLibraries(l.p(), l.n(), DefaultCredentialKeys().b, libs));
    ASSERT_EQ(libs.libraries.size(), 2u);
    const auto& lib = libs.libraries[1];
    EXPECT_EQ(lib.firstValue, 5);
    EXPECT_EQ(lib.rightLevel, 8);
    EXPECT_EQ(lib.libraryId, 77);
    EXPECT_EQ(lib.name, L"技术资料库");
    // Of the library's texts this one is enciphered and comes back deciphered with key b; the name
    // and the address are sent as plain text.
    EXPECT_EQ(lib.accessText, L"tech-01");
    EXPECT_EQ(lib.serviceAddress, L"127.0.0.1");
    EXPECT_EQ(lib.servicePort, 9100);

    Raw b(0x2007, 95);
    // In this reply the ids begin at 10, not directly behind the six-byte header.
    b.U32(10, 4).U32(14, 6).U32(91, 2).U8(90, 0);
    IdListReply ids;
    ASSERT_TRUE(ParseDeptListB(b.p(), b.n(), ids));
    EXPECT_EQ(ids.ids, (std::vector<int>{4, 6}));

    Raw c(0x2701, 115);
    // Five ids fill 6 to 25 and the one-byte states start at 26. The count of 9 is therefore cut
    // to 5, as in the list replies.
    c.U32(6, 11).U32(10, 12).U8(26, 1).U8(27, 0).U32(111, 9);
    std::vector<OnlineChange> changes;
    ASSERT_TRUE(ParseOnlineChanges(c.p(), c.n(), changes));
    ASSERT_EQ(changes.size(), 5u);
    EXPECT_EQ(changes[0].userId, 11);
    EXPECT_EQ(changes[0].state, 1);
    EXPECT_EQ(changes[1].state, 0);
}

TEST(UserServiceReplies, MessagePacketsWithTooLargeCountsAreIgnored) {
    std::vector<MessageAttachmentRecord> att;
    std::vector<UserMessagePiece> msgs;
    Raw live(0x1609, 1105);
    // The message id at 10 stands once for the whole packet, and the attachments found in it share
    // it. Ten names of 101 bytes follow from 14, then document ids from 1024 and library ids from
    // 1064, with a one-byte count at the end.
    live.U32(10, 55).Text(14 + 101, L"方案.doc").U32(1024 + 4, 900).U32(1064 + 4, 3).U8(1104, 2);
    ASSERT_TRUE(ParseMessageAttachments(live.p(), live.n(), att));
    ASSERT_EQ(att.size(), 2u);
    EXPECT_EQ(att[1].messageId, 55u);
    EXPECT_EQ(att[1].documentName, L"方案.doc");
    EXPECT_EQ(att[1].documentId, 900u);
    EXPECT_EQ(att[1].libraryId, 3u);
    // One more than the ten slots. Here the whole packet is refused, where a list reply would be
    // cut to its capacity.
    live.U8(1104, 11);
    EXPECT_FALSE(ParseMessageAttachments(live.p(), live.n(), att));

    Raw stored(0x1602, 1137);
    stored.U32(6, 1).U8(1136, 10);
    // Ten is still accepted, which places the limit at the number of slots and not below it.
    EXPECT_TRUE(ParseMessageBatchAttachments(stored.p(), stored.n(), att));
    EXPECT_EQ(att.size(), 10u);
    stored.U8(1136, 200);
    EXPECT_FALSE(ParseMessageBatchAttachments(stored.p(), stored.n(), att));

    Raw batch(0x1600, 1735);
    // Fills the last of five slots, where a wrong entry width would add up to the largest error:
    // the name, for instance, is read at 26 + 51 * 4 = 230, and the next array starts at 281.
    batch.U32(6 + 4 * 4, 99)
        .Text(26 + 51 * 4, L"王五")
        .Text(281 + 30 * 4, L"2026-12-01 10:00")
        .Text(431 + 256 * 4, L"你好");
    batch.U32(1711 + 4 * 4, 8).U32(1731, 5);
    ASSERT_TRUE(ParseMessageBatch(batch.p(), batch.n(), msgs));
    ASSERT_EQ(msgs.size(), 5u);
    EXPECT_EQ(msgs[4].messageId, 99u);
    EXPECT_EQ(msgs[4].senderName, L"王五");
    EXPECT_EQ(msgs[4].sendTime, L"2026-12-01 10:00");
    EXPECT_EQ(msgs[4].content, L"你好");
    EXPECT_EQ(msgs[4].senderUserId, 8u);
    batch.U32(1731, 6);
    EXPECT_FALSE(ParseMessageBatch(batch.p(), batch.n(), msgs));
}

TEST(UserServiceReplies, MessageHeadAndContent) {
    Raw h(0x1607, 352);
    h.U32(6, 8).U32(10, 61).Text(14, L"赵六").Text(65, L"2026-12-18 09:30").Text(95, L"第一段");
    UserMessagePiece m;
    ASSERT_TRUE(ParseMessageHead(h.p(), h.n(), m));
    EXPECT_EQ(m.senderUserId, 8u);
    EXPECT_EQ(m.messageId, 61u);
    EXPECT_EQ(m.senderName, L"赵六");
    EXPECT_EQ(m.content, L"第一段");

    Raw c(0x1608, 1039);
    // The content fills its field from 14 to 1037 with no zero byte, and the "more" flag follows
    // at 1038. A size of exactly 1024 shows that reading ends with the field and does not take the
    // flag for text.
    c.U32(6, 8).U32(10, 61).Fill(14, 1024, 'x').U8(1038, 1);
    MessageContent mc;
    ASSERT_TRUE(ParseMessageContent(c.p(), c.n(), mc));
    EXPECT_EQ(mc.piece.size(), 1024u);
    EXPECT_TRUE(mc.more);
}
