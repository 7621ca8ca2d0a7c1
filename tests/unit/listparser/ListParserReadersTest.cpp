// The shared readers of the line formats: tokens, numbers, sizes, times, short dates, months, UTF-8.
#include <gtest/gtest.h>

#include <optional>

#include "transfer/engine/FtpListResult.h"

namespace {

// The readers take a pointer and an int length. A const char* is measured up to its first NUL,
// while a std::string, such as the token line below, keeps the NULs inside it.
int Len(std::string_view s) {
    return static_cast<int>(s.size());
}

// Units are powers of 1024 in either case: 1.5K is 1024 + 512 = 1536. A fraction needs a unit and
// a digit before its point. Of several points the last one counts, so 1.2.3K is read as 12.3 *
// 1024 = 12595.2 and cut to 12595. Values too large for 64 bits stop at INT64_MAX instead of
// wrapping.
TEST(ListParserReaders, Sizes) {
    const struct {
        const char* text;
        std::optional<std::int64_t> size;
    } cases[] = {
        {"10", 10},
        {"1.5K", 1536},
        {"2M", 2097152},
        {"5k", 5120},
        {"1.25M", 1310720},
        {"3G", 3221225472},
        {"1t", 1099511627776},
        {"1.2.3K", 12595},
        {"K", 0},
        {".5K", std::nullopt},
        {"1.5", std::nullopt},
        {"12aK", std::nullopt},
        {"1x", std::nullopt},
        {"99999999999999999999999", INT64_MAX},
        {"9999999999999999T", INT64_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // No row expects -7, so a reader that reports success without storing a size fails the
        // comparison.
        std::int64_t size = -7;
        const bool ok = CFtpListResult::ReadSize(c.text, Len(c.text), size);
        EXPECT_EQ(ok, c.size.has_value());
        if (c.size) {
            EXPECT_EQ(size, *c.size);
        }
    }
}

// 12 AM becomes hour 0 and 12 PM stays 12, while other PM hours gain 12: 11:59PM is 23:59. Seconds
// are accepted but not compared, and hour 24 passes unchanged.
TEST(ListParserReaders, Times) {
    const struct {
        const char* text;
        bool ok;
        int hour, minute;
    } cases[] = {
        {"10:30", true, 10, 30},   {"12:05AM", true, 0, 5},     {"12:05PM", true, 12, 5},
        {"11:59PM", true, 23, 59}, {"9:15pm", true, 21, 15},    {"12:30:15", true, 12, 30},
        {"24:00", true, 24, 0},    {"9:5", true, 9, 5},         {"25:00", false, 0, 0},
        {"10:60", false, 0, 0},    {":30", false, 0, 0},        {"10:", false, 0, 0},
        {"1030", false, 0, 0},     {"12:30:15AM", true, 0, 30}, {"11:30:15PM", true, 23, 30},
        {"10:30:", true, 10, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        DirectoryEntry e;
        EXPECT_EQ(CFtpListResult::ReadTime(c.text, Len(c.text), e), c.ok);
        EXPECT_TRUE(e.date.hasTime);  // set even when the text is refused
        if (c.ok) {
            EXPECT_EQ(e.date.hour, c.hour);
            EXPECT_EQ(e.date.minute, c.minute);
        }
    }
}

// The order of the fields follows from their values: in 15-01-04 the 15 cannot be a month, so it
// is the day, while 01-02-050 is read month first. Short years below 50 belong to 2000 and those
// from 50 on to 1900, so 49 gives 2049 and 050 gives 1950.
TEST(ListParserReaders, ShortDates) {
    const struct {
        const char* text;
        bool ok;
        int year, month, day;
    } cases[] = {
        {"2004-01-15", true, 2004, 1, 15},
        {"Jan-15-2004", true, 2004, 1, 15},
        {"01-15-04", true, 2004, 1, 15},
        {"15-01-04", true, 2004, 1, 15},
        {"15.01.04", true, 2004, 1, 15},
        {"01/15/99", true, 1999, 1, 15},
        {"13.01.49", true, 2049, 1, 13},
        {"01-02-050", true, 1950, 1, 2},
        {"1899-01-01", false, 0, 0, 0},
        {"123-01-01", false, 0, 0, 0},
        {"00-01-04", false, 0, 0, 0},
        {"-01-04", false, 0, 0, 0},
        {"01-15", false, 0, 0, 0},
        {"32.01.04", false, 0, 0, 0},
        {"2004-13-01", false, 0, 0, 0},
        {"Foo-01-04", false, 0, 0, 0},
        {"", false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        DirectoryEntry e;
        // A wrong verdict ends the test here, because the date fields mean nothing after it.
        ASSERT_EQ(CFtpListResult::ReadShortDate(c.text, Len(c.text), e), c.ok);
        if (!c.ok)
            continue;
        EXPECT_TRUE(e.date.hasDate);
        EXPECT_EQ(e.date.year, c.year);
        EXPECT_EQ(e.date.month, c.month);
        EXPECT_EQ(e.date.day, c.day);
    }
}

TEST(ListParserReaders, TokensSkipNulsAndNeverComeBackEmpty) {
    // The length is given because the text contains NULs, at which the plain constructor would
    // stop. The nine bytes are a, NUL, NUL, space, b, tab, NUL, c, NUL.
    const std::string line("a\0\0 b\t\0c\0", 9);
    int pos = 0, n = 0;
    std::vector<std::string> tokens;
    // Each call moves pos past the token it returns, and n receives the length, since a token has
    // no terminator of its own.
    while (const char* t = CFtpListResult::NextToken(line.data(), Len(line), n, pos, false)) {
        ASSERT_GT(n, 0);
        tokens.emplace_back(t, static_cast<size_t>(n));
    }
    EXPECT_EQ(tokens, (std::vector<std::string>{"a", "b", "c"}));
    // The NUL after "c" is consumed too, so pos ends at 9 and not at 8.
    EXPECT_EQ(pos, Len(line));

    // From pos 1 the two NULs and the space are skipped and the result starts at index 4. With the
    // last argument true it runs to the end of the line, keeping the tab and the NULs inside: 9 -
    // 4 = 5 bytes.
    pos = 1;
    const char* rest = CFtpListResult::NextToken(line.data(), Len(line), n, pos, true);
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(std::string(rest, static_cast<size_t>(n)), std::string("b\t\0c\0", 5));

    const std::string nuls(4, '\0');
    pos = 0;
    EXPECT_EQ(CFtpListResult::NextToken(nuls.data(), Len(nuls), n, pos, false), nullptr);
}

// ReadNumber stops at the first character that is not a digit or at the given length, so "12345"
// with length 2 gives 12. The 19-digit number is INT64_MAX + 1 and is held at the maximum.
TEST(ListParserReaders, NumbersAndDigits) {
    EXPECT_EQ(CFtpListResult::ReadNumber("123abc", 6), 123);
    EXPECT_EQ(CFtpListResult::ReadNumber("abc", 3), 0);
    EXPECT_EQ(CFtpListResult::ReadNumber("12345", 2), 12);
    EXPECT_EQ(CFtpListResult::ReadNumber("9223372036854775808", 19), INT64_MAX);
    EXPECT_TRUE(CFtpListResult::IsDigits("0042", 4));
    EXPECT_FALSE(CFtpListResult::IsDigits("", 0));
    EXPECT_FALSE(CFtpListResult::IsDigits(nullptr, 3));
    EXPECT_FALSE(CFtpListResult::IsDigits("4a", 2));
    EXPECT_EQ(CFtpListResult::FindText("a -> b", 6, " -> "), 1);
    // The "c" stands at index 2, just outside the two characters searched.
    EXPECT_EQ(CFtpListResult::FindChar("abc", 2, 'c'), -1);
}

// Names match as a whole and in any case, not by prefix: "janu" and "january" give 0 although
// "JAN" is known. Numbers pass from the same reader, and 13 is refused.
TEST(ListParserReaders, MonthTable) {
    const struct {
        const char* text;
        int month;
    } cases[] = {{"JAN", 1}, {"june", 6}, {"Sept", 9}, {"sept9", 9},  {"mrt", 3},
                 {"MEI", 5}, {"out", 10}, {"avg", 8},  {"oct0", 10},  {"07", 7},
                 {"12", 12}, {"13", 0},   {"janu", 0}, {"january", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(CFtpListResult::LookupMonth(c.text, Len(c.text)), c.month) << c.text;
}

// The GBK row fails because C4 opens a two-byte sequence and E3 is not a continuation byte. That
// failure is what lets a listing in the local charset be told from UTF-8.
TEST(ListParserReaders, Utf8Test) {
    const struct {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"plain", true},
        {"\xe4\xbd\xa0\xe5\xa5\xbd", true},
        {"\xf0\x9f\x98\x80", true},
        {"\xf8\x88\x80\x80\x80", true},  // the long forms pass the structural test
        {"\xc0\x80", false},             // overlong two-byte form
        {"\xe0\x80\x80", false},         // overlong three-byte form
        {"\xf0\x80\x80\x80", false},
        {"\xe4\xbd", false},  // cut short
        {"\x80", false},
        {"\xfe", false},
        {"\xc4\xe3\xba\xc3", false},  // GBK
    };
    for (const auto& c : cases)
        EXPECT_EQ(CFtpListResult::IsValidUtf8(c.bytes.data(), Len(c.bytes)), c.valid) << c.bytes;
}

}  // namespace
