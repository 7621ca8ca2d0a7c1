// Runs every case of the listing fixture tables, each fed three ways: in one chunk with LF line
// ends, in one chunk with CRLF and no final line end, and byte by byte with CRLF.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "platform/core/TextUtil.h"
#include "tests/unit/listparser/ListingFixture.h"
#include "transfer/engine/FtpListResult.h"

namespace {

// Writes dates as the tables do: "-" for none, otherwise month and day padded to two digits, as in
// 2024-03-05.
std::string DateText(const DirectoryEntry& e) {
    if (!e.date.hasDate)
        return "-";
    char buf[64];
    snprintf(buf, sizeof buf, "%d-%02d-%02d", e.date.year, e.date.month, e.date.day);
    return buf;
}

// The hour is not padded but the minute is: five past nine is "9:05".
std::string TimeText(const DirectoryEntry& e) {
    if (!e.date.hasTime)
        return "-";
    char buf[32];
    snprintf(buf, sizeof buf, "%d:%02d", e.date.hour, e.date.minute);
    return buf;
}

// The letters come in the fixed order d, l, u, so a table must write "dl" and not "ld" for a
// folder that is also a link.
std::string Flags(const DirectoryEntry& e) {
    std::string f;
    if (e.folder)
        f += 'd';
    if (e.link)
        f += 'l';
    if (e.uncertain)
        f += 'u';
    return f.empty() ? "-" : f;
}

// Must keep the separators and field order of the overload for ExpectedEntry, since the test
// compares the two strings directly. A failure then prints both entries in readable form.
std::string Describe(const DirectoryEntry& e) {
    std::ostringstream s;
    s << WideToUtf8(e.name) << " | " << e.size << " | " << DateText(e) << " | " << TimeText(e) << " | "
      << WideToUtf8(e.permissions) << " | " << WideToUtf8(e.ownerGroup) << " | " << WideToUtf8(e.linkTarget)
      << " | " << Flags(e);
    return s.str();
}

std::string Describe(const ExpectedEntry& e) {
    return e.name + " | " + e.size + " | " + e.date + " | " + e.time + " | " + e.permissions + " | " +
           e.ownerGroup + " | " + e.linkTarget + " | " + e.flags;
}

enum class Feed { kWholeLf, kWholeCrlfNoLastEnd, kByteByByte };

struct Outcome {
    std::vector<std::string> entries;
    bool utf8 = false;
    int type = 0;
    // Starts true and is and-ed with each entry, so a case without entries passes this check.
    bool entryTimes = true;
};

// Builds a new parser for each run, so nothing learnt from one feed or case carries over to the
// next.
Outcome RunCase(const ListingCase& c, Feed feed, bool shortcut) {
    ServerRecord settings;
    settings.serverType = c.serverType;
    settings.timeZoneOffset = c.timeZoneOffset;
    settings.utf8Mode = c.utf8Mode;
    // A local copy, because the parser gets its address and may change it; the case itself stays
    // as read for the next feed. Declared before the parser so that it outlives it.
    bool utf8 = c.utf8;
    CFtpListResult parser(settings, &utf8);
    parser.SetCurrentTime(c.now);
    parser.UseCommonLineShortcut(shortcut);
    std::string data;
    for (size_t i = 0; i < c.lines.size(); ++i) {
        data += c.lines[i];
        // For the lines a and b the three feeds are "a\nb\n", "a\r\nb" and "a\r\nb\r\n".
        if (feed == Feed::kWholeLf)
            data += '\n';
        else if (i + 1 < c.lines.size() || feed == Feed::kByteByByte)
            data += "\r\n";  // byte by byte, a chunk ends between CR and LF
    }
    if (feed == Feed::kByteByByte) {
        // The explicit length of 1 lets a NUL byte from a \0 escape through like any other byte.
        for (char ch : data) parser.FeedData(std::string_view(&ch, 1));
    } else {
        parser.FeedData(data);
    }
    const std::time_t entryTime = 1234567;
    Outcome out;
    for (const DirectoryEntry& e : parser.TakeEntries(entryTime)) {
        out.entries.push_back(Describe(e));
        out.entryTimes = out.entryTimes && e.entryTime == entryTime;
    }
    // Read after TakeEntries, so that changes made while feeding or taking the entries are both
    // seen.
    out.utf8 = utf8;
    out.type = parser.GetServerType();
    return out;
}

class ListingFixtureTest : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        UseUtc();
        // Code page 936 is the Chinese GBK one; fixing it keeps the decoding of non-UTF-8 names
        // independent of the machine.
        SetSystemCodePage(936);
    }
};

TEST_P(ListingFixtureTest, EveryCaseGivesItsEntries) {
    std::string error;
    const std::vector<ListingCase> cases = ReadListingCases(ListingFixtureDir() + "/" + GetParam(), error);
    // Stops here on a table error, as the cases read from a faulty table may be incomplete.
    ASSERT_EQ(error, "");
    // A table without cases would otherwise pass without testing anything.
    ASSERT_FALSE(cases.empty());
    for (const ListingCase& c : cases) {
        std::vector<std::string> want;
        for (const ExpectedEntry& e : c.expected) want.push_back(Describe(e));
        // With and without the shortcut for common Unix lines: it must give what the readers give.
        for (auto [feed, shortcut] :
             {std::pair{Feed::kWholeLf, true}, std::pair{Feed::kWholeCrlfNoLastEnd, true},
              std::pair{Feed::kByteByByte, true}, std::pair{Feed::kWholeLf, false}}) {
            SCOPED_TRACE(c.file + ":" + std::to_string(c.line) + " feed " +
                         std::to_string(static_cast<int>(feed)) + (shortcut ? "" : " without the shortcut"));
            const Outcome got = RunCase(c, feed, shortcut);
            // Compares whole vectors, so the number and the order of the entries count too.
            EXPECT_EQ(got.entries, want);
            EXPECT_TRUE(got.entryTimes);
            if (!c.utf8After.empty()) {
                EXPECT_EQ(got.utf8, c.utf8After == "on");
            }
            if (c.typeAfter >= 0) {
                EXPECT_EQ(got.type, c.typeAfter);
            }
        }
    }
}

std::vector<std::string> FixtureFiles() {
    std::vector<std::string> files;
    for (const auto& f : std::filesystem::directory_iterator(ListingFixtureDir()))
        if (f.path().extension() == ".listing")
            files.push_back(f.path().filename().string());
    // directory_iterator promises no order; sorting keeps the test list the same on each machine.
    std::sort(files.begin(), files.end());
    return files;
}

INSTANTIATE_TEST_SUITE_P(Listings, ListingFixtureTest, ::testing::ValuesIn(FixtureFiles()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             // gtest allows no dot in a parameter name, so "unix.listing" would
                             // become "unix". Two tables must not share the part before their
                             // first dot, as test names have to be unique.
                             return info.param.substr(0, info.param.find('.'));
                         });

}  // namespace
