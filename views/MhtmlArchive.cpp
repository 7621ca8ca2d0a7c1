/*
 * Takes the bytes of a web archive apart and turns them into a page whose links point at files in
 * a folder. ParseMhtml cuts the bytes into lines, finds the boundary in the top headers and walks
 * from boundary to boundary with one line index that ReadHeaders also advances, decoding each
 * body. SplitMhtmlIntoFiles runs the parser, takes the first HTML part as the page, names the
 * addressed other parts and then replaces their addresses in the page and the text parts. The
 * lines are views into the caller's bytes, while the parts own copies. Nothing is written to disk
 * here.
 */
#include "views/MhtmlArchive.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace {

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// bytes above 127 have where char is signed.
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Trim(std::string_view s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos)
        return std::string();
    size_t e = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(b, e - b + 1));
}

// The lines of a text, without their CR LF or LF.
std::vector<std::string_view> Lines(std::string_view text) {
    // The views point into text, so they are valid only as long as its bytes. A final LF adds no
    // empty line: "a\r\n\nb\n" gives "a", "" and "b".
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t lf = text.find('\n', start);
        size_t end = lf == std::string_view::npos ? text.size() : lf;
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        if (lf == std::string_view::npos)
            break;
        start = lf + 1;
    }
    return lines;
}

// Header fields in file order, repeats included. Get takes a lower-case name and answers the first
// match; an absent field and an empty one both give an empty string.
struct Headers {
    std::vector<std::pair<std::string, std::string>> fields;  // lower-case name, value
    std::string Get(const char* name) const {
        for (auto& [n, v] : fields)
            if (n == name)
                return v;
        return std::string();
    }
};

// Reads header lines from index i up to the blank line (unfolding continuations); i ends after it.
Headers ReadHeaders(const std::vector<std::string_view>& lines, size_t& i) {
    Headers h;
    for (; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        if (line.empty()) {
            ++i;
            break;
        }
        // The empty line was handled above, so line[0] exists. "Content-Type: multipart/related;"
        // followed by a tab and boundary="x" becomes one value with a single space at the join.
        if ((line[0] == ' ' || line[0] == '\t') && !h.fields.empty()) {
            h.fields.back().second += " " + Trim(line);
            continue;
        }
        size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        h.fields.emplace_back(Lower(Trim(line.substr(0, colon))), Trim(line.substr(colon + 1)));
    }
    return h;
}

// The name is searched in a lower-case copy but the value is cut from the original, because a
// boundary is case-sensitive; lowering keeps the length, so positions agree. A quoted value may
// hold spaces and semicolons: boundary="a b;c" gives a b;c. Without a closing quote the rest of
// the value is taken.
std::string Parameter(const std::string& value, const char* name) {
    std::string lower = Lower(value);
    size_t at = lower.find(std::string(name) + "=");
    if (at == std::string::npos)
        return std::string();
    size_t start = at + std::string(name).size() + 1;
    if (start < value.size() && value[start] == '"') {
        size_t end = value.find('"', start + 1);
        return value.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
    }
    size_t end = value.find_first_of("; \t", start);
    return value.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// "Text/HTML; charset=utf-8" gives "text/html"; without a semicolon the whole value is used.
std::string MediaType(const std::string& contentType) {
    return Lower(Trim(contentType.substr(0, contentType.find(';'))));
}

// A resource's file name from its address: the last path segment, reduced to safe characters.
std::string ResourceName(const std::string& location, std::set<std::string>& taken) {
    // The query and fragment go first, so that a slash inside them is not taken for a path
    // separator: "img/a b.png?u=x/y" ends as "a_b.png".
    std::string path = location.substr(0, location.find_first_of("?#"));
    std::string base =
        path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
    std::string name;
    for (char c : base)
        name += (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_') ? c : '_';
    // A name made only of dots would mean the current or parent folder, so it is replaced like an
    // empty one.
    if (name.empty() || name.find_first_not_of('.') == std::string::npos)
        name = "file";
    std::string candidate = name;
    // Names are compared in lower case, so that "A.png" and "a.png" do not fall on one file where
    // the file system ignores case. The number goes before the extension: a second "a.png" becomes
    // "a_2.png". A leading dot is no extension, so ".css" becomes ".css_2".
    size_t dot = name.rfind('.');
    for (int n = 2; taken.count(Lower(candidate)); ++n)
        candidate = dot == std::string::npos || dot == 0
                        ? name + "_" + std::to_string(n)
                        : name.substr(0, dot) + "_" + std::to_string(n) + name.substr(dot);
    taken.insert(Lower(candidate));
    return candidate;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    if (from.empty())
        return;
    // The search resumes behind the inserted text, so a replacement that contains the searched
    // text is not replaced again and the loop ends.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// Escapes the ampersand alone, which gives the form an address with several query parameters has
// inside HTML attributes.
std::string HtmlEscaped(const std::string& s) {
    std::string out;
    for (char c : s) out += c == '&' ? std::string("&amp;") : std::string(1, c);
    return out;
}

}  // namespace

std::string DecodeQuotedPrintable(std::string_view text) {
    std::string out;
    // Answers the value of a hex digit in either case, or -1 for any other character.
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '=') {
            out += c;
            continue;
        }
        if (i + 1 < text.size() && (text[i + 1] == '\r' || text[i + 1] == '\n')) {
            // A soft line break.
            i += (text[i + 1] == '\r' && i + 2 < text.size() && text[i + 2] == '\n') ? 2 : 1;
            continue;
        }
        // "=3D" gives 3 * 16 + 13 = 61, the equals sign itself. The two digits are skipped here
        // and the "=" by the loop.
        if (i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
            continue;
        }
        out += c;  // a lone "=" stays as it is
    }
    return out;
}

