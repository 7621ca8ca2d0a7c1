// The document list's pure parts: row texts and records, row images, command flags, the dates of the
// time filters, the filter summary, new-document names and packets, and the cache path checks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "kb/CachePath.h"
#include "kb/DocumentList.h"
#include "kb/LibraryServicePackets.h"
#include "platform/core/TextUtil.h"

namespace {

// The values are matched to the fields by position, so a reordered DocumentRecord needs the same
// change here. Creator 1001 and maintainer 1002 differ so that a swap of the two shows up.
DocumentRecord Sample() {
    return {L"950001",
            L"设计说明",
            L"库\\一\\二\\三",
            L"010203",
            L"0",
            L"设计说明.miaoshu",
            L"01\\02\\03\\950001\\",
            L"2024-01-01 08:00:00",
            L"2024-02-01 09:00:00",
            L"1001",
            L"1002",
            L"1",
            L"30",
            L"/tmp/cache/kb/",
            L"1"};
}

// Builds a local date in the tm conventions: Day(2024, 3, 31) stores year 124 and month 2. Noon
// keeps the date the same if a daylight-saving change shifts the time by an hour.
std::tm Day(int y, int m, int d) {
    std::tm t{};
    t.tm_year = y - 1900, t.tm_mon = m - 1, t.tm_mday = d, t.tm_hour = 12;
    return t;
}

}  // namespace

TEST(DocumentRows, RecordAndRowRoundTripByTheColumnTable) {
    const DocumentRecord r = Sample();
    const DocumentRow row = RowFromRecord(r);
    // The image column has no text; the picture is a separate number, passed to the model when a
    // row is appended.
    EXPECT_EQ(row[kColImage], L"");
    EXPECT_EQ(row[kColName], r.name);
    EXPECT_EQ(row[kColDocumentId], r.documentId);
    EXPECT_EQ(row[kColCreator], L"1001");
    EXPECT_EQ(row[kColMaintainer], L"1002");
    EXPECT_EQ(row[kColCreationTime], r.creationTime);
    EXPECT_EQ(row[kColModificationTime], r.modificationTime);
    EXPECT_EQ(row[kColLibraryRoot], r.libraryRoot);
    EXPECT_EQ(row[kColStatus], L"1");
    // Converting back must restore the whole record, so a field without a column of its own would
    // fail here.
    EXPECT_EQ(RecordFromRow(row), r);
    EXPECT_EQ(DocumentColumns()[2].width, 400);
    EXPECT_EQ(std::wstring(DocumentColumns()[13].title), L"知识库ID号");
}

TEST(DocumentRows, ReplyRecordTakesTheLowByteOfTheTypeAndKeepsCreatorAndMaintainerApart) {
    DocumentReplyRecord reply;
    // 0x101 has the low byte 0x01, so the text must be "1" and not "257".
    reply.documentId = 7, reply.descriptionType = 0x101, reply.creatorId = 5, reply.maintainerId = 6,
    reply.status = 2;
    const DocumentRecord r = RecordFromReply(reply, L"p", L"30", L"/root/");
    EXPECT_EQ(r.descriptionType, L"1");
    EXPECT_EQ(r.creator, L"5");
    EXPECT_EQ(r.maintainer, L"6");
    EXPECT_EQ(r.status, L"2");
    EXPECT_EQ(r.libraryId, L"30");
}

// With status 0 the image is 0 or 1 for the user's own row, open or closed, and 2 or 3 for another
// user's. Status 2 gives 6 when open and 7 when closed, and an unknown status such as 5 falls back
// to 0. A lock adds 8: a closed row with status 2 becomes 7 + 8 = 15, and another user's open row
// with status 0 becomes 2 + 8 = 10.
TEST(DocumentRows, RowImageByStatusCreatorOpenAndLock) {
    struct Case {
        const wchar_t* status;
        bool own, open;
        const wchar_t* lock;
        int image;
    } cases[] = {
        {L"0", true, true, L"0", 0},   {L"0", true, false, L"0", 1}, {L"0", false, true, L"0", 2},
        {L"0", false, false, L"0", 3}, {L"1", false, true, L"0", 4}, {L"1", true, false, L"1", 13},
        {L"2", false, true, L"0", 6},  {L"2", true, false, L"0", 7}, {L"2", false, false, L"1", 15},
        {L"5", false, false, L"0", 0}, {L"5", true, true, L"1", 8},  {L"0", false, true, L"1", 10},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DocumentRowImage(c.status, c.own, c.open, c.lock), c.image)
            << WideToUtf8(c.status) << c.own << c.open << WideToUtf8(c.lock);
    }
}

