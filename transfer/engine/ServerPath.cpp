/*
 * Parses, edits and writes remote folder paths in several dialects: slash, backslash with drive,
 * VMS brackets, dotted and MVS data-set names. The server type picks a Style, and the parser for
 * that style turns text into a prefix plus a list of segments, which GetPath and FormatFilename
 * turn back into text. What the prefix means depends on the style: a drive or device in front for
 * backslash and VMS, a trailing dot for MVS. SetPath replaces the path, ChangePath resolves text
 * against it, and both can split off a file name. GetSafePath and SetSafePath carry the same
 * fields through a length-counted text.
 */
#include "transfer/engine/ServerPath.h"

#include <cwctype>

#include "transfer/engine/EngineRecords.h"

namespace {

// The mask selects the family; within the FTP family the low byte selects the dialect. 0x1001 is
// therefore VMS, and 0x1004 is slash style with a drive as the first segment.
constexpr int kFamilyMask = 0xF000;
constexpr int kFamilyFtp = 0x1000;
constexpr int kFamilyBackslash = 0x2000;
// A text that starts and ends with this character is detected as MVS. ParseMvsBody strips it, and
// GetPath writes quotes instead.
constexpr wchar_t kMvsMark = L'\u00DC';

enum class Style { None, Backslash, Vms, Dotted, Mvs, Unix };

Style StyleOf(int type) {
    int family = type & kFamilyMask;
    if (family == kFamilyBackslash)
        return Style::Backslash;
    if (family != kFamilyFtp)
        return Style::None;
    // The whole low byte is compared, not single bits, so both 0 and 4 reach the default and count
    // as Unix.
    switch (type & 0xFF) {
        case 1:
            return Style::Vms;
        case 8:
            return Style::Dotted;
        case 16:
        case 32:
            return Style::Mvs;
        default:
            return Style::Unix;
    }
}

// Only the space character is trimmed; tabs stay. A text of blanks alone becomes empty, which
// callers treat as no path.
std::wstring TrimBlanks(const std::wstring& s) {
    size_t b = s.find_first_not_of(L' ');
    if (b == std::wstring::npos)
        return std::wstring();
    size_t e = s.find_last_not_of(L' ');
    return s.substr(b, e - b + 1);
}

void ReplaceChar(std::wstring& s, wchar_t from, wchar_t to) {
    for (auto& c : s)
        if (c == from)
            c = to;
}

// Collapses every run of a doubled character into one ("//" -> "/").
void CollapseRuns(std::wstring& s, wchar_t c) {
    std::wstring out;
    out.reserve(s.size());
    for (wchar_t ch : s) {
        if (ch == c && !out.empty() && out.back() == c)
            continue;
        out.push_back(ch);
    }
    s.swap(out);
}

void StripLeading(std::wstring& s, wchar_t c) {
    size_t n = 0;
    while (n < s.size() && s[n] == c) ++n;
    s.erase(0, n);
}

void StripTrailing(std::wstring& s, wchar_t c) {
    while (!s.empty() && s.back() == c) s.pop_back();
}

void StripBoth(std::wstring& s, wchar_t c) {
    StripLeading(s, c);
    StripTrailing(s, c);
}

bool Contains(const std::wstring& s, wchar_t c) {
    return s.find(c) != std::wstring::npos;
}

// Splits at sep and appends the non-empty pieces. Returns true when the last piece was empty (the
// text ended with the separator or was empty), which the MVS style reads as a qualifier level.
bool SplitAppend(std::list<std::wstring>& segments, const std::wstring& text, wchar_t sep) {
    // Pieces are appended and the list is never cleared, so ChangePath can extend a path with it.
    // "A..B." gives A and B and returns true; "A.B" gives the same segments and returns false.
    size_t start = 0;
    for (;;) {
        size_t pos = text.find(sep, start);
        std::wstring piece = text.substr(start, pos == std::wstring::npos ? std::wstring::npos : pos - start);
        if (pos == std::wstring::npos) {
            if (piece.empty())
                return true;
            segments.push_back(piece);
            return false;
        }
        if (!piece.empty())
            segments.push_back(piece);
        start = pos + 1;
    }
}

// The MVS text without its quote and marker decoration, split into segments.
void ParseMvsBody(std::wstring text, std::list<std::wstring>& segments, std::wstring& prefix) {
    // The marker sits outside the quotes, so it has to go first, and the quotes must be gone
    // before a leading dot can be seen. "'A.B.'" gives A, B and the prefix ".", a level that can
    // take more names; "'A.B'" gives an empty prefix, a complete data set.
    StripBoth(text, kMvsMark);
    StripBoth(text, L'\'');
    StripLeading(text, L'.');
    CollapseRuns(text, L'.');
    prefix = SplitAppend(segments, text, L'.') ? L"." : L"";
}

// "PREFIX[A.B]" (closing bracket present) into prefix and segments.
void ParseVmsBody(std::wstring text, std::list<std::wstring>& segments, std::wstring& prefix) {
    StripTrailing(text, L']');
    // The text must contain "[", which both callers check first. "DISK:[A.B]" gives the prefix
    // "DISK:" and the segments A and B.
    size_t open = text.find(L'[');
    prefix = text.substr(0, open);
    SplitAppend(segments, text.substr(open + 1), L'.');
}

// Takes the last MVS segment off as a file name: "PDS(MEM)" is a member of a partitioned data set,
// a plain name leaves the path a qualifier level.
bool TakeMvsFileName(std::list<std::wstring>& segments, std::wstring& prefix, std::wstring& fileName) {
    if (segments.empty())
        return false;
    std::wstring last = segments.back();
    // The segment is taken off before it is checked, so a false return leaves the list one short.
    // Callers must then discard it: SetPath clears the path, and ChangePath drops its working
    // copy.
    segments.pop_back();
    size_t open = last.find(L'(');
    // The first ")" must also be the last character, and a name must stand before the "(". For
    // "PDS(MEM)" open is 3 and the size 8, so the member is the 8 - 3 - 2 = 3 characters from
    // index 4.
    if (open != std::wstring::npos && open > 0 && last.find(L')') == last.size() - 1) {
        std::wstring member = last.substr(open + 1, last.size() - open - 2);
        if (member.empty() || Contains(member, L'('))
            return false;
        // The data set itself becomes the folder, and an empty prefix marks it as complete, so
        // that FormatFilename later writes the name in parentheses.
        prefix.clear();
        segments.push_back(last.substr(0, open));
        fileName = member;
        return true;
    }
    if (Contains(last, L'(') || Contains(last, L')'))
        return false;
    prefix = L".";
    fileName = last;
    return true;
}

bool IsDriveForm(const std::wstring& t) {
    // Three characters are needed: "C:\" and "C:/" qualify, a bare "C:" does not.
    return t.size() >= 3 && std::iswalpha(t[0]) && t[1] == L':' && (t[2] == L'\\' || t[2] == L'/');
}

// Reads a non-negative decimal number occupying [from, to); false when malformed or too large.
bool ReadNumber(const std::wstring& s, size_t from, size_t to, long long& out, bool allowSign) {
    // An empty range is malformed, and out is written only on success.
    if (from >= to)
        return false;
    bool negative = false;
    if (allowSign && s[from] == L'-') {
        negative = true;
        ++from;
        if (from >= to)
            return false;
    }
    long long v = 0;
    for (size_t i = from; i < to; ++i) {
        if (s[i] < L'0' || s[i] > L'9')
            return false;
        v = v * 10 + (s[i] - L'0');
        // Testing after each digit keeps v far below the limit of long long however many digits
        // follow, and guarantees that the result fits an int.
        if (v > 0x7FFFFFFFLL)
            return false;
    }
    out = negative ? -v : v;
    return true;
}

}  // namespace

