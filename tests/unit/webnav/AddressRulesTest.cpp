#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/core/Registry.h"
#include "platform/core/TextUtil.h"
#include "ui/AddressHistory.h"
#include "ui/AddressRules.h"

namespace {

const std::wstring kEndpoint = L"http://search.test";

struct Case {
    const wchar_t* typed;
    bool modifier;
    const wchar_t* navigate;
    const wchar_t* shown;
    bool keyword;
};

TEST(AddressRules, TypedTextBecomesAddress) {
    const Case cases[] = {
        // A word goes to the keyword endpoint as one query value; the bar keeps the word.
        {L"kms", false, L"http://search.test/cns.dll?type=cns&fa=1&name=kms", L"kms", true},
        {L"a&b#c", false, L"http://search.test/cns.dll?type=cns&fa=1&name=a%26b%23c", L"a&b#c", true},
        {L"  知识 库 ", false,
         L"http://search.test/cns.dll?type=cns&fa=1&name=%E7%9F%A5%E8%AF%86%20%E5%BA%93", L"知识 库", true},
        // A host with a dot is navigated as typed and shown with the scheme in front.
        {L"example.org", false, L"example.org", L"http://example.org", false},
        // With Shift or Ctrl a word is no keyword: navigated and shown with the scheme.
        {L"intranet", true, L"http://intranet", L"http://intranet", false},
        {L"example.org", true, L"http://example.org", L"http://example.org", false},
        // A drive path: the colon is the second character, so backslashes stay and nothing is added.
        {L"C:\\x", false, L"C:\\x", L"C:\\x", false},
        // A first colon at position 4 or later: navigated as typed, shown with slashes.
        {L"file:\\\\srv\\a.htm", false, L"file:\\\\srv\\a.htm", L"file://srv/a.htm", false},
        {L"http://example.org/a\\b", false, L"http://example.org/a\\b", L"http://example.org/a/b", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.typed));
        TypedAddress r = ResolveTypedAddress(c.typed, c.modifier, kEndpoint);
        EXPECT_EQ(r.navigate, c.navigate);
        EXPECT_EQ(r.shown, c.shown);
        EXPECT_EQ(r.keyword, c.keyword);
    }
}

TEST(AddressRules, QueryValueEncodingLeavesOnlyUnreservedCharacters) {
    EXPECT_EQ(PercentEncodeQueryValue(L"Az09-_.~"), L"Az09-_.~");
    EXPECT_EQ(PercentEncodeQueryValue(L"a=b&c d+e/f?g#h%"), L"a%3Db%26c%20d%2Be%2Ff%3Fg%23h%25");
}

TEST(AddressRules, ListLookupIgnoresCaseAndOneTrailingSlash) {
    std::vector<std::wstring> list = {L"http://Example.org/", L"http://kms.test"};
    EXPECT_TRUE(AddressListHolds(list, L"http://example.org/"));
    EXPECT_TRUE(AddressListHolds(list, L"http://example.org"));
    EXPECT_TRUE(AddressListHolds(list, L"http://KMS.test/"));
    EXPECT_FALSE(AddressListHolds(list, L"http://kms.test//"));
    EXPECT_FALSE(AddressListHolds(list, L"http://other.test"));
    EXPECT_FALSE(AddressListHolds({}, L""));
}

class AddressHistoryTest : public testing::Test {
  protected:
    void SetUp() override {
        m_file =
            std::filesystem::temp_directory_path() / ("vk_history_" + std::to_string(::getpid()) + ".ini");
        CRegistry::Instance().UseFile(m_file.string());
    }
    void TearDown() override { std::filesystem::remove(m_file); }
    std::filesystem::path m_file;
    const std::wstring m_key = L"Software\\ORVANTE KMS_CLIENT\\Test\\TypedUrls";
};

TEST_F(AddressHistoryTest, ReadingStopsAtAMissingOrOverlongValue) {
    CRegistry& reg = CRegistry::Instance();
    reg.SetString(m_key, L"url1", L"http://a.test");
    reg.SetString(m_key, L"url2", L"");
    reg.SetString(m_key, L"url3", L"http://c.test");
    reg.SetString(m_key, L"url4", L"http://" + std::wstring(122, L'x'));  // 129 characters
    reg.SetString(m_key, L"url5", L"http://e.test");
    EXPECT_EQ(CAddressHistory(m_key).Load(), (std::vector<std::wstring>{L"http://a.test", L"http://c.test"}));
}

TEST_F(AddressHistoryTest, RecordPutsTheAddressFirstOnceAndKeepsTheLimit) {
    CAddressHistory history(m_key);
    for (int i = 0; i < 30; ++i) ASSERT_TRUE(history.Record(L"http://h" + std::to_wstring(i) + L".test"));
    history.Record(L"HTTP://H20.test");
    auto entries = history.Load();
    ASSERT_EQ(entries.size(), CAddressHistory::kMaxEntries);
    EXPECT_EQ(entries[0], L"HTTP://H20.test");
    EXPECT_EQ(entries[1], L"http://h29.test");
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(), [](auto& e) { return e.find(L"20") != e.npos; }),
              1);
    history.Record(L"http://" + std::wstring(200, L'y'));  // would end the reading: not kept
    EXPECT_EQ(history.Load().size(), CAddressHistory::kMaxEntries);
}

}  // namespace