TEST(DocumentRows, CommandFlagsFollowLockCreatorAndItemRight) {
    DocumentRecord r = Sample();
    r.lockFlag = L"0", r.status = L"0", r.creator = L"2000", r.descriptionType = L"1";
    DocumentCommandFlags f;
    // These two are set beforehand to prove that SetCommandFlagsFrom leaves the flags alone that
    // do not depend on the selected row.
    f.newDocument = 1, f.locked = 1;
    SetCommandFlagsFrom(f, r, 1001, 3);  // another user's, right below 15
    EXPECT_EQ((std::vector<int>{f.open, f.addToDock, f.attach, f.cut, f.remove, f.addDescription,
                                f.deleteDescription}),
              (std::vector<int>{1, 1, 1, 0, 0, 0, 0}));
    // The same foreign document with right 15 gains cut, remove and addDescription, so the right
    // can stand in for being the creator.
    SetCommandFlagsFrom(f, r, 1001, 15);
    EXPECT_EQ((std::vector<int>{f.cut, f.remove, f.addDescription, f.deleteDescription}),
              (std::vector<int>{1, 1, 1, 0}));
    // Now the user is the creator and has right 15, yet the locked document can be neither cut nor
    // removed. Opening it stays possible.
    r.lockFlag = L"1", r.creator = L"1001", r.status = L"1";
    SetCommandFlagsFrom(f, r, 1001, 15);
    EXPECT_EQ((std::vector<int>{f.open, f.addToDock, f.cut, f.remove}), (std::vector<int>{1, 0, 0, 0}));
    EXPECT_EQ(f.newDocument, 1);  // untouched
    EXPECT_EQ(f.locked, 1);
}

TEST(DocumentRows, ModelFindsRowsByTheirTextsAndSortsAsText) {
    CDocumentListModel model;
    DocumentRecord a = Sample(), b = Sample(), c = Sample();
    // a and b share the document id and differ only in the library, so Find has to compare both
    // texts to tell row 0 from row 1.
    b.libraryId = L"31";
    c.documentId = L"10", c.name = L"甲";
    model.Append(a, 1);
    model.Append(b, 2);
    model.Append(c, 3);
    EXPECT_EQ(model.Find(L"950001", L"31"), 1);
    EXPECT_EQ(model.Find(L"950001", L"30"), 0);
    EXPECT_EQ(model.Find(L"950001", L"32"), -1);
    EXPECT_EQ(model.FindByTexts({{kColName, L"甲"}}), 2);
    model.Sort(kColDocumentId, true);  // as text: "10" before "950001"
    EXPECT_EQ(model.Text(0, kColDocumentId), L"10");
    // The image number travels with its row: c was appended with 3 and still has it after moving
    // to the top.
    EXPECT_EQ(model.At(0).image, 3);
    model.Sort(kColDocumentId, false);
    // Descending order puts the two "950001" rows first, which leaves "10" at index 2.
    EXPECT_EQ(model.Text(2, kColDocumentId), L"10");
}

// Only year and month are calculated and the day is copied, even where the month is shorter: one
// month before March 31 is written 2024-02-31. Going back six months gives month 3 - 6 = -3, which
// wraps to 9 in the previous year.
TEST(DocumentFilters, DatesKeepTheDayAsWritten) {
    const std::tm march31 = Day(2024, 3, 31), jan15 = Day(2024, 1, 15);
    struct Case {
        std::wstring got, want;
    } cases[] = {
        {MonthsAgo(march31, 1), L"2024-02-31"},
        {MonthsAgo(march31, 6), L"2023-09-31"},
        {YearsAgo(march31, 1), L"2023-03-31"},
        {MonthsAgo(jan15, 3), L"2023-10-15"},
        {MonthsAgo(jan15, 12), L"2023-01-15"},
        {MonthsAgo(jan15, 2400), L"1824-01-15"},
        {MonthsAgo(Day(2024, 12, 5), 11), L"2024-01-05"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.got, c.want);
    }
}

