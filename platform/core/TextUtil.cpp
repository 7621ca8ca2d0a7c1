/*
 * Converts text by running iconv over raw bytes, with wide strings passed as WCHAR_T. The public
 * functions choose the two encodings and the substitute for bad input, and one shared loop does
 * the work. The default code page sits in an atomic that is read anew at each conversion asking
 * for CP_ACP, so a change affects later calls.
 */
#include "platform/core/TextUtil.h"

#include <iconv.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

std::atomic<int> g_codePage{[] {
    if (const char* p = std::getenv("VELKORKM_CODEPAGE"); p && *p) return std::atoi(p);
    return 936;
}()};

std::string IconvName(int cp) {
    if (cp == CP_ACP) cp = g_codePage.load();
    switch (cp) {
        case 65001: return "UTF-8";
        case 936: return "CP936";
        case 54936: return "GB18030";
        case 950: return "BIG5";
        case 932: return "CP932";
        case 949: return "CP949";
        case 20127: return "ASCII";
        case 28591: return "ISO-8859-1";
        default: return "CP" + std::to_string(cp);
    }
}

// Runs iconv over the whole input; on an invalid sequence emits `bad` and skips one input unit.
std::string Convert(const char* to, const char* from, const char* in, size_t inLen, const char* bad,
                    size_t badLen, size_t unit, bool* ok) {
    if (ok) *ok = true;
    iconv_t cd = iconv_open(to, from);
    // An encoding name unknown to iconv ends here with an empty result and ok false, even for
    // empty input.
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        if (ok) *ok = false;
        return {};
    }
    std::string out;
    std::vector<char> buf(4096);
    char* src = const_cast<char*>(in);
    size_t left = inLen;
    while (left > 0) {
        char* dst = buf.data();
        size_t room = buf.size();
        size_t r = iconv(cd, &src, &left, &dst, &room);
        out.append(buf.data(), buf.size() - room);
        if (r == static_cast<size_t>(-1)) {
            // The output buffer is full, which is no error: iconv has advanced src and left, so
            // the next round resumes there with an empty buffer.
            if (errno == E2BIG) continue;
            if (ok) *ok = false;
            out.append(bad, badLen);
            // Skipping one unit lets the loop go on after bad input: the UTF-8 bytes 61 FF 62 give
            // "a", U+FFFD, "b". The minimum keeps left from wrapping below zero at the end.
            size_t skip = std::min(unit, left);
            src += skip;
            left -= skip;
        }
    }
    // A call without input writes out whatever a stateful encoding still holds, such as a closing
    // shift sequence.
    char* dst = buf.data();
    size_t room = buf.size();
    iconv(cd, nullptr, nullptr, &dst, &room);
    out.append(buf.data(), buf.size() - room);
    iconv_close(cd);
    return out;
}

}  // namespace

int GetSystemCodePage() { return g_codePage.load(); }
void SetSystemCodePage(int codePage) { g_codePage.store(codePage); }

std::wstring Utf8ToWide(std::string_view utf8) { return CodePageToWide(utf8, CP_UTF8); }
std::string WideToUtf8(std::wstring_view wide) { return WideToCodePage(wide, CP_UTF8); }

std::wstring CodePageToWide(std::string_view bytes, int codePage, bool* ok) {
    static const wchar_t replacement = 0xFFFD;
    std::string raw = Convert("WCHAR_T", IconvName(codePage).c_str(), bytes.data(), bytes.size(),
                              reinterpret_cast<const char*>(&replacement), sizeof(replacement), 1, ok);
    return std::wstring(reinterpret_cast<const wchar_t*>(raw.data()), raw.size() / sizeof(wchar_t));
}

std::string WideToCodePage(std::wstring_view wide, int codePage, bool* ok) {
    return Convert(IconvName(codePage).c_str(), "WCHAR_T", reinterpret_cast<const char*>(wide.data()),
                   wide.size() * sizeof(wchar_t), "?", 1, sizeof(wchar_t), ok);
}

bool AnsiToWide(const char* source, wchar_t* destination, std::int16_t count, int codePage) {
    if (!source || !destination || count <= 0) return false;
    bool ok = false;
    std::wstring w = CodePageToWide(std::string_view(source, std::strlen(source)), codePage, &ok);
    // One place is kept for the terminator: with count 4, "hello" is stored as "hel" and the
    // result is false, while "abc" just fits.
    size_t n = std::min(w.size(), static_cast<size_t>(count - 1));
    std::wmemcpy(destination, w.data(), n);
    destination[n] = L'\0';
    return ok && w.size() < static_cast<size_t>(count);
}

size_t WideToFixedField(std::wstring_view text, char* field, size_t fieldSize, int codePage) {
    if (!field || fieldSize == 0) return 0;
    std::memset(field, 0, fieldSize);
    std::string out;
    // Converting one character at a time shows its byte length before it is added, so a multibyte
    // character is never split. With fieldSize 4 and two characters of 2 bytes each, the second
    // would need 4 of the 3 usable bytes, so 2 is returned.
    for (wchar_t c : text) {
        std::string one = WideToCodePage(std::wstring_view(&c, 1), codePage);
        if (out.size() + one.size() > fieldSize - 1) break;
        out += one;
    }
    std::memcpy(field, out.data(), out.size());
    return out.size();
}

std::wstring TrimW(std::wstring_view s) {
    auto isBlank = [](wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; };
    size_t b = 0, e = s.size();
    while (b < e && isBlank(s[b])) ++b;
    while (e > b && isBlank(s[e - 1])) --e;
    // For empty or all-blank text b equals e, which gives an empty string.
    return std::wstring(s.substr(b, e - b));
}
