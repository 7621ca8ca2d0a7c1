// Library-service builders where they carry logic of their own: the item rights in packets of 100,
// the access text limit of the login and the page count of a listing.
#include <gtest/gtest.h>

#include "app/LibraryServicePackets.h"

using namespace libraryservice;

TEST(LibraryPackets, ItemRightsGoInPacketsOfAHundred) {
    struct Case {
        std::size_t entries;
        std::vector<std::pair<int, std::uint32_t>> packets;  // (more flag, count)
    } cases[] = {
        {0, {}}, {1, {{0, 1}}}, {100, {{0, 100}}}, {150, {{1, 0}, {0, 50}}}, {201, {{1, 0}, {1, 0}, {0, 1}}}};
    for (const Case& c : cases) {
        std::vector<ItemRightRecord> rights;
        for (std::size_t i = 0; i < c.entries; ++i) {
            rights.push_back({L"01" + std::to_wstring(1000 + i).substr(0, 4), static_cast<int>(i % 16)});
        }
        const auto packets = BuildItemRights(77, rights);
        ASSERT_EQ(packets.size(), c.packets.size()) << c.entries;
        for (std::size_t k = 0; k < packets.size(); ++k) {
            const std::uint8_t* p = packets[k].Data();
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
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(login.Data() + 11)).size(), 120u);
    EXPECT_TRUE(BuildLogin(1001, false, std::wstring(36, L'a'), key).Empty());
    // Bytes of the system code page count, not characters: 18 Chinese characters are 36 bytes.
    EXPECT_FALSE(FitsAccessText(std::wstring(18, L'库')));
    EXPECT_TRUE(FitsAccessText(std::wstring(17, L'库')));
}

TEST(LibraryPackets, PagesOfAHundred) {
    const std::pair<int, int> cases[] = {{-3, 0}, {0, 0}, {1, 1}, {100, 1}, {101, 2}, {250, 3}};
    for (auto [documents, pages] : cases) {
        EXPECT_EQ(PageCount(documents), pages) << documents;
    }
}
