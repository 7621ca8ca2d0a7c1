/*
 * Keeps a text file as a plain list of lines and answers each lookup by walking that list from the
 * top. Nothing is parsed at load: headings, keys and values are cut out and trimmed during the
 * lookup, so a lookup before any load gives an empty result.
 */
#include "kb/IniFile.h"

#include <fstream>
#include <iterator>

#include "platform/core/TextUtil.h"

namespace {
std::wstring TrimLeftBlanks(const std::wstring& s) {
    size_t b = s.find_first_not_of(L" \t\r\n");
    return b == std::wstring::npos ? std::wstring() : s.substr(b);
}
}  // namespace

void CIniFile::Load(const std::wstring& path) {
    std::ifstream in(WideToUtf8(path), std::ios::binary);
    if (!in)
        return;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The text ends at its first zero byte, as a zero-terminated conversion reads it.
    if (size_t nul = bytes.find('\0'); nul != std::string::npos)
        bytes.resize(nul);
    std::wstring text = CodePageToWide(bytes, CP_ACP);
    size_t start = 0;
    while (start < text.size()) {
        // A text that ends in a line feed gives no extra empty line: for "a\n" start becomes 2,
        // which is the size, and the loop ends.
        size_t lf = text.find(L'\n', start);
        if (lf == std::wstring::npos) {
            m_lines.push_back(text.substr(start));
            break;
        }
        m_lines.push_back(text.substr(start, lf - start));
        start = lf + 1;
    }
}

void CIniFile::GetSectionValues(const std::wstring& section, const std::wstring& key,
                                std::vector<std::wstring>& out) const {
    out.clear();
    size_t i = 0;
    for (; i < m_lines.size(); ++i) {
        std::wstring line = TrimLeftBlanks(m_lines[i]);
        if (line.empty() || line[0] != L'[')
            continue;
        size_t close = line.find(L']');
        // For "[ab]" close is 3, so two characters are taken; without a closing bracket the rest
        // of the line is the name.
        std::wstring name =
            TrimW(line.substr(1, close == std::wstring::npos ? std::wstring::npos : close - 1));
        if (name == section)
            break;
    }
    // Steps past the heading. When no section matched, i already equals the line count, so this
    // loop does not run and out stays empty.
    for (++i; i < m_lines.size(); ++i) {
        std::wstring line = TrimLeftBlanks(m_lines[i]);
        if (!line.empty() && line[0] == L'[')
            break;
        size_t eq = line.find(L'=');
        std::wstring lineKey = TrimW(eq == std::wstring::npos ? std::wstring() : line.substr(0, eq));
        if (eq == std::wstring::npos) {
            // A line without "=" has an empty key; its value is then the whole line.
            if (key.empty())
                out.push_back(TrimW(line));
            continue;
        }
        if (lineKey == key)
            out.push_back(TrimW(line.substr(eq + 1)));
    }
}