CServerPath::CServerPath() = default;

CServerPath::CServerPath(int serverType) : m_serverType(serverType) {}

CServerPath::~CServerPath() = default;

// Guesses the dialect from the look of the text, then lets the two-argument constructor parse it.
// The first match wins, so the order of the tests matters. "C:\x" becomes type 0x1004 and is kept
// as the segments "C:" and "x", not as a backslash path.
CServerPath::CServerPath(std::wstring path) {
    path = TrimBlanks(path);
    int type = kFamilyFtp;
    if (!path.empty()) {
        size_t n = path.size();
        if (path.find(L":[") != std::wstring::npos && path.back() == L']')
            type |= 1;
        else if (IsDriveForm(path))
            type |= 4;
        else if (path.front() == kMvsMark && path.back() == kMvsMark)
            type |= 16;
        else if (n > 2 && path.front() == L'\'' && path.back() == L'\'' && !Contains(path, L'/') &&
                 !Contains(path, L'\\'))
            type |= 16;
        else if (n >= 2 && path.front() != L'/' && path.back() == L'.')
            type |= 8;
    }
    *this = CServerPath(path, type);
}

// More lenient than SetPath: it reports no failure and splits off no file name, and a backslash
// path need not start with a drive. Whatever stands before the first backslash becomes the prefix.
CServerPath::CServerPath(std::wstring path, int serverType) : m_serverType(serverType) {
    path = TrimBlanks(path);
    if (path.empty())
        return;
    m_empty = false;
    switch (StyleOf(serverType)) {
        case Style::Backslash: {
            StripTrailing(path, L'\\');
            CollapseRuns(path, L'\\');
            size_t pos = path.find(L'\\');
            if (pos == std::wstring::npos) {
                m_prefix = path;
            } else {
                m_prefix = path.substr(0, pos);
                SplitAppend(m_segments, path.substr(pos + 1), L'\\');
            }
            break;
        }
        case Style::Vms: {
            // Without both brackets nothing is parsed and the path goes back to empty. The check
            // also gives ParseVmsBody the "[" it depends on.
            if (!Contains(path, L'[') || path.back() != L']') {
                m_empty = true;
                return;
            }
            ParseVmsBody(path, m_segments, m_prefix);
            break;
        }
        case Style::Mvs:
            ParseMvsBody(path, m_segments, m_prefix);
            break;
        case Style::Dotted:
        case Style::Unix:
            // Turning dots into slashes lets both styles share one parser: "A.B." becomes "A/B/"
            // and then the segments A and B.
            if (StyleOf(serverType) == Style::Dotted)
                ReplaceChar(path, L'.', L'/');
            ReplaceChar(path, L'\\', L'/');
            CollapseRuns(path, L'/');
            StripBoth(path, L'/');
            SplitAppend(m_segments, path, L'/');
            break;
        case Style::None:
            break;
    }
}

