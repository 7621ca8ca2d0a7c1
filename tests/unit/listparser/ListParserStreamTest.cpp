// The parser as a stream: chunks, the last line, hand-over, raw lines, overlong and random input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "platform/core/TextUtil.h"
#include "tests/unit/listparser/ListingFixture.h"
#include "transfer/engine/EngineMessages.h"
#include "transfer/engine/FtpListResult.h"

namespace {

// GoogleTest builds a new fixture for each test, so a parser that changes the flag in one test
// does not affect the next.
class ListParserStream : public ::testing::Test {
  protected:
    void SetUp() override {
        UseUtc();
        server_.serverType = 0x1000;
    }
    ServerRecord server_;
    // Parsers get the address of this flag and set it to false when a listing is not valid UTF-8.
    // Two parsers in one test therefore share its state.
    bool utf8_ = true;
};

// The text ends with a space so that a test can append a name directly. It has 42 characters, and
// sizeof counts the terminating NUL as well, which the length sums below rely on.
const char kLine[] = "-rw-r--r-- 1 owner group 1234 Jan 15 2004 ";

// Every field of each entry, for comparing two parses.
std::vector<std::string> Fields(const std::vector<DirectoryEntry>& entries) {
    // Each entry becomes one line of text, so a failed comparison prints readable values. The
    // separators keep text that slipped from one field into its neighbour from comparing equal.
    std::vector<std::string> out;
    for (const DirectoryEntry& e : entries) {
        const DirectoryEntryDate& d = e.date;
        out.push_back(WideToUtf8(e.name + L"|" + e.lowerName + L"|" + e.permissions + L"|" + e.ownerGroup +
                                 L"|" + e.linkTarget) +
                      "|" + std::to_string(e.size) + "|" + std::to_string(e.uncertain) +
                      std::to_string(e.folder) + std::to_string(e.link) + "|" + std::to_string(d.year) + "-" +
                      std::to_string(d.month) + "-" + std::to_string(d.day) + " " + std::to_string(d.hour) +
                      ":" + std::to_string(d.minute) + " " + std::to_string(d.hasDate) +
                      std::to_string(d.hasTime));
    }
    return out;
}

TEST_F(ListParserStream, TakesOwnedChunksAndHandsEntriesOverOnce) {
    CFtpListResult parser(server_, &utf8_);
    const std::string text = std::string(kLine) + "a.txt\r\n" + kLine + "b.txt";
    // The buffer has no terminating NUL, so the parser has to go by the length. It is moved in,
    // and the parser owns it from then on.
    auto chunk = std::make_unique<char[]>(text.size());
    std::memcpy(chunk.get(), text.data(), text.size());
    parser.FeedData(std::move(chunk), static_cast<int>(text.size()));
    // A null chunk of length 0 and an empty view are accepted and leave the unfinished second line
    // as it is.
    parser.FeedData(nullptr, 0);
    parser.FeedData(std::string_view());

    const std::vector<DirectoryEntry> entries = parser.TakeEntries(42);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, L"a.txt");
    EXPECT_EQ(entries[0].lowerName, L"a.txt");
    EXPECT_EQ(entries[1].name, L"b.txt");  // no line end: read by TakeEntries
    EXPECT_EQ(entries[1].entryTime, 42);
    // The first call handed the entries over, so nothing is left for a second one.
    EXPECT_TRUE(parser.TakeEntries(43).empty());
}

TEST_F(ListParserStream, LowerCaseNameIsKeptBesideTheListedOne) {
    CFtpListResult parser(server_, &utf8_);
    parser.FeedData(std::string(kLine) + "ReadMe.TXT\n");
    const auto entries = parser.TakeEntries(0);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, L"ReadMe.TXT");
    EXPECT_EQ(entries[0].lowerName, L"readme.txt");
}

TEST_F(ListParserStream, RawLinesComeFromTheFirstChunkAndLeaveParsingAlone) {
    CFtpListResult parser(server_, &utf8_);
    // Keeping starts before the first chunk, since bytes already parsed are otherwise let go.
    parser.KeepRawLines(true);
    parser.FeedData("\r\n  first line \t\r\n\r\n");
    parser.FeedData(std::string(kLine) + "c");
    // RawLines trims blanks at both ends, drops empty lines and shows the unfinished last line
    // too. The expected text cuts the final space off kLine and puts it back with " c".
    EXPECT_EQ(parser.RawLines(), (std::vector<std::string>{
                                     "first line", std::string(kLine).substr(0, sizeof kLine - 2) + " c"}));
    // The unfinished line was shown but not consumed, so these bytes complete it and the name
    // becomes "cd.txt".
    parser.FeedData("d.txt\n");
    const auto entries = parser.TakeEntries(0);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, L"cd.txt");

    CFtpListResult empty(server_, &utf8_);
    EXPECT_TRUE(empty.RawLines().empty());
}

