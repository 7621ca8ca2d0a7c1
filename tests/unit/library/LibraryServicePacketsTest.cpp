// Library-service builders where they carry logic of their own (the item rights in packets of 100,
// the access text limit of the login, the page count of a listing) and the replies' counts kept within
// their slots.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "kb/LibraryServicePackets.h"

using namespace libraryservice;

TEST(LibraryPackets, ItemRightsGoInPacketsOfAHundred) {
    struct Case {
        std::size_t entries;
        // The count is filled in only in the last packet; one with the more flag is full and
        // carries 0. So 150 entries go as (1, 0) and (0, 50), exactly 100 need no second packet,
        // and no entries give no packet at all.
        std::vector<std::pair<int, std::uint32_t>> packets;  // (more flag, count)
    } cases[] = {
        {0, {}}, {1, {{0, 1}}}, {100, {{0, 100}}}, {150, {{1, 0}, {0, 50}}}, {201, {{1, 0}, {1, 0}, {0, 1}}}};
    for (const Case& c : cases) {
        std::vector<ItemRightRecord> rights;
        for (std::size_t i = 0; i < c.entries; ++i) {
            // The numbers start at 1000 and so have four digits throughout, which gives every
            // entry a different code of six digits.
            rights.push_back({L"01" + std::to_wstring(1000 + i).substr(0, 4), static_cast<int>(i % 16)});
        }
        const auto packets = BuildItemRights(77, rights);
        ASSERT_EQ(packets.size(), c.packets.size()) << c.entries;
        for (std::size_t k = 0; k < packets.size(); ++k) {
            const std::uint8_t* p = packets[k].Data();
            // The length is the sum of the parts: 10 bytes of head, 100 codes of 7 bytes, 100
            // rights of 4 bytes from offset 710, the flag at 1110 and the count at 1111.
            ASSERT_EQ(packets[k].Size(), 1115u);
            EXPECT_EQ(KbGetU32(p + 6), 77u);
            EXPECT_EQ(p[1110], c.packets[k].first);
            EXPECT_EQ(KbGetU32(p + 1111), c.packets[k].second);
            // Entry j of packet k is table entry 100 k + j.
            EXPECT_EQ(KbReadText(p, 10, 7), rights[100 * k].itemCode);
            EXPECT_EQ(KbGetU32(p + 710), static_cast<std::uint32_t>(rights[100 * k].rightLevel));
        }
    }
}

TEST(LibraryPackets, AccessTextOfThirtyFiveBytesFitsTheLogin) {
    const DesKey key = DefaultCredentialKeys().a;
    const std::wstring fits(35, L'a');
    const CKbPacket login = BuildLogin(1001, true, fits, key);
    ASSERT_EQ(login.Size(), 132u);
    EXPECT_EQ(KbGetU32(login.Data() + 6), 1001u);
    EXPECT_EQ(login.Data()[10], 1);
    // The enciphered text takes bytes 11 to 130. The packet's last byte, 131, must remain zero,
    // since the string is read up to it.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(login.Data() + 11)).size(), 120u);
    // One byte over the limit gives an empty packet instead of a login with a shortened text.
    EXPECT_TRUE(BuildLogin(1001, false, std::wstring(36, L'a'), key).Empty());
    // Bytes of the system code page count, not characters: 18 Chinese characters are 36 bytes.
    EXPECT_FALSE(FitsAccessText(std::wstring(18, L'库')));
    EXPECT_TRUE(FitsAccessText(std::wstring(17, L'库')));
}

TEST(LibraryPackets, PagesOfAHundred) {
    // The division rounds up, so 101 documents need a second page; zero and negative counts give
    // no page.
    const std::pair<int, int> cases[] = {{-3, 0}, {0, 0}, {1, 1}, {100, 1}, {101, 2}, {250, 3}};
    for (auto [documents, pages] : cases) {
        EXPECT_EQ(PageCount(documents), pages) << documents;
    }
}