// Changes only the type. Prefix and segments stay as they were parsed, so set the type before the
// text when the dialect matters.
void CServerPath::SetServer(const ServerRecord& server) {
    m_serverType = server.serverType;
}

bool CServerPath::IsMvsLike() const {
    return (m_serverType & kFamilyMask) == kFamilyFtp && (m_serverType & 0x30) != 0;
}

// Replaces the whole path. With isFile the text names a file: the folder stays here and path
// receives the file name. On failure path is unchanged and this object is empty.
bool CServerPath::SetPath(std::wstring& path, bool isFile) {
    std::wstring text = TrimBlanks(path);
    m_empty = text.empty();
    if (!(m_serverType & kFamilyMask))
        m_serverType = kFamilyFtp;
    // Detection runs only while the low byte is 0, so a dialect already known is not overridden by
    // the look of one text. Bits set here stay in m_serverType even when parsing then fails.
    if ((m_serverType & kFamilyMask) == kFamilyFtp && (m_serverType & 0xFF) == 0 && !text.empty()) {
        size_t vms = text.find(L":[");
        if (vms != std::wstring::npos && vms + 2 < text.size()) {
            size_t lastClose = text.rfind(L']');
            // A folder must end with the bracket, while a file has its name behind it: in
            // "D:[A]F.TXT" the last "]" is at index 4, past the "[" at index 2.
            if (text.back() == L']' || (isFile && lastClose != std::wstring::npos && lastClose > vms + 1))
                m_serverType |= 1;
        }
        if (IsDriveForm(text))
            m_serverType |= 4;
        else if (text.front() == kMvsMark && text.back() == kMvsMark)
            m_serverType |= 16;
        else if (text.size() >= 2 && text.front() != L'/' && text.back() == L'.')
            m_serverType |= 8;
    }
    m_segments.clear();
    m_prefix.clear();

    std::wstring fileName;
    auto fail = [this] {
        m_segments.clear();
        m_prefix.clear();
        m_empty = true;
        return false;
    };
    switch (StyleOf(m_serverType)) {
        case Style::Backslash: {
            if (isFile) {
                if (text.empty() || text.back() == L'\\' || !Contains(text, L'\\'))
                    return fail();
                size_t pos = text.rfind(L'\\');
                fileName = text.substr(pos + 1);
                text.erase(pos);
            }
            StripTrailing(text, L'\\');
            CollapseRuns(text, L'\\');
            // A bare drive ("C:", left after the trailing separator went) is the drive's root.
            bool bareDrive = text.size() == 2 && text[1] == L':';
            // The drive must be one character followed by ":\", so the find has to hit index 1.
            // "C:\A\B" then gives the prefix "C:" and splits "A\B" from index 3.
            if (!bareDrive && text.find(L":\\") != 1)
                return fail();
            m_prefix = text.substr(0, 2);
            if (text.size() > 3)
                SplitAppend(m_segments, text.substr(3), L'\\');
            break;
        }
        case Style::Vms: {
            if (!Contains(text, L'['))
                return fail();
            if (isFile) {
                size_t close = text.rfind(L']');
                if (close == std::wstring::npos || close == text.size() - 1)
                    return fail();
                fileName = text.substr(close + 1);
                text.erase(close + 1);
            }
            if (text.back() != L']')
                return fail();
            ParseVmsBody(text, m_segments, m_prefix);
            break;
        }
        case Style::Dotted:
        case Style::Unix: {
            if (StyleOf(m_serverType) == Style::Dotted)
                ReplaceChar(text, L'.', L'/');
            ReplaceChar(text, L'\\', L'/');
            CollapseRuns(text, L'/');
            // Must be noted before the slashes are stripped: it is all that tells "/name", a file
            // in the root, from "name", a file without a folder.
            bool absolute = !text.empty() && text.front() == L'/';
            StripLeading(text, L'/');
            if (isFile) {
                if (!text.empty() && text.back() == L'/')
                    return fail();
                size_t pos = text.rfind(L'/');
                if (pos == std::wstring::npos) {
                    if (!absolute) {
                        // A bare name: a file with no folder.
                        path = text;
                        m_empty = true;
                        return true;
                    }
                    // "/name" is a file in the root.
                    fileName = text;
                    text.clear();
                } else {
                    fileName = text.substr(pos + 1);
                    text.erase(pos);
                }
                if (fileName.empty())
                    return fail();
            }
            StripTrailing(text, L'/');
            SplitAppend(m_segments, text, L'/');
            break;
        }
        case Style::Mvs: {
            // This copy serves only the check for a trailing dot. ParseMvsBody strips its own
            // copy, and TakeMvsFileName overwrites the prefix that would have shown the dot.
            std::wstring body = text;
            StripBoth(body, kMvsMark);
            StripBoth(body, L'\'');
            ParseMvsBody(text, m_segments, m_prefix);
            if (isFile) {
                // A text ending with "." names a qualifier level, not a file.
                if (!body.empty() && body.back() == L'.')
                    return fail();
                if (!TakeMvsFileName(m_segments, m_prefix, fileName))
                    return fail();
            }
            break;
        }
        case Style::None:
            return true;
    }
    if (isFile)
        path = fileName;
    return true;
}

