/*
 * Checks how CIniFile splits a file into lines and finds the values of a key in a section. Each
 * test writes its bytes to a temporary file, loads it and compares the stored lines or the
 * collected values. The cases fix the matching rules: names match exactly and by case, blanks
 * around names and values are dropped, and repeated keys keep their file order.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "kb/IniFile.h"
#include "platform/core/TextUtil.h"

namespace {
// Writes bytes to a private file and loads it.
class IniFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Process id and test name keep parallel runs and different tests from sharing a file.
        m_path = std::filesystem::temp_directory_path() /
                 ("vk-ini-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".ini");
    }
    void TearDown() override { std::filesystem::remove(m_path); }
    CIniFile Load(const std::string& bytes) {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before Load opens the file.
        std::ofstream(m_path, std::ios::binary) << bytes;
        CIniFile ini;
        ini.Load(m_path.wstring());
        return ini;
    }
    std::vector<std::wstring> Values(const CIniFile& ini, const std::wstring& section,
                                     const std::wstring& key) {
        // The old entry shows that GetSectionValues replaces the content of out: a lookup without
        // a match has to leave it empty.
        std::vector<std::wstring> out = {L"stale"};
        ini.GetSectionValues(section, key, out);
        return out;
    }
    std::filesystem::path m_path;
};

using V = std::vector<std::wstring>;

// The second [GOTOMINUITEM] block must add nothing to the first one's values, and the line without
// an equals sign must be passed over.
const char* const kList =
    "[GOTOMINUITEM]\r\n"
    "ITEM = first|a|\r\n"
    "  ITEM=second = with = signs  \r\n"
    "ITEMS=prefix only\r\n"
    "item=lower case key\r\n"
    "no equals sign here\r\n"
    "[ other ]\r\n"
    "ITEM=other section\r\n"
    "[GOTOMINUITEM]\r\n"
    "ITEM=second section of the same name\r\n"
    "[  GOTOMINUITEM2 ]\n"
    "ITEM=last line without line end";

TEST_F(IniFileTest, ReturnsEveryValueOfAKeyInFileOrder) {
    struct Case {
        const wchar_t* section;
        const wchar_t* key;
        V expected;
    } cases[] = {
        {L"GOTOMINUITEM", L"ITEM", {L"first|a|", L"second = with = signs"}},
        {L"GOTOMINUITEM", L"ITEMS", {L"prefix only"}},  // a longer key is another key
        {L"GOTOMINUITEM", L"item", {L"lower case key"}},
        {L"gotominuitem", L"ITEM", {}},           // section names are case-sensitive
        {L"other", L"ITEM", {L"other section"}},  // blanks inside the brackets do not count
        {L"GOTOMINUITEM2", L"ITEM", {L"last line without line end"}},
        {L"missing", L"ITEM", {}},
        {L"GOTOMINUITEM", L"MISSING", {}},
    };
    CIniFile ini = Load(kList);
    for (const auto& c : cases)
        EXPECT_EQ(Values(ini, c.section, c.key), c.expected) << c.section << "/" << c.key;
}

TEST_F(IniFileTest, ReadsGbkTextAndKeepsALastLineWithoutLineEnd) {
    // The section name and the values are stored in code page 936 and must come back as the same
    // wide text.
    std::string gbk = WideToCodePage(L"[站点]\nURL=新浪|http://a/|\nURL=网易|http://b/|", 936);
    CIniFile ini = Load(gbk);
    EXPECT_EQ(Values(ini, L"站点", L"URL"), (V{L"新浪|http://a/|", L"网易|http://b/|"}));
    EXPECT_EQ(ini.Lines().size(), 3u);
}

TEST_F(IniFileTest, KeepsCarriageReturnsInLinesAndAppendsOnReload) {
    CIniFile ini = Load("[S]\r\nK=v\r\n");
    ASSERT_EQ(ini.Lines().size(), 2u);
    // Lines are split at \n alone, so the \r stays in the stored line; the value lookup has to
    // drop it, as the cases from kList expect.
    EXPECT_EQ(ini.Lines()[1], L"K=v\r");
    ini.Load(m_path.wstring());  // appends the file's lines once more
    EXPECT_EQ(ini.Lines().size(), 4u);
}

TEST_F(IniFileTest, AMissingFileLeavesTheReaderAsItWas) {
    CIniFile ini = Load("[S]\nK=v\n");
    ini.Load(L"/nonexistent/folder/file.ini");
    EXPECT_EQ(ini.Lines().size(), 2u);
    EXPECT_EQ(Values(ini, L"S", L"K"), V{L"v"});
    CIniFile empty;
    EXPECT_EQ(Values(empty, L"S", L"K"), V{});
}
}  // namespace
