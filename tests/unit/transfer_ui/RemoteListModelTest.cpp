// The remote file list's rows without a window: sort orders, cell texts, type-ahead search and the
// answers it gives the queues.
#include <gtest/gtest.h>

#include "tests/unit/engine_core/EngineTestSupport.h"
#include "transfer/ui/FileExistsDlg.h"
#include "transfer/ui/RemoteListModel.h"

namespace {

// A year of 0 leaves the date fields untouched. The hour uses -1 for "no time" because 0 is a real
// hour: y=2024, mo=3, d=7, h=0, mi=1 gives 00:01 on that day, while leaving out h gives a date
// without a time.
DirectoryEntry Entry(const std::wstring& name, bool folder, std::int64_t size, int y = 0, int mo = 0,
                     int d = 0, int h = -1, int mi = 0) {
    DirectoryEntry e = enginetest::Entry(name.c_str(), folder, size);
    if (y) {
        e.date.hasDate = 1;
        e.date.year = y;
        e.date.month = mo;
        e.date.day = d;
        if (h >= 0) {
            e.date.hasTime = 1;
            e.date.hour = h;
            e.date.minute = mi;
        }
    }
    return e;
}

// The host and port are set because FillTransferInfo copies the listing's server into the transfer
// record, where a later test checks the host.
std::unique_ptr<DirectoryListing> Listing(std::vector<DirectoryEntry> entries) {
    auto l = std::make_unique<DirectoryListing>();
    l->folder = CServerPath(L"/k/a/");
    l->entries = std::move(entries);
    l->server.host = L"127.0.0.1";
    l->server.port = 21;
    return l;
}

// Row 0 is included, so the expected lists begin with ".." and show in passing that sorting leaves
// that row in place.
std::vector<std::wstring> Names(const CRemoteListModel& m) {
    std::vector<std::wstring> names;
    for (int r = 0; r < m.RowCount(); ++r) names.push_back(m.CellText(r, CRemoteListModel::COL_NAME));
    return names;
}

TEST(RemoteListModel, RowZeroIsTheParentAndNeverMoves) {
    CRemoteListModel m;
    EXPECT_EQ(m.RowCount(), 0);
    m.SetListing(Listing({}));
    EXPECT_EQ(m.RowCount(), 1);
    EXPECT_EQ(m.CellText(0, 0), L"..");
    EXPECT_EQ(m.CellText(0, 3), L"");
    // The parent row has a cell text but no entry behind it, so a caller has to check for null
    // before using the result.
    EXPECT_EQ(m.EntryAt(0), nullptr);
}

TEST(RemoteListModel, SortOrdersPutFoldersFirstAscendingAndLastDescending) {
    CRemoteListModel m;
    m.SetListing(Listing({Entry(L"b.txt", false, 5), Entry(L"Zdir", true, -1), Entry(L"A.doc", false, 100),
                          Entry(L"adir", true, -1), Entry(L"c", false, 5)}));
    // No Sort call has been made yet: a new listing arrives ordered by name without regard to
    // case, which puts adir before Zdir and A.doc before b.txt.
    EXPECT_EQ(Names(m), (std::vector<std::wstring>{L"..", L"adir", L"Zdir", L"A.doc", L"b.txt", L"c"}));
    ASSERT_TRUE(m.Sort(CRemoteListModel::COL_SIZE, 0));
    EXPECT_EQ(m.SortDirection(), CRemoteListModel::SORT_ASCENDING);
    // b.txt and c both have size 5, so the name decides between them.
    EXPECT_EQ(Names(m), (std::vector<std::wstring>{L"..", L"adir", L"Zdir", L"b.txt", L"c", L"A.doc"}));
    // The same column again, with 0 as the second argument, flips the direction.
    ASSERT_TRUE(m.Sort(CRemoteListModel::COL_SIZE, 0));
    EXPECT_EQ(m.SortDirection(), CRemoteListModel::SORT_DESCENDING);
    // Descending is the full reverse of the ascending order below row 0: the tie turns round as
    // well (c before b.txt), and the folders end up last with Zdir before adir.
    EXPECT_EQ(Names(m), (std::vector<std::wstring>{L"..", L"A.doc", L"c", L"b.txt", L"Zdir", L"adir"}));
    // The type column and the hidden columns do not sort.
    EXPECT_FALSE(m.Sort(CRemoteListModel::COL_TYPE, 0));
    EXPECT_FALSE(m.Sort(CRemoteListModel::COL_PERMISSIONS, 0));
    // A refused sort must leave the current sort column as it was.
    EXPECT_EQ(m.SortColumn(), CRemoteListModel::COL_SIZE);
}

TEST(RemoteListModel, DateSortPutsUndatedFirstAndADateWithoutTimeAtMidnight) {
    CRemoteListModel m;
    m.SetListing(
        Listing({Entry(L"late", false, 1, 2024, 3, 7, 0, 1), Entry(L"midnight", false, 1, 2024, 3, 7),
                 Entry(L"undated", false, 1), Entry(L"early", false, 1, 2023, 12, 31, 23, 59)}));
    m.Sort(CRemoteListModel::COL_DATE, 1);
    // "midnight" has no time and sorts as 00:00, so it comes before "late" at 00:01 on the same
    // day.
    EXPECT_EQ(Names(m), (std::vector<std::wstring>{L"..", L"undated", L"early", L"midnight", L"late"}));
}

TEST(RemoteListModel, CellTexts) {
    // The format belongs to the class, not to one model, so it is set here to keep the expected
    // texts independent of the machine's locale.
    CRemoteListModel::SetShortDateFormat(L"yyyy/M/d");
    CRemoteListModel m;
    m.SetListing(Listing({Entry(L"f", false, 5368709120LL, 2024, 3, 7, 9, 5), Entry(L"u", false, -1),
                          Entry(L"d", true, -1, 2024, 3, 7)}));
    // rows: d, f, u
    EXPECT_EQ(m.CellText(1, CRemoteListModel::COL_SIZE), L"");
    // The folder has a date but no time, which leaves the time cell blank instead of showing
    // 00:00.
    EXPECT_EQ(m.CellText(1, CRemoteListModel::COL_TIME), L"");
    // Month and day are padded to two digits even though the format has a single M and d.
    EXPECT_EQ(m.CellText(2, CRemoteListModel::COL_DATE), L"2024/03/07");
    EXPECT_EQ(m.CellText(2, CRemoteListModel::COL_TIME), L"09:05");
    // The size is 5 * 2^30, which no 32-bit integer can hold, so a narrowing anywhere on the way
    // to the cell would show here.
    EXPECT_EQ(m.CellText(2, CRemoteListModel::COL_SIZE), L"5368709120");
    EXPECT_EQ(m.CellText(3, CRemoteListModel::COL_DATE), L"???");
    // A size of -1 means unknown for a file and shows as question marks, whereas the folder above
    // with the same -1 shows a blank cell.
    EXPECT_EQ(m.CellText(3, CRemoteListModel::COL_SIZE), L"???");
    // A two-letter year is still written with four digits.
    EXPECT_EQ(CRemoteListModel::FormatDate(L"d.M.yy", 2024, 3, 7), L"07.03.2024");
    EXPECT_EQ(CRemoteListModel::FormatDate(L"yyyy年M月d日", 2024, 3, 7), L"2024年03月07日");
    // The user's locale gives its format in strftime's letters.
    EXPECT_EQ(CRemoteListModel::DateFormatFromStrftime(L"%Y年%m月%d日"), L"yyyy年MM月dd日");
    EXPECT_EQ(CRemoteListModel::DateFormatFromStrftime(L"%d.%m.%y"), L"dd.MM.yyyy");
    EXPECT_EQ(CRemoteListModel::DateFormatFromStrftime(L"%b %e %Y"), L"");
    // A format without a year is turned down with an empty result.
    EXPECT_EQ(CRemoteListModel::DateFormatFromStrftime(L"%m/%d"), L"");
}

TEST(RemoteListModel, TypeAheadWrapsPastTheEndAndIgnoresCase) {
    CRemoteListModel m;
    m.SetListing(Listing({Entry(L"Alpha", false, 1), Entry(L"beta", false, 1), Entry(L"alps", false, 1)}));
    // rows: .., Alpha, alps, beta
    EXPECT_EQ(m.FindRow(2, L"AL"), 2);
    // The search begins at the given row itself and wraps: from row 3 (beta) it passes the end and
    // finds Alpha in row 1. The call above, starting at row 2, finds that very row.
    EXPECT_EQ(m.FindRow(3, L"al"), 1);
    EXPECT_EQ(m.FindRow(1, L".."), 0);
    EXPECT_EQ(m.FindRow(0, L"x"), -1);
}

TEST(RemoteListModel, UnsureEntriesAndTransferInfo) {
    CRemoteListModel m;
    EXPECT_FALSE(m.HasUnsureEntries());
    TransferFileRecord t;
    EXPECT_FALSE(m.FillTransferInfo(t));
    m.SetListing(Listing({Entry(L"d", true, -1), Entry(L"f", false, 42)}));
    EXPECT_FALSE(m.HasUnsureEntries());
    t.remoteFile = L"f";
    ASSERT_TRUE(m.FillTransferInfo(t));
    EXPECT_EQ(t.size, 42);
    EXPECT_EQ(t.server.host, L"127.0.0.1");
    // Remote names match by exact case here, unlike in the type-ahead search. "F" is not in the
    // listing, yet the call succeeds and replaces the earlier size of 42 with 0.
    t.remoteFile = L"F";
    ASSERT_TRUE(m.FillTransferInfo(t));
    EXPECT_EQ(t.size, 0);
    // Only the file's unknown size makes the listing unsure; the folder with size -1 above did
    // not.
    m.SetListing(Listing({Entry(L"f", false, -1)}));
    EXPECT_TRUE(m.HasUnsureEntries());
}

// The folder part is cut first and the file name only when that is not enough. For width 37 the
// result keeps "C:\Documents\Rep" (16), adds the dots (3) and "\annual-report.doc" (18), which
// fills the width exactly. At 25 and 24 the name itself loses characters from its front. Text
// without a separator comes back whole, even when it is too wide.
TEST(FitPathToWidth, ShortensTheMiddleThenTheName) {
    // Counting each character as one unit replaces real font metrics, so the widths in the table
    // are character counts.
    auto chars = [](const wxString& s) { return static_cast<int>(s.length()); };
    struct Case {
        const wchar_t* text;
        int width;
        const wchar_t* shown;
    } cases[] = {
        {L"C:\\Documents\\Reports\\2008\\annual-report.doc", 37, L"C:\\Documents\\Rep...\\annual-report.doc"},
        {L"\\\\server\\share\\dir\\file.txt", 23, L"\\\\server\\sh...\\file.txt"},
        {L"/home/user/docs/file.txt", 20, L"/home/us.../file.txt"},
        {L"C:\\very-long-file-name.txt", 25, L"C:\\...-long-file-name.txt"},
        {L"C:\\very-long-file-name.txt", 24, L"C:\\...long-file-name.txt"},
        {L"no-separator-at-all.txt", 5, L"no-separator-at-all.txt"},
        {L"fits.txt", 50, L"fits.txt"},
    };
    for (const Case& c : cases) EXPECT_EQ(FitPathToWidth(c.text, c.width, chars), c.shown) << c.text;
}

}  // namespace