TEST_F(ListParserStream, PostsRawLinesAsStatusTexts) {
    MessageQueueTarget window;
    CFtpListResult parser(server_, &utf8_);
    parser.KeepRawLines(true);
    // D6 D0 is "中" in GBK and not valid UTF-8, so the posted text has to come from the local
    // charset.
    parser.FeedData("one\r\n\xd6\xd0\n");
    parser.PostRawLines(&window, 0xC123);
    std::vector<std::wstring> texts;
    PostedMessage m;
    while (window.Take(m, 0)) {
        EXPECT_EQ(m.msg, 0xC123u);
        EXPECT_EQ(m.wParam, 0x60000u);
        // Each message carries a record on the heap. Adopt hands it to the unique_ptr, which frees
        // it at the end of the turn.
        std::unique_ptr<EngineStatusMessage> record = m.Adopt<EngineStatusMessage>();
        ASSERT_TRUE(record);
        EXPECT_EQ(record->kind, 5);
        EXPECT_EQ(record->flag, 1);
        texts.push_back(record->text);
    }
    EXPECT_EQ(texts, (std::vector<std::wstring>{L"one", L"中"}));
    EXPECT_EQ(parser.TakeEntries(0).size(), 0u);

    // A parser that was fed nothing still posts one text, so the window is not left without an
    // answer.
    CFtpListResult empty(server_, &utf8_);
    empty.PostRawLines(&window, 0xC123);
    ASSERT_TRUE(window.Take(m, 0));
    std::unique_ptr<EngineStatusMessage> record = m.Adopt<EngineStatusMessage>();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->text, L"<Empty directory listing>");
    EXPECT_FALSE(window.Take(m, 0));
    empty.PostRawLines(nullptr, 0xC123);  // a failed post frees its record
}

// Without the raw-line view only the line not yet parsed is held, however long the listing.
TEST_F(ListParserStream, ParsedBytesAreNotKeptUnlessTheRawViewAsks) {
    std::string chunk;
    for (int i = 0; i < 200; ++i) chunk += std::string(kLine) + "f" + std::to_string(i) + ".txt\r\n";
    for (bool keep : {false, true}) {
        CFtpListResult parser(server_, &utf8_);
        parser.KeepRawLines(keep);
        size_t most = 0;
        for (int i = 0; i < 100; ++i) {
            // The chunk is 10290 bytes and the cut at 5000 falls inside a line, so the parser has
            // to hold a part of it between the two calls.
            parser.FeedData(chunk.substr(0, 5000));
            parser.FeedData(chunk.substr(5000));
            most = std::max(most, parser.HeldBytes());
        }
        parser.FeedData(std::string(kLine) + "cut");
        if (keep) {
            // The last line adds 42 + 3 bytes, and since sizeof kLine is 43 that equals sizeof
            // kLine + 2.
            EXPECT_EQ(parser.HeldBytes(), 100 * chunk.size() + sizeof kLine + 2);
            EXPECT_EQ(parser.RawLines().size(), 20001u);
        } else {
            // About a megabyte was fed in total, so a peak below 64 KiB plus one chunk shows that
            // parsed bytes are let go.
            EXPECT_LT(most, 64 * 1024 + chunk.size());
            EXPECT_EQ(parser.RawLines().size(), 1u);  // the cut line
        }
        // Both modes give the same entries: 100 * 200 lines and the cut one, which TakeEntries
        // finishes.
        EXPECT_EQ(parser.TakeEntries(0).size(), 20001u);
    }
}

