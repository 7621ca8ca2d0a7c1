/*
 * Carries document data between its three forms and holds the rows of the document list. A server
 * reply becomes a text record, the record becomes a row of column texts, and the row can be turned
 * back into a record; one column-to-field table serves both directions. The list model searches
 * and sorts those texts and keeps an image number beside them. The remaining functions work out
 * row images, permitted commands, filter dates and their summary, and document names.
 */
#include "kb/DocumentList.h"

#include <algorithm>
#include <cwchar>

#include "platform/core/TextUtil.h"

namespace {

// Record field (in DocumentRecord order) of each column; -1 for the image column.
constexpr std::array<int, kDocumentColumnCount> kFieldOfColumn = {-1, 1, 2, 0, 3,  4,  9,  7,
                                                                  10, 8, 5, 6, 11, 12, 13, 14};

// The index must be 0 to 14; the image column's -1 must not get here, so callers begin at column
// 1. The pointer leads into r and lasts only as long as r does.
std::wstring* Field(DocumentRecord& r, int field) {
    std::wstring* fields[] = {
        &r.documentId,      &r.name,        &r.path,         &r.itemCode,         &r.descriptionType,
        &r.descriptionFile, &r.storagePath, &r.creationTime, &r.modificationTime, &r.creator,
        &r.maintainer,      &r.lockFlag,    &r.libraryId,    &r.libraryRoot,      &r.status};
    return fields[field];
}

std::wstring TwoDigits(int n) {
    return (n > 9 ? L"" : L"0") + std::to_wstring(n);
}

std::wstring DateText(int year, int month, int day) {
    return std::to_wstring(year) + L"-" + TwoDigits(month) + L"-" + TwoDigits(day);
}

}  // namespace

// A position in this table is the column number, so moving an entry means moving its partner in
// kFieldOfColumn too.
const std::array<DocumentColumnDef, kDocumentColumnCount>& DocumentColumns() {
    static const std::array<DocumentColumnDef, kDocumentColumnCount> columns = {{
        {L" ", 21},
        {L"资料名", 500},
        {L"资料路径", 400},
        {L"资料ID", 0},
        {L"项ID", 0},
        {L"细资料描述类型", 0},
        {L"创建人", 0},
        {L"创建时间", 0},
        {L"维护人", 0},
        {L"修改时间", 0},
        {L"详细描述文件名", 0},
        {L"文件存放路径", 0},
        {L"是否锁定", 0},
        {L"知识库ID号", 0},
        {L"知识库主目录", 0},
        {L"资料状态", 0},
    }};
    return columns;
}

DocumentRow RowFromRecord(const DocumentRecord& record) {
    DocumentRow row;
    // Field hands out writable pointers and so cannot take the const record. Column 0 stays empty
    // in the row.
    DocumentRecord copy = record;
    for (int column = 1; column < kDocumentColumnCount; ++column) {
        row[static_cast<std::size_t>(column)] =
            *Field(copy, kFieldOfColumn[static_cast<std::size_t>(column)]);
    }
    return row;
}

// Each of the fifteen fields has exactly one column, so a record survives the trip into a row and
// back unchanged.
DocumentRecord RecordFromRow(const DocumentRow& row) {
    DocumentRecord record;
    for (int column = 1; column < kDocumentColumnCount; ++column) {
        *Field(record, kFieldOfColumn[static_cast<std::size_t>(column)]) =
            row[static_cast<std::size_t>(column)];
    }
    return record;
}

// The path and both library texts come from the caller; the rest is taken from the reply, with
// numbers turned into decimal text because rows and comparisons work on text.
DocumentRecord RecordFromReply(const DocumentReplyRecord& reply, const std::wstring& path,
                               const std::wstring& libraryId, const std::wstring& libraryRoot) {
    DocumentRecord r;
    r.documentId = std::to_wstring(reply.documentId);
    r.name = reply.name;
    r.path = path;
    r.itemCode = reply.itemCode;
    // The mask keeps the low byte as a number from 0 to 255, so a value of -1 would read "255".
    r.descriptionType = std::to_wstring(reply.descriptionType & 0xFF);
    r.descriptionFile = reply.descriptionFile;
    r.storagePath = reply.storagePath;
    r.creationTime = reply.creationTime;
    r.modificationTime = reply.modificationTime;
    r.creator = std::to_wstring(reply.creatorId);
    r.maintainer = std::to_wstring(reply.maintainerId);
    r.lockFlag = std::to_wstring(reply.lockFlag);
    r.libraryId = libraryId;
    r.libraryRoot = libraryRoot;
    r.status = std::to_wstring(reply.status);
    return r;
}

