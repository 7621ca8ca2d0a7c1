// The dock station's table of parked documents and its file "ResourceConfig_Net/NotePaperConfig.ini"
// beside the program: a "[GOTOMINUITEM]" line, then one "GotoMinuItemData=a|b|c|d|e|" line per entry,
// narrow text in the system code page with CR LF line ends. The table is the truth; the file is
// rewritten after every change and read once at start.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "kb/DocumentRecords.h"

// A field as it may stand in the file: "|" becomes "｜" and line ends become blanks, so no name can
// split or add an entry.
std::wstring DockStationField(std::wstring_view text);
// The file's text for the table (wide; converted to the system code page when written).
std::wstring FormatDockStationFile(const std::vector<DockStationRecord>& entries);
// One entry per "GotoMinuItemData" value of the file: its first five "|"-separated fields, missing
// ones empty.
std::vector<DockStationRecord> ParseDockStationValues(const std::vector<std::wstring>& values);

class CDockStation {
  public:
    // report shows a failure to the user (folder not made, file not written).
    explicit CDockStation(std::function<void(const std::wstring&)> report = {});

    // The folder holding the file, with a trailing "/"; the program's "ResourceConfig_Net/" until set.
    void SetFolder(const std::wstring& folder) { m_folder = folder; }
    const std::wstring& Folder() const { return m_folder; }
    std::wstring FilePath() const { return m_folder + L"NotePaperConfig.ini"; }

    // Fills the table from the file; a missing file gives an empty table.
    void LoadDockStation();
    // Whether an entry for the document of that library is parked already.
    bool Contains(const std::wstring& libraryId, const std::wstring& documentId) const;
    // Appends the entry with its fields made safe for the file, then rewrites the file.
    bool AddDockStationEntry(DockStationRecord entry);
    // Removes the first matching entry and rewrites the file, also when nothing matched.
    bool RemoveDockStationEntry(const std::wstring& libraryId, const std::wstring& documentId);
    // Rewrites the file from the table, making the folder when it is missing; false (reported) on
    // failure, the table staying as it is.
    bool WriteDockStation();

    const std::vector<DockStationRecord>& Entries() const { return m_entries; }

  private:
    void Report(const std::wstring& text) const;

    std::vector<DockStationRecord> m_entries;
    std::wstring m_folder;
    std::function<void(const std::wstring&)> m_report;
};
