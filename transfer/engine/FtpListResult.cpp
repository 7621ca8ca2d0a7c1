/*
 * Turns the raw bytes of an FTP directory listing into directory entries, whichever of ten line
 * formats the server writes. FeedData cuts each chunk into lines and holds a line that the chunk's
 * end splits; ParseOneLine tries a shortcut for plain Unix lines, then the readers in a fixed
 * order, then a join with the line refused before. An accepted entry gets its time zone shift, has
 * its name checked and is packed into text stores, until TakeEntries parses what is still held,
 * builds the results and empties the stores. Lines are parsed as they arrive, so SetLimits and
 * SetCurrentTime must come before the data they should affect. A line read as VMS sets a bit in
 * the server type, which changes how later lines are read and stored.
 */
#include "transfer/engine/FtpListResult.h"

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <new>

#include "platform/core/TextUtil.h"
#include "transfer/engine/EngineClock.h"
#include "transfer/engine/EngineMessages.h"

namespace {

// Numbers too large for the readers stop at this value instead of overflowing.
constexpr std::int64_t kMaxNumber = INT64_MAX;
// Parsed bytes are dropped once this many have gathered, or when no unparsed byte is left.
constexpr size_t kDropParsedAt = 64 * 1024;

// CR and LF do not count as separators: the feeding code has already cut the lines at them.
bool IsSeparator(char c) {
    // Nearly every byte is above the blank: one comparison settles it.
    return static_cast<unsigned char>(c) <= ' ' && (c == ' ' || c == '\t' || c == '\0');
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsHigh(char c) {
    return static_cast<unsigned char>(c) >= 0x80;
}
char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The end of the token that starts at pos. Eight bytes at a time while the line has them: the
// lowest byte flagged below 0x21 is the first such byte (flags above it may be false), and most of
// those are separators.
int TokenEnd(const char* line, int length, int pos) {
    // Subtracting 0x21 from a byte borrows into its top bit when the byte is smaller: a blank
    // gives 0xFF, an "a" gives 0x40. Masking with ~x drops bytes that had the top bit before, so
    // UTF-8 bytes are not flagged for that reason.
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
    // Stopping eight bytes before the end keeps the load inside the line; the plain loop below
    // reads the remaining bytes.
    while (pos + 8 <= length) {
        std::uint64_t x;
        // Copied rather than read through a cast pointer, because line + pos need not be aligned.
        std::memcpy(&x, line + pos, 8);
        const std::uint64_t low = (x - kOnes * 0x21) & ~x & kHigh;
        if (low == 0) {
            pos += 8;
            continue;
        }
        // Counting zeros from the low end finds the first byte in memory only when the lowest byte
        // is stored first.
        static_assert(std::endian::native == std::endian::little);
        // The flag of byte k is bit 8k + 7, so the division gives k: a flag in the third byte is
        // bit 23, and 23 / 8 is 2.
        pos += std::countr_zero(low) / 8;
        if (IsSeparator(line[pos]))
            return pos;
        // A control character such as 0x01 is below 0x21 but separates nothing: it belongs to the
        // token, and the search goes on behind it.
        ++pos;
    }
    while (pos < length && !IsSeparator(line[pos])) ++pos;
    return pos;
}

// Next token from pos (see NextToken), where the readers can have it inlined.
inline const char* ScanToken(const char* line, int lineLength, int& tokenLength, int& pos, bool toEnd) {
    // A NUL separates like a blank, so a token is never empty and every read moves on.
    while (pos < lineLength && IsSeparator(line[pos])) ++pos;
    // At the end of the line pos stays there and tokenLength keeps its old value, so callers must
    // test the pointer before they use the length.
    if (pos >= lineLength)
        return nullptr;
    const int start = pos;
    // With toEnd the token takes everything left, blanks inside and at the end included. That is
    // how file names with blanks stay whole.
    pos = toEnd ? lineLength : TokenEnd(line, lineLength, pos);
    tokenLength = pos - start;
    return line + start;
}

// The value of a text of one to eighteen digits (no overflow possible); false for anything else.
bool ReadShortDigits(const char* text, int length, std::int64_t& value) {
    // Eighteen nines are still below the 64-bit maximum of about 9.2 * 10^18, so the loop needs no
    // overflow test.
    if (length <= 0 || length > 18)
        return false;
    std::int64_t v = 0;
    for (int i = 0; i < length; ++i) {
        // Characters below "0" wrap to huge unsigned values, so the one comparison with 9 refuses
        // them as well.
        const unsigned d = static_cast<unsigned char>(text[i]) - '0';
        if (d > 9)
            return false;
        v = v * 10 + d;
    }
    value = v;
    return true;
}

// Offset of the first CR or LF, size when there is none.
size_t FindLineEnd(const char* data, size_t size) {
    // The CR is looked for only in front of the LF found first. For "ab\r\ncd" the LF is at 3, the
    // CR at 2, and the result is 2.
    const void* lf = std::memchr(data, '\n', size);
    const size_t end = lf ? static_cast<size_t>(static_cast<const char*>(lf) - data) : size;
    const void* cr = std::memchr(data, '\r', end);
    return cr ? static_cast<size_t>(static_cast<const char*>(cr) - data) : end;
}

// Only the upper end needs a limit: the callers pass values from ReadNumber, which are not
// negative.
int ClampInt(std::int64_t v) {
    return v > INT_MAX ? INT_MAX : static_cast<int>(v);
}

// Years written with two (or three) digits, as every short date form reads them.
int ShortYear(std::int64_t y) {
    // 24 becomes 2024 and 99 becomes 1999. Three digits count from 1900 too, so 124 becomes 2024.
    if (y < 50)
        return static_cast<int>(y + 2000);
    if (y < 1000)
        return static_cast<int>(y + 1900);
    return ClampInt(y);
}

bool StartsWithAny(char c, const char* set) {
    // The sets are a few letters: a plain loop beats a library call.
    for (; *set; ++set)
        if (*set == c)
            return true;
    return false;
}

// The length is compared first, so the pointer never moves in front of the text.
bool EndsWith(const char* text, int length, std::string_view suffix) {
    return length >= static_cast<int>(suffix.size()) &&
           std::memcmp(text + length - suffix.size(), suffix.data(), suffix.size()) == 0;
}

// Civil calendar arithmetic (proleptic Gregorian), independent of the process time zone.
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
    // The year is taken to start in March: January and February belong to the year before, which
    // puts the leap day at the very end.
    y -= m <= 2;
    // The 399 makes the division round down for negative years too.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    // Days before the month, counted from March: April is month 1 and gives (153 + 2) / 5 = 31.
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era is 400 years or 146097 days, and 719468 moves day 0 to 1 January 1970. That date
    // gives era 4 and day 135080 of it: 584388 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

// The exact reverse of DaysFromCivil. Day 0 gives era 4, year 369 of the era, day 306 of the March
// year and month 10 from March, which is 1 January 1970.
void CivilFromDays(std::int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    // The leap days are taken out before the division by 365; otherwise the last days of a long
    // span would fall into the next year.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February were counted to the year before, so they get one year back.
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// Also refuses years outside 1601 to 30827, and 29 February except in leap years: 2000 has that
// day, 1900 has not. ApplyTimeZone tests the date with it both before and after the shift.
bool IsValidCivil(int y, int m, int d) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1601 || y > 30827 || m < 1 || m > 12 || d < 1)
        return false;
    int last = kDays[m - 1];
    if (m == 2 && (y % 4 == 0 && (y % 100 != 0 || y % 400 == 0)))
        last = 29;
    return d <= last;
}

template <typename Entry>
void SetDateFromTm(Entry& e, const std::tm& t) {
    // A tm counts years from 1900 and months from 0. Its seconds are not kept.
    e.date.year = t.tm_year + 1900;
    e.date.month = t.tm_mon + 1;
    e.date.day = t.tm_mday;
    e.date.hour = t.tm_hour;
    e.date.minute = t.tm_min;
    e.date.hasDate = true;
    e.date.hasTime = true;
}

// The longest text LookupMonth accepts is "sept9"; its buffer has this size.
constexpr int kLongestMonthKey = 5;

// Cursor over the tokens of one line.
struct Tokens {
    // Not copied: the tokens handed out point into this text, so it has to outlive them.
    const char* line;
    int length;
    int pos = 0;

    // On false, tok is null and len is left as it was.
    bool Next(const char*& tok, int& len) {
        tok = ScanToken(line, length, len, pos, false);
        return tok != nullptr;
    }
    bool Rest(const char*& tok, int& len) {
        tok = ScanToken(line, length, len, pos, true);
        return tok != nullptr;
    }
    // Works only straight after Next, while pos stands directly behind the token, and len must be
    // that token's length. The next read then returns the same token again.
    void GiveBack(int len) { pos -= len; }
};

// A hexadecimal number in capitals only.
bool ReadHexCapitals(const char* t, int n, std::int64_t* value) {
    // Lower case letters are refused, which helps ReadMvsHexLine to tell such lines from ordinary
    // words.
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) {
        int d;
        if (IsDigit(t[i]))
            d = t[i] - '0';
        else if (t[i] >= 'A' && t[i] <= 'F')
            d = t[i] - 'A' + 10;
        else
            return false;
        // Tested before the shift: above a sixteenth of the maximum, one more digit would not fit.
        // Once at the maximum the value stays there.
        v = v > (static_cast<std::uint64_t>(kMaxNumber) >> 4) ? static_cast<std::uint64_t>(kMaxNumber)
                                                              : (v << 4) | static_cast<std::uint64_t>(d);
    }
    // Null when the caller wants only the form checked.
    if (value)
        *value = static_cast<std::int64_t>(v);
    return true;
}

// Appends UTF-8 bytes (already checked by IsValidUtf8) as wide characters; forms beyond U+10FFFF and
// surrogates become U+FFFD.
void AppendUtf8(std::wstring& out, const unsigned char* s, int n) {
    for (int i = 0; i < n;) {
        unsigned c = s[i];
        // The number of bytes that follow the lead byte, told from its size alone; this relies on
        // the text having passed IsValidUtf8.
        int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : c < 0xF8 ? 3 : c < 0xFC ? 4 : 5;
        // A sequence that the text's end cuts off becomes one U+FFFD instead of a read past the
        // end.
        if (i + extra >= n) {
            out += static_cast<wchar_t>(0xFFFD);
            break;
        }
        // The mask keeps the lead byte's payload: 0x1F with one byte following, 0x0F with two,
        // 0x07 with three. C3 A9 gives 3 << 6 | 0x29 = 0xE9.
        std::uint32_t cp = extra == 0 ? c : (c & (0x3Fu >> extra));
        for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (s[i + k] & 0x3Fu);
        if (extra > 3 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            cp = 0xFFFD;
        // A wchar_t has 32 bits on Linux, so a character above U+FFFF takes one element and no
        // surrogate pair.
        out += static_cast<wchar_t>(cp);
        i += extra + 1;
    }
}

// Plain ASCII is the same in UTF-8 and in every code page the system can be set to: widened at
// once. False (nothing appended) when a byte is above 0x7F.
bool AppendAscii(std::wstring& target, const char* bytes, int count) {
    const size_t at = target.size();
    target.resize(at + static_cast<size_t>(count));
    wchar_t* out = target.data() + at;
    unsigned char high = 0;
    for (int i = 0; i < count; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        // The bytes are merged and tested once after the loop, which spares a branch for each
        // byte.
        high |= c;
        out[i] = c;
    }
    if (high < 0x80)
        return true;
    // Takes back what was written, so the caller can convert the same bytes in another way.
    target.resize(at);
    return false;
}

void AppendCodePage(std::wstring& target, const char* bytes, int count) {
    if (count > 0 && !AppendAscii(target, bytes, count))
        target += CodePageToWide(std::string_view(bytes, static_cast<size_t>(count)), CP_ACP);
}

bool IsAscii(const char* bytes, int count) {
    std::uint64_t high = 0;
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        std::uint64_t x;
        std::memcpy(&x, bytes + i, 8);
        high |= x;
    }
    // The leftover bytes land in the lowest byte of the sum, whose top bit the final mask covers
    // as well.
    for (; i < count; ++i) high |= static_cast<unsigned char>(bytes[i]);
    return (high & 0x8080808080808080ULL) == 0;
}

