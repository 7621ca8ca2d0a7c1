// Turns the raw bytes of a directory listing, as a server sends them, into directory entries.
// A pure unit: bytes go in chunk by chunk, entries come out; it does no I/O of its own. Each line is
// tried against a fixed sequence of line readers (Unix long listing first, then DOS, EPLF, VMS,
// number-first, MVS data sets and members, owner-first, name-first and the MVS-like hexadecimal
// form) and the first reader that accepts it wins.
#pragma once
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "platform/core/WindowMessage.h"
#include "transfer/engine/ApiLog.h"
#include "transfer/engine/DirectoryListing.h"
#include "transfer/engine/EngineRecords.h"

class CFtpListResult : public CApiLog {
  public:
    // A text of the entry being read: bytes while every character is ASCII (nearly every listing),
    // wide characters from the first one that is not. Its buffers are kept from line to line.
    class ListText {
      public:
        void clear();
        size_t size() const { return m_isWide ? m_wide.size() : m_narrow.size(); }
        bool empty() const { return size() == 0; }
        bool IsWide() const { return m_isWide; }
        const std::string& Narrow() const { return m_narrow; }
        // Switches to wide characters (once) and gives them for appending.
        std::wstring& Wide();
        const std::wstring& WideText() const { return m_wide; }  // when IsWide
        wchar_t At(size_t i) const;
        void AppendAscii(const char* bytes, size_t count) {
            if (m_isWide)
                AppendWide(bytes, count);
            else
                m_narrow.append(bytes, count);
        }
        ListText& operator+=(wchar_t c);
        void Truncate(size_t length);
        size_t rfind(wchar_t c) const;
        size_t find(wchar_t c) const;
        bool operator==(std::string_view ascii) const;
        std::wstring ToWide() const;

      private:
        void AppendWide(const char* bytes, size_t count);
        std::string m_narrow;
        std::wstring m_wide;
        bool m_isWide = false;
    };
    // The entry a line reader fills.
    struct ParsedEntry {
        std::uint8_t uncertain = 1;
        ListText name, permissions, ownerGroup, linkTarget;
        std::int64_t size = -1;
        std::uint8_t folder = 0;
        std::uint8_t link = 0;
        DirectoryEntryDate date;
    };

    // From the connection's server record the parser reads the server type (low byte 1 VMS, 16 and
    // 32 MVS-like), the time-zone offset and the UTF-8 mode. utf8 points at the owning connection's
    // UTF-8 flag, which the parser reads and may switch off; null: texts are in the system code page.
    // The owner attaches the log to its own (InitLog).
    CFtpListResult(ServerRecord server, bool* utf8);
    ~CFtpListResult() override;
    CFtpListResult(const CFtpListResult&) = delete;
    CFtpListResult& operator=(const CFtpListResult&) = delete;

    // Takes a received chunk and parses every complete line it now has.
    void FeedData(std::unique_ptr<char[]> buffer, int length);
    void FeedData(std::string_view bytes);
    // Parses what is left (the last line may lack its line end) and hands all entries over, each
    // with the given entry time; the parser's own lists are emptied.
    std::vector<DirectoryEntry> TakeEntries(std::time_t entryTime);
    // Entries parsed so far; their texts are made only when TakeEntries hands them over.
    size_t EntryCount() const { return m_entries.size(); }
    // Keeps every received byte for RawLines and PostRawLines (the raw-line debug view); set before
    // the first chunk. Without it only the bytes of the line not yet parsed are held.
    void KeepRawLines(bool keep) { m_keepRaw = keep; }
    // Bounds of one listing: bytes fed (listing text, after any decompression) and lines; past
    // either the parser takes nothing more and LimitExceeded says so. 0 leaves a bound open.
    void SetLimits(std::int64_t maxBytes, std::int64_t maxLines);
    bool LimitExceeded() const { return m_limitExceeded; }
    // Received bytes the parser holds now.
    size_t HeldBytes() const { return m_data.size(); }
    // Every received line, from the first when KeepRawLines was set (else the lines not parsed yet),
    // as the raw text the debug view shows; the read position is left where it was.
    std::vector<std::string> RawLines();
    // Posts each raw line (system code page) to window as a status-text reply with a heap
    // EngineStatusMessage of kind 5; "<Empty directory listing>" when there is none.
    void PostRawLines(HWND window, UINT message);