// A limit of 0 means no limit. Reaching a limit exactly is allowed and the next line exceeds it: a
// line has 48 bytes, so 1000 of them fill the limit of 48000.
TEST_F(ListParserStream, BoundsOfBytesAndLines) {
    const std::string line = std::string(kLine) + "a.txt\n";
    struct Case {
        std::int64_t maxBytes, maxLines;
        int lines;
        bool exceeded;
    } cases[] = {
        {0, 0, 1000, false},
        {0, 1000, 1000, false},
        {0, 1000, 1001, true},
        {1000 * static_cast<std::int64_t>(line.size()), 0, 1000, false},
        {1000 * static_cast<std::int64_t>(line.size()), 0, 1001, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.maxBytes << " " << c.maxLines << " " << c.lines);
        CFtpListResult parser(server_, &utf8_);
        parser.SetLimits(c.maxBytes, c.maxLines);
        for (int i = 0; i < c.lines; ++i) parser.FeedData(line);
        EXPECT_EQ(parser.LimitExceeded(), c.exceeded);
        if (c.exceeded) {
            parser.FeedData(line);  // nothing more is taken
            // The count has an upper bound and no exact value, because the test does not fix how
            // much of the last input is still parsed.
            EXPECT_LE(parser.TakeEntries(0).size(), 1000u);
        } else {
            EXPECT_EQ(parser.TakeEntries(0).size(), static_cast<size_t>(c.lines));
        }
    }
    // One endless line is bounded by its bytes.
    CFtpListResult parser(server_, &utf8_);
    // The zeros contain no line end, so the limit of 10 lines does not come into play and the
    // bytes have to stop the input.
    parser.SetLimits(1 << 20, 10);
    const std::string zeros(16384, '\0');
    int fed = 0;
    // The second condition ends the loop if the limit is not reported.
    while (!parser.LimitExceeded() && fed < 1000) {
        parser.FeedData(zeros);
        ++fed;
    }
    EXPECT_TRUE(parser.LimitExceeded());
    // 64 chunks of 16384 bytes make exactly 1 << 20, which is still allowed. The 65th exceeds it
    // and is not held, as the next check shows.
    EXPECT_EQ(fed, 65);
    EXPECT_LE(parser.HeldBytes(), size_t{1} << 20);
}

TEST_F(ListParserStream, SwitchAwayFromUtf8IsLoggedOnce) {
    std::vector<std::wstring> log;
    // The sink writes to a local vector, so it has to be removed before the test returns. The
    // checks in between are EXPECTs, which go on after a failure, so the removal is reached.
    CApiLog::SetSink([&](int, const std::wstring& s) { log.push_back(s); });
    CFtpListResult parser(server_, &utf8_);
    // Both names are invalid as UTF-8. The first one clears the flag, so the second is read in the
    // local charset without another message, and neither entry is lost.
    parser.FeedData(std::string(kLine) + "\xc4\xe3\n" + kLine + "\xba\xc3\n");
    EXPECT_EQ(parser.TakeEntries(0).size(), 2u);
    EXPECT_FALSE(utf8_);
    CApiLog::SetSink(nullptr);
    EXPECT_EQ(
        log,
        (std::vector<std::wstring>{L"Server does not send proper UTF-8, falling back to local charset"}));
}

TEST_F(ListParserStream, WithoutAFlagTextsAreInTheCodePage) {
    // With a null flag UTF-8 is not tried, even for bytes that are valid in it.
    CFtpListResult parser(server_, nullptr);
    parser.FeedData(std::string(kLine) + "\xe4\xbd\xa0\n");  // UTF-8 bytes read as GBK
    const auto entries = parser.TakeEntries(0);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_NE(entries[0].name, L"你");
}

TEST_F(ListParserStream, OverlongLineInSmallChunksGivesOneEntry) {
    CFtpListResult parser(server_, &utf8_);
    const std::string name(1 << 20, 'n');
    const std::string text = std::string(kLine) + name + "\n";
    // The 1 MiB name arrives in 1052 pieces, and the line end comes in the last one. Until then
    // the parser has to join them without giving an entry for a part.
    for (size_t at = 0; at < text.size(); at += 997) parser.FeedData(std::string_view(text).substr(at, 997));
    const auto entries = parser.TakeEntries(0);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name.size(), name.size());
}

TEST_F(ListParserStream, OverlongTokensAndManyFieldsAreRefusedOrKeptWhole) {
    CFtpListResult parser(server_, &utf8_);
    std::string groups;
    // The 20000 extra words stand between the owner and the size, so the reader has to get past
    // them to find the size 5 and the name.
    for (int i = 0; i < 20000; ++i) groups += "grp ";
    parser.FeedData(std::string("-rw-r--r-- 1 owner ") + groups + "5 Jan 15 2004 many.txt\n");
    // One token alone, however long, is no listing line, so these two add no entry.
    parser.FeedData(std::string(100000, '-') + "\n" + std::string(100000, '9') + "\n");
    const auto entries = parser.TakeEntries(0);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, L"many.txt");
    EXPECT_EQ(entries[0].size, 5);
}