// The status picks a pair of images, the open one first, and a lock adds 8, giving 0 to 15. A
// closed document of another user with status "0" and a lock gives 3 + 8 = 11. The creator matters
// only for status "0"; an unknown status counts as base 0.
int DocumentRowImage(std::wstring_view status, bool createdByUser, bool open, std::wstring_view lockFlag) {
    int base = 0;
    if (status == L"0") {
        base = createdByUser ? (open ? 0 : 1) : (open ? 2 : 3);
    } else if (status == L"1") {
        base = open ? 4 : 5;
    } else if (status == L"2") {
        base = open ? 6 : 7;
    }
    return base + (lockFlag == L"1" ? 8 : 0);
}

bool MayChangeDocument(const DocumentRecord& record, int userId, int itemRight) {
    // The lock is tested first, so it stops even the creator and a user with right 15.
    if (record.lockFlag == L"1") {
        return false;
    }
    return static_cast<int>(std::wcstol(record.creator.c_str(), nullptr, 10)) == userId || itemRight == 15;
}

void SetCommandFlagsFrom(DocumentCommandFlags& flags, const DocumentRecord& record, int userId,
                         int itemRight) {
    flags.open = 1;
    // Docking and attaching depend on the status alone, so a locked document can still have them.
    flags.addToDock = flags.attach = record.status == L"0" ? 1 : 0;
    const bool allowed = MayChangeDocument(record, userId, itemRight);
    flags.cut = flags.remove = allowed ? 1 : 0;
    // Type "1" can gain a description and other types can lose one, so these two flags are never
    // both set.
    flags.addDescription = allowed && record.descriptionType == L"1" ? 1 : 0;
    flags.deleteDescription = allowed && record.descriptionType != L"1" ? 1 : 0;
}

const std::wstring& CDocumentListModel::Text(int index, int column) const {
    return At(index).texts[static_cast<std::size_t>(column)];
}

// The returned index holds only until a row before it is removed or the list is sorted.
int CDocumentListModel::Append(const DocumentRecord& record, int image) {
    m_rows.push_back({RowFromRecord(record), image});
    return Count() - 1;
}

void CDocumentListModel::SetText(int index, int column, const std::wstring& text) {
    m_rows[static_cast<std::size_t>(index)].texts[static_cast<std::size_t>(column)] = text;
}

void CDocumentListModel::Remove(int index) {
    m_rows.erase(m_rows.begin() + index);
}

int CDocumentListModel::Find(std::wstring_view documentId, std::wstring_view libraryId) const {
    return FindByTexts(
        {{kColDocumentId, std::wstring(documentId)}, {kColLibraryId, std::wstring(libraryId)}});
}

// Each pair is a column and the exact text it must hold, and the first row meeting them all wins.
// An empty list of pairs matches the first row, if there is one.
int CDocumentListModel::FindByTexts(const std::vector<std::pair<int, std::wstring>>& texts) const {
    for (int i = 0; i < Count(); ++i) {
        const DocumentRow& row = m_rows[static_cast<std::size_t>(i)].texts;
        if (std::all_of(texts.begin(), texts.end(),
                        [&](const auto& t) { return row[static_cast<std::size_t>(t.first)] == t.second; })) {
            return i;
        }
    }
    return -1;
}

void CDocumentListModel::Sort(int column, bool ascending) {
    const auto c = static_cast<std::size_t>(column);
    // Texts are compared, not numbers, so "10" sorts before "9". Descending order swaps the
    // operands instead of negating the result, because equal rows must compare false both ways;
    // they then keep their former order.
    std::stable_sort(m_rows.begin(), m_rows.end(), [&](const Row& a, const Row& b) {
        return ascending ? a.texts[c] < b.texts[c] : b.texts[c] < a.texts[c];
    });
}

std::wstring KbLocalTimeText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    wchar_t text[32] = {};
    std::wcsftime(text, std::size(text), L"%Y-%m-%d %H:%M:%S", &local);
    return text;
}