TEST(DocumentFilters, CustomRangeDatesAreClampedAndComputedIn64Bits) {
    std::tm t = Day(2024, 3, 31);
    const std::int64_t now = static_cast<std::int64_t>(mktime(&t));
    // Unit 2 counts weeks: two weeks are 14 days, and March 31 less 14 days is March 17.
    EXPECT_EQ(CustomRangeDate(2, 2, now), L"2024-03-17");
    EXPECT_EQ(CustomRangeDate(1, 0, now), L"2024-03-31");
    // A negative count means that this end of the range is open, and it is expressed as an empty
    // date.
    EXPECT_EQ(CustomRangeDate(1, -1, now), L"");
    EXPECT_EQ(CustomRangeDate(3, 12, now), L"2023-03-31");
    // Before 1970 and beyond what 32-bit seconds hold; a count past its unit's limit stops there.
    EXPECT_EQ(CustomRangeDate(1, 73050, now).substr(0, 4), L"1824");
    // Both sides must agree because the count is cut to 10500 weeks before any multiplication, so
    // a huge input cannot overflow.
    EXPECT_EQ(CustomRangeDate(2, 2000000000, now), CustomRangeDate(2, 10500, now));
    // Unit 4 counts years and stops at 200, so 999 gives 2024 - 200 = 1824.
    EXPECT_EQ(CustomRangeDate(4, 999, now), L"1824-03-31");
    EXPECT_EQ(CustomRangeDate(7, 1, now), L"2024-03-30");  // an unknown unit counts days
}

// The larger count lies further in the past and therefore becomes the beginning. Negative counts
// are raised to -1: from -5 and -1 the result is -1 and -1. Both outputs are filled in even when
// the check fails, as 73051 with OutOfRange shows.
TEST(DocumentFilters, CustomDialogCountsAreStoredLargerFirst) {
    struct Case {
        int unit, a, b;
        CustomRangeCheck check;
        int begin, end;
    } cases[] = {
        {1, 30, 7, CustomRangeCheck::Ok, 30, 7},
        {2, 2, 5, CustomRangeCheck::Ok, 5, 2},
        {3, -1, 12, CustomRangeCheck::Ok, 12, -1},
        {4, -5, -1, CustomRangeCheck::Ok, -1, -1},
        {1, 73051, 0, CustomRangeCheck::OutOfRange, 73051, 0},
        {1, 73050, 0, CustomRangeCheck::Ok, 73050, 0},
        {4, 201, 0, CustomRangeCheck::OutOfRange, 201, 0},
        {4, 200, 0, CustomRangeCheck::Ok, 200, 0},
        {7, 1, 0, CustomRangeCheck::BadUnit, 1, 0},
    };
    for (const Case& c : cases) {
        int begin = 0, end = 0;
        EXPECT_EQ(CheckCustomRange(c.unit, c.a, c.b, begin, end), c.check) << c.unit << " " << c.a;
        EXPECT_EQ(begin, c.begin);
        EXPECT_EQ(end, c.end);
    }
    EXPECT_EQ(ParseCount(L"abc"), 0);
    EXPECT_EQ(ParseCount(L"-7"), -7);
    // A number too large for int stops at the largest int instead of wrapping around.
    EXPECT_EQ(ParseCount(L"99999999999"), 2147483647);
}

