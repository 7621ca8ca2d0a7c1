// Read-only reader of the client's INI-style list files (narrow text in the system code page). Keys
// may repeat inside a section; GetSectionValues gives every value of a key in file order.
#pragma once
#include <string>
#include <vector>

class CIniFile {
  public:
    virtual ~CIniFile() = default;

    // Appends the file's lines. A file that cannot be opened leaves the reader as it was; a last line
    // without a line end is kept. A carriage return before a line feed stays at the end of its line.
    void Load(const std::wstring& path);
    // Empties out, then appends the value (text after the first "=", trimmed) of every line of the
    // first section named exactly section whose key (text before the first "=", trimmed) equals key.
    void GetSectionValues(const std::wstring& section, const std::wstring& key,
                          std::vector<std::wstring>& out) const;

    const std::vector<std::wstring>& Lines() const { return m_lines; }

  private:
    std::vector<std::wstring> m_lines;
};