// Applies text as a cd argument would be, absolute or relative to this path. With isFile the last
// part is returned through path as the file name. A false return leaves both the object and path
// as they were.
bool CServerPath::ChangePath(std::wstring& path, bool isFile) {
    // Everything below edits this copy, so the many early returns need no clean-up; the object
    // changes only in the assignment at the end.
    CServerPath p = *this;
    if (!(p.m_serverType & kFamilyMask))
        p.m_serverType = kFamilyFtp;
    std::wstring text = TrimBlanks(path);
    // An empty text means staying in the current folder, which needs a folder to stay in and
    // cannot name a file.
    if (text.empty())
        return !m_empty && !isFile;

    std::wstring fileName;
    // Splits off the file name after the last separator; false for an empty name.
    auto takeFileName = [&](wchar_t sep) {
        size_t pos = text.rfind(sep);
        // Without a separator the whole text is the name. Clearing text makes the later
        // SplitAppend add nothing, so the file lies in the folder reached so far.
        if (pos == std::wstring::npos) {
            fileName = text;
            text.clear();
        } else {
            fileName = text.substr(pos + 1);
            text.erase(pos);
        }
        return !fileName.empty();
    };

    int low = p.m_serverType & 0xFF;
    Style style = StyleOf(p.m_serverType);
    if (style == Style::Backslash) {
        if (isFile && text.back() == L'\\')
            return false;
        StripTrailing(text, L'\\');
        CollapseRuns(text, L'\\');
        // A text with its own drive needs no current path, so this has to be known before an empty
        // path is refused.
        bool newDrive = text.size() >= 2 && text[1] == L':';
        if (!text.empty() && text.front() == L'\\')
            p.m_segments.clear();
        else if (p.m_empty && !newDrive)
            return false;
        StripLeading(text, L'\\');
        if (isFile) {
            if (!takeFileName(L'\\') || Contains(fileName, L':'))
                return false;
        }
        if (text.size() >= 2 && text[1] == L':') {
            p.m_segments.clear();
            p.m_prefix = text.substr(0, 2);
            text.erase(0, 2);
            StripLeading(text, L'\\');
        }
        // A colon is valid only as part of the leading drive, which is gone by now; one further
        // on, as in "A\D:\B", is refused.
        if (Contains(text, L':'))
            return false;
        SplitAppend(p.m_segments, text, L'\\');
    } else if (style == Style::Vms) {
        size_t open = text.find(L'[');
        // Without a bracket the text is relative. A file name is kept whole because its dots
        // belong to the name, while a folder "A.B" adds two levels. A bracketed text replaces both
        // prefix and segments.
        if (open == std::wstring::npos) {
            if (Contains(text, L']'))
                return false;
            if (p.m_empty)
                return false;
            if (isFile) {
                fileName = text;
            } else {
                CollapseRuns(text, L'.');
                SplitAppend(p.m_segments, text, L'.');
            }
        } else {
            size_t close = text.rfind(L']');
            if (close == std::wstring::npos || close < open)
                return false;
            if (!isFile && close != text.size() - 1)
                return false;
            if (isFile) {
                if (close == text.size() - 1)
                    return false;
                fileName = text.substr(close + 1);
            }
            // In "DISK:[A.B]F.TXT" the brackets are at 5 and 9, so inner is the 9 - 5 - 1 = 3
            // characters "A.B". Nested brackets are refused.
            std::wstring inner = text.substr(open + 1, close - open - 1);
            if (Contains(inner, L'[') || Contains(inner, L']'))
                return false;
            p.m_prefix = text.substr(0, open);
            p.m_segments.clear();
            SplitAppend(p.m_segments, inner, L'.');
        }
    } else if (style == Style::Unix && low == 4) {
        ReplaceChar(text, L'\\', L'/');
        CollapseRuns(text, L'/');
        if (text.size() >= 2 && text[1] == L':') {
            p.m_segments.clear();
        } else if (text.front() == L'/') {
            // A leading slash means the root of the current drive, so the drive is copied out
            // before the segments are cleared. From "D:/a/b/", "/x" leads to "D:/x/"; with no
            // segments, C: is assumed.
            std::wstring drive = p.m_segments.empty() ? L"C:" : p.m_segments.front();
            p.m_segments.clear();
            p.m_segments.push_back(drive);
            StripLeading(text, L'/');
        }
        if (p.m_empty)
            return false;
        if (isFile && !text.empty() && text.back() == L'/')
            return false;
        StripTrailing(text, L'/');
        if (isFile && !takeFileName(L'/'))
            return false;
        SplitAppend(p.m_segments, text, L'/');
    } else if (style == Style::Unix || style == Style::Dotted) {
        if (style == Style::Dotted) {
            ReplaceChar(text, L'.', L'/');
            // The added slash makes each dotted text absolute: "A.B" becomes "/A/B" and replaces
            // the current segments. CollapseRuns removes the double slash that a leading dot would
            // cause.
            text.insert(text.begin(), L'/');
        }
        ReplaceChar(text, L'\\', L'/');
        CollapseRuns(text, L'/');
        // text cannot be empty here: trimming left at least one character, and CollapseRuns keeps
        // one of each run.
        if (text.front() == L'/') {
            p.m_segments.clear();
            StripLeading(text, L'/');
        } else if (p.m_empty) {
            return false;
        }
        if (isFile && !text.empty() && text.back() == L'/')
            return false;
        StripTrailing(text, L'/');
        if (isFile && !takeFileName(L'/'))
            return false;
        SplitAppend(p.m_segments, text, L'/');
    } else if (style == Style::Mvs) {
        StripBoth(text, kMvsMark);
        if (text.empty())
            return false;
        // A quoted name is absolute, and with an empty path an unquoted one is taken as absolute
        // too. An opening quote needs its closing one, and a lone quote is refused.
        if (text.front() == L'\'' || p.m_empty) {
            if (text.front() == L'\'' && (text.size() < 2 || text.back() != L'\''))
                return false;
            // SetPath overwrites its argument with the file name, so it gets a copy and text stays
            // intact.
            std::wstring arg = text;
            if (!p.SetPath(arg, isFile))
                return false;
            fileName = arg;
        } else {
            if (text.back() == L'\'')
                return false;
            // Levels can be added only below a qualifier level. From 'A.B.', "C." leads to
            // 'A.B.C.' and "C" to 'A.B.C', and the latter accepts no further relative names.
            if (p.m_prefix != L".")
                return false;
            StripLeading(text, L'.');
            CollapseRuns(text, L'.');
            p.m_prefix = SplitAppend(p.m_segments, text, L'.') ? L"." : L"";
            if (isFile) {
                // A trailing dot names a level, not a file. Otherwise "C" below 'A.B.' gives file
                // C in 'A.B.', and "PDS(MEM)" gives member MEM in 'A.B.PDS'.
                if (p.m_prefix == L"." || p.m_segments.empty())
                    return false;
                if (!TakeMvsFileName(p.m_segments, p.m_prefix, fileName))
                    return false;
            }
        }
    } else {
        return false;
    }
    p.m_empty = false;
    *this = p;
    if (isFile)
        path = fileName;
    return true;
}

