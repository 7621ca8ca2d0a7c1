// The keyword save of the properties pane: what a save sends for a change of the kept list, ten
// keywords a request, and what a failed send leaves for the next save.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kb/DocumentProperties.h"
#include "kb/LibraryServicePackets.h"

namespace {

struct Sent {
    int operation;
    std::vector<std::wstring> keywords;
};

// Reads a request back and checks its layout on the way: the document id at 10, the operation at
// 14, ten keyword slots of 51 bytes from 15 and the count at 525, for 529 bytes in all.
Sent Decode(const CKbPacket& p) {
    Sent s{p.Data()[14], {}};
    EXPECT_EQ(p.Size(), 529u);
    EXPECT_EQ(KbGetU32(p.Data() + 10), 42u);
    const std::uint32_t count = KbGetU32(p.Data() + 525);
    for (std::uint32_t i = 0; i < count; ++i) s.keywords.push_back(KbReadText(p.Data(), 15 + 51 * i, 51));
    // Slots past the count must be zero; with one keyword that is bytes 66 to 524.
    for (std::size_t at = 15 + 51 * count; at < 525; ++at) EXPECT_EQ(p.Data()[at], 0) << at;
    return s;
}

// Numbering from 10 keeps the suffixes at two digits, so the list is already in sorted order.
std::vector<std::wstring> Words(const wchar_t* prefix, int n) {
    std::vector<std::wstring> out;
    for (int i = 0; i < n; ++i) out.push_back(prefix + std::to_wstring(10 + i));
    return out;
}

}  // namespace

TEST(KeywordSave, ElevenAddedGoAsTenAndOneThenTheDeletedAndNothingForNoChange) {
    std::vector<std::wstring> kept = {L"旧词", L"留下"};
    std::vector<std::wstring> wanted = Words(L"新", 11);
    wanted.push_back(L"留下");
    std::vector<Sent> sent;
    const auto send = [&](const CKbPacket& p) {
        sent.push_back(Decode(p));
        return true;
    };
    // Only the differences are sent: eleven new words as ten and one, then the word no longer
    // wanted. The word in both lists goes nowhere.
    ASSERT_TRUE(SendKeywordChanges(7, 42, kept, wanted, send));
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].operation, 0);
    EXPECT_EQ(sent[0].keywords, std::vector<std::wstring>(Words(L"新", 10)));
    EXPECT_EQ(sent[1].keywords, std::vector<std::wstring>{L"新20"});
    EXPECT_EQ(sent[2].operation, 1);
    EXPECT_EQ(sent[2].keywords, std::vector<std::wstring>{L"旧词"});
    std::vector<std::wstring> sorted = wanted;
    std::sort(sorted.begin(), sorted.end());
    // After a full success the kept list holds the wanted words in sorted order.
    EXPECT_EQ(kept, sorted);

    sent.clear();
    std::reverse(wanted.begin(), wanted.end());  // the order of the items does not count
    ASSERT_TRUE(SendKeywordChanges(7, 42, kept, wanted, send));
    EXPECT_TRUE(sent.empty());
}

TEST(KeywordSave, AFailedSendKeepsWhatWentOutSoTheRetrySendsOnlyTheRest) {
    std::vector<std::wstring> kept = {L"旧词"};
    const std::vector<std::wstring> wanted = Words(L"新", 11);
    int allowed = 1;  // the second request fails
    std::vector<Sent> sent;
    const auto send = [&](const CKbPacket& p) {
        // The value is tested before it is lowered: the first call sees 1 and passes, the second
        // sees 0 and fails.
        if (allowed-- <= 0)
            return false;
        sent.push_back(Decode(p));
        return true;
    };
    EXPECT_FALSE(SendKeywordChanges(7, 42, kept, wanted, send));
    ASSERT_EQ(sent.size(), 1u);
    // The kept list grows with each accepted request, which gives 1 + 10 words here.
    EXPECT_EQ(kept.size(), 11u);  // the old word and the ten sent

    sent.clear();
    allowed = 10;
    ASSERT_TRUE(SendKeywordChanges(7, 42, kept, wanted, send));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].operation, 0);
    EXPECT_EQ(sent[0].keywords, std::vector<std::wstring>{L"新20"});
    EXPECT_EQ(sent[1].operation, 1);
    EXPECT_EQ(sent[1].keywords, std::vector<std::wstring>{L"旧词"});
    // Words made the wanted list in sorted order, so the two compare directly.
    EXPECT_EQ(kept, wanted);
}