// Stays narrow while all of the text is ASCII. The first other byte turns the whole target wide,
// and from then on ASCII pieces are added to the wide text too.
void AppendCodePage(CFtpListResult::ListText& target, const char* bytes, int count) {
    if (count <= 0)
        return;
    if (!target.IsWide() && IsAscii(bytes, count))
        target.AppendAscii(bytes, static_cast<size_t>(count));
    else
        AppendCodePage(target.Wide(), bytes, count);
}

// Called before a word is added: the first word gets no blank in front, later ones get one.
void AddWord(CFtpListResult::ListText& text) {
    if (!text.empty())
        text += L' ';
}

}  // namespace

// ---- texts of the entry being read -----------------------------------------------------------

void CFtpListResult::ListText::clear() {
    // Back to narrow, so that one non-ASCII name does not make the scratch entry's later texts
    // wide.
    m_narrow.clear();
    m_wide.clear();
    m_isWide = false;
}

// Switches the text to wide for good, until clear. Only the string that m_isWide points out holds
// the text, and the length does not change, since each ASCII byte becomes one character.
std::wstring& CFtpListResult::ListText::Wide() {
    if (!m_isWide) {
        m_wide.assign(m_narrow.begin(), m_narrow.end());  // ASCII: each byte is its character
        m_narrow.clear();
        m_isWide = true;
    }
    return m_wide;
}

// Adds to m_wide alone, so the text must be wide already. The step through unsigned char keeps
// bytes from 0x80 up from turning into negative values.
void CFtpListResult::ListText::AppendWide(const char* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) m_wide += static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]));
}

// There is no range check: i must be below size().
wchar_t CFtpListResult::ListText::At(size_t i) const {
    return m_isWide ? m_wide[i] : static_cast<wchar_t>(static_cast<unsigned char>(m_narrow[i]));
}

// A character from 0x80 up makes the text wide, which keeps the narrow string pure ASCII. Wide and
// Make widen its bytes one by one and depend on that.
CFtpListResult::ListText& CFtpListResult::ListText::operator+=(wchar_t c) {
    if (!m_isWide && static_cast<std::uint32_t>(c) < 0x80)
        m_narrow += static_cast<char>(c);
    else
        Wide() += c;
    return *this;
}

// Only shortens: a length beyond the end leaves the text as it is.
void CFtpListResult::ListText::Truncate(size_t length) {
    if (m_isWide) {
        if (length < m_wide.size())
            m_wide.resize(length);
    } else if (length < m_narrow.size()) {
        m_narrow.resize(length);
    }
}

size_t CFtpListResult::ListText::rfind(wchar_t c) const {
    if (m_isWide)
        return m_wide.rfind(c);
    // Without this test the cast could find a wrong character: U+0141 cut to one byte is "A".
    if (static_cast<std::uint32_t>(c) >= 0x80)
        return std::wstring::npos;
    const size_t at = m_narrow.rfind(static_cast<char>(c));
    return at == std::string::npos ? std::wstring::npos : at;
}

size_t CFtpListResult::ListText::find(wchar_t c) const {
    if (m_isWide)
        return m_wide.find(c);
    if (static_cast<std::uint32_t>(c) >= 0x80)
        return std::wstring::npos;
    const size_t at = m_narrow.find(static_cast<char>(c));
    return at == std::string::npos ? std::wstring::npos : at;
}

bool CFtpListResult::ListText::operator==(std::string_view ascii) const {
    if (!m_isWide)
        return m_narrow == ascii;
    return m_wide.size() == ascii.size() &&
           std::equal(ascii.begin(), ascii.end(), m_wide.begin(), [](char a, wchar_t w) {
               return static_cast<wchar_t>(static_cast<unsigned char>(a)) == w;
           });
}

// Gives a copy and leaves the text narrow, unlike Wide, which converts the text itself.
std::wstring CFtpListResult::ListText::ToWide() const {
    return m_isWide ? m_wide : std::wstring(m_narrow.begin(), m_narrow.end());
}

// The utf8 flag stays with the caller and has to outlive this object: ConvertText reads it and may
// set it to false. Null means that UTF-8 is not tried.
CFtpListResult::CFtpListResult(ServerRecord server, bool* utf8)
    : m_server(std::move(server)), m_utf8(utf8), m_now(EngineTimeNow()) {}

CFtpListResult::~CFtpListResult() = default;

// ---- the parser's stores -----------------------------------------------------------------------

void* CFtpListResult::BlockMemory::Allocate(size_t minBytes, size_t& bytes) {
    // Small listings get by with 64 KB blocks. Once 1 MB has been handed out, blocks come in units
    // of 2 MB.
    constexpr size_t kSmall = 64 * 1024, kLarge = 2 * 1024 * 1024, kSmallTotal = 1024 * 1024;
    const size_t unit = m_total < kSmallTotal ? kSmall : kLarge;
    // Rounds up to whole units: 70000 bytes with the 64 KB unit give 131072. The result is thus a
    // multiple of the alignment, as aligned_alloc wants it.
    bytes = (std::max(minBytes, unit) + unit - 1) / unit * unit;
    // Large blocks are aligned to their own unit, so that huge pages can back them completely.
    void* memory = std::aligned_alloc(unit == kLarge ? kLarge : alignof(std::max_align_t), bytes);
    if (!memory)
        throw std::bad_alloc();
    if (unit == kLarge)
        madvise(memory, bytes, MADV_HUGEPAGE);  // a hint: without huge pages nothing changes
    m_blocks.push_back(memory);
    m_total += bytes;
    return memory;
}

// Pointers into the blocks are dead after this. With the total back at zero, the next Allocate
// starts with small blocks again.
void CFtpListResult::BlockMemory::Release() {
    for (void* block : m_blocks) std::free(block);
    m_blocks.clear();
    m_total = 0;
}

// ---- receiving and line handling -------------------------------------------------------------

void CFtpListResult::FeedData(std::unique_ptr<char[]> buffer, int length) {
    // The buffer is freed on return. That works because stored entries and a held line are copies
    // by then.
    if (!buffer || length <= 0)
        return;
    FeedData(std::string_view(buffer.get(), static_cast<size_t>(length)));
}

void CFtpListResult::SetLimits(std::int64_t maxBytes, std::int64_t maxLines) {
    // Zero or less means no limit. The counts run over all chunks together and do not start anew
    // with each one.
    m_maxBytes = maxBytes;
    m_maxLines = maxLines;
}

void CFtpListResult::FeedData(std::string_view bytes) {
    // Once a limit has been passed, all later data is ignored; entries stored before that are
    // kept.
    if (bytes.empty() || m_limitExceeded)
        return;
    // Counted before parsing, so the chunk that crosses the limit is dropped whole: with a limit
    // of 1000 and 900 bytes fed, nothing of a chunk of 200 is read.
    m_bytesFed += static_cast<std::int64_t>(bytes.size());
    if (m_maxBytes > 0 && m_bytesFed > m_maxBytes) {
        m_limitExceeded = true;
        return;
    }
    // Here all bytes stay in m_data, because RawLines walks over them again from the beginning.
    // Only the read position moves on.
    if (m_keepRaw) {
        m_data.append(bytes.data(), bytes.size());
        ParseLines(true);
        return;
    }
    // Lines are parsed where the chunk lies; only a line cut by its end is copied and held.
    const char* data = bytes.data();
    size_t size = bytes.size();
    // Bytes behind m_readPos are the start of a cut line. After "-rw a\n-r" the "-r" is held, and
    // the next chunk "w b\n" completes it to "-rw b".
    if (m_readPos < m_data.size()) {
        const size_t end = FindLineEnd(data, size);
        if (end == size) {
            m_data.append(data, size);
            // The whole held text is known to have no line end, so ReadLine need not search it
            // again.
            m_noLineEndBefore = m_data.size();
            return;
        }
        ParseHeldLine(data, end);
        // The chunk now begins with the line end itself, which ParseInPlace passes over like a
        // blank.
        data += end;
        size -= end;
    }
    m_data.clear();
    m_readPos = 0;
    m_noLineEndBefore = 0;
    // If the held line went over the line limit, the rest of the chunk counts as used and nothing
    // is held.
    const size_t used = m_limitExceeded ? size : ParseInPlace(data, size);
    if (used < size) {
        m_data.assign(data + used, size - used);
        m_noLineEndBefore = m_data.size();
    }
}

void CFtpListResult::ParseHeldLine(const char* data, size_t lineEnd) {
    m_data.append(data, lineEnd);
    // Blanks at the end can be cut only now: where the earlier chunk stopped, a blank may still
    // have been inside the line.
    size_t e = m_data.size();
    while (e > m_readPos && (m_data[e - 1] == ' ' || m_data[e - 1] == '\t')) --e;
    // Lines are counted only while a limit is set. With a limit of 2 the third line sets the flag
    // and is not parsed.
    if (m_maxLines > 0 && ++m_linesRead > m_maxLines) {
        m_limitExceeded = true;
        return;
    }
    // The readers work with int lengths, so a longer line is cut at INT_MAX.
    ParseOneLine(m_data.data() + m_readPos, static_cast<int>(std::min<size_t>(e - m_readPos, INT_MAX)));
}

size_t CFtpListResult::ParseInPlace(const char* data, size_t size) {
    // The next LF and the next CR are each searched for once and then remembered, so a listing
    // that uses only one of them is not scanned again for the other at every line.
    size_t nextLf = 0, nextCr = 0;
    bool lfKnown = false, crKnown = false;
    size_t p = 0;
    for (;;) {
        // Passes over line ends as well as blanks, so empty lines vanish and CR LF counts as one
        // line end.
        while (p < size) {
            const char c = data[p];
            if (c != '\t' && c != '\n' && c != '\r' && c != ' ')
                break;
            ++p;
        }
        if (p >= size)
            return size;
        const size_t start = p;
        // A search that found nothing leaves size here, which is never below start, so it is not
        // repeated.
        if (!lfKnown || nextLf < start) {
            const void* f = std::memchr(data + start, '\n', size - start);
            nextLf = f ? static_cast<size_t>(static_cast<const char*>(f) - data) : size;
            lfKnown = true;
        }
        if (!crKnown || nextCr < start) {
            // The search stops at the next LF, since a CR behind it cannot end this line.
            const void* f = std::memchr(data + start, '\r', std::min(nextLf, size) - start);
            nextCr = f ? static_cast<size_t>(static_cast<const char*>(f) - data) : size;
            // Not found before the LF says nothing about the bytes after it.
            crKnown = f != nullptr || nextLf >= size;
        }
        const size_t q = std::min(nextLf, nextCr);
        if (q >= size)
            return start;  // cut: held until the rest of the line comes
        size_t e = q;
        while (e > start && (data[e - 1] == ' ' || data[e - 1] == '\t')) --e;
        if (m_maxLines > 0 && ++m_linesRead > m_maxLines) {
            m_limitExceeded = true;
            // Reports everything as used, so that the caller does not hold a rest that will not be
            // parsed.
            return size;
        }
        ParseOneLine(data + start, static_cast<int>(std::min<size_t>(e - start, INT_MAX)));
        p = q;
    }
}