// Writes the folder in the server's own notation. An empty path gives an empty text, which differs
// from the Unix root: that one is not empty, has no segments and gives "/".
std::wstring CServerPath::GetPath() const {
    if (m_empty)
        return std::wstring();
    std::wstring out;
    switch (StyleOf(m_serverType)) {
        case Style::Vms:
            out = m_prefix + L"[";
            for (const auto& s : m_segments) out += s + L".";
            // Each segment was written with a dot behind it; the last dot has to go before the
            // bracket closes, giving "DISK:[A.B]".
            StripTrailing(out, L'.');
            out += L"]";
            break;
        case Style::Dotted:
            for (const auto& s : m_segments) out += s + L".";
            break;
        case Style::Mvs: {
            out = L"'";
            bool first = true;
            for (const auto& s : m_segments) {
                if (!first)
                    out += L".";
                out += s;
                first = false;
            }
            out += m_prefix + L"'";
            break;
        }
        case Style::Unix:
            // With bit 4 the first segment is the drive, so no slash may precede it: "C:" and "a"
            // give "C:/a/", whereas "a" alone without the bit gives "/a/".
            if (!(m_serverType & 4))
                out = L"/";
            for (const auto& s : m_segments) out += s + L"/";
            break;
        case Style::Backslash:
            out = m_prefix;
            if (!m_segments.empty())
                out += L"\\";
            for (const auto& s : m_segments) out += s + L"\\";
            break;
        case Style::None:
            break;
    }
    return out;
}