// A server's count beyond its packet's slots takes the slots only, and a keyword that fills its field
// without a terminator stops at the field's end.
TEST(LibraryPackets, CountsFromTheServerStayWithinTheSlots) {
    // Makes a reply with nothing but a valid header and a count. The length comes from the library
    // server's own list, so the parsers accept the packet and the count is the one thing under
    // test.
    const auto packet = [](std::uint16_t code, std::size_t countAt, std::uint32_t count) {
        const std::uint32_t length = KbListedLength(KbServerCodes(KbService::Library), code);
        std::vector<std::uint8_t> p(length, 0);
        KbPutU16(p.data(), code);
        KbPutU32(p.data() + 2, length);
        KbPutU32(p.data() + countAt, count);
        return p;
    };
    struct Case {
        // The three replies hold 10, 5 and 20 slots, and the expected size is the smaller of the
        // slots and the announced count: 12 gives 10, 5 and 12. The largest value would be -1 if
        // it were handled as a signed number.
        std::uint32_t announced;
        std::size_t items, rows, keywords;
    } cases[] = {{0, 0, 0, 0}, {3, 3, 3, 3}, {12, 10, 5, 12}, {21, 10, 5, 20}, {0xFFFFFFFFu, 10, 5, 20}};
    for (const Case& c : cases) {
        const auto items = packet(kRepItems, 1167, c.announced);
        ItemsReply itemsReply;
        ASSERT_TRUE(ParseItems(items.data(), items.size(), itemsReply));
        EXPECT_EQ(itemsReply.items.size(), c.items) << c.announced;

        const auto rows = packet(kRepDocumentRows, 1552, c.announced);
        RowsReply rowsReply;
        ASSERT_TRUE(ParseDocumentRows(rows.data(), rows.size(), rowsReply));
        EXPECT_EQ(rowsReply.rows.size(), c.rows) << c.announced;

        auto keywords = packet(kRepKeywords, 1031, c.announced);
        // Slot 19 starts at 10 + 51 * 19 = 979 and ends before 1030, so the count at 1031 is not
        // overwritten.
        std::fill_n(keywords.begin() + 10 + 51 * 19, 51, 'k');  // the last slot without its zero
        KeywordsReply keywordsReply;
        ASSERT_TRUE(ParseKeywords(keywords.data(), keywords.size(), keywordsReply));
        ASSERT_EQ(keywordsReply.keywords.size(), c.keywords) << c.announced;
        // Only when all twenty slots are taken is the last keyword the one filled above. It comes
        // back with 50 characters, one less than the field's width.
        if (c.keywords == 20) {
            EXPECT_EQ(keywordsReply.keywords.back(), std::wstring(50, L'k'));
        }
    }
}

TEST(LibraryPackets, SearchOfNameAndTimeAndMoveOfACutDocument) {
    SearchRequest request;
    request.scopeCode = L"010102";
    request.scopeText = L"文档(010102)";
    request.text = L"资料";
    request.kind = 5;
    request.fromDate = L"2026-01-01";
    request.toDate = L"2026-12-31";
    request.resultWindow = 2;
    const CKbPacket search = BuildSearch(0x01020304, request, 1001);
    // The whole packet is compared, so a byte written outside its field fails the test too. The
    // scope text has no place in these bytes; only the scope code is sent.
    std::vector<std::uint8_t> want(149, 0);
    // Numbers stand low byte first: 0x01020304, the first argument of the call, appears as 04 03
    // 02 01.
    const std::uint8_t head[] = {0x09, 0x10, 149, 0, 0, 0, 0x04, 0x03, 0x02, 0x01, 0xD7, 0xCA, 0xC1, 0xCF};
    std::copy(std::begin(head), std::end(head), want.begin());
    std::copy_n("010102", 6, want.begin() + 111);
    want[118] = 5;
    std::copy_n("2026-01-01", 10, want.begin() + 122);
    std::copy_n("2026-12-31", 10, want.begin() + 133);
    // These two bytes are 0x03E9, the 1001 passed as the last argument.
    want[144] = 0xE9, want[145] = 0x03;
    want[148] = 2;
    EXPECT_EQ(std::vector<std::uint8_t>(search.Data(), search.Data() + search.Size()), want);

    // Over-long texts stop short of the next field, at a whole character.
    request.text = std::wstring(60, L'长');
    request.fromDate = L"2026-01-01T00:00";
    const CKbPacket cut = BuildSearch(1, request, 1);
    // Sixty characters take 120 bytes in a field of 101; fifty take 100 and leave byte 110 for the
    // terminator.
    EXPECT_EQ(KbReadText(cut.Data(), 10, 101), std::wstring(50, L'长'));
    EXPECT_EQ(cut.Data()[110], 0);
    EXPECT_EQ(KbReadText(cut.Data(), 122, 11), L"2026-01-01");
    // The scope code lies right behind the text at 111 and would be the first to suffer from an
    // overrun.
    EXPECT_EQ(KbReadText(cut.Data(), 111, 7), L"010102");

    const CKbPacket move = BuildMoveDocument(7, L"010203", L"900001");
    ASSERT_EQ(move.Size(), 21u);
    EXPECT_EQ(KbGetU16(move.Data()), 0x1008);
    EXPECT_EQ(KbGetU32(move.Data() + 6), 7u);
    EXPECT_EQ(KbReadText(move.Data(), 10, 7), L"010203");
    // The document id is given as text but goes out as a four-byte number, the last field of the
    // 21 bytes.
    EXPECT_EQ(KbGetU32(move.Data() + 17), 900001u);
}

// A search by time alone leaves the search text out of its line, and kinds outside 1 to 7 give an
// empty line.
TEST(LibraryPackets, SearchStatusLineByKind) {
    EXPECT_EQ(SearchStatusLine(1, L"甲"), L"根据资料名称对网络知识库 '甲'进行搜索...");
    EXPECT_EQ(SearchStatusLine(4, L"甲"), L"根据时间对网络知识库进行搜索...");
    EXPECT_EQ(SearchStatusLine(7, L"甲"), L"根据名称、关键字和时间对网络知识库 '甲'进行搜索...");
    EXPECT_EQ(SearchStatusLine(0, L"甲"), L"");
    EXPECT_EQ(SearchStatusLine(8, L"甲"), L"");
}
