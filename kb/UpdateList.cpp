/*
 * Turns the bytes of an update list into version, file, description and updater-hash entries, and
 * builds the download address of a listed path. The parser takes one line at a time, splits it at
 * the first "=" and picks the entry type by the line's beginning, ignoring lines it does not
 * recognise. It depends on the path check, hash-tag reader and blank trimming shared with the
 * signature code.
 */
#include "kb/UpdateList.h"

#include "kb/UpdateVerify.h"
#include "platform/core/TextUtil.h"

namespace {

constexpr size_t kMaxValueChars = 1023;

bool StartsWith(std::string_view s, std::string_view p) {
    return s.substr(0, p.size()) == p;
}

// Conversion and trimming come first, so the length limit counts wide characters of the final
// value, not bytes of the list.
std::wstring Value(std::string_view bytes) {
    std::wstring v = TrimW(CodePageToWide(bytes));
    if (v.size() > kMaxValueChars)
        v.resize(kMaxValueChars);
    return v;
}

}  // namespace

bool ParseUpdateList(std::string_view bytes, UpdateList& out, std::string& error) {
    UpdateList list;
    size_t start = 0;
    while (start < bytes.size()) {
        const size_t lf = bytes.find('\n', start);
        const bool ended = lf != std::string_view::npos;
        std::string_view line = bytes.substr(start, ended ? lf - start : std::string_view::npos);
        start = ended ? lf + 1 : bytes.size();
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            continue;
        // An "=" that ends the last line without a line end gives no entry at all.
        if (!ended && eq + 1 == line.size())
            continue;
        // This part still includes the key. In "DOWNLOAD SHA256:<64 hex digits>=bin/a.dat" it is
        // everything before the "=", and raw is "bin/a.dat".
        const std::string_view between = line.substr(0, eq);
        const std::string_view raw = line.substr(eq + 1);
        if (StartsWith(line, "VERSION")) {
            list.version = Value(raw);
        } else if (StartsWith(line, "DOWNLOAD")) {
            // The path keeps the list's own bytes (the site's names); only blanks around it go.
            const std::string trimmed(TrimBlanks(raw));
            if (!IsSafeRelativePath(trimmed)) {
                error = "the update list names a file outside the program folder: \"" +
                        WideToUtf8(CodePageToWide(trimmed)) + "\"";
                return false;
            }
            list.files.push_back({trimmed, WideToUtf8(CodePageToWide(trimmed)), HashTagOf(between)});
        } else if (StartsWith(line, "UPLOADDES")) {
            list.descriptions.push_back(Value(raw));
        } else if (StartsWith(line, "UPDATER")) {
            // Just the tag before the "=" matters here; the value after it is not read. A later
            // UPDATER line replaces the hash of an earlier one, even with an empty one.
            list.updaterSha256 = HashTagOf(between);
        }
    }
    // The result is handed over at the very end, so a refused list leaves the caller's out
    // unchanged.
    out = std::move(list);
    return true;
}

std::string FileUrl(const std::string& listBaseUrl, const std::string& versionFolder,
                    const std::string& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string url = listBaseUrl + "/" + versionFolder + "/";
    for (const char ch : path) {
        // Without the unsigned cast, bytes above 127 could become negative and index outside hex.
        // Byte 0xE4 gives "%E4" and a space gives "%20".
        const unsigned char c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
            c == '.' || c == '-' || c == '_' || c == '~') {
            url += ch;
        } else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return url;
}