std::wstring CServerPath::FormatFilename(const std::wstring& fileName, bool omitPath) const {
    if (m_empty)
        return fileName;
    if (fileName.empty())
        return std::wstring();
    Style style = StyleOf(m_serverType);
    // A bare name is enough for a file in the current folder, except for a member of an MVS data
    // set, which is always written together with its data set.
    if (omitPath && (style != Style::Mvs || m_prefix == L"."))
        return fileName;
    switch (style) {
        case Style::Vms:
        case Style::Unix:
        case Style::Backslash:
            return GetPath() + fileName;
        case Style::Dotted: {
            std::wstring out;
            for (const auto& s : m_segments) out += s + L".";
            return out + fileName;
        }
        case Style::Mvs: {
            std::wstring out = L"'";
            for (const auto& s : m_segments) out += s + L".";
            // Reverses TakeMvsFileName: A, PDS with an empty prefix and file MEM give
            // 'A.PDS(MEM)', while A, B with the prefix "." and file C give 'A.B.C'.
            if (m_prefix != L".") {
                StripTrailing(out, L'.');
                out += L"(" + fileName + L")";
            } else {
                out += fileName;
            }
            return out + L"'";
        }
        case Style::None:
            break;
    }
    return std::wstring();
}

// Writes type, prefix length, prefix, then a length and text for each segment, so names may
// contain blanks: "/home/my dir/" of type 0x1000 becomes "4096 0 4 home 6 my dir". Without
// segments the text ends in a blank, which SetSafePath needs to find the end of the prefix length.
std::wstring CServerPath::GetSafePath() const {
    if (m_empty)
        return std::wstring();
    std::wstring out = std::to_wstring(m_serverType) + L" " + std::to_wstring(m_prefix.size()) + L" ";
    if (!m_prefix.empty())
        out += m_prefix + L" ";
    bool first = true;
    for (const auto& s : m_segments) {
        if (!first)
            out += L" ";
        out += std::to_wstring(s.size()) + L" " + s;
        first = false;
    }
    return out;
}