std::vector<DirectoryEntry> CFtpListResult::TakeEntries(std::time_t entryTime) {
    // The last line need not have a line end: here a line still held is parsed as it stands.
    ParseLines(false);
    std::vector<DirectoryEntry> out;
    out.reserve(m_entries.size());
    m_entries.ForEach([&](const StoredEntry& stored) { out.push_back(Make(stored, entryTime)); });
    // The stored entries point into the two text stores, so they are emptied together, after Make
    // has copied the texts out. m_vmsDirs holds positions in m_entries and would point at wrong
    // entries if it stayed.
    m_entries.clear();
    m_narrowText.clear();
    m_wideText.clear();
    m_vmsDirs.clear();
    return out;
}

// Borrows the parser's own cursor: it is set to the start, ReadLine runs over the data, and both
// positions are put back so that parsing can go on where it was. The full listing is there only
// with m_keepRaw; otherwise m_data holds at most a cut line.
std::vector<std::string> CFtpListResult::RawLines() {
    const size_t savedPos = m_readPos, savedScan = m_noLineEndBefore;
    m_readPos = 0;
    m_noLineEndBefore = 0;
    std::vector<std::string> lines;
    size_t start, length;
    bool complete;
    while (ReadLine(start, length, complete)) lines.emplace_back(m_data, start, length);
    m_readPos = savedPos;
    m_noLineEndBefore = savedScan;
    return lines;
}

void CFtpListResult::PostRawLines(HWND window, UINT message) {
    auto post = [&](std::wstring text) {
        auto record = std::make_unique<EngineStatusMessage>();
        record->text = std::move(text);
        record->kind = 5;
        record->flag = 1;
        PostRecord<EngineStatusMessage>(window, message, FteReplyWParam(FTE_REPLY_STATUS_TEXT, 0),
                                        std::move(record));
    };
    const std::vector<std::string> lines = RawLines();
    // An empty listing still posts one text, so the receiver gets a message in that case too.
    if (lines.empty())
        post(L"<Empty directory listing>");
    for (const std::string& line : lines) post(CodePageToWide(line, CP_ACP));
}

// Gives the next line that is not blank as an offset and a length in m_data, without the blanks
// around it, and leaves m_readPos on its line end. complete is false when the data stopped before
// a line end came; the caller decides whether such a line counts.
bool CFtpListResult::ReadLine(size_t& start, size_t& length, bool& complete) {
    const size_t end = m_data.size();
    size_t p = m_readPos;
    while (p < end) {
        const char c = m_data[p];
        if (c != '\t' && c != '\n' && c != '\r' && c != ' ')
            break;
        ++p;
    }
    if (p >= end) {
        m_readPos = end;
        return false;
    }
    start = p;
    // Bytes already known to hold no line end are not scanned again.
    size_t q = std::max(p, m_noLineEndBefore);
    while (q < end && m_data[q] != '\n' && m_data[q] != '\r') ++q;
    complete = q < end;
    // Set only for a cut line, so that its bytes are searched once however many chunks it takes.
    m_noLineEndBefore = complete ? 0 : end;
    size_t e = q;
    while (e > start && (m_data[e - 1] == ' ' || m_data[e - 1] == '\t')) --e;
    length = e - start;
    m_readPos = q;
    return true;
}

void CFtpListResult::ParseLines(bool wholeLinesOnly) {
    for (;;) {
        const size_t before = m_readPos;
        size_t start, length;
        bool complete;
        if (!ReadLine(start, length, complete))
            break;
        // Only m_readPos goes back; m_noLineEndBefore stays, so the next try looks for a line end
        // in the new bytes alone.
        if (wholeLinesOnly && !complete) {
            m_readPos = before;  // read again, whole, once the next chunk is here
            break;
        }
        // Counted after the test for a whole line, so a line that is put back is not counted
        // twice.
        if (m_maxLines > 0 && ++m_linesRead > m_maxLines) {
            m_limitExceeded = true;
            break;
        }
        ParseOneLine(m_data.data() + start, static_cast<int>(std::min<size_t>(length, INT_MAX)));
    }
}

// Tries the line in the shortcut, then in all readers, then joined to the refused line before it.
// A line that was read alone clears the pending one, so a heading such as "total 12" is held for
// one step and then dropped.
void CFtpListResult::ParseOneLine(const char* line, int length) {
    // The VMS mode changes how folder names are read: those lines take the readers' way.
    if (m_shortcut && !(m_server.serverType & 1) && ReadCommonUnixLine(line, length, m_spans)) {
        StoreSpans(m_spans);
        m_hasPending = false;
        return;
    }
    if (ReadAnyLine(line, length, m_scratch)) {
        StoreEntry(m_scratch);
        m_hasPending = false;
        return;
    }
    // For example "LONGNAME.TXT;1" is refused because nothing follows the name, and so is "12
    // 1-JAN-2024 10:00" on the next line; joined by a blank, the two make one VMS line.
    if (m_hasPending) {
        // A server may wrap one entry over two lines.
        m_joined.assign(m_pending);
        m_joined += ' ';
        m_joined.append(line, static_cast<size_t>(length));
        if (m_joined.size() <= INT_MAX &&
            ReadAnyLine(m_joined.data(), static_cast<int>(m_joined.size()), m_scratch)) {
            StoreEntry(m_scratch);
            m_hasPending = false;
            return;
        }
    }
    // A line that failed both ways takes the place of the pending one, so no more than two
    // neighbouring lines are ever joined.
    m_pending.assign(line, static_cast<size_t>(length));
    m_hasPending = true;
}

// Reads one line into the caller's entry and stores nothing: the time zone shift, the name check
// and the VMS version handling are not applied. The entry is overwritten even when the result is
// false, and a VMS line still changes the server type.
bool CFtpListResult::ParseListLine(const char* line, int length, DirectoryEntry& entry) {
    ParsedEntry parsed;
    const bool ok = ReadAnyLine(line, length, parsed);
    entry.uncertain = parsed.uncertain;
    entry.name = parsed.name.ToWide();
    entry.lowerName.clear();
    entry.permissions = parsed.permissions.ToWide();
    entry.ownerGroup = parsed.ownerGroup.ToWide();
    entry.size = parsed.size;
    entry.folder = parsed.folder;
    entry.link = parsed.link;
    entry.date = parsed.date;
    entry.entryTime = m_now;
    entry.linkTarget = parsed.linkTarget.ToWide();
    return ok;
}

bool CFtpListResult::ReadAnyLine(const char* line, int length, ParsedEntry& entry) {
    using Reader = bool (CFtpListResult::*)(const char*, int, ParsedEntry&);
    // The first reader that accepts the line wins, so the order counts. The hex reader stands last
    // because it takes a bare name as a complete line when the server type lets it run.
    static const Reader kReaders[] = {
        &CFtpListResult::ReadUnixLine,        &CFtpListResult::ReadDosLine,
        &CFtpListResult::ReadEplfLine,        &CFtpListResult::ReadVmsLine,
        &CFtpListResult::ReadNumberFirstLine, &CFtpListResult::ReadMvsDataSetLine,
        &CFtpListResult::ReadMvsMemberLine,   &CFtpListResult::ReadOwnerFirstLine,
        &CFtpListResult::ReadNameFirstLine,   &CFtpListResult::ReadMvsHexLine,
    };
    if (!line || length <= 0)
        return false;
    for (Reader r : kReaders) {
        // Every reader starts from the default entry; a refusing one may have filled parts of it.
        entry.uncertain = true;
        entry.name.clear();
        entry.permissions.clear();
        entry.ownerGroup.clear();
        entry.size = -1;
        entry.folder = false;
        entry.link = false;
        entry.date = {};
        entry.linkTarget.clear();
        if ((this->*r)(line, length, entry)) {
            // From here on the server counts as VMS: ParseOneLine no longer takes the shortcut,
            // and StoreEntry expects a version in folder names.
            if (r == &CFtpListResult::ReadVmsLine)
                m_server.serverType |= 1;
            return true;
        }
    }
    return false;
}

void CFtpListResult::ApplyTimeZone(DirectoryEntryDate& d) const {
    // A date without a time is not shifted, since there is no hour to tell whether the day would
    // change.
    if (m_server.timeZoneOffset == 0 || !d.hasDate || !d.hasTime)
        return;
    // A date the calendar cannot hold stays as listed.
    if (IsValidCivil(d.year, d.month, d.day) && d.hour >= 0 && d.hour < 24 && d.minute >= 0 &&
        d.minute < 60) {
        // Counted in minutes since 1970, so a shift over midnight, a month or a year needs no
        // special case: 1 March 2024 00:30 with an offset of -60 becomes 29 February 23:30.
        std::int64_t minutes =
            DaysFromCivil(d.year, d.month, d.day) * 1440 + d.hour * 60 + d.minute + m_server.timeZoneOffset;
        // Rounds down before 1970 too: minute -1 gives day -1 and a rest of 1439, which is 23:59
        // on 31 December 1969.
        std::int64_t days = minutes >= 0 ? minutes / 1440 : -((-minutes + 1439) / 1440);
        std::int64_t rest = minutes - days * 1440;
        int y, m, dd;
        CivilFromDays(days, y, m, dd);
        // If the shift leaves the calendar's range, the date stays as listed instead of being half
        // changed.
        if (IsValidCivil(y, m, dd)) {
            d.year = y;
            d.month = m;
            d.day = dd;
            d.hour = static_cast<int>(rest / 60);
            d.minute = static_cast<int>(rest % 60);
        }
    }
}

bool CFtpListResult::IsEntryName(std::string_view name) {
    // Names that cannot be one entry of this folder are not kept: empty once the type marks are
    // off, the folder itself or its parent, or holding a NUL or a "/".
    if (name.empty() || name == "." || name == "..")
        return false;
    for (char c : name)
        if (c == '/' || c == '\0')
            return false;
    return true;
}

