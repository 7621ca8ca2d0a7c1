/*
 * Checks the small rules around the web view by plain calls, without a browser or files: which
 * status texts are shown, how progress becomes a percentage, how save names are built and which
 * form of an address the browser is given. Only the status line filter keeps state between calls.
 */
#include <gtest/gtest.h>

#include <set>

#include "views/WebViewRules.h"

namespace {

// Matching is exact about case and, for Done, about the whole text. When "://" is present its
// position alone decides, up to 10; mailto: is looked at only without it.
TEST(WebViewRules, StatusTextFilter) {
    const std::pair<const wchar_t*, bool> cases[] = {
        {L"正在打开网页 http://x.test/...", true},
        {L"正在", true},
        {L"Shortcut to x", true},
        {L"Done", true},
        {L"Done.", false},
        {L"完成", true},
        {L"about:blank", true},
        {L"http://x.test/", true},
        {L"0123456://x", true},       // "://" at position 7
        {L"abcdefghij://x", true},    // at 10
        {L"abcdefghijk://x", false},  // at 11
        {L"mailto:a@b.test", true},
        {L"abcdefghijk mailto:a", false},
        {L"javascript:void(0)", true},
        {L"文件的快捷方式", true},
        {L"3 项剩余", true},
        {L"1 items remain", true},
        {L"hello world", false},
        {L"done", false},
        {L"abcdefghijk://x mailto:y", false},  // "://" present but far: mailto is not looked at
    };
    for (auto& [text, shown] : cases) EXPECT_EQ(IsShownStatusText(text), shown) << std::wstring(text).size();
}

TEST(WebViewRules, EmptyStatusTextIsSetOnceInARow) {
    // The calls build on each other, so their order matters. No value means the line is left
    // alone; an empty text passes again only after another text was shown.
    CStatusLineFilter f;
    EXPECT_EQ(f.Next(L""), std::wstring());
    EXPECT_EQ(f.Next(L""), std::nullopt);
    EXPECT_EQ(f.Next(L"noise"), std::nullopt);
    EXPECT_EQ(f.Next(L""), std::nullopt);  // a dropped text leaves the empty line as it was
    EXPECT_EQ(f.Next(L"完成"), std::wstring(L"完成"));
    EXPECT_EQ(f.Next(L""), std::wstring());
}

TEST(WebViewRules, PercentArithmetic) {
    EXPECT_EQ(PagePercent(50, 99), 0);
    EXPECT_EQ(PagePercent(250, 200), 100);
    EXPECT_EQ(PagePercent(50, 100), 50);
    EXPECT_EQ(PagePercent(5000, 10000), 50);
    // The divisor is the maximum divided by 100 in whole numbers, so 299 gives 2 and 199 / 2 is
    // 99, not the exact 66. A maximum under 100 would make the divisor zero, hence the 0 for 99
    // above.
    EXPECT_EQ(PagePercent(199, 299), 99);  // 199 / 2
    EXPECT_EQ(PagePercent(-1, 1000), 0);
    EXPECT_EQ(PagePercent(10, 0), 0);
    EXPECT_EQ(PagePercent(10, -5), 0);
}

TEST(WebViewRules, SaveNames) {
    EXPECT_EQ(SafeFileNameFromTitle(L"a/b\\c:d*e?f\"g<h>i|j"), L"a_b_c_d_e_f_g_h_i_j");
    // CR and LF turn into underscores and the leading dots are dropped. When trimming leaves
    // nothing, as in the next case, a fixed name is used.
    EXPECT_EQ(SafeFileNameFromTitle(L"..\r\n"), L"__");
    EXPECT_EQ(SafeFileNameFromTitle(L" .. "), L"网页");
    EXPECT_EQ(SafeFileNameFromTitle(L""), L"网页");
    EXPECT_EQ(SafeFileNameFromTitle(L"  新闻. "), L"新闻");
    EXPECT_EQ(SafeFileNameFromTitle(std::wstring(200, L'x')).size(), 80u);
    std::set<std::wstring> taken = {L"/d/p.mht", L"/d/p(2).mht"};
    // Existence is asked through a callable, so no disk is touched. Numbering starts at (2), and
    // the first free number wins.
    auto exists = [&](const std::wstring& p) { return taken.count(p) > 0; };
    EXPECT_EQ(UnusedFilePath(L"/d/", L"p", L".mht", exists), L"/d/p(3).mht");
    EXPECT_EQ(UnusedFilePath(L"/d/", L"q", L".htm", exists), L"/d/q.htm");
    EXPECT_EQ(WebSaveFormatOf(7), WebSaveFormat::Archive);
    EXPECT_STREQ(WebSaveExtension(WebSaveFormat::HtmlOnly), L".htm");
}

TEST(WebViewRules, BrowserLoadableAddress) {
    EXPECT_EQ(BrowserLoadableAddress(L"example.org"), L"http://example.org");
    EXPECT_EQ(BrowserLoadableAddress(L"127.0.0.1:8080/a"), L"http://127.0.0.1:8080/a");
    EXPECT_EQ(BrowserLoadableAddress(L"https://example.org"), L"https://example.org");
    EXPECT_EQ(BrowserLoadableAddress(L"about:blank"), L"about:blank");
    EXPECT_EQ(BrowserLoadableAddress(L"C:\\x"), L"C:\\x");
    // The # has to be encoded, or the browser would take the rest of the path as a fragment.
    EXPECT_EQ(BrowserLoadableAddress(L"/opt/kms/Help_Net/a b#1.htm"),
              L"file:///opt/kms/Help_Net/a%20b%231.htm");
    EXPECT_EQ(BrowserLoadableAddress(L""), L"");
}

}  // namespace