// Random bytes built from listing material must never crash or hang the readers.
TEST_F(ListParserStream, RandomListingMaterial) {
    const char* pieces[] = {
        "-rw-r--r--", "d",  "l",    "1",    "owner", "group",        "1234",     "1.5K",
        "Jan",        "15", "15,",  "2004", "10:30", "12:05PM",      "01-15-04", "2004/01/15",
        "<DIR>",      "->", "+",    "\t",   ";",     "USERS.DIR;1",  "1/3",      "[SYSTEM]",
        "(RWE)",      "PO", "VSAM", "ANY",  "1A",    "\xe6\x9c\x88", "\xff",     "",
        ":",          "$",  ".",    "..",   "/"};
    // The fixed seed gives the same data on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (int type : {0x1000, 0x1001, 0x1010, 0x1020}) {
        ServerRecord s;
        s.serverType = type;
        s.timeZoneOffset = 60;
        CFtpListResult parser(s, &utf8_);
        std::string data;
        for (int line = 0; line < 3000; ++line) {
            const int n = static_cast<int>(rng() % 12);
            for (int i = 0; i < n; ++i) {
                const char* p = pieces[rng() % (sizeof pieces / sizeof pieces[0])];
                // An empty piece stands for a NUL byte, which a C string in the table could not
                // hold.
                data += *p ? std::string(p) : std::string("\0", 1);
                // About one piece in five gets no space after it, so neighbouring pieces run
                // together into odd tokens.
                data += (rng() % 5 == 0) ? "" : " ";
            }
            data += (rng() % 3 == 0) ? "\r\n" : "\n";
        }
        parser.FeedData(data);
        const std::vector<DirectoryEntry> entries = parser.TakeEntries(0);
        // Which lines become entries is left open. What is checked holds for any input: a name is
        // not empty, not the parent folder and contains no slash.
        for (const DirectoryEntry& e : entries) {
            EXPECT_FALSE(e.name.empty());
            EXPECT_NE(e.name, L"..");
            EXPECT_EQ(e.name.find(L'/'), std::wstring::npos);
        }
        // The shortcut for common Unix lines gives what the readers give.
        CFtpListResult readers(s, &utf8_);
        // The same data goes through a second parser without the shortcut, and the two lists have
        // to agree field by field.
        readers.UseCommonLineShortcut(false);
        readers.FeedData(data);
        EXPECT_EQ(Fields(readers.TakeEntries(0)), Fields(entries)) << type;
    }
}

// A listing past the first megabyte of entries goes on in large blocks; a newer version of a VMS
// folder still replaces its entry where that stands.
TEST_F(ListParserStream, LongListingsKeepEveryEntryInOrder) {
    std::string data;
    for (int i = 0; i < 40000; ++i) data += std::string(kLine) + "f" + std::to_string(i) + "\r\n";
    CFtpListResult parser(server_, &utf8_);
    for (size_t at = 0; at < data.size(); at += 65536)
        parser.FeedData(std::string_view(data).substr(at, 65536));
    const auto entries = parser.TakeEntries(0);
    // The size is asserted because the loop below indexes up to 39999.
    ASSERT_EQ(entries.size(), 40000u);
    // The samples take both ends of the list and both sides of the indices 1024 and 16384, where
    // an error in storing entries by blocks would show.
    for (int i : {0, 1023, 1024, 16383, 16384, 39999}) {
        EXPECT_EQ(entries[i].name, L"f" + std::to_wstring(i));
        EXPECT_EQ(entries[i].ownerGroup, L"owner group");
        EXPECT_EQ(entries[i].size, 1234);
    }

    ServerRecord vms;
    vms.serverType = 0x1001;
    CFtpListResult versions(vms, &utf8_);
    std::string listing = "USERS.DIR;1 1/3 15-JAN-2004 10:30:05 [SYSTEM] (RWE,RWE,RE,RE)\r\n";
    for (int i = 0; i < 3000; ++i)
        listing += "F" + std::to_string(i) + ".TXT;1 4 15-JAN-2004 10:30 [SYSTEM]\r\n";
    // The second version comes 3000 files after the first. It replaces entry 0 in place, so the
    // count is 1 + 3000 and the day there changes from 15 to 16.
    listing += "USERS.DIR;2 7/9 16-JAN-2004 11:30:05 [SYSTEM] (RWE,RWE,RE,RE)\r\n";
    versions.FeedData(listing);
    const auto listed = versions.TakeEntries(0);
    ASSERT_EQ(listed.size(), 3001u);
    EXPECT_EQ(listed[0].name, L"USERS");
    EXPECT_EQ(listed[0].date.day, 16);
    // A file keeps its version in the name, while the folder above lost both ".DIR" and the
    // version.
    EXPECT_EQ(listed[3000].name, L"F2999.TXT;1");
}

}  // namespace