// The spans point into the line being parsed, so their texts are copied here before the line's
// buffer changes. An entry with an unusable name is left out, yet the line counts as read and is
// not held for joining.
void CFtpListResult::StoreSpans(SpanEntry& entry) {
    ApplyTimeZone(entry.date);
    if (!IsEntryName(entry.name))
        return;
    StoredEntry s;
    s.size = entry.size;
    s.date = entry.date;
    s.uncertain = 0;
    s.folder = entry.folder;
    s.link = entry.link;
    // The owner and group are one text, joined by a blank as the readers join them.
    s.length[0] = static_cast<std::uint32_t>(entry.name.size());
    s.length[1] = static_cast<std::uint32_t>(entry.permissions.size());
    s.length[2] = static_cast<std::uint32_t>(entry.owner.size() + 1 + entry.group.size());
    s.length[3] = static_cast<std::uint32_t>(entry.linkTarget.size());
    // The four texts lie in one row without terminators, and their lengths alone tell them apart.
    // "a.txt", "-rw-r--r--", "bob users" and no target take 5 + 10 + 9 + 0 = 24 bytes.
    char* out = m_narrowText.Row(size_t{s.length[0]} + s.length[1] + s.length[2] + s.length[3]);
    s.text = out;
    out = std::copy(entry.name.begin(), entry.name.end(), out);
    out = std::copy(entry.permissions.begin(), entry.permissions.end(), out);
    out = std::copy(entry.owner.begin(), entry.owner.end(), out);
    *out++ = ' ';
    out = std::copy(entry.group.begin(), entry.group.end(), out);
    std::copy(entry.linkTarget.begin(), entry.linkTarget.end(), out);
    m_entries.push_back(s);
}

// Besides the checks that StoreSpans makes, this keeps just one entry for a VMS folder listed in
// several versions: the one with the highest number.
void CFtpListResult::StoreEntry(ParsedEntry& entry) {
    ApplyTimeZone(entry.date);

    std::int64_t version = 0;
    bool versioned = false;
    if ((m_server.serverType & 1) && entry.folder) {
        const size_t semi = entry.name.rfind(L';');
        // A VMS folder without a version, or with nothing in front of the ";", is not stored.
        if (semi == std::wstring::npos || semi == 0 || semi + 1 == entry.name.size())
            return;
        std::string digits;
        for (size_t i = semi + 1; i < entry.name.size(); ++i) digits += static_cast<char>(entry.name.At(i));
        for (char& c : digits)
            if (!IsDigit(c))
                c = 'x';
        version = ReadNumber(digits.data(), static_cast<int>(digits.size()));
        // The digits must have been read before this cut. The bare name is what gets stored and
        // what versions are compared by.
        entry.name.Truncate(semi);
        versioned = true;
    }

    // As IsEntryName, on the texts as read.
    if (entry.name.empty() || entry.name == "." || entry.name == ".." ||
        entry.name.find(L'\0') != std::wstring::npos || entry.name.find(L'/') != std::wstring::npos)
        return;

    if (versioned) {
        const std::wstring key = entry.name.ToWide();
        auto it = m_vmsDirs.find(key);
        if (it != m_vmsDirs.end()) {
            // A higher version takes over the place of the earlier one in the list: after "DOCS;1"
            // and "DOCS;3" there is one entry "DOCS" with the data of version 3. Equal or lower
            // versions are dropped.
            if (it->second.second < version) {
                m_entries[it->second.first] = Store(entry);
                it->second.second = version;
            }
            return;
        }
        // The size is the position that the push_back below is about to fill, so it has to be
        // taken before that.
        m_vmsDirs.emplace(key, std::make_pair(m_entries.size(), version));
    }
    m_entries.push_back(Store(entry));
}

CFtpListResult::StoredEntry CFtpListResult::Store(const ParsedEntry& entry) {
    StoredEntry s;
    s.size = entry.size;
    s.date = entry.date;
    s.uncertain = entry.uncertain;
    s.folder = entry.folder;
    s.link = entry.link;
    const ListText* texts[4] = {&entry.name, &entry.permissions, &entry.ownerGroup, &entry.linkTarget};
    // A row has one character type: a single wide text makes all four be stored wide.
    bool wide = false;
    for (int i = 0; i < 4; ++i) {
        s.length[i] = static_cast<std::uint32_t>(texts[i]->size());
        wide |= texts[i]->IsWide();
    }
    const size_t total = size_t{s.length[0]} + s.length[1] + s.length[2] + s.length[3];
    if (!wide) {
        char* out = m_narrowText.Row(total);
        s.text = out;
        for (const ListText* t : texts) out = std::copy(t->Narrow().begin(), t->Narrow().end(), out);
    } else {
        s.wide = 1;
        wchar_t* out = m_wideText.Row(total);
        s.text = out;
        for (const ListText* t : texts) {
            if (t->IsWide())
                out = std::copy(t->WideText().begin(), t->WideText().end(), out);
            else
                for (char c : t->Narrow()) *out++ = static_cast<unsigned char>(c);
        }
    }
    return s;
}

DirectoryEntry CFtpListResult::Make(const StoredEntry& s, std::time_t entryTime) const {
    DirectoryEntry e;
    e.uncertain = s.uncertain;
    e.size = s.size;
    e.folder = s.folder;
    e.link = s.link;
    e.date = s.date;
    e.entryTime = entryTime;
    std::wstring* texts[4] = {&e.name, &e.permissions, &e.ownerGroup, &e.linkTarget};
    // Runs through the row in the order name, permissions, owner and group, link target. Store and
    // StoreSpans write in this order, and a change must be made in all three.
    size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        const size_t n = s.length[i];
        if (s.wide) {
            texts[i]->assign(static_cast<const wchar_t*>(s.text) + at, n);
        } else {
            const char* from = static_cast<const char*>(s.text) + at;
            texts[i]->resize(n);
            for (size_t k = 0; k < n; ++k) (*texts[i])[k] = static_cast<unsigned char>(from[k]);
        }
        at += n;
    }
    e.lowerName = e.name;
    // A to Z are lowered by hand, so they come out the same in every locale; towlower, which
    // follows the process locale, handles only the characters above ASCII.
    for (wchar_t& c : e.lowerName) {
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
        else if (c >= 0x80)
            c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    }
    return e;
}

void CFtpListResult::SetCurrentTime(std::time_t now) {
    m_now = now;
    // Zero marks the remembered year and day as out of date, so InferYear works them out from the
    // new time.
    m_nowYear = 0;
}

int CFtpListResult::InferYear(int month, int day) {
    // The local date is worked out once and remembered, since InferYear runs for each line that
    // gives no year.
    if (m_nowYear == 0) {
        std::tm now{};
        const std::time_t t = m_now;
        localtime_r(&t, &now);
        m_nowYear = now.tm_year + 1900;
        // No count of days, just a number that sorts dates within a year. On 10 March it is 103:
        // 11 March gives 104 and stays in this year, while 12 March gives 105 and is taken as last
        // year's.
        m_nowMonthDay = (now.tm_mon + 1) * 31 + now.tm_mday;
    }
    // A date more than a day ahead of today is last year's.
    return m_nowMonthDay + 1 < month * 31 + day ? m_nowYear - 1 : m_nowYear;
}

// ---- shared readers ---------------------------------------------------------------------------

const char* CFtpListResult::NextToken(const char* line, int lineLength, int& tokenLength, int& pos,
                                      bool toEnd) {
    return ScanToken(line, lineLength, tokenLength, pos, toEnd);
}

// A NUL ends the text early, so digits followed by a NUL pass whatever comes behind it. An empty
// text is refused.
bool CFtpListResult::IsDigits(const char* text, int length) {
    if (!text || length <= 0 || text[0] == '\0')
        return false;
    for (int i = 0; i < length && text[i] != '\0'; ++i)
        if (!IsDigit(text[i]))
            return false;
    return true;
}

// Stops at the first character that is no digit, so "15PM" gives 15. Text without a leading digit
// gives 0, which many callers use to detect a missing number.
std::int64_t CFtpListResult::ReadNumber(const char* text, int length) {
    std::int64_t v = 0;
    for (int i = 0; text && i < length && IsDigit(text[i]); ++i) {
        const int d = text[i] - '0';
        // Tested before the multiplication, since signed overflow is undefined. A value that has
        // reached the maximum stays there.
        v = v > (kMaxNumber - d) / 10 ? kMaxNumber : v * 10 + d;
    }
    return v;
}

bool CFtpListResult::ReadSize(const char* text, int length, std::int64_t& size) {
    if (!text || length <= 0)
        return false;
    bool allDigits = true;
    for (int i = 0; i < length && allDigits; ++i) allDigits = IsDigit(text[i]);
    if (allDigits) {
        size = ReadNumber(text, length);
        return true;
    }
    // The suffixes count in powers of 1024, so "2K" is 2048.
    std::int64_t unit;
    switch (text[length - 1]) {
        case 'K':
        case 'k':
            unit = 1024;
            break;
        case 'M':
        case 'm':
            unit = 1048576;
            break;
        case 'G':
        case 'g':
            unit = 1073741824;
            break;
        case 'T':
        case 't':
            unit = 1099511627776;
            break;
        default:
            return false;
    }
    if (text[0] == '.')
        return false;
    std::int64_t v = 0;
    int afterPoint = 0;
    bool seenPoint = false;
    for (int i = 0; i < length - 1; ++i) {
        const char c = text[i];
        if (c == '.') {
            seenPoint = true;
            afterPoint = 0;
        } else if (IsDigit(c)) {
            v = v > (kMaxNumber - (c - '0')) / 10 ? kMaxNumber : v * 10 + (c - '0');
            if (seenPoint)
                ++afterPoint;
        } else {
            return false;
        }
    }
    // The digits were read as if there were no point, and the places behind it are divided off
    // last, so the fraction is not lost: "1.5K" gives 15 * 1024 = 15360, then 1536.
    v = v > kMaxNumber / unit ? kMaxNumber : v * unit;
    for (int i = 0; i < afterPoint; ++i) v /= 10;
    size = v;
    return true;
}

bool CFtpListResult::ReadTime(const char* text, int length, DirectoryEntry& entry) {
    return ReadTime(text, length, entry.date);
}

bool CFtpListResult::ReadTime(const char* text, int length, DirectoryEntryDate& date) {
    date.hasTime = true;
    if (!text || length <= 0 || text[0] == ':')
        return false;
    const int colon = FindChar(text, length, ':');
    if (colon < 0 || colon + 1 >= length)
        return false;
    const std::int64_t hour = ReadNumber(text, colon);
    if (hour > 24)
        return false;
    int p = colon + 1;
    // Reading stops at the first other character, so "02:15PM" gives 15 here, and p can then move
    // on to the mark.
    const std::int64_t minute = ReadNumber(text + p, length - p);
    if (minute > 59)
        return false;
    while (p < length && IsDigit(text[p])) ++p;
    // Seconds (":15") leave the hour as it is; an AM or PM mark may still follow them.
    if (p + 1 < length && text[p] == ':' && IsDigit(text[p + 1]))
        for (++p; p < length && IsDigit(text[p]); ++p) {
        }
    // "1:30PM" becomes 13:30 and "12:05AM" becomes 0:05, while "12:10PM" keeps its 12.
    int h = static_cast<int>(hour);
    if (p < length) {
        // Only an AM or PM mark changes the hour.
        const char mark = text[p];
        if ((mark == 'P' || mark == 'p') && h < 12)
            h += 12;
        else if ((mark == 'A' || mark == 'a') && h == 12)
            h = 0;
    }
    date.hour = h;
    date.minute = static_cast<int>(minute);
    return true;
}

bool CFtpListResult::ReadShortDate(const char* text, int length, DirectoryEntry& entry) {
    return ReadShortDate(text, length, entry.date);
}