    // The common Unix line ("perm links owner group size Mon day time|year name", all ASCII) is read
    // by a shortcut that gives what the readers give; off, every line goes through the readers (to
    // compare the two).
    void UseCommonLineShortcut(bool use) { m_shortcut = use; }

    // The server type, with bit 1 added once a VMS line has been accepted.
    int GetServerType() const { return m_server.serverType; }
    // The clock that decides the year of a date listed without one (tests set it).
    void SetCurrentTime(std::time_t now);

    // One line in any known style into entry; false when no reader accepts it.
    bool ParseListLine(const char* line, int length, DirectoryEntry& entry);

    // Shared readers of the line formats.
    // Next token from pos (blanks, tabs and NULs separate tokens); null at the end of the line.
    // toEnd takes the whole rest of the line.
    static const char* NextToken(const char* line, int lineLength, int& tokenLength, int& pos, bool toEnd);
    static bool IsDigits(const char* text, int length);
    // Value of the leading decimal digits, 0 when there are none; saturates instead of overflowing.
    static std::int64_t ReadNumber(const char* text, int length);
    // Digits, or digits with points followed by a unit K, M, G or T (1.5K is 1536).
    static bool ReadSize(const char* text, int length, std::int64_t& size);
    static bool ReadTime(const char* text, int length, DirectoryEntry& entry);
    static bool ReadShortDate(const char* text, int length, DirectoryEntry& entry);
    static bool ReadTime(const char* text, int length, DirectoryEntryDate& date);
    static bool ReadShortDate(const char* text, int length, DirectoryEntryDate& date);
    static int FindChar(const char* text, int length, char c);
    static int FindText(const char* text, int length, std::string_view what);
    // Month number of a month text (any case) or 0.
    static int LookupMonth(const char* text, int length);
    // The UTF-8 test of the engine: structure only, longer forms of up to six bytes allowed.
    static bool IsValidUtf8(const char* text, int length);
    // target keeps its first keep characters and gets the converted bytes appended. maySwitchOff:
    // invalid UTF-8 here turns the connection's UTF-8 flag off for good (names only).
    void ConvertText(std::wstring& target, size_t keep, const char* bytes, int count, bool maySwitchOff);
    void ConvertText(ListText& target, size_t keep, const char* bytes, int count, bool maySwitchOff);

  private:
    // A parsed entry as the parser keeps it: its four texts (name, permissions, owner and group,
    // link target) lie one after the other in one of the text stores, so a line costs no
    // allocation of its own.
    struct StoredEntry {
        const void* text = nullptr;  // in m_narrowText, or in m_wideText when wide is set
        std::uint32_t length[4]{};   // name, permissions, ownerGroup, linkTarget
        std::int64_t size = -1;
        DirectoryEntryDate date;
        std::uint8_t wide = 0, uncertain = 1, folder = 0, link = 0;
    };
    // Items in blocks that never move: growing copies nothing. The first blocks are small, so a
    // small listing costs little; past them come large blocks the kernel may back with huge pages,
    // so a listing of millions of lines does not pay a page fault every four kilobytes.
    class BlockMemory {
      public:
        BlockMemory() = default;
        BlockMemory(const BlockMemory&) = delete;
        BlockMemory& operator=(const BlockMemory&) = delete;
        ~BlockMemory() { Release(); }
        // Bytes for a new block of at least minBytes; its size goes to bytes.
        void* Allocate(size_t minBytes, size_t& bytes);
        void Release();

      private:
        std::vector<void*> m_blocks;
        size_t m_total = 0;
    };
    template <class T>
    class Blocks {
        static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