// Reads length and text pairs from pos on. Segments read before an error stay in out, so callers
// pass a local list and use it only on success.
bool CServerPath::ParseSafeSegments(const std::wstring& text, size_t pos,
                                    std::list<std::wstring>& out) const {
    while (pos < text.size()) {
        size_t blank = text.find(L' ', pos);
        long long len = 0;
        if (blank == std::wstring::npos || !ReadNumber(text, pos, blank, len, false))
            return false;
        if (len == 0) {
            pos = blank + 1;
            continue;
        }
        // substr would silently shorten a segment whose length exceeds the text, so this is
        // refused: "9 abc" has only 3 characters after the blank.
        if (static_cast<unsigned long long>(len) > text.size() - blank - 1)
            return false;
        out.push_back(text.substr(blank + 1, static_cast<size_t>(len)));
        // The last 1 steps over the blank between segments. After the final segment pos ends one
        // past the text, which stops the loop.
        pos = blank + 1 + static_cast<size_t>(len) + 1;
    }
    return true;
}

// Reads what GetSafePath wrote. The old path is dropped first, so a failure leaves an empty path,
// with the server type unchanged. The empty text written for an empty path is refused as well.
bool CServerPath::SetSafePath(const std::wstring& safePath) {
    m_empty = true;
    m_prefix.clear();
    m_segments.clear();
    auto fail = [this] {
        m_empty = true;
        m_prefix.clear();
        m_segments.clear();
        return false;
    };
    size_t blank1 = safePath.find(L' ');
    long long type = 0, prefixLen = 0;
    // Only the type may carry a minus sign; lengths may not.
    if (blank1 == std::wstring::npos || blank1 == 0 || !ReadNumber(safePath, 0, blank1, type, true))
        return fail();
    size_t blank2 = safePath.find(L' ', blank1 + 1);
    if (blank2 == std::wstring::npos || !ReadNumber(safePath, blank1 + 1, blank2, prefixLen, false))
        return fail();
    size_t pos = blank2 + 1;
    std::wstring prefix;
    if (prefixLen > 0) {
        if (static_cast<unsigned long long>(prefixLen) > safePath.size() - pos)
            return fail();
        prefix = safePath.substr(pos, static_cast<size_t>(prefixLen));
        pos += static_cast<size_t>(prefixLen) + 1;
    }
    std::list<std::wstring> segments;
    if (!ParseSafeSegments(safePath, pos, segments))
        return fail();
    m_serverType = static_cast<int>(type);
    m_prefix = prefix;
    m_segments.swap(segments);
    m_empty = false;
    return true;
}