// User 0 stands for everyone, and an id equal to the current user's is worded as the current user,
// so the name passed is used only for somebody else. An empty date leaves that end open, and two
// empty dates mean all times.
TEST(DocumentFilters, SummaryNamesUserTypeAndRange) {
    EXPECT_EQ(FormatFilterSummary(0, 1001, L"", 2, L"2024-01-01", L""),
              L"当前显示资料过滤条件:所有用户创建,自带描述文件类型,2024-01-01至今范围内的资料");
    EXPECT_EQ(FormatFilterSummary(1001, 1001, L"张三", 1, L"2024-01-01", L"2024-02-01"),
              L"当前显示资料过滤条件:由当前用户创建,不带描述文件类型,2024-01-01到2024-02-01范围内的资料");
    EXPECT_EQ(FormatFilterSummary(1002, 1001, L"李四", 0, L"", L"2024-02-01"),
              L"当前显示资料过滤条件:由李四创建,全部文件类型,2024-02-01前范围内的资料");
    EXPECT_EQ(FormatFilterSummary(0, 1001, L"", 0, L"", L""),
              L"当前显示资料过滤条件:所有用户创建,全部文件类型,所有时间范围内的资料");
}

TEST(NewDocument, NamesAreCleanedAndMeasuredInTheSystemCodePage) {
    // Each forbidden character becomes a space and the ends are then trimmed, so inner separators
    // survive as spaces while a name made only of them ends up empty.
    EXPECT_EQ(CleanDocumentName(L" a/b:c "), L"a b c");
    EXPECT_EQ(CleanDocumentName(L" \\/:*?\"<>| "), L"");
    EXPECT_EQ(CheckDocumentName(CleanDocumentName(L" ?* ")), DocumentNameCheck::Empty);
    EXPECT_EQ(CheckDocumentName(std::wstring(100, L'a')), DocumentNameCheck::Ok);
    EXPECT_EQ(CheckDocumentName(std::wstring(101, L'a')), DocumentNameCheck::TooLong);
    // The limit is 100 bytes, not characters: 50 of these characters at two bytes each just fit.
    EXPECT_EQ(CheckDocumentName(std::wstring(50, L'资')), DocumentNameCheck::Ok);
    EXPECT_EQ(CheckDocumentName(std::wstring(60, L'资')), DocumentNameCheck::TooLong);  // 120 bytes
}

TEST(NewDocument, RequestCarriesItemNameTypeAndUser) {
    const CKbPacket p = libraryservice::BuildCreateDocument(0x01020304, L"010203", L"x", 0, 1001);
    const std::vector<std::uint8_t> b(p.Data(), p.Data() + p.Size());
    // The size is fixed: 2 bytes of command, 4 of length, 4 for the first argument, 7 of item
    // code, 101 of name, 1 of type and 4 of user make 123. The one-letter name is padded with
    // zeros up to offset 117.
    ASSERT_EQ(b.size(), 123u);
    EXPECT_EQ(KbGetU16(b.data()), 0x1103);
    EXPECT_EQ(KbGetU32(b.data() + 2), 123u);
    EXPECT_EQ(KbGetU32(b.data() + 6), 0x01020304u);
    // The explicit length of 7 keeps the terminating zero in the comparison; without it the string
    // would end after six characters.
    EXPECT_EQ(std::string(b.begin() + 10, b.begin() + 17), std::string("010203\0", 7));
    EXPECT_EQ(b[17], 'x');
    for (std::size_t i = 18; i < 118; ++i) ASSERT_EQ(b[i], 0) << i;
    EXPECT_EQ(b[118], 0);
    EXPECT_EQ(KbGetU32(b.data() + 119), 1001u);
}

TEST(UserDocuments, RequestCarriesTheFirstHundredIdsInOrderAndTheirNumber) {
    libraryservice::DocumentQuery q;
    q.itemCode = L"000000", q.timeBasis = 1, q.typeFilter = 2, q.userFilter = 77, q.approvalState = 1;
    for (std::size_t count : {std::size_t{1}, std::size_t{100}, std::size_t{150}}) {
        SCOPED_TRACE(count);
        std::vector<std::uint32_t> ids;
        for (std::size_t i = 0; i < count; ++i) ids.push_back(static_cast<std::uint32_t>(5000 + i));
        const CKbPacket p = libraryservice::BuildUserDocuments(7, q, ids);
        const std::vector<std::uint8_t> b(p.Data(), p.Data() + p.Size());
        // The size does not depend on the number of ids: 100 slots of 4 bytes start at offset 44
        // and end at 444, followed by the 4-byte count and one last byte.
        ASSERT_EQ(b.size(), 449u);
        EXPECT_EQ(KbGetU16(b.data()), 0x1101);
        EXPECT_EQ(std::string(b.begin() + 10, b.begin() + 17), std::string("000000\0", 7));
        EXPECT_EQ(b[39], 1);
        EXPECT_EQ(KbGetU32(b.data() + 40), 2u);
        // For 150 ids the packet must state 100, the number it really carries; for one id the
        // other 99 slots are zero.
        const std::size_t sent = std::min<std::size_t>(count, 100);
        for (std::size_t i = 0; i < 100; ++i)
            ASSERT_EQ(KbGetU32(b.data() + 44 + 4 * i), i < sent ? 5000 + i : 0u) << i;
        EXPECT_EQ(KbGetU32(b.data() + 444), sent);
        EXPECT_EQ(b[448], 1);
    }
}