// The first field decides the order of the rest. Four digits are a year, as in "2024-03-25"; a
// month name or a number up to 12 is the month, as in "03-04-24" for 4 March; a larger number, or
// one followed by a point as in "4.3.24", is the day.
bool CFtpListResult::ReadShortDate(const char* text, int length, DirectoryEntryDate& date) {
    if (!text || length <= 0 || text[0] == '-')
        return false;
    auto isSep = [](char c) { return c == '-' || c == '.' || c == '/'; };
    int i = 0;
    while (i < length && !isSep(text[i])) ++i;
    if (i == 0 || i >= length)
        return false;
    const int firstLen = i;
    const char sep1 = text[i];

    enum { kYear, kMonth, kDay } first;
    int year = 0, month = 0, day = 0;
    // IsDigits stops at a NUL, so one inside the field has to be looked for separately.
    if (!IsDigits(text, firstLen) || FindChar(text, firstLen, '\0') >= 0) {
        month = LookupMonth(text, firstLen);
        if (month == 0)
            return false;
        first = kMonth;
    } else if (firstLen == 4) {
        year = ClampInt(ReadNumber(text, 4));
        if (year < 1900)
            return false;
        first = kYear;
    } else if (firstLen > 2) {
        return false;
    } else {
        const int v = static_cast<int>(ReadNumber(text, firstLen));
        if (sep1 == '.') {
            if (v < 1 || v > 31)
                return false;
            day = v;
            first = kDay;
        } else {
            if (v == 0)
                return false;
            if (v <= 12) {
                month = v;
                first = kMonth;
            } else {
                if (v > 31)
                    return false;
                day = v;
                first = kDay;
            }
        }
    }

    int s2 = firstLen + 1, e2 = s2;
    while (e2 < length && !isSep(text[e2])) ++e2;
    if (e2 >= length)
        return false;
    // A month name in the second place reads as 0 and fails the range checks below, so
    // "25-Mar-2024" is refused here.
    const std::int64_t second = ReadNumber(text + s2, e2 - s2);
    if (first == kYear || first == kDay) {
        if (second < 1 || second > 12)
            return false;
        month = static_cast<int>(second);
    } else {
        if (second < 1 || second > 31)
            return false;
        day = static_cast<int>(second);
    }

    int s3 = e2 + 1, e3 = s3;
    while (e3 < length && !isSep(text[e3])) ++e3;
    const std::int64_t third = ReadNumber(text + s3, e3 - s3);
    if (first == kYear) {
        if (third < 1 || third > 31)
            return false;
        day = static_cast<int>(third);
    } else {
        year = ShortYear(third);
    }
    // Written only when all three parts hold. ReadMvsDataSetLine depends on this: after a refusal
    // it goes on with the same entry.
    date.year = year;
    date.month = month;
    date.day = day;
    date.hasDate = true;
    return true;
}

int CFtpListResult::FindChar(const char* text, int length, char c) {
    if (!text || length <= 0)
        return -1;
    const void* p = std::memchr(text, c, static_cast<size_t>(length));
    return p ? static_cast<int>(static_cast<const char*>(p) - text) : -1;
}

int CFtpListResult::FindText(const char* text, int length, std::string_view what) {
    if (!text || length <= 0 || what.empty())
        return -1;
    std::string_view hay(text, static_cast<size_t>(length));
    const size_t p = hay.find(what);
    return p == std::string_view::npos ? -1 : static_cast<int>(p);
}

// Returns 1 to 12, or 0 for anything that is no month. Numbers with one or two digits count as
// well as names, so callers that need a name must rule out digits themselves.
int CFtpListResult::LookupMonth(const char* text, int length) {
    if (!text || length <= 0 || length > kLongestMonthKey)
        return 0;
    char low[kLongestMonthKey];
    for (int i = 0; i < length; ++i) low[i] = Lower(text[i]);
    if (IsDigit(low[0])) {
        if (length == 1)
            return low[0] - '0';  // "0" gives 0: no month
        if (length != 2)
            return 0;
        if (low[0] == '0' && low[1] >= '1' && low[1] <= '9')
            return low[1] - '0';
        return low[0] == '1' && low[1] >= '0' && low[1] <= '2' ? 10 + (low[1] - '0') : 0;
    }
    if (length < 3)
        return 0;
    int month = 0;
    bool english = true;  // only the English names take a suffix
    // Packs three letters into one number, so a single switch replaces a row of text comparisons:
    // "jan" is 0x6A616E.
    switch ((static_cast<unsigned>(static_cast<unsigned char>(low[0])) << 16) |
            (static_cast<unsigned>(static_cast<unsigned char>(low[1])) << 8) |
            static_cast<unsigned char>(low[2])) {
#define VK_MONTH(a, b, c, m, e)    \
    case (a << 16) | (b << 8) | c: \
        month = m;                 \
        english = e;               \
        break;
        VK_MONTH('j', 'a', 'n', 1, true)
        VK_MONTH('f', 'e', 'b', 2, true)
        VK_MONTH('m', 'a', 'r', 3, true)
        VK_MONTH('a', 'p', 'r', 4, true)
        VK_MONTH('m', 'a', 'y', 5, true)
        VK_MONTH('j', 'u', 'n', 6, true)
        VK_MONTH('j', 'u', 'l', 7, true)
        VK_MONTH('a', 'u', 'g', 8, true)
        VK_MONTH('s', 'e', 'p', 9, true)
        VK_MONTH('o', 'c', 't', 10, true)
        VK_MONTH('n', 'o', 'v', 11, true)
        VK_MONTH('d', 'e', 'c', 12, true)
        VK_MONTH('m', 'r', 't', 3, false)
        VK_MONTH('m', 'e', 'i', 5, false)
        VK_MONTH('o', 'u', 't', 10, false)
        VK_MONTH('a', 'v', 'g', 8, false)
#undef VK_MONTH
        default:
            return 0;
    }
    if (length == 3)
        return month;
    if (!english)
        return 0;
    // "june", "july", "sept", or the name followed by the last digit of its number ("jan1",
    // "oct0", "sept9").
    const char lastDigit = static_cast<char>('0' + month % 10);
    if (length == 4)
        return (low[3] == lastDigit || (month == 6 && low[3] == 'e') || (month == 7 && low[3] == 'y') ||
                (month == 9 && low[3] == 't'))
                   ? month
                   : 0;
    return month == 9 && low[3] == 't' && low[4] == '9' ? 9 : 0;
}

// Counts the continuation bytes still due and refuses forms longer than their value needs. Five-
// and six-byte forms and surrogates pass here; AppendUtf8 turns them into U+FFFD.
bool CFtpListResult::IsValidUtf8(const char* text, int length) {
    int expected = 0;
    unsigned mask = 0;
    for (int i = 0; i < length; ++i) {
        const unsigned c = static_cast<unsigned char>(text[i]);
        if (expected > 0) {
            if ((c & 0xC0) != 0x80)
                return false;
            // Applies only to the first byte after the lead byte: if none of the mask's bits is
            // set there, a shorter form would have done.
            if (mask) {
                if ((c & mask) == 0)
                    return false;
                mask = 0;
            }
            --expected;
        } else if (c < 0x80) {
        } else if ((c & 0xE0) == 0xC0) {
            // C0 and C1 could only encode values below 0x80, which take a single byte.
            if ((c & 0x1E) == 0)
                return false;
            expected = 1;
        } else if ((c & 0xF0) == 0xE0) {
            expected = 2;
            // After E0 the next byte must be A0 or higher, so E0 80 80 is refused.
            if ((c & 0x0F) == 0)
                mask = 0x20;
        } else if ((c & 0xF8) == 0xF0) {
            expected = 3;
            if ((c & 0x07) == 0)
                mask = 0x30;
        } else if ((c & 0xFC) == 0xF8) {
            expected = 4;
            if ((c & 0x03) == 0)
                mask = 0x38;
        } else if ((c & 0xFE) == 0xFC) {
            expected = 5;
            if ((c & 0x01) == 0)
                mask = 0x3C;
        } else {
            return false;
        }
    }
    // A text that ends in the middle of a character is not valid either.
    return expected == 0;
}

// Keeps the first keep characters of the target and adds the converted bytes behind them; 0
// replaces the text and its own size appends to it.
void CFtpListResult::ConvertText(std::wstring& target, size_t keep, const char* bytes, int count,
                                 bool maySwitchOff) {
    if (keep < target.size())
        target.resize(keep);
    if (!bytes || count <= 0)
        return;
    // ASCII reads the same either way, so it settles the text without a look at the UTF-8 flag.
    if (AppendAscii(target, bytes, count))
        return;
    if (m_utf8 && *m_utf8) {
        if (IsValidUtf8(bytes, count)) {
            AppendUtf8(target, reinterpret_cast<const unsigned char*>(bytes), count);
            return;
        }
        // Permissions, owner words and link targets pass false for maySwitchOff, so a bad byte
        // there does not end UTF-8 for the whole listing. Once the flag is off, this text and
        // later ones take the system code page.
        if (maySwitchOff && m_server.utf8Mode != 1) {
            LogText(FZ_LOG_WARNING, L"Server does not send proper UTF-8, falling back to local charset");
            *m_utf8 = false;
        }
    }
    AppendCodePage(target, bytes, count);
}

void CFtpListResult::ConvertText(ListText& target, size_t keep, const char* bytes, int count,
                                 bool maySwitchOff) {
    target.Truncate(keep);
    if (!bytes || count <= 0)
        return;
    if (!target.IsWide() && IsAscii(bytes, count)) {
        target.AppendAscii(bytes, static_cast<size_t>(count));
        return;
    }
    std::wstring& wide = target.Wide();
    // The text was cut to keep above, so its present size is passed on and nothing more is
    // removed.
    ConvertText(wide, wide.size(), bytes, count, maySwitchOff);
}

// ---- Unix long listing -------------------------------------------------------------------------

