/*
 * Turns a text table of directory listings into test cases: the raw lines to feed a parser, the
 * entries expected back and the settings to parse under. Reading goes line by line, the first
 * character choosing the meaning: '@' changes a setting, '<' adds a listing line, '>' an expected
 * entry and '!' a check on the final state. Settings are kept apart from the case being built and
 * copied into it when it opens, so an '@' line affects later cases alone. Errors do not stop the
 * reading; they are left in a string that the caller has to test.
 */
#include "tests/unit/listparser/ListingFixture.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// '\r' counts as blank because getline leaves it on the lines of a CRLF file. Text of blanks alone
// gives an empty string.
std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return {};
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Stops at the first bad escape and returns false; out then holds what was decoded up to there.
bool Unescape(const std::string& in, std::string& out) {
    out.clear();
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '\\') {
            out += in[i];
            continue;
        }
        // Steps onto the character after the backslash; a backslash at the very end has none and
        // fails.
        if (++i >= in.size())
            return false;
        switch (in[i]) {
            case 't':
                out += '\t';
                break;
            case '0':
                out += '\0';
                break;
            case '\\':
                out += '\\';
                break;
            case 'x': {
                // i stands on the 'x' here. In "\x41" the size is 4 and i is 1, so i + 2 = 3 is
                // still inside; "\x4" has size 3 and fails.
                if (i + 2 >= in.size())
                    return false;
                int hi = HexValue(in[i + 1]), lo = HexValue(in[i + 2]);
                if (hi < 0 || lo < 0)
                    return false;
                out += static_cast<char>(hi * 16 + lo);
                // Moves to the second digit; the loop's own ++i then leaves the escape.
                i += 2;
                break;
            }
            default:
                return false;
        }
    }
    return true;
}

// Empty fields are kept, so n bars always give n + 1 fields: "a||b" gives "a", "" and "b".
std::vector<std::string> SplitFields(const std::string& s) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t bar = s.find('|', start);
        out.push_back(Trim(s.substr(start, bar == std::string::npos ? std::string::npos : bar - start)));
        if (bar == std::string::npos)
            break;
        start = bar + 1;
    }
    return out;
}

}  // namespace

std::vector<ListingCase> ReadListingCases(const std::string& path, std::string& error) {
    std::vector<ListingCase> cases;
    std::ifstream in(path);
    if (!in) {
        error = "cannot open " + path;
        return cases;
    }
    ListingCase settings;
    // Without a slash find_last_of gives npos, and npos + 1 is 0, so the whole path is kept.
    settings.file = path.substr(path.find_last_of('/') + 1);
    ListingCase current = settings;
    bool open = false;
    // Stores the case being built, if there is one. Calling it twice in a row adds nothing the
    // second time.
    auto close = [&] {
        if (open)
            cases.push_back(current);
        open = false;
    };
    std::string raw;
    int lineNo = 0;
    while (std::getline(in, raw)) {
        ++lineNo;
        const std::string line = Trim(raw);
        // A later failure replaces an earlier one, so the caller sees the last bad line.
        auto fail = [&](const std::string& why) {
            error = settings.file + ":" + std::to_string(lineNo) + ": " + why;
        };
        if (line.empty()) {
            close();
            continue;
        }
        // Unlike a blank line, a comment line leaves the open case open.
        if (line[0] == '#')
            continue;
        if (!open && (line[0] == '<' || line[0] == '>' || line[0] == '!')) {
            current = settings;
            current.line = lineNo;
            current.lines.clear();
            current.expected.clear();
            open = true;
        }
        const std::string rest = line.size() > 1 ? Trim(line.substr(1)) : std::string();
        if (line[0] == '@') {
            close();
            std::istringstream ss(rest);
            std::string key, value;
            ss >> key;
            std::getline(ss, value);
            value = Trim(value);
            if (key == "now") {
                std::tm t{};
                if (sscanf(value.c_str(), "%d-%d-%d %d:%d", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour,
                           &t.tm_min) != 5)
                    fail("bad @now");
                // struct tm counts years from 1900 and months from 0: 2024-03 becomes 124 and 2.
                t.tm_year -= 1900;
                t.tm_mon -= 1;
                settings.now = timegm(&t);
            } else if (key == "type") {
                // Base 0 lets the table write the type in hex: 0x1000 is read as 4096.
                settings.serverType = static_cast<int>(std::strtol(value.c_str(), nullptr, 0));
            } else if (key == "tz") {
                settings.timeZoneOffset = std::atoi(value.c_str());
            } else if (key == "utf8") {
                settings.utf8 = value == "on";
            } else if (key == "utf8mode") {
                settings.utf8Mode = std::atoi(value.c_str());
            } else {
                fail("unknown setting " + key);
            }
        } else if (line[0] == '<') {
            // Keep the bytes after "< " as they stand: trailing blanks are part of the case.
            std::string text = raw.substr(raw.find('<') + 1);
            // Drops one blank at most, so "<   a" gives "  a" with its own indent kept.
            if (!text.empty() && text[0] == ' ')
                text.erase(0, 1);
            std::string bytes;
            if (!Unescape(text, bytes))
                fail("bad escape");
            current.lines.push_back(bytes);
        } else if (line[0] == '>') {
            std::vector<std::string> f = SplitFields(rest);
            if (f.size() != 8) {
                fail("an entry has 8 fields");
                continue;
            }
            ExpectedEntry e{f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]};
            std::string name;
            // Unescaped after the split and trim, so a name can hold a bar as \x7c or an outer
            // blank as \x20. The other fields are taken literally.
            if (!Unescape(e.name, name))
                fail("bad escape");
            e.name = name;
            current.expected.push_back(e);
        } else if (line[0] == '!') {
            std::istringstream ss(rest);
            std::string key, value;
            ss >> key >> value;
            if (key == "utf8")
                current.utf8After = value;
            else if (key == "type")
                current.typeAfter = static_cast<int>(std::strtol(value.c_str(), nullptr, 0));
            else
                fail("unknown check " + key);
        } else {
            fail("unknown line");
        }
    }
    // The last case may end with the file instead of a blank line.
    close();
    return cases;
}

std::string ListingFixtureDir() {
    // An empty variable counts as unset and falls back to the compiled-in folder.
    if (const char* src = std::getenv("VK_SOURCE_DIR"); src && *src)
        return std::string(src) + "/tests/fixtures/listings";
    return VK_LISTING_FIXTURES;
}

void UseUtc() {
    setenv("TZ", "UTC", 1);
    tzset();
}
