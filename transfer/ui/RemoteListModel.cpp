/*
 * Holds one directory listing and an index vector, m_rows, that maps display rows to entries of
 * the listing. SetListing replaces the listing, refills m_rows and sorts it with the current
 * column and direction; Sort later permutes m_rows and leaves the entries themselves where they
 * are. Cell texts, searches and lookups go from a row through m_rows to the entry, so an entry
 * index stays valid across sorts while a row number does not. The short date format is shared by
 * the whole process, not kept per model.
 */
#include "transfer/ui/RemoteListModel.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cwchar>
#include <cwctype>

#include "platform/core/TextUtil.h"

namespace {
std::wstring Lower(std::wstring s) {
    for (auto& c : s) c = static_cast<wchar_t>(std::towlower(c));
    return s;
}

// A sort key, not elapsed time: a day counts 1440 minutes, a month 31 days (44640) and a year 12
// such months (535680). Since no real month is longer, the order stays right: in the same year, 31
// January 23:59 adds 90719 and 1 February 00:00 adds 90720. An entry without a time counts as
// midnight.
long long MinuteCount(const DirectoryEntry& e) {
    long long n = e.date.year * 535680LL + e.date.month * 44640LL + e.date.day * 1440LL;
    if (e.date.hasTime)
        n += e.date.hour * 60LL + e.date.minute;
    return n;
}
}  // namespace

// Both year forms become "yyyy", so "%d.%m.%y" gives "dd.MM.yyyy" and the year is shown in full.
// Text between the fields is copied as it stands, and so is a "%" at the very end, which has no
// letter after it.
std::wstring CRemoteListModel::DateFormatFromStrftime(const std::wstring& format) {
    std::wstring out;
    bool y = false, m = false, d = false;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != L'%' || i + 1 >= format.size()) {
            out += format[i];
            continue;
        }
        switch (format[++i]) {
            case L'Y':
            case L'y':
                out += L"yyyy";
                y = true;
                break;
            case L'm':
                out += L"MM";
                m = true;
                break;
            case L'd':
            case L'e':
                out += L"dd";
                d = true;
                break;
            case L'%':
                out += L'%';
                break;
            default:
                return std::wstring();  // month names, eras: not a short numeric date
        }
    }
    return y && m && d ? out : std::wstring();
}

std::wstring& CRemoteListModel::ShortDateFormat() {
    // The initialiser runs once, on the first call; later calls return the same string by
    // reference, which is how SetShortDateFormat can overwrite it.
    static std::wstring format = [] {
        std::wstring found;
        // A separate locale object leaves the global locale of the process alone. The format text
        // belongs to that object, so it has to be converted before freelocale.
        if (locale_t user = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0))) {
            const char* fmt = nl_langinfo_l(D_FMT, user);
            if (fmt)
                found = DateFormatFromStrftime(Utf8ToWide(fmt));
            freelocale(user);
        }
        return found.empty() ? std::wstring(L"yyyy-MM-dd") : found;
    }();
    return format;
}

void CRemoteListModel::SetListing(std::unique_ptr<DirectoryListing> listing) {
    m_listing = std::move(listing);
    m_rows.clear();
    if (!m_listing)
        return;
    const int count = m_listing->count();
    // Slot 0 stands for the ".." row and holds the count, which is one past the last valid entry
    // index. Code that walks m_rows must therefore start at 1 or go through EntryIndexAt.
    m_rows.push_back(count);
    for (int i = 0; i < count; ++i) m_rows.push_back(i);
    Sort(-1, -1);
}

const DirectoryEntry* CRemoteListModel::EntryAt(int row) const {
    const int index = EntryIndexAt(row);
    return index < 0 ? nullptr : &m_listing->entries[index];
}

int CRemoteListModel::EntryIndexAt(int row) const {
    // Row 0 is refused here because its stored value would index past the end of the entries.
    if (!m_listing || row < 1 || row >= static_cast<int>(m_rows.size()))
        return -1;
    return m_rows[row];
}

int CRemoteListModel::RowOfEntry(int entryIndex) const {
    for (size_t r = 1; r < m_rows.size(); ++r)
        if (m_rows[r] == entryIndex)
            return static_cast<int>(r);
    return -1;
}

// Ascending order of two entry indexes, as a strict comparison for std::stable_sort: equal entries
// must give false both ways. Sort obtains the descending order by reversing the result, so this
// method ignores the direction.
bool CRemoteListModel::Less(int a, int b) const {
    const DirectoryEntry& x = m_listing->entries[a];
    const DirectoryEntry& y = m_listing->entries[b];
    if (x.folder != y.folder)
        return x.folder > y.folder;  // folders first
    switch (m_sortColumn) {
        case COL_DATE:
        case COL_TIME: {
            // Entries without a date come before dated ones; comparing their date fields would
            // mean nothing.
            if (x.date.hasDate != y.date.hasDate)
                return !x.date.hasDate;
            if (x.date.hasDate) {
                const long long mx = MinuteCount(x), my = MinuteCount(y);
                if (mx != my)
                    return mx < my;
            }
            return x.lowerName < y.lowerName;
        }
        case COL_SIZE:
            if (x.size != y.size)
                return x.size < y.size;
            return x.lowerName < y.lowerName;
        default:
            // Names are compared by the collation rules of the process's C locale, whereas the
            // ties in the other columns use plain character order.
            return std::wcscoll(x.lowerName.c_str(), y.lowerName.c_str()) < 0;
    }
}