std::string DecodeBase64(std::string_view text) {
    std::string out;
    unsigned value = 0;
    int bits = 0;
    for (char c : text) {
        int d;
        if (c >= 'A' && c <= 'Z')
            d = c - 'A';
        else if (c >= 'a' && c <= 'z')
            d = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            d = c - '0' + 52;
        else if (c == '+')
            d = 62;
        else if (c == '/')
            d = 63;
        else if (c == '=')
            break;
        else
            continue;
        // Six bits come in per character and a byte goes out as soon as eight are waiting. For
        // "TQ==", 19 and 16 make 1232 with 12 bits; shifting by 4 gives 77, "M", and the four bits
        // left are dropped at the "=". Line ends and other foreign characters were skipped above.
        // Old high bits may overflow out of value, as only the low ones are read.
        value = (value << 6) | static_cast<unsigned>(d);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((value >> bits) & 0xFF);
        }
    }
    return out;
}

bool ParseMhtml(std::string_view bytes, std::vector<MhtmlPart>& parts) {
    parts.clear();
    std::vector<std::string_view> lines = Lines(bytes);
    size_t i = 0;
    Headers top = ReadHeaders(lines, i);
    std::string type = top.Get("content-type");
    if (MediaType(type).rfind("multipart/", 0) != 0)
        return false;
    const std::string boundary = Parameter(type, "boundary");
    if (boundary.empty())
        return false;
    // Delimiter lines are compared trimmed, so white space after a boundary does not hide it.
    const std::string open = "--" + boundary, close = open + "--";
    // Skip the preamble up to the first boundary.
    while (i < lines.size() && Trim(lines[i]) != open) ++i;
    // Another round starts only at an opening delimiter; the closing one or the end of the lines
    // stops the loop. A last part without a closing delimiter is therefore still kept.
    while (i < lines.size() && Trim(lines[i]) == open) {
        ++i;
        Headers h = ReadHeaders(lines, i);
        size_t start = i;
        while (i < lines.size() && Trim(lines[i]) != open && Trim(lines[i]) != close) ++i;
        std::string raw;
        // The lines are joined again with CR LF, whatever ended them before. The line break in
        // front of the delimiter belongs to the delimiter and is not added to the body.
        for (size_t k = start; k < i; ++k) {
            raw += lines[k];
            if (k + 1 < i)
                raw += "\r\n";
        }
        const std::string encoding = Lower(h.Get("content-transfer-encoding"));
        MhtmlPart part;
        part.contentType = MediaType(h.Get("content-type"));
        part.location = h.Get("content-location");
        // Any other encoding, or none, leaves the joined lines as they are.
        part.body = encoding == "base64"             ? DecodeBase64(raw)
                    : encoding == "quoted-printable" ? DecodeQuotedPrintable(raw)
                                                     : raw;
        parts.push_back(std::move(part));
    }
    return !parts.empty();
}

bool SplitMhtmlIntoFiles(std::string_view mhtml, const std::string& filesFolder, CompletePage& page) {
    std::vector<MhtmlPart> parts;
    if (!ParseMhtml(mhtml, parts))
        return false;
    auto main = std::find_if(parts.begin(), parts.end(),
                             [](const MhtmlPart& p) { return p.contentType == "text/html"; });
    if (main == parts.end())
        return false;
    // The page is reset only once a main part is found; when the function answers false it is
    // untouched.
    page = CompletePage();
    page.html = main->body;
    std::set<std::string> taken;
    struct Resource {
        std::string location, name;
        size_t part;
    };
    // Each entry keeps the index of its part, so the bodies can be fetched after sorting. Parts
    // without a location get no file.
    std::vector<Resource> resources;
    for (size_t k = 0; k < parts.size(); ++k)
        if (&parts[k] != &*main && !parts[k].location.empty())
            resources.push_back({parts[k].location, ResourceName(parts[k].location, taken), k});
    // Longer addresses first, so that one address that begins another is not replaced inside it.
    std::vector<Resource> longestFirst = resources;
    // Only the copy is sorted: "p/a.css" must be replaced before "p/a". The files themselves go
    // out in archive order.
    std::stable_sort(longestFirst.begin(), longestFirst.end(), [](const Resource& a, const Resource& b) {
        return a.location.size() > b.location.size();
    });
    for (const Resource& r : longestFirst) {
        ReplaceAll(page.html, r.location, filesFolder + "/" + r.name);
        ReplaceAll(page.html, HtmlEscaped(r.location), filesFolder + "/" + r.name);
    }
    // These files lie side by side in the folder, so their links to each other need no folder
    // name. Bodies of other types are copied byte for byte.
    for (const Resource& r : resources) {
        std::string body = parts[r.part].body;
        if (parts[r.part].contentType.rfind("text/", 0) == 0)
            for (const Resource& other : longestFirst) ReplaceAll(body, other.location, other.name);
        page.files.emplace_back(r.name, std::move(body));
    }
    return true;
}