TEST(CachePath, ServerPathsAreCheckedNameByName) {
    namespace fs = std::filesystem;
    // The process id keeps test runs going on at the same time out of each other's folders.
    const fs::path root = fs::temp_directory_path() / ("vk-cache-" + std::to_string(getpid()));
    fs::create_directories(root / "kb");
    const std::wstring r = Utf8ToWide((root / "kb").string()) + L"/";
    // Backslashes become slashes and the trailing one is dropped, so the result names the folder
    // without a separator at its end.
    EXPECT_EQ(GuardCachePath(r, L"01\\02\\03\\950001\\"),
              Utf8ToWide((root / "kb").string()) + L"/01/02/03/950001");
    EXPECT_EQ(GuardCachePath(r, L"a/b"), Utf8ToWide((root / "kb").string()) + L"/a/b");
    // These fail for different reasons: parent or current-folder names at any depth, empty names
    // between or before separators, a drive prefix, and a control character. The whole path is
    // refused rather than repaired.
    for (const wchar_t* hostile : {L"..\\..\\", L"..", L"", L"\\", L"\\etc\\", L"/etc", L"a\\\\b", L"a\\.\\b",
                                   L"c:\\x", L"a\\b\x01", L"a\\..\\..\\b", L".\\"}) {
        EXPECT_FALSE(GuardCachePath(r, hostile)) << WideToUtf8(hostile);
    }
    EXPECT_FALSE(GuardCachePath(L"", L"a"));
    // A link inside the cache that leads out of it counts as outside.
    fs::create_directory_symlink(fs::temp_directory_path(), root / "kb" / "out");
    // The text of this path is harmless, so it can be refused only by resolving what is on the
    // disk.
    EXPECT_FALSE(GuardCachePath(r, L"out\\x"));
    // remove_all deletes the link itself and does not follow it, so the temporary folder it points
    // to is left alone.
    fs::remove_all(root);

    EXPECT_TRUE(IsDescriptionFileName(L"设计说明.miaoshu"));
    for (const wchar_t* bad : {L".miaoshu", L"a.txt", L"..\\a.miaoshu", L"a/b.miaoshu", L"..", L""}) {
        EXPECT_FALSE(IsDescriptionFileName(bad)) << WideToUtf8(bad);
    }
}

TEST(CachePath, DescriptionTemplateIsWrittenByteExact) {
    const std::string& t = DescriptionFileTemplate();
    // Must be an ASSERT: with a shorter text the subtraction in the check of the last 11
    // characters would wrap around.
    ASSERT_EQ(t.size(), 221u);
    EXPECT_EQ(t.substr(0, 6), "{\\rtf1");
    EXPECT_EQ(t.substr(t.size() - 11), "\\par \\par }");
    const std::string path = (std::filesystem::temp_directory_path() / "vk-template.miaoshu").string();
    { std::ofstream(path) << std::string(500, 'x'); }
    // The file already holds 500 bytes, more than the 221 of the template, so a write that did not
    // truncate it would leave a tail behind.
    ASSERT_TRUE(WriteDescriptionFile(Utf8ToWide(path)));
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), t);
    std::filesystem::remove(path);
    EXPECT_FALSE(WriteDescriptionFile(L"/nonexistent-folder/x.miaoshu"));
}