bool CRemoteListModel::Sort(int column, int direction) {
    if (column == -1)
        column = m_sortColumn;
    if (!m_listing || column < 0 || column > COL_SIZE)
        return false;
    // The toggle compares with the old m_sortColumn, so the direction must be settled before the
    // members are overwritten. With size ascending, a call with (COL_SIZE, 0) turns to descending,
    // and a following (COL_NAME, 0) starts ascending.
    if (direction == -1)
        direction = m_sortDirection;
    else if (direction == 0)
        direction = column != m_sortColumn
                        ? SORT_ASCENDING
                        : (m_sortDirection == SORT_ASCENDING ? SORT_DESCENDING : SORT_ASCENDING);
    m_sortColumn = column;
    m_sortDirection = direction;
    // A size above 2 means at least two entries. Slot 0 stays out of both the sort and the
    // reversal; moving it would put the count among the entry indexes.
    if (m_rows.size() > 2) {
        std::stable_sort(m_rows.begin() + 1, m_rows.end(), [this](int a, int b) { return Less(a, b); });
        if (direction == SORT_DESCENDING)
            std::reverse(m_rows.begin() + 1, m_rows.end());
    }
    return true;
}

// The first letter of a run writes the number and the rest of the run adds nothing: "yyyy-MM-dd"
// with 2024, 3, 7 gives "2024-03-07". Lowering the format first lets "M" and "m" both mean the
// month.
std::wstring CRemoteListModel::FormatDate(const std::wstring& format, int year, int month, int day) {
    std::wstring out;
    bool y = false, m = false, d = false;
    wchar_t buf[16];
    for (wchar_t c : Lower(format)) {
        if (c == L'y') {
            if (!y)
                out += std::to_wstring(year);
            y = true;
        } else if (c == L'm') {
            if (!m) {
                std::swprintf(buf, 16, L"%02d", month);
                out += buf;
            }
            m = true;
        } else if (c == L'd') {
            if (!d) {
                std::swprintf(buf, 16, L"%02d", day);
                out += buf;
            }
            d = true;
        } else {
            out += c;
        }
        // Ends the text once it has reached 99 characters, however long the format is.
        if (out.size() >= 99)
            break;
    }
    return out;
}

std::wstring CRemoteListModel::CellText(int row, int column) const {
    if (!m_listing || row < 0 || row >= static_cast<int>(m_rows.size()))
        return std::wstring();
    if (row == 0)
        return column == COL_NAME ? L".." : L"";
    const DirectoryEntry& e = *EntryAt(row);
    wchar_t buf[32];
    switch (column) {
        case COL_NAME:
            return e.name;
        case COL_DATE:
            return e.date.hasDate ? FormatDate(ShortDateFormat(), e.date.year, e.date.month, e.date.day)
                                  : L"???";
        case COL_TIME:
            // A time is shown only beside a known date.
            if (!e.date.hasTime || !e.date.hasDate)
                return std::wstring();
            std::swprintf(buf, 32, L"%02d:%02d", e.date.hour, e.date.minute);
            return buf;
        case COL_SIZE:
            if (e.folder)
                return std::wstring();
            if (e.size < 0)
                return L"???";
            return std::to_wstring(e.size);
        case COL_PERMISSIONS:
            return e.permissions;
        case COL_OWNER:
            return e.ownerGroup;
        default:
            return std::wstring();
    }
}

int CRemoteListModel::FindRow(int start, const std::wstring& prefix) const {
    const int rows = RowCount();
    if (rows == 0)
        return -1;
    const std::wstring wanted = Lower(prefix);
    // A start outside the list begins at row 0. The search then wraps: with 5 rows and start 3 it
    // tries 3, 4, 0, 1, 2. An empty prefix matches the first row tried.
    if (start < 0 || start >= rows)
        start = 0;
    for (int i = 0; i < rows; ++i) {
        const int row = (start + i) % rows;
        std::wstring text = row == 0 ? std::wstring(L"..") : EntryAt(row)->name;
        if (Lower(text.substr(0, wanted.size())) == wanted)
            return row;
    }
    return -1;
}

bool CRemoteListModel::HasUnsureEntries() const {
    if (!m_listing)
        return false;
    // A size of -1 counts as unsure for files but not for folders.
    return std::any_of(m_listing->entries.begin(), m_listing->entries.end(),
                       [](const DirectoryEntry& e) { return e.uncertain || (!e.folder && e.size == -1); });
}

bool CRemoteListModel::FillTransferInfo(TransferFileRecord& transfer) const {
    if (!m_listing)
        return false;
    // The size stays 0 when no entry has exactly this name, case included; the result is still
    // true, because the server was filled in.
    transfer.size = 0;
    transfer.server = m_listing->server;
    for (const DirectoryEntry& e : m_listing->entries)
        if (e.name == transfer.remoteFile) {
            transfer.size = e.size;
            break;
        }
    return true;
}

CServerPath CRemoteListModel::GetCurrentPath() const {
    return m_listing ? m_listing->folder : CServerPath();
}

bool CRemoteListModel::IsInDocumentFolder(const CServerPath& target, const CServerPath& current,
                                          const std::wstring& libraryRoot) {
    // A root with its leading and trailing slash has one slash more than it has folders, so adding
    // 3 gives the root's folders plus four levels: "/lib/" has 2 slashes and gives 5.
    const size_t depth = std::count(libraryRoot.begin(), libraryRoot.end(), L'/') + 3;
    const auto& have = current.GetSegments();
    const auto& want = target.GetSegments();
    // When current lies higher than that depth, its whole path must be a prefix of target. The
    // length check comes before std::equal, which would otherwise read past the end of want.
    const size_t keep = std::min(depth, have.size());
    if (want.size() < keep || target.GetPrefix() != current.GetPrefix())
        return false;
    return std::equal(have.begin(), std::next(have.begin(), static_cast<long>(keep)), want.begin());
}