// Appends segments given as length and text pairs, without type or prefix. All checks come before
// the first change, so a false return leaves the path untouched.
bool CServerPath::AddSubdirsFromSafeText(const std::wstring& text) {
    if (text.empty())
        return true;
    if (IsMvsLike() && m_prefix != L".")
        return false;
    std::list<std::wstring> segments;
    if (!ParseSafeSegments(text, 0, segments))
        return false;
    bool dotted = false;
    // Evaluated before the splice, which empties segments. On MVS the dot ending the last segment
    // moves into the prefix: "1 B 2 C." below 'A.' gives 'A.B.C.'.
    const bool mvsLevels = IsMvsLike() && !segments.empty();
    if (mvsLevels) {
        std::wstring& last = segments.back();
        dotted = !last.empty() && last.back() == L'.';
        StripTrailing(last, L'.');
        // A segment of dots only would leave an empty level that no text form can carry.
        if (last.empty())
            return false;
    }
    m_segments.splice(m_segments.end(), segments);
    if (mvsLevels)
        m_prefix = dotted ? L"." : L"";
    return true;
}

// Adds the name as one segment without splitting it at separators. On MVS a trailing dot decides
// whether the new level can take further names.
bool CServerPath::AddSubdir(const std::wstring& name) {
    std::wstring segment = TrimBlanks(name);
    if (segment.empty())
        return false;
    if (IsMvsLike()) {
        if (m_prefix != L".")
            return false;
        bool dotted = segment.back() == L'.';
        StripTrailing(segment, L'.');
        if (segment.empty())
            return false;
        m_prefix = dotted ? L"." : L"";
    }
    m_segments.push_back(segment);
    m_empty = false;
    return true;
}

// Returns a copy one level up. A path without segments yields no higher level, so a loop that
// climbs must test for the top itself.
CServerPath CServerPath::GetParent() const {
    CServerPath parent = *this;
    if (!parent.m_segments.empty())
        parent.m_segments.pop_back();
    // Whatever contains a data set is a qualifier level, so the parent of 'A.B' is 'A.' and
    // accepts AddSubdir again.
    if (IsMvsLike())
        parent.m_prefix = L".";
    return parent;
}

std::wstring CServerPath::GetLastSegment() const {
    return m_segments.empty() ? std::wstring() : m_segments.back();
}

// True at any depth below parent, but not for an equal path. Prefix and server type must match
// exactly; noCase applies only to the segments.
bool CServerPath::IsSubdirOf(const CServerPath& parent, bool noCase) const {
    if (this == &parent || m_empty || parent.m_empty)
        return false;
    if (m_prefix != parent.m_prefix || m_serverType != parent.m_serverType)
        return false;
    // Requiring more segments here than in parent also keeps the iterator below from running off
    // the end.
    if (m_segments.empty() || parent.m_segments.size() >= m_segments.size())
        return false;
    auto lower = [](std::wstring s) {
        for (auto& c : s) c = static_cast<wchar_t>(std::towlower(c));
        return s;
    };
    auto mine = m_segments.begin();
    for (const auto& theirs : parent.m_segments) {
        if (noCase ? lower(theirs) != lower(*mine) : theirs != *mine)
            return false;
        ++mine;
    }
    return true;
}

bool CServerPath::operator==(const CServerPath& other) const {
    if (this == &other)
        return true;
    // The server type counts, so the same folder held under two types is unequal, and segments are
    // compared case-sensitively.
    return m_empty == other.m_empty && m_prefix == other.m_prefix && m_serverType == other.m_serverType &&
           m_segments == other.m_segments;
}