      public:
        size_t size() const { return m_count; }
        T& operator[](size_t i) {
            for (Block& b : m_list) {
                if (i < b.count)
                    return b.items[i];
                i -= b.count;
            }
            return m_list.back().items[0];  // not reached for i < size()
        }
        template <class F>
        void ForEach(F f) const {
            for (const Block& b : m_list)
                for (size_t i = 0; i < b.count; ++i) f(b.items[i]);
        }
        void push_back(const T& item) {
            *Row(1) = item;
            ++m_count;
        }
        // Room for count items in a row that stays where it is.
        T* Row(size_t count) {
            if (m_list.empty() || m_list.back().capacity - m_list.back().count < count) {
                size_t bytes = 0;
                void* memory = m_memory.Allocate(count * sizeof(T), bytes);
                m_list.push_back({static_cast<T*>(memory), 0, bytes / sizeof(T)});
            }
            Block& b = m_list.back();
            T* row = b.items + b.count;
            b.count += count;
            return row;
        }
        void clear() {
            m_list = {};
            m_memory.Release();
            m_count = 0;
        }

      private:
        struct Block {
            T* items;
            size_t count, capacity;
        };
        std::vector<Block> m_list;
        BlockMemory m_memory;
        size_t m_count = 0;  // push_back's items
    };
    // A line the shortcut read: its texts as spans of the line.
    struct SpanEntry {
        std::string_view name, permissions, owner, group, linkTarget;
        std::int64_t size = -1;
        std::uint8_t folder = 0, link = 0;
        DirectoryEntryDate date;
    };
    bool ReadCommonUnixLine(const char* line, int length, SpanEntry& entry);
    void StoreSpans(SpanEntry& entry);
    void ApplyTimeZone(DirectoryEntryDate& date) const;
    static bool IsEntryName(std::string_view name);
    size_t ParseInPlace(const char* data, size_t size);
    void ParseHeldLine(const char* data, size_t lineEnd);
    StoredEntry Store(const ParsedEntry& entry);
    DirectoryEntry Make(const StoredEntry& stored, std::time_t entryTime) const;
    bool ReadLine(size_t& start, size_t& length, bool& complete);
    void ParseLines(bool wholeLinesOnly);
    void ParseOneLine(const char* line, int length);
    bool ReadAnyLine(const char* line, int length, ParsedEntry& entry);
    void StoreEntry(ParsedEntry& entry);
    int InferYear(int month, int day);

    bool ReadUnixLine(const char* line, int length, ParsedEntry& entry);
    bool ReadDosLine(const char* line, int length, ParsedEntry& entry);
    bool ReadEplfLine(const char* line, int length, ParsedEntry& entry);
    bool ReadVmsLine(const char* line, int length, ParsedEntry& entry);
    bool ReadNumberFirstLine(const char* line, int length, ParsedEntry& entry);
    bool ReadMvsDataSetLine(const char* line, int length, ParsedEntry& entry);
    bool ReadMvsMemberLine(const char* line, int length, ParsedEntry& entry);
    bool ReadOwnerFirstLine(const char* line, int length, ParsedEntry& entry);
    bool ReadNameFirstLine(const char* line, int length, ParsedEntry& entry);
    bool ReadMvsHexLine(const char* line, int length, ParsedEntry& entry);

    ServerRecord m_server;
    bool* m_utf8;
    std::time_t m_now;
    int m_nowYear = 0;      // local date of m_now, worked out when first needed
    int m_nowMonthDay = 0;  // month * 31 + day

    Blocks<StoredEntry> m_entries;
    Blocks<char> m_narrowText;   // texts of entries whose texts are all ASCII, one byte a character
    Blocks<wchar_t> m_wideText;  // texts of the other entries
    // name -> index and version of the versioned VMS folders
    std::unordered_map<std::wstring, std::pair<size_t, std::int64_t>> m_vmsDirs;

    // Every received byte with m_keepRaw; without it only a line cut by the end of a chunk (lines
    // are parsed where the chunk lies).
    std::string m_data;
    bool m_keepRaw = false;
    std::int64_t m_maxBytes = 0, m_maxLines = 0;
    std::int64_t m_bytesFed = 0, m_linesRead = 0;
    bool m_limitExceeded = false;
    size_t m_readPos = 0;
    size_t m_noLineEndBefore = 0;  // no CR or LF in [m_readPos, this): a cut line is not rescanned
    std::string m_pending;         // the last line that no reader accepted
    bool m_hasPending = false;
    std::string m_joined;
    ParsedEntry m_scratch;
    SpanEntry m_spans;
    bool m_shortcut = true;
};
