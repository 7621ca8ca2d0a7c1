// The document list without its window: the sixteen column texts of a row and the record they hold,
// the row images, the command flags a document gives, the rows themselves as a model that a list
// control shows, and the texts of the documents pane (dates of the time filters, the filter summary,
// the name of a new document). Pure: no window, no I/O.
#pragma once
#include <array>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kb/DocumentRecords.h"

constexpr int kDocumentColumnCount = 16;
// Columns read by name; the others follow the record's field order (see RowFromRecord).
enum DocumentColumn : int {
    kColImage = 0,
    kColName = 1,
    kColPath = 2,
    kColDocumentId = 3,
    kColItemCode = 4,
    kColDescriptionType = 5,
    kColCreator = 6,
    kColCreationTime = 7,
    kColMaintainer = 8,
    kColModificationTime = 9,
    kColDescriptionFile = 10,
    kColStoragePath = 11,
    kColLockFlag = 12,
    kColLibraryId = 13,
    kColLibraryRoot = 14,
    kColStatus = 15,
};

struct DocumentColumnDef {
    const wchar_t* title;
    int width;  // pixels; 0 = hidden
};
// The list's columns in order.
const std::array<DocumentColumnDef, kDocumentColumnCount>& DocumentColumns();

using DocumentRow = std::array<std::wstring, kDocumentColumnCount>;
DocumentRow RowFromRecord(const DocumentRecord& record);
DocumentRecord RecordFromRow(const DocumentRow& row);
// A reply's document as a record of the open library.
DocumentRecord RecordFromReply(const DocumentReplyRecord& reply, const std::wstring& path,
                               const std::wstring& libraryId, const std::wstring& libraryRoot);

// The row image (0 to 15) of a document: its status, whether the logged-in user created it, whether
// its window is open, and its lock flag.
int DocumentRowImage(std::wstring_view status, bool createdByUser, bool open, std::wstring_view lockFlag);

// The command flags of the document list (1 enabled). The saved copies are what a file operation
// gives back when it ends.
struct DocumentCommandFlags {
    int open = 0, addDescription = 0, deleteDescription = 0, newDocument = 0, addToDock = 0, cut = 0,
        remove = 0, attach = 0;
    int locked = 0;  // 1: "unlock" is offered, 0: "lock"
    struct Saved {
        int open = 0, addDescription = 0, deleteDescription = 0, newDocument = 0, remove = 0;
    } saved;
    void Save() { saved = {open, addDescription, deleteDescription, newDocument, remove}; }
    // Open, add and delete description, new document and delete := 0 (the saved copies stay).
    void ClearOperationFlags() { open = addDescription = deleteDescription = newDocument = remove = 0; }
    void RestoreOperationFlags() {
        open = saved.open, addDescription = saved.addDescription, deleteDescription = saved.deleteDescription,
        newDocument = saved.newDocument, remove = saved.remove;
    }
    // Nothing selected: every per-row command off.
    void ClearRowFlags() {
        open = addDescription = deleteDescription = addToDock = cut = remove = attach = 0;
    }
};
// Whether the user may change the document: not locked, and created by the user or on an item with
// the full right 15.
bool MayChangeDocument(const DocumentRecord& record, int userId, int itemRight);
// The flags a selected document gives (open, dock, attach, cut, delete and both description
// commands); new document and locked stay.
void SetCommandFlagsFrom(DocumentCommandFlags& flags, const DocumentRecord& record, int userId,
                         int itemRight);

// The rows of one page of the list. Rows are found again by their column texts: (document id,
// library id), or the document id alone where only that is known.
class CDocumentListModel {
  public:
    struct Row {
        DocumentRow texts;
        int image = 0;
    };
    int Count() const { return static_cast<int>(m_rows.size()); }
    const Row& At(int index) const { return m_rows[static_cast<std::size_t>(index)]; }
    const std::wstring& Text(int index, int column) const;
    int Append(const DocumentRecord& record, int image);
    DocumentRecord Read(int index) const { return RecordFromRow(At(index).texts); }
    void SetText(int index, int column, const std::wstring& text);
    void SetImage(int index, int image) { m_rows[static_cast<std::size_t>(index)].image = image; }
    void Remove(int index);
    void Clear() { m_rows.clear(); }
    // The first row of the document in that library; -1 when none.
    int Find(std::wstring_view documentId, std::wstring_view libraryId) const;
    // The first row whose column texts equal the given ones (column, text); -1 when none.
    int FindByTexts(const std::vector<std::pair<int, std::wstring>>& texts) const;
    // Sorts by one column's texts, compared as strings; stable.
    void Sort(int column, bool ascending);

  private:
    std::vector<Row> m_rows;
};

// ---- texts of the documents pane

// The local time as "YYYY-MM-DD hh:mm:ss".
std::wstring KbLocalTimeText();

// A day as "YYYY-MM-DD" in local time.
std::wstring FormatDay(std::int64_t time);
// The day so many seconds before now ("%Y-%m-%d", 64-bit time).
std::wstring DayBefore(std::int64_t now, std::int64_t seconds);
// Today's date moved back n months or years, the day of the month kept as it is (the server compares
// these texts, so "2024-02-31" is what one month before 2024-03-31 gives).
std::wstring MonthsAgo(const std::tm& today, int months);
std::wstring YearsAgo(const std::tm& today, int years);

// The units of the custom time filter (1 day, 2 week, 3 month, 4 year) and their largest count.
int CustomUnitLimit(int unit);  // 0 for an unknown unit
// The date of a custom count back from now in that unit; empty for no bound (a count below 0). A
// count above its unit's limit is taken at the limit.
std::wstring CustomRangeDate(int unit, int count, std::int64_t now);

// The custom dialog's two counts as they are stored: the larger (further back) as the begin, the
// smaller as the end; a count below -1 counts as -1 (no bound).
enum class CustomRangeCheck { Ok, BadUnit, OutOfRange };
CustomRangeCheck CheckCustomRange(int unit, int first, int second, int& begin, int& end);
// The integer of an edit's text; text that is no number counts as 0.
int ParseCount(const std::wstring& text);

// "当前显示资料过滤条件:..." of the filters; userName is the name of the filter's user.
std::wstring FormatFilterSummary(int userFilter, int loggedInUser, const std::wstring& userName,
                                 int typeFilter, const std::wstring& beginDate, const std::wstring& endDate);

// A new document's name as it is sent: the characters a file name cannot hold become blanks, and
// the blanks around it go.
std::wstring CleanDocumentName(std::wstring_view typed);
enum class DocumentNameCheck { Ok, TooLong, Empty };
// At most 100 characters and 100 bytes of the system code page, and not empty.
DocumentNameCheck CheckDocumentName(const std::wstring& cleaned);
