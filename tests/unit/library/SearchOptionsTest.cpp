// The search dialog's logic without a window: the options file with its one-line rule, the checks a
// search passes before it is sent (kinds, dates, scope, lengths), and the document a result line
// names.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "kb/ListFile.h"
#include "kb/SearchOptions.h"
#include "platform/core/TextUtil.h"

namespace {

// Gives each test a temporary root of its own. The folder for the options file is made only by
// Write or by the code under test, so a missing file and a missing folder can be tried as well.
class SearchOptionsFile : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/vk_search_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(m_root); }
    std::wstring Path() const {
        return CodePageToWide(m_root, CP_UTF8) + L"/ResourceConfig_Net/SearchConfig.ini";
    }
    // Writes in binary, so a case decides by itself between LF and CR LF line ends; both must
    // load.
    void Write(const std::string& bytes) {
        std::filesystem::create_directories(m_root + "/ResourceConfig_Net");
        std::ofstream(m_root + "/ResourceConfig_Net/SearchConfig.ini", std::ios::binary) << bytes;
    }
    std::string m_root;
};

}  // namespace

TEST_F(SearchOptionsFile, OnlyAKeyOnExactlyOneLineCounts) {
    // The default is a search by name shown in the first result window, which in the order of the
    // fields is {1, 0, 0, 1, 0}.
    const SearchOptions defaults;
    struct Case {
        const char* name;
        const char* text;  // nullptr: no file
        // The values stand in the order name, content, time, first window, second window. Keys a
        // case does not set are expected with their default.
        SearchOptions want;
    } cases[] = {
        {"missing", nullptr, defaults},
        {"empty", "", defaults},
        {"all set",
         "[SEARCHSETTING]\r\nSearchFromNameFlag=0|\r\nSearchFromContentFlag=1|\r\n"
         "SearchFromTimeFlag=1|\r\nShowResult1=0|\r\nShowResult2=1|\r\n",
         {0, 1, 1, 0, 1}},
        {"duplicate line",
         "[SEARCHSETTING]\r\nShowResult1=0|\r\nShowResult1=0|\r\nShowResult2=1|\r\n",
         {1, 0, 0, 1, 1}},
        {"2 counts as 1, negative as 0",
         "[SEARCHSETTING]\nSearchFromContentFlag=2|\nSearchFromNameFlag=-3|\n",
         {0, 1, 0, 1, 0}},
        {"another section", "[OTHER]\nSearchFromTimeFlag=1|\n", defaults},
        {"no bar, text after the number",
         "[SEARCHSETTING]\nSearchFromTimeFlag=1\nShowResult1=0abc|\n",
         {1, 0, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        // Without this a case with no text would read the file of the case before it.
        std::filesystem::remove_all(m_root + "/ResourceConfig_Net");
        if (c.text)
            Write(c.text);
        // In the duplicate case both lines say 0, yet the result keeps the default 1: a key found
        // twice is dropped even when its lines agree. A number ends at the first character that is
        // no digit, so "0abc" counts as 0.
        EXPECT_EQ(LoadSearchOptions(Path()), c.want) << c.name;
    }
}

TEST_F(SearchOptionsFile, WrittenWholeInTheFolderItMakesAndReadBack) {
    // All five values differ from the defaults, so a load that fell back to them could not pass
    // the last comparison.
    const SearchOptions options{0, 1, 1, 0, 1};
    const std::wstring folder = CodePageToWide(m_root, CP_UTF8) + L"/ResourceConfig_Net/";
    // The folder does not exist yet at this point; the call has to make it before it writes.
    ASSERT_EQ(ReplaceListFile(folder, Path(), FormatSearchOptions(options)), ListFileWrite::Written);
    std::ifstream in(m_root + "/ResourceConfig_Net/SearchConfig.ini", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(
        bytes,
        "[SEARCHSETTING]\r\nSearchFromNameFlag=0|\r\nSearchFromContentFlag=1|\r\nSearchFromTimeFlag=1|\r\n"
        "ShowResult1=0|\r\nShowResult2=1|\r\n");
    EXPECT_EQ(LoadSearchOptions(Path()), options);
    // A folder that cannot be made (a file stands in its place) writes nothing.
    std::ofstream(m_root + "/blocked") << "x";
    const std::wstring blocked = CodePageToWide(m_root, CP_UTF8) + L"/blocked/ResourceConfig_Net/";
    // Failing to make the folder has a result of its own, so the caller can name what went wrong.
    EXPECT_EQ(ReplaceListFile(blocked, blocked + L"SearchConfig.ini", L"x"), ListFileWrite::FolderFailed);
}

TEST(SearchInputCheck, KindsDatesAndRefusals) {
    const std::wstring scope = L"网络协议(010101)";
    struct Case {
        SearchOptions options;
        const wchar_t* text;
        const wchar_t* from;
        const wchar_t* to;
        // The kind is a sum: 1 for the name, 2 for the content and 4 for the time, so name and
        // time give 5. A search needs both dates as soon as time is part of it, and a text unless
        // time is the only part.
        int kind;  // 0: refused
        const wchar_t* refusal;
    } cases[] = {
        {{1, 0, 0, 1, 0}, L"协议", L"", L"", 1, nullptr},
        {{0, 1, 0, 1, 0}, L"协议", L"", L"", 2, nullptr},
        {{1, 1, 0, 1, 0}, L"协议", L"", L"", 3, nullptr},
        {{0, 0, 1, 1, 0}, L"", L"2026-12-01", L"2026-12-31", 4, nullptr},  // time only, no text
        {{1, 0, 1, 1, 0}, L"协议", L"2026-12-01", L"2026-12-31", 5, nullptr},
        {{0, 1, 1, 1, 0}, L"协议", L"2026-12-01", L"2026-12-31", 6, nullptr},
        {{1, 1, 1, 0, 1}, L"协议", L"2026-12-01", L"2026-12-31", 7, nullptr},
        {{1, 0, 1, 1, 0}, L"协议", L"2026-12-01", L"", 0, L"请选择资料创建时间范围!"},
        {{0, 0, 1, 1, 0}, L"", L"", L"2026-12-31", 0, L"请选择资料创建时间范围!"},
        {{1, 0, 1, 1, 0}, L"", L"2026-12-01", L"2026-12-31", 0, L"请输入查询目标!"},
        {{0, 0, 0, 1, 0}, L"协议", L"", L"", 0, L"请选择查询类型!"},
    };
    for (const Case& c : cases) {
        libraryservice::SearchRequest request;
        // No valid search has the kind -1, so finding it unchanged after a refusal shows that the
        // kind was not written.
        request.kind = -1;
        const std::wstring refusal = CheckSearchInput({scope, c.text, c.from, c.to, c.options}, request);
        if (c.kind == 0) {
            // A refusal is the message for the user, and an empty string means that the search may
            // be sent.
            EXPECT_EQ(refusal, c.refusal) << c.text;
            EXPECT_EQ(request.kind, -1);
            continue;
        }
        ASSERT_EQ(refusal, L"") << c.kind;
        EXPECT_EQ(request.kind, c.kind);
        // The code is taken from the brackets at the end of the scope text, while the text itself
        // is passed on whole.
        EXPECT_EQ(request.scopeCode, L"010101");
        EXPECT_EQ(request.scopeText, scope);
        EXPECT_EQ(request.skip, 0);
        // The first window wins when it is chosen; otherwise the results go to the second.
        EXPECT_EQ(request.resultWindow, c.options.showResult1 ? 1 : 2);
        // The dates go only with a search by time.
        EXPECT_EQ(request.fromDate, c.kind & 4 ? c.from : L"") << c.kind;
    }
}

TEST(SearchInputCheck, ScopeAndLengths) {
    const SearchOptions byName;
    libraryservice::SearchRequest request;
    EXPECT_EQ(CheckSearchInput({L"当前网络知识库(000000)", L"资料", L"", L"", byName}, request), L"");
    // The root's code is a valid scope and stands for the whole library.
    EXPECT_EQ(request.scopeCode, L"000000");
    // A scope needs a code of exactly six digits in brackets. The last two entries fail on a
    // letter and on a seventh digit.
    for (const wchar_t* scope : {L"", L"(01)", L"网络协议", L"网络协议(01010a)", L"网络协议(0101011)"})
        EXPECT_EQ(CheckSearchInput({scope, L"资料", L"", L"", byName}, request), L"请选择查询范围!") << scope;
    // 100 bytes of GBK pass; one character more is refused before anything is sent.
    EXPECT_EQ(CheckSearchInput({L"甲(010000)", std::wstring(50, L'资'), L"", L"", byName}, request), L"");
    EXPECT_EQ(CheckSearchInput({L"甲(010000)", std::wstring(50, L'资') + L"a", L"", L"", byName}, request),
              L"查询内容太长，最多100个字节!");
    // With time as the only criterion the empty text is allowed, so the refusal below can only
    // come from the dates. The first date has eleven characters, one more than a date of the form
    // 2026-12-01.
    SearchOptions byTime{0, 0, 1, 1, 0};
    EXPECT_EQ(CheckSearchInput({L"甲(010000)", L"", L"2026-12-011", L"2026-12-31", byTime}, request),
              L"请选择资料创建时间范围!");
}

TEST(SearchResultLine, OnlyADocumentLineNamesADocument) {
    // The id is the number between the opening bracket and the tab, and the rest of the line plays
    // no part.
    EXPECT_EQ(SearchResultLineId(L"[5001\t] 知识库通讯协议说明书"), 5001u);
    // The largest 32-bit value is still an id; the list below has the next number, which must be
    // refused and not wrap round to 0.
    EXPECT_EQ(SearchResultLineId(L"[4294967295\t] x"), 4294967295u);
    // These lines cover status texts, which share the list with the results, and near misses: the
    // id 0, no digits, no tab, a letter after the digit and a blank before the bracket.
    for (const wchar_t* line :
         {L"共有2条记录被发现.", L"根据资料名称对网络知识库 '甲'进行搜索...", L"[0\t] x", L"[\t] x", L"[12 x",
          L"[]", L"", L"[1a\t] x", L"[4294967296\t] x", L" [12\t] x"})
        EXPECT_FALSE(SearchResultLineId(line).has_value()) << line;
}
