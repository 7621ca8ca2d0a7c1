/*
 * Holds parked documents in memory and mirrors them in a small text file. Loading runs file values
 * through the parser into the table; adding or removing changes the table first and then writes
 * the whole file from it. A failed write is reported through the callback and leaves the changed
 * table in place, so memory can run ahead of the file until a later write succeeds.
 */
#include "kb/DockStation.h"

#include <algorithm>

#include "kb/IniFile.h"
#include "kb/ListFile.h"
#include "platform/core/ProgramPath.h"
#include "platform/core/TextUtil.h"

namespace {

const wchar_t* const kSection = L"GOTOMINUITEM";
const wchar_t* const kKey = L"GotoMinuItemData";

}  // namespace

// Replaces one character by one, so the length stays and a CR LF pair becomes two blanks. Cleaning
// a cleaned field changes nothing, which lets both adding and formatting call it.
std::wstring DockStationField(std::wstring_view text) {
    std::wstring out(text);
    for (wchar_t& c : out) {
        if (c == L'|') {
            c = L'\xFF5C';
        } else if (c == L'\r' || c == L'\n') {
            c = L' ';
        }
    }
    return out;
}

std::wstring FormatDockStationFile(const std::vector<DockStationRecord>& entries) {
    std::wstring text = L"[" + std::wstring(kSection) + L"]\r\n";
    for (const DockStationRecord& e : entries) {
        text += std::wstring(kKey) + L"=";
        // The field order here must match the order in which ParseDockStationValues fills a
        // record. Each field, the last included, is followed by a bar.
        for (const std::wstring* field : {&e.documentId, &e.name, &e.itemCode, &e.libraryId, &e.time}) {
            text += DockStationField(*field) + L"|";
        }
        text += L"\r\n";
    }
    return text;
}

std::vector<DockStationRecord> ParseDockStationValues(const std::vector<std::wstring>& values) {
    std::vector<DockStationRecord> out;
    for (const std::wstring& value : values) {
        std::wstring fields[5];
        std::size_t start = 0;
        for (std::wstring& field : fields) {
            // With "12|Plan" (7 characters) the second field finds no bar and sets start to 8, so
            // the loop ends here and the other three stay empty. A start equal to the size is
            // still valid and gives an empty field.
            if (start > value.size()) {
                break;
            }
            const std::size_t bar = value.find(L'|', start);
            field = value.substr(start, bar == std::wstring::npos ? std::wstring::npos : bar - start);
            start = bar == std::wstring::npos ? value.size() + 1 : bar + 1;
        }
        out.push_back({fields[0], fields[1], fields[2], fields[3], fields[4]});
    }
    return out;
}

CDockStation::CDockStation(std::function<void(const std::wstring&)> report)
    : m_folder(GetProgramFolder() + L"ResourceConfig_Net/"), m_report(std::move(report)) {}

void CDockStation::Report(const std::wstring& text) const {
    // Calling an empty std::function would throw, and the constructor allows one.
    if (m_report) {
        m_report(text);
    }
}

void CDockStation::LoadDockStation() {
    CIniFile ini;
    ini.Load(FilePath());
    std::vector<std::wstring> values;
    ini.GetSectionValues(kSection, kKey, values);
    m_entries = ParseDockStationValues(values);
}

bool CDockStation::Contains(const std::wstring& libraryId, const std::wstring& documentId) const {
    return std::any_of(m_entries.begin(), m_entries.end(), [&](const DockStationRecord& e) {
        return e.libraryId == libraryId && e.documentId == documentId;
    });
}

bool CDockStation::AddDockStationEntry(DockStationRecord entry) {
    // The table keeps the cleaned texts too, so Contains compares against the same form that a
    // reload would give.
    for (std::wstring* field :
         {&entry.documentId, &entry.name, &entry.itemCode, &entry.libraryId, &entry.time}) {
        *field = DockStationField(*field);
    }
    m_entries.push_back(std::move(entry));
    return WriteDockStation();
}

bool CDockStation::RemoveDockStationEntry(const std::wstring& libraryId, const std::wstring& documentId) {
    // Adding does not look for duplicates, so a second entry for the same document would survive
    // this call.
    const auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const DockStationRecord& e) {
        return e.libraryId == libraryId && e.documentId == documentId;
    });
    if (it != m_entries.end()) {
        m_entries.erase(it);
    }
    return WriteDockStation();
}

bool CDockStation::WriteDockStation() {
    switch (ReplaceListFile(m_folder, FilePath(), FormatDockStationFile(m_entries))) {
        case ListFileWrite::Written:
            return true;
        case ListFileWrite::FolderFailed: {
            std::wstring folder = m_folder;
            // Only the message loses the trailing slashes; a folder of just "/" keeps its one
            // character.
            while (folder.size() > 1 && folder.back() == L'/') {
                folder.pop_back();
            }
            Report(L"创建" + folder + L"文件夹出错!");
            return false;
        }
        case ListFileWrite::FileFailed:
            break;
    }
    Report(L"写入" + FilePath() + L"文件出错!");
    return false;
}