bool CFtpListResult::ReadUnixLine(const char* line, int length, ParsedEntry& e) {
    // Reads from left to right: permissions, link count, owner, group words, size, date, time or
    // year, name, as in "-rw-r--r-- 1 bob users 1234 Mar 5 10:30 a b.txt". Link count, group and
    // time may be missing, so some tokens are understood only from those behind them.
    Tokens tk{line, length};
    const char* t;
    int n;
    if (!tk.Next(t, n) || !StartsWithAny(t[0], "bcdlps-"))
        return false;
    const char* perm = t;
    const int permLen = n;
    ConvertText(e.permissions, 0, t, n, false);
    bool skipLinkCount = false;
    // A first token of one letter is only the type: the permissions are the next token, and no
    // link count follows.
    if (n == 1) {
        if (!tk.Next(t, n))
            return false;
        e.permissions += L' ';
        ConvertText(e.permissions, e.permissions.size(), t, n, false);
        skipLinkCount = true;
    }
    // A link is marked as a folder as well as a link.
    e.folder = perm[0] == 'd' || perm[0] == 'l';
    e.link = perm[0] == 'l';

    auto addOwnerWord = [&](const char* w, int wn) {
        AddWord(e.ownerGroup);
        ConvertText(e.ownerGroup, e.ownerGroup.size(), w, wn, false);
    };

    if (!skipLinkCount) {
        if (!tk.Next(t, n))
            return false;
        if (n == 6 && std::memcmp(t, "folder", 6) == 0 && e.folder) {
            // Stands where other servers put the link count.
        } else if (IsDigits(t, n)) {
            if (!tk.Next(t, n))
                return false;
            addOwnerWord(t, n);
        } else {
            // Without a link count this token is already the owner.
            addOwnerWord(t, n);
            if (permLen > 3 && (EndsWith(perm, permLen, "FTP") || EndsWith(perm, permLen, "FTS") ||
                                EndsWith(perm, permLen, "TCP") || EndsWith(perm, permLen, "SSH"))) {
                if (!tk.Next(t, n))
                    return false;
                addOwnerWord(t, n);
            }
        }
    }

    // Size: the token before the date, possibly glued to the group name.
    const char* u;
    int un;
    if (!tk.Next(u, un))
        return false;
    const int uStart = static_cast<int>(u - line);
    const char* v;
    int vn;
    if (!tk.Next(v, vn))
        return false;
    // u stays on the first token that could be a group word or the size, while v runs ahead until
    // the size or the start of the date is found. prev trails v by one token.
    const char* prev = u;  // the token just before v
    int prevn = un;
    const char* d = nullptr;
    int dn = 0;
    auto addGroupWords = [&](int from, int to) {  // every token starting in [from, to)
        int pos = from, wn;
        const char* w;
        while ((w = NextToken(line, to, wn, pos, false)) != nullptr) addOwnerWord(w, wn);
    };
    auto splitGlued = [&](const char* g, int gn) {
        // Splits "users1234" into the word "users" and the size 1234. At least one character is
        // left for the word.
        int k = gn;
        while (k > 1 && IsDigit(g[k - 1])) --k;
        addOwnerWord(g, k);
        e.size = ReadNumber(g + k, gn - k);
    };
    for (;;) {
        std::int64_t size;
        // Tested before u, because a group may be a number: in "1000 1000 1234 Mar" the size is
        // 1234 and not the group in front of it.
        if (ReadSize(v, vn, size)) {
            e.size = size;
            addGroupWords(uStart, static_cast<int>(v - line));
            if (!tk.Next(d, dn))
                return false;
            break;
        }
        // No group: in "bob 1234 Mar" u is the size, and v already begins the date.
        if (IsDigits(u, un)) {
            e.size = ReadNumber(u, un);
            d = v;
            dn = vn;
            break;
        }
        const bool vIsMonth = LookupMonth(v, vn) != 0;
        if (vIsMonth && IsDigit(u[un - 1])) {
            splitGlued(u, un);
            d = v;
            dn = vn;
            break;
        }
        // A group of several words with the size stuck to its last one: "domain users1234 Mar"
        // gives the group "domain users" and the size 1234.
        if (vIsMonth && prev != u && IsDigit(prev[prevn - 1])) {
            addGroupWords(uStart, static_cast<int>(prev - line));
            splitGlued(prev, prevn);
            d = v;
            dn = vn;
            break;
        }
        prev = v;
        prevn = vn;
        if (!tk.Next(v, vn))
            return false;
    }

    // Date.
    enum { kNone, kFromDate, kFromMonthText } yearFrom = kNone;
    // Zero means that no year has been found so far; if it is still zero after the time or year
    // token, the line is refused.
    int year = 0;
    bool comma = false;
    std::string_view monthText, dayText;
    const std::string_view dv(d, static_cast<size_t>(dn));
    // Two-digit years follow the short-date rule; no digits at all give no year.
    auto lastPartYear = [](std::string_view part) {
        if (part.empty() || !IsDigit(part[0]))
            return 0;
        return ShortYear(ReadNumber(part.data(), static_cast<int>(part.size())));
    };
    auto numberOf = [](std::string_view s) { return ReadNumber(s.data(), static_cast<int>(s.size())); };
    const char sep = dv.find('-') != std::string_view::npos   ? '-'
                     : dv.find('/') != std::string_view::npos ? '/'
                                                              : 0;
    if (sep) {
        const size_t i1 = dv.find(sep);
        const size_t i2 = dv.find(sep, i1 + 1);
        // Only day and month, as in "Mar-05": the year comes from the next token, or from
        // InferYear when that token is a time.
        if (i2 == std::string_view::npos) {
            monthText = dv.substr(0, i1);
            dayText = dv.substr(i1 + 1);
        } else {
            const std::string_view firstPart = dv.substr(0, i1), mid = dv.substr(i1 + 1, i2 - i1 - 1),
                                   last = dv.substr(i2 + 1);
            if (firstPart.size() == 4) {
                year = ClampInt(numberOf(firstPart));
                monthText = mid;
                dayText = last;
            } else if (sep == '-' ? !firstPart.empty() : firstPart.size() == 2) {
                year = lastPartYear(last);
                dayText = firstPart;
                monthText = mid;
            } else {
                return false;
            }
            // A middle part above 12 can only be the day: "03/25/24" is first taken as day 03 and
            // month 25, then swapped to 25 March.
            if (numberOf(mid) > 12)
                std::swap(monthText, dayText);
            yearFrom = kFromDate;
        }
    } else {
        monthText = dv;
        const char* dt;
        int dtn;
        if (!tk.Next(dt, dtn))
            return false;
        dayText = std::string_view(dt, static_cast<size_t>(dtn));
        // A comma after the day, as in "Mar 5, 2024 10:30", means that a time may still follow the
        // year.
        if (dayText.back() == ',') {
            dayText.remove_suffix(1);
            comma = true;
        }
        while (!dayText.empty() && (dayText.back() == '.' || dayText.back() == ',')) {
            dayText.remove_suffix(1);
            comma = false;
        }
        size_t k = 0;
        while (k < dayText.size() && IsDigit(dayText[k])) ++k;
        // A day with a non-ASCII sign attached keeps only its digits.
        if (k > 0 && k < dayText.size() && IsHigh(dayText[k]))
            dayText = dayText.substr(0, k);
        if (dayText.empty())
            return false;
    }
    // No number where the day should be means that the day came first: "5 Mar" is swapped here.
    if (numberOf(dayText) == 0) {
        std::swap(monthText, dayText);
        comma = false;
    }

    const char* tt;
    int ttn;
    if (!tk.Next(tt, ttn))
        return false;
    while (!monthText.empty() && (monthText.back() == '.' || monthText.back() == ','))
        monthText.remove_suffix(1);
    if (monthText.empty())
        return false;
    const std::int64_t monthNumber = numberOf(monthText);
    // The year came first: in "2024 03 05" the second token is the month, and the third, already
    // in tt, is the day.
    if (monthNumber > 1000) {
        year = ClampInt(monthNumber);
        yearFrom = kFromMonthText;
        const std::int64_t m = numberOf(dayText);
        if (m < 1 || m > 12)
            return false;
        e.date.month = static_cast<int>(m);
    } else {
        int m = LookupMonth(monthText.data(), static_cast<int>(monthText.size()));
        if (m == 0) {
            // A number with a non-ASCII sign attached is a month as well, but a number followed by
            // plain ASCII letters is not.
            size_t k = 0;
            while (k < monthText.size() && IsDigit(monthText[k])) ++k;
            if (k == 0 || k >= monthText.size() || !IsHigh(monthText[k]))
                return false;
            const std::int64_t mm = numberOf(monthText);
            if (mm < 1 || mm > 12)
                return false;
            m = static_cast<int>(mm);
        }
        e.date.month = m;
        const std::int64_t dd = numberOf(dayText);
        if (dd < 1 || dd > 31)
            return false;
        e.date.day = static_cast<int>(dd);
    }

    int sepAt = FindChar(tt, ttn, ':');
    if (sepAt < 0)
        sepAt = FindChar(tt, ttn, '.');
    if (sepAt < 0)
        sepAt = FindChar(tt, ttn, '-');
    if (sepAt >= 0) {
        e.date.hour = ClampInt(ReadNumber(tt, sepAt));
        e.date.minute = ClampInt(ReadNumber(tt + sepAt + 1, ttn - sepAt - 1));
        e.date.hasTime = true;
        // A time in place of the year means a recent file, so the year is worked out from today's
        // date.
        if (year == 0)
            year = InferYear(e.date.month, e.date.day);
        comma = false;
    } else if (yearFrom == kFromMonthText) {
        const std::int64_t dd = ReadNumber(tt, ttn);
        if (dd < 1 || dd > 31)
            return false;
        e.date.day = static_cast<int>(dd);
    } else if (year == 0) {
        year = ClampInt(ReadNumber(tt, ttn));
        e.date.hasTime = false;
    } else {
        // The date had its year and this token is no time, so it must be the first word of the
        // name.
        tk.GiveBack(ttn);  // part of the name
    }
    if (year == 0)
        return false;
    e.date.year = year;

    if (comma) {
        const char* ct;
        int ctn;
        if (!tk.Next(ct, ctn))
            return false;
        // Only a time up to 23:59 in the form hh:mm is taken; any other token goes back and starts
        // the name. The length is tested first, so the fixed positions exist.
        bool isTime =
            ctn >= 5 && ct[2] == ':' && IsDigit(ct[0]) && IsDigit(ct[1]) && IsDigit(ct[3]) && IsDigit(ct[4]);
        if (isTime) {
            const int h = (ct[0] - '0') * 10 + (ct[1] - '0'), m = (ct[3] - '0') * 10 + (ct[4] - '0');
            isTime = h <= 23 && m <= 59;
            if (isTime) {
                e.date.hour = h;
                e.date.minute = m;
                e.date.hasTime = true;
            }
        }
        if (!isTime)
            tk.GiveBack(ctn);
    }

    const char* name;
    int nameLen;
    if (!tk.Rest(name, nameLen))
        return false;
    if (e.link) {
        // The first " -> " splits name and target, and the 4 below is its length. Without an arrow
        // the whole text is the name.
        const int arrow = FindText(name, nameLen, " -> ");
        if (arrow >= 0) {
            ConvertText(e.linkTarget, 0, name + arrow + 4, nameLen - arrow - 4, false);
            nameLen = arrow;
            if (nameLen == 0)
                return false;
        }
    }
    // One type mark at the end is taken off. If nothing is left, StoreEntry drops the entry.
    if (name[nameLen - 1] == '*' || name[nameLen - 1] == '/' || name[nameLen - 1] == '|')
        --nameLen;
    ConvertText(e.name, 0, name, nameLen, true);
    e.uncertain = false;
    e.date.hasDate = true;
    return true;
}

