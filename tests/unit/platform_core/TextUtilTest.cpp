#include <gtest/gtest.h>

#include "platform/core/TextUtil.h"

TEST(TextUtil, GbkRoundTripAndReplacement) {
    const std::string gbk = "\xD6\xD0\xCE\xC4";  // 中文 in GBK
    EXPECT_EQ(CodePageToWide(gbk, 936), L"中文");
    EXPECT_EQ(WideToCodePage(L"中文", 936), gbk);
    EXPECT_EQ(CodePageToWide(gbk), L"中文");  // the system code page defaults to 936
    bool ok = true;
    std::wstring w = CodePageToWide("a\xFF" "b", 936, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(w.front(), L'a');
    EXPECT_EQ(w.back(), L'b');
    EXPECT_EQ(WideToUtf8(Utf8ToWide("标题 x")), "标题 x");
}

TEST(TextUtil, AnsiToWideBounds) {
    wchar_t buf[4];
    EXPECT_FALSE(AnsiToWide(nullptr, buf, 4));
    EXPECT_FALSE(AnsiToWide("a", nullptr, 4));
    EXPECT_TRUE(AnsiToWide("abc", buf, 4));
    EXPECT_EQ(std::wstring(buf), L"abc");
    EXPECT_FALSE(AnsiToWide("abcd", buf, 4));  // does not fit: cut and terminated
    EXPECT_EQ(std::wstring(buf), L"abc");
}

TEST(TextUtil, FixedFieldCutsAtWholeCharacters) {
    char field[6];
    // Each Chinese character is two bytes in GBK: five bytes of room take two characters.
    EXPECT_EQ(WideToFixedField(L"中文字", field, sizeof(field), 936), 4u);
    EXPECT_EQ(std::string(field), "\xD6\xD0\xCE\xC4");
    EXPECT_EQ(WideToFixedField(L"abcdefgh", field, sizeof(field), 936), 5u);
    EXPECT_EQ(field[5], '\0');
}