std::wstring FormatDay(std::int64_t time) {
    const std::time_t t = static_cast<std::time_t>(time);
    std::tm local{};
    // The conversion fails when the year does not fit the tm field; the answer is then an empty
    // text.
    if (!localtime_r(&t, &local)) {
        return std::wstring();
    }
    return DateText(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

std::wstring DayBefore(std::int64_t now, std::int64_t seconds) {
    return FormatDay(now - seconds);
}

// Whole years are taken off first, then the remaining months, borrowing a year when the month
// falls to zero or below. From March 2024, 5 months back gives 3 - 5 = -2, which becomes October
// 2023; 14 months back gives January 2023 without borrowing.
std::wstring MonthsAgo(const std::tm& today, int months) {
    int year = today.tm_year + 1900 - months / 12;
    int month = today.tm_mon + 1 - months % 12;
    if (month <= 0) {
        month += 12;
        --year;
    }
    return DateText(year, month, today.tm_mday);
}

std::wstring YearsAgo(const std::tm& today, int years) {
    return DateText(today.tm_year + 1900 - years, today.tm_mon + 1, today.tm_mday);
}

// The largest count for days, weeks, months and years in that order. Zero marks an unknown unit,
// which CheckCustomRange relies on.
int CustomUnitLimit(int unit) {
    switch (unit) {
        case 1:
            return 73050;
        case 2:
            return 10500;
        case 3:
            return 2400;
        case 4:
            return 200;
        default:
            return 0;
    }
}

std::wstring CustomRangeDate(int unit, int count, std::int64_t now) {
    // A negative count means no date on this side, which FormatFilterSummary shows as an open end.
    if (count < 0) {
        return std::wstring();
    }
    // An unknown unit is treated as days, both for the limit here and in the switch below.
    const int limit = CustomUnitLimit(unit >= 1 && unit <= 4 ? unit : 1);
    count = std::min(count, limit);
    const std::time_t t = static_cast<std::time_t>(now);
    std::tm today{};
    localtime_r(&t, &today);
    switch (unit) {
        case 2:
            // Widened before multiplying: 10500 weeks are 6,350,400,000 seconds, more than 32 bits
            // hold.
            return DayBefore(now, static_cast<std::int64_t>(count) * 604800);
        case 3:
            return MonthsAgo(today, count);
        case 4:
            return YearsAgo(today, count);
        default:
            return DayBefore(now, static_cast<std::int64_t>(count) * 86400);
    }
}

// Counts run back from today, so the larger one is the earlier date and becomes begin. Inputs 3
// and 10 give begin 10 and end 3 in either order; 5 and -1 give begin 5 with an open end. Both
// outputs are set even when the unit is bad.
CustomRangeCheck CheckCustomRange(int unit, int first, int second, int& begin, int& end) {
    first = std::max(first, -1);
    second = std::max(second, -1);
    begin = std::max(first, second);
    end = std::min(first, second);
    const int limit = CustomUnitLimit(unit);
    if (limit == 0) {
        return CustomRangeCheck::BadUnit;
    }
    // Testing begin is enough, since end is never larger.
    return begin > limit ? CustomRangeCheck::OutOfRange : CustomRangeCheck::Ok;
}

// Text without a leading number gives 0, and "12abc" gives 12. Oversized values stop at the long
// long limits and are then clamped to the int range, so none wraps around.
int ParseCount(const std::wstring& text) {
    const long long value = std::wcstoll(text.c_str(), nullptr, 10);
    return static_cast<int>(std::clamp<long long>(value, -2147483647LL - 1, 2147483647LL));
}

std::wstring FormatFilterSummary(int userFilter, int loggedInUser, const std::wstring& userName,
                                 int typeFilter, const std::wstring& beginDate, const std::wstring& endDate) {
    // Zero is tested first and means all users, whatever the logged-in id is.
    const std::wstring user = userFilter == 0              ? L"所有用户创建"
                              : userFilter == loggedInUser ? L"由当前用户创建"
                                                           : L"由" + userName + L"创建";
    const std::wstring type = typeFilter == 1 ? L"不带描述" : typeFilter == 2 ? L"自带描述" : L"全部";
    std::wstring time;
    if (!beginDate.empty() && !endDate.empty()) {
        time = beginDate + L"到" + endDate;
    } else if (!beginDate.empty()) {
        time = beginDate + L"至今";
    } else if (!endDate.empty()) {
        time = endDate + L"前";
    } else {
        time = L"所有时间";
    }
    return L"当前显示资料过滤条件:" + user + L"," + type + L"文件类型," + time + L"范围内的资料";
}

std::wstring CleanDocumentName(std::wstring_view typed) {
    std::wstring name(typed);
    for (wchar_t& ch : name) {
        // wcschr also finds the terminating zero of its list, so a zero character needs the second
        // test to stay unchanged.
        if (std::wcschr(L"\\/:*?\"<>|", ch) != nullptr && ch != 0) {
            ch = L' ';
        }
    }
    // Trimming comes after the replacement so that blanks put in at the ends go too; "a/b" keeps
    // its inner blank as "a b".
    return TrimW(name);
}

DocumentNameCheck CheckDocumentName(const std::wstring& cleaned) {
    // Expects a name already cleaned. The limit holds for characters and for code page bytes: 60
    // characters of two bytes each make 120 and are too long. The cheap test comes first and
    // spares the conversion of very long names.
    if (cleaned.size() > 100 || WideToCodePage(cleaned).size() > 100) {
        return DocumentNameCheck::TooLong;
    }
    return cleaned.empty() ? DocumentNameCheck::Empty : DocumentNameCheck::Ok;
}