bool CFtpListResult::ReadCommonUnixLine(const char* line, int length, SpanEntry& e) {
    // Only what ReadUnixLine reads in one plain way is taken here, and it is read as ReadUnixLine
    // reads it; anything else (a missing group, glued or unit sizes, numeric or dotted dates, a day
    // with a comma, a text that is not ASCII) is left to the readers.
    if (length <= 0 || !IsAscii(line, length))
        return false;
    // The views put into e point into the line, so StoreSpans has to run before the line's buffer
    // changes. A refusal may leave e half filled; each field is set again before the next success.
    int pos = 0, n;
    const char* perm;
    if (!(perm = ScanToken(line, length, n, pos, false)) || n == 1 || !StartsWithAny(perm[0], "bcdlps-"))
        return false;
    e.permissions = std::string_view(perm, static_cast<size_t>(n));
    const char* t;
    std::int64_t value;
    if (!(t = ScanToken(line, length, n, pos, false)) || !IsDigits(t, n))  // the link count
        return false;
    if (!(t = ScanToken(line, length, n, pos, false)))
        return false;
    e.owner = std::string_view(t, static_cast<size_t>(n));
    if (!(t = ScanToken(line, length, n, pos, false)))
        return false;
    e.group = std::string_view(t, static_cast<size_t>(n));
    if (!(t = ScanToken(line, length, n, pos, false)))
        return false;
    // Up to eighteen digits are read in one pass; a longer number goes through ReadNumber, which
    // stops at the maximum.
    if (!ReadShortDigits(t, n, value)) {
        if (!IsDigits(t, n))
            return false;
        value = ReadNumber(t, n);  // saturates
    }
    e.size = value;

    const char* month;
    if (!(month = ScanToken(line, length, n, pos, false)) || n != 3 || IsDigit(month[0]))
        return false;
    const int m = LookupMonth(month, 3);
    if (m == 0)
        return false;
    if (!(t = ScanToken(line, length, n, pos, false)) || n > 2 || !ReadShortDigits(t, n, value) ||
        value < 1 || value > 31)
        return false;
    const int day = static_cast<int>(value);
    // The entry is used again for each line, so the time of the line before must be cleared.
    e.date = {};
    e.date.month = m;
    e.date.day = day;

    // A time "h:mm" (this year or last) or a year.
    if (!(t = ScanToken(line, length, n, pos, false)))
        return false;
    // The colon stands third from the end in both "9:05" and "10:30", so one test covers hours
    // with one and two digits.
    if (n >= 4 && t[n - 3] == ':') {
        std::int64_t hour, minute;
        if (n > 5 || !ReadShortDigits(t, n - 3, hour) || !ReadShortDigits(t + n - 2, 2, minute))
            return false;
        e.date.hour = static_cast<int>(hour);
        e.date.minute = static_cast<int>(minute);
        e.date.hasTime = true;
        e.date.year = InferYear(m, day);
    } else {
        if (n > 4 || !ReadShortDigits(t, n, value) || value == 0)
            return false;
        e.date.year = static_cast<int>(value);
    }
    e.date.hasDate = true;

    const char* name;
    int nameLen;
    if (!(name = ScanToken(line, length, nameLen, pos, true)))
        return false;
    e.folder = perm[0] == 'd' || perm[0] == 'l';
    e.link = perm[0] == 'l';
    e.linkTarget = {};
    if (e.link) {
        const int arrow = FindText(name, nameLen, " -> ");
        if (arrow >= 0) {
            e.linkTarget = std::string_view(name + arrow + 4, static_cast<size_t>(nameLen - arrow - 4));
            nameLen = arrow;
            if (nameLen == 0)
                return false;
        }
    }
    if (name[nameLen - 1] == '*' || name[nameLen - 1] == '/' || name[nameLen - 1] == '|')
        --nameLen;
    e.name = std::string_view(name, static_cast<size_t>(nameLen));
    return true;
}

// ---- the other line formats --------------------------------------------------------------------

bool CFtpListResult::ReadDosLine(const char* line, int length, ParsedEntry& e) {
    // Reads lines such as "03-25-24 02:15PM <DIR> My Files": a folder of 25 March 2024, 14:15. The
    // date must pass ReadShortDate, which keeps most other formats out.
    Tokens tk{line, length};
    const char* t;
    int n;
    if (!tk.Next(t, n) || StartsWithAny(t[0], "-bcdlps") || IsDigits(t, n) || !ReadShortDate(t, n, e.date))
        return false;
    if (!tk.Next(t, n) || !ReadTime(t, n, e.date))
        return false;
    if (!tk.Next(t, n))
        return false;
    if (n == 5 && std::memcmp(t, "<DIR>", 5) == 0) {
        e.folder = true;
        e.size = -1;
    } else {
        // Thousands separators are left out of the number.
        std::int64_t v = 0;
        // "1,234" gives 1234. Reading stops at the first character that is neither a digit nor a
        // comma.
        for (int i = 0; i < n; ++i) {
            if (t[i] == ',')
                continue;
            if (!IsDigit(t[i]))
                break;
            v = v > (kMaxNumber - (t[i] - '0')) / 10 ? kMaxNumber : v * 10 + (t[i] - '0');
        }
        e.size = v;
    }
    if (!tk.Rest(t, n))
        return false;
    ConvertText(e.name, 0, t, n, true);
    e.uncertain = false;
    return true;
}

bool CFtpListResult::ReadEplfLine(const char* line, int length, ParsedEntry& e) {
    // The line is a "+", facts separated by commas, a tab and the name: a fact "s280" gives the
    // size 280, and "m86400" a date one day after the start of 1970, turned into local time.
    if (line[0] != '+')
        return false;
    const int tab = FindChar(line, length, '\t');
    if (tab < 0 || tab == length - 1)
        return false;
    AppendCodePage(e.name, line + tab + 1, length - tab - 1);
    // Stays at -2 unless a fact that starts with "s" gives the size.
    e.size = -2;
    int i = 1;
    while (i < tab) {
        int j = i;
        while (j < tab && line[j] != ',') ++j;
        const char* f = line + i;
        const int fn = j - i;
        if (fn == 1 && f[0] == '/') {
            e.folder = true;
        } else if (fn > 1 && f[0] == 's' && IsDigits(f + 1, fn - 1)) {
            e.size = ReadNumber(f + 1, fn - 1);
        } else if (fn > 1 && f[0] == 'm' && IsDigits(f + 1, fn - 1)) {
            const std::int64_t secs = ReadNumber(f + 1, fn - 1);
            const std::time_t tt = static_cast<std::time_t>(secs);
            std::tm tmv{};
            if (secs < (std::int64_t{1} << 40) && localtime_r(&tt, &tmv))
                SetDateFromTm(e, tmv);
        } else if (fn >= 5 && f[0] == 'u' && f[1] == 'p') {
            // "up644" gives "644": the three characters behind "up", which the length test has
            // made sure of.
            ConvertText(e.permissions, 0, f + 2, 3, false);
        }
        i = j + 1;
    }
    e.uncertain = false;
    e.link = false;
    return true;
}

namespace {

// A VMS size in blocks: "12" or "12/15" (used/allocated).
bool VmsBlocks(const char* t, int n, std::int64_t& blocks) {
    // Only the number in front of the slash is read, so "12/15" gives 12. A slash in first place
    // is refused.
    const int slash = CFtpListResult::FindChar(t, n, '/');
    if (slash > 0 ? CFtpListResult::IsDigits(t, slash) : (slash < 0 && CFtpListResult::IsDigits(t, n))) {
        blocks = CFtpListResult::ReadNumber(t, slash > 0 ? slash : n);
        return true;
    }
    return false;
}

}  // namespace

bool CFtpListResult::ReadVmsLine(const char* line, int length, ParsedEntry& e) {
    Tokens tk{line, length};
    const char* t;
    int n;
    if (!tk.Next(t, n))
        return false;
    // The version behind a ";" is the mark of this format: a first token without one leaves the
    // line to the other readers.
    const int semi = FindChar(t, n, ';');
    if (semi < 0)
        return false;
    // Cuts ".DIR" out but leaves the version, which StoreEntry needs: "DOCS.DIR;3" becomes
    // "DOCS;3". Plain files keep the version in their name.
    if (semi > 4 && EndsWith(t, semi, ".DIR")) {
        e.folder = true;
        e.name.clear();
        for (int i = 0; i < n; ++i)
            if (i < semi - 4 || i >= semi)
                e.name += static_cast<wchar_t>(static_cast<unsigned char>(t[i]));
    } else {
        ConvertText(e.name, 0, t, n, false);
    }

    if (!tk.Next(t, n))
        return false;
    std::int64_t blocks;
    if (!VmsBlocks(t, n, blocks)) {
        // The owner in brackets may stand in front of the size; then the size must come next.
        if (n < 3 || t[0] != '[' || t[n - 1] != ']')
            return false;
        ConvertText(e.ownerGroup, 0, t + 1, n - 2, false);
        if (!tk.Next(t, n) || !VmsBlocks(t, n, blocks))
            return false;
    }
    // A block has 512 bytes, so 12 blocks are 6144. The test in front keeps the product from
    // overflowing.
    e.size = blocks > kMaxNumber / 512 ? kMaxNumber : blocks * 512;

    if (!tk.Next(t, n))
        return false;
    const int d1 = FindChar(t, n, '-');
    if (d1 < 0)
        return false;
    const int d2r = FindChar(t + d1 + 1, n - d1 - 1, '-');
    if (d2r < 0)
        return false;
    const int d2 = d1 + 1 + d2r;
    const std::int64_t day = ReadNumber(t, d1);
    if (day < 1 || day > 31)
        return false;
    if (d2 - d1 - 1 >= 15)
        return false;
    const int month = LookupMonth(t + d1 + 1, d2 - d1 - 1);
    if (month == 0)
        return false;
    e.date.day = static_cast<int>(day);
    e.date.month = month;
    e.date.year = ClampInt(ReadNumber(t + d2 + 1, n - d2 - 1));
    e.date.hasDate = true;

    // The time is optional. A token that is no time stays in t, and the loop below reads it first.
    bool have = tk.Next(t, n);
    if (have) {
        const int colon = FindChar(t, n, ':');
        if (colon > 0 && colon < n - 1) {
            const std::int64_t h = ReadNumber(t, colon), m = ReadNumber(t + colon + 1, n - colon - 1);
            if (h > 23 || m > 59)
                return false;
            e.date.hour = static_cast<int>(h);
            e.date.minute = static_cast<int>(m);
            e.date.hasTime = true;
            have = tk.Next(t, n);
        }
    }
    // What is left may come in any order: words in square brackets go to the owner, all others to
    // the permissions.
    for (; have; have = tk.Next(t, n)) {
        if (n > 2 && t[0] == '(' && t[n - 1] == ')') {
            AddWord(e.permissions);
            ConvertText(e.permissions, e.permissions.size(), t + 1, n - 2, false);
        } else if (n > 2 && t[0] == '[' && t[n - 1] == ']') {
            AddWord(e.ownerGroup);
            ConvertText(e.ownerGroup, e.ownerGroup.size(), t + 1, n - 2, false);
        } else {
            AddWord(e.permissions);
            ConvertText(e.permissions, e.permissions.size(), t, n, false);
        }
    }
    return true;
}

