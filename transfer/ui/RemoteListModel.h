// The data behind the remote file list: the one listing shown, the row order (row 0 is the ".."
// row, rows 1..n the entries in display order), the sort and the texts of the cells. No window:
// the list control asks it for each row it paints.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "transfer/engine/DirectoryListing.h"

class CRemoteListModel {
  public:
    enum Column : int {
        COL_NAME = 0,
        COL_DATE,
        COL_TIME,
        COL_SIZE,
        COL_TYPE,
        COL_PERMISSIONS,
        COL_OWNER,
        COL_COUNT
    };
    enum Direction : int { SORT_ASCENDING = 1, SORT_DESCENDING = 2 };

    // Takes the listing (null: nothing shown) and orders it by the current sort.
    void SetListing(std::unique_ptr<DirectoryListing> listing);
    const DirectoryListing* Listing() const { return m_listing.get(); }
    DirectoryListing* Listing() { return m_listing.get(); }
    // Rows shown: the entries plus the ".." row; 0 when nothing is shown.
    int RowCount() const { return m_listing ? static_cast<int>(m_rows.size()) : 0; }
    // The entry of a row; null for row 0 and rows outside the list.
    const DirectoryEntry* EntryAt(int row) const;
    int EntryIndexAt(int row) const;  // -1 for row 0 and rows outside
    int RowOfEntry(int entryIndex) const;

    // Sorts by column 0..3 (-1: the current one). direction 0 toggles on the sort column and starts
    // ascending on another, -1 keeps the current direction. False when nothing changed (no listing,
    // or a column that does not sort).
    bool Sort(int column, int direction);
    int SortColumn() const { return m_sortColumn; }
    int SortDirection() const { return m_sortDirection; }

    // The text of a cell (the type column is the control's: it asks the desktop).
    std::wstring CellText(int row, int column) const;
    // The first row from start on, cyclically, whose name starts with prefix ignoring case; -1 none.
    int FindRow(int start, const std::wstring& prefix) const;

    bool HasUnsureEntries() const;
    // Server and size of the named file of the listing into the record; false with nothing shown.
    bool FillTransferInfo(TransferFileRecord& transfer) const;
    CServerPath GetCurrentPath() const;

    // Whether target lies in the document folder of current: the folder four levels below the
    // library root (given with a leading and a trailing "/") that current lies in, which the user
    // may not leave.
    static bool IsInDocumentFolder(const CServerPath& target, const CServerPath& current,
                                   const std::wstring& libraryRoot);

    // The date written after a short-date format made of y, M and d letters (each written once).
    static std::wstring FormatDate(const std::wstring& format, int year, int month, int day);
    // A strftime date format ("%Y/%m/%d", "%d.%m.%y") in those letters; empty when it lacks a year,
    // a month or a day.
    static std::wstring DateFormatFromStrftime(const std::wstring& format);
    // The user's short date format in those letters (the user's time locale; yyyy-MM-dd without one).
    static void SetShortDateFormat(const std::wstring& format) { ShortDateFormat() = format; }
    static std::wstring& ShortDateFormat();

  private:
    bool Less(int a, int b) const;

    std::unique_ptr<DirectoryListing> m_listing;
    std::vector<int> m_rows;  // row 0 holds the entry count
    int m_sortColumn = COL_NAME;
    int m_sortDirection = SORT_ASCENDING;
};