bool CFtpListResult::ReadNumberFirstLine(const char* line, int length, ParsedEntry& e) {
    // Three formats start with a number. A second number means that the first one is a permission
    // value; otherwise the first is the size, followed by a month name or by words up to a date
    // with "-".
    Tokens tk{line, length};
    const char* first;
    int firstLen;
    if (!tk.Next(first, firstLen) || StartsWithAny(first[0], "bcdlps-") || !IsDigits(first, firstLen))
        return false;
    const char* t;
    int n;
    if (!tk.Next(t, n))
        return false;

    if (IsDigits(t, n)) {
        ConvertText(e.permissions, 0, first, firstLen, false);
        // The second digit tells folders apart: "040755" is one, "100644" is not.
        e.folder = firstLen >= 2 && first[1] == '4';
        // The token after the second number is passed over; the size is the fourth token and the
        // time in seconds the fifth. "040755 0 0 512 86400 docs" is a folder dated 2 January 1970.
        if (!tk.Next(t, n) || !tk.Next(t, n))
            return false;
        e.size = ReadNumber(t, n);
        if (!tk.Next(t, n))
            return false;
        // Capped so that a huge number still gives a year that fits into a tm.
        const std::time_t secs =
            static_cast<std::time_t>(std::min<std::int64_t>(ReadNumber(t, n), std::int64_t{1} << 40));
        std::tm tmv{};
        if (!gmtime_r(&secs, &tmv))
            return false;
        SetDateFromTm(e, tmv);
        if (!tk.Rest(t, n))
            return false;
        ConvertText(e.name, 0, t, n, true);
        e.uncertain = false;
        return true;
    }

    e.size = ReadNumber(first, firstLen);
    if (n >= 15)
        return false;
    const int month = LookupMonth(t, n);
    if (month != 0) {
        e.date.month = month;
        if (!tk.Next(t, n))
            return false;
        const int dn = t[n - 1] == ',' ? n - 1 : n;
        if (!IsDigits(t, dn))
            return false;
        const std::int64_t day = ReadNumber(t, dn);
        if (day < 1 || day > 31)
            return false;
        e.date.day = static_cast<int>(day);
        if (!tk.Next(t, n) || !IsDigits(t, n))
            return false;
        e.date.year = ShortYear(ReadNumber(t, n));
        e.date.hasDate = true;
        if (!tk.Next(t, n))
            return false;
        const int colon = FindChar(t, n, ':');
        if (colon <= 0 || colon + 1 >= n || !IsDigits(t, colon) || !IsDigits(t + colon + 1, n - colon - 1))
            return false;
        const std::int64_t h = ReadNumber(t, colon), m = ReadNumber(t + colon + 1, n - colon - 1);
        if (h > 24 || m > 59)
            return false;
        e.date.hour = static_cast<int>(h);
        e.date.minute = static_cast<int>(m);
        e.date.hasTime = true;
        if (!tk.Rest(t, n))
            return false;
        // Two characters at least, so that a name is left once the mark is off.
        if (n >= 2 && (t[n - 1] == '\\' || t[n - 1] == '/')) {
            --n;
            e.folder = true;
        }
        ConvertText(e.name, 0, t, n, true);
        e.uncertain = false;
        return true;
    }

    // Passes over words until a token with a "-" comes, which must be the date; "dir" on the way
    // marks a folder. "512 dir 03-05-24 10:30 a.txt" takes this way.
    for (;;) {
        if (n == 3 && (std::memcmp(t, "dir", 3) == 0 || std::memcmp(t, "DIR", 3) == 0)) {
            e.folder = true;
        } else if (FindChar(t, n, '-') >= 0) {
            break;
        }
        if (!tk.Next(t, n))
            return false;
    }
    if (!ReadShortDate(t, n, e.date))
        return false;
    if (!tk.Next(t, n))
        return false;
    const int colon = FindChar(t, n, ':');
    if (colon < 0)
        return false;
    e.date.hour = ClampInt(ReadNumber(t, colon));
    e.date.minute = ClampInt(ReadNumber(t + colon + 1, n - colon - 1));
    e.date.hasTime = true;
    if (!tk.Rest(t, n))
        return false;
    // The folder mark may also stand behind the name, in capitals or not: "docs <dir>" becomes the
    // folder "docs".
    if (n > 6) {
        bool dirMark = true;
        for (int i = 0; i < 5 && dirMark; ++i) dirMark = Lower(t[n - 5 + i]) == "<dir>"[i];
        if (dirMark) {
            e.folder = true;
            n -= 5;
            while (n > 0 && (t[n - 1] == ' ' || t[n - 1] == '\t')) --n;
            if (n == 0)
                return false;
        }
    }
    ConvertText(e.name, 0, t, n, true);
    e.uncertain = false;
    return true;
}

bool CFtpListResult::ReadMvsDataSetLine(const char* line, int length, ParsedEntry& e) {
    // The third token decides: a date starts the full form, as in "VOL001 3390 2024/03/05 1 15 FB
    // 80 27920 PO MY.DATA", and "VSAM" starts a short one with only the name behind it.
    Tokens tk{line, length};
    const char* t;
    int n;
    if (!tk.Next(t, n) || !tk.Next(t, n) || !tk.Next(t, n))
        return false;
    if (ReadShortDate(t, n, e.date)) {
        if (!tk.Next(t, n) || !IsDigits(t, n))
            return false;
        const int extentsLen = n;
        if (!tk.Next(t, n))
            return false;
        // Normally two numbers stand in front of the word. With only one, it must have at least
        // six digits.
        if (IsDigits(t, n)) {
            if (!tk.Next(t, n) || IsDigits(t, n))
                return false;
        } else if (extentsLen < 6) {
            return false;
        }
        if (!tk.Next(t, n) || !IsDigits(t, n) || !tk.Next(t, n) || !IsDigits(t, n))
            return false;
        if (!tk.Next(t, n))
            return false;
        // "PO" marks a data set that is listed as a folder.
        if (n == 2 && t[0] == 'P' && t[1] == 'O') {
            e.folder = true;
            e.size = -1;
        } else {
            e.size = 100;
        }
        if (!tk.Next(t, n))
            return false;
        ConvertText(e.name, 0, t, n, true);
        return true;
    }
    if (n != 4 || std::memcmp(t, "VSAM", 4) != 0)
        return false;
    // A blank inside the rest means more columns than this form has, so the line is refused.
    if (!tk.Rest(t, n) || FindChar(t, n, ' ') >= 0)
        return false;
    ConvertText(e.name, 0, t, n, true);
    return true;
}

bool CFtpListResult::ReadMvsMemberLine(const char* line, int length, ParsedEntry& e) {
    Tokens tk{line, length};
    const char* t;
    int n;
    if (!tk.Next(t, n))
        return false;
    ConvertText(e.name, 0, t, n, false);
    // The second and third tokens are passed over; the date kept is the fourth. In "MEMBER 01.03
    // 2024/01/05 2024/03/05 10:30 42 40 0 USER" that is 5 March, and the size is 42.
    if (!tk.Next(t, n) || !tk.Next(t, n))
        return false;
    if (!tk.Next(t, n) || !ReadShortDate(t, n, e.date))
        return false;
    if (!tk.Next(t, n) || !ReadTime(t, n, e.date))
        return false;
    if (!tk.Next(t, n) || !IsDigits(t, n))
        return false;
    e.size = ReadNumber(t, n);
    if (!tk.Next(t, n) || !IsDigits(t, n) || !tk.Next(t, n) || !IsDigits(t, n))
        return false;
    // The last column must be there, but its text is not kept.
    if (!tk.Next(t, n))
        return false;
    return true;
}

bool CFtpListResult::ReadOwnerFirstLine(const char* line, int length, ParsedEntry& e) {
    // Reads owner, size, date, time, one word that is passed over, and the name: "USER1 512
    // 03/05/24 10:30 OBJ DOCS/" is a folder "DOCS" that belongs to "USER1".
    Tokens tk{line, length};
    const char* t;
    int n;
    if (!tk.Next(t, n))
        return false;
    ConvertText(e.ownerGroup, 0, t, n, false);
    if (!tk.Next(t, n) || !IsDigits(t, n))
        return false;
    e.size = ReadNumber(t, n);
    if (!tk.Next(t, n) || !ReadShortDate(t, n, e.date))
        return false;
    if (!tk.Next(t, n) || !ReadTime(t, n, e.date))
        return false;
    if (!tk.Next(t, n) || !tk.Rest(t, n))
        return false;
    if (t[n - 1] == '/') {
        if (n == 1)
            return false;
        --n;
        e.folder = true;
    }
    ConvertText(e.name, 0, t, n, true);
    return true;
}

bool CFtpListResult::ReadNameFirstLine(const char* line, int length, ParsedEntry& e) {
    Tokens tk{line, length};
    const char* name;
    int nameLen;
    const char* t;
    int n;
    if (!tk.Next(name, nameLen))
        return false;
    if (!tk.Next(t, n) || !IsDigits(t, n))
        return false;
    e.size = ReadNumber(t, n);
    if (!tk.Next(t, n) || !ReadShortDate(t, n, e.date))
        return false;
    // A word that ends in a point has to stand between date and time; it tells this format from
    // the one ReadOwnerFirstLine takes.
    if (!tk.Next(t, n) || t[n - 1] != '.')
        return false;
    if (!tk.Next(t, n) || !ReadTime(t, n, e.date))
        return false;
    // Converted last, when the line is sure to be accepted.
    ConvertText(e.name, 0, name, nameLen, false);
    return true;
}

bool CFtpListResult::ReadMvsHexLine(const char* line, int length, ParsedEntry& e) {
    // Runs only for servers with one of these two type bits, because a single word is enough for
    // it and it would otherwise accept many lines that are no entries.
    const bool bit32 = (m_server.serverType & 32) != 0;
    if (!(m_server.serverType & 16) && !bit32)
        return false;
    Tokens tk{line, length};
    const char* name;
    int nameLen;
    if (!tk.Next(name, nameLen))
        return false;
    if (bit32 && IsDigits(name, nameLen)) {
        const char* t;
        int n;
        if (!tk.Next(t, n))
            return false;
        // A leading number is passed over only when a token that starts with ":" follows;
        // otherwise the number is the name and the token goes back.
        if (t[0] == ':') {
            name = t;
            nameLen = n;
        } else {
            tk.GiveBack(n);
        }
    }
    // Only what follows the last ":" counts, and a first part that starts with "$" is cut up to
    // its point: ":A:$B.NAME" gives "NAME".
    if (bit32) {
        int lastColon = -1;
        for (int i = 0; i < nameLen; ++i)
            if (name[i] == ':')
                lastColon = i;
        name += lastColon + 1;
        nameLen -= lastColon + 1;
        if (nameLen > 0 && name[0] == '$') {
            const int dot = FindChar(name, nameLen, '.');
            if (dot >= 0) {
                name += dot + 1;
                nameLen -= dot + 1;
            }
        }
    }
    if (nameLen <= 0)
        return false;
    ConvertText(e.name, 0, name, nameLen, false);

    const char* t;
    int n;
    // A name alone is a complete line; the size then stays at its default of -1.
    if (!tk.Next(t, n))
        return true;
    if (!ReadHexCapitals(t, n, &e.size))
        return false;
    // The second hexadecimal number is checked for its form only.
    if (!tk.Next(t, n) || !ReadHexCapitals(t, n, nullptr))
        return false;
    if (!tk.Next(t, n) || !IsDigits(t, n))
        return false;
    // The rest: capital-letter words, then two fields that are numbers or "ANY".
    const int restFrom = tk.pos;
    // Counted in a first pass, since the last two fields have a form of their own and are known
    // only once the end is reached. The second pass starts again from the remembered position.
    int count = 0;
    while (tk.Next(t, n)) ++count;
    if (count < 2)
        return false;
    tk.pos = restFrom;
    for (int i = 0; i < count; ++i) {
        tk.Next(t, n);
        if (i < count - 2) {
            for (int k = 0; k < n; ++k)
                if (t[k] < 'A' || t[k] > 'Z')
                    return false;
        } else if (!IsDigits(t, n) && !(n == 3 && std::memcmp(t, "ANY", 3) == 0)) {
            return false;
        }
    }
    return true;
}
