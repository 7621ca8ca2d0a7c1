// Feeds arbitrary bytes to the listing parser in arbitrary chunks. The first two bytes choose the
// server settings, the chunk size and whether raw lines are kept; the parser must neither crash nor hand out
// an entry that could name anything but one entry of the listed folder, and its shortcut for common
// Unix lines must give exactly what its line readers give.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "transfer/engine/FtpListResult.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const std::uint8_t settings = data[0];
    static const int kTypes[] = {0x1000, 0x1001, 0x1010, 0x1020};
    static const int kOffsets[] = {0, 60, -90, 1440};
    ServerRecord server;
    server.serverType = kTypes[data[0] & 3];
    server.timeZoneOffset = kOffsets[(data[0] >> 2) & 3];
    server.utf8Mode = (data[0] >> 4) % 3;
    bool utf8 = (data[0] & 0x40) != 0;
    const std::size_t chunk = 1 + (data[1] & 0x7f) % 64;
    const bool keepRaw = (data[1] & 0x80) != 0;
    data += 2;
    size -= 2;

    CFtpListResult parser(server, &utf8);
    parser.SetCurrentTime(1087300800);  // fixed, so that runs repeat
    parser.KeepRawLines(keepRaw);
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (std::size_t at = 0; at < bytes.size(); at += chunk) parser.FeedData(bytes.substr(at, chunk));
    parser.RawLines();
    const std::vector<DirectoryEntry> entries = parser.TakeEntries(0);
    for (const DirectoryEntry& e : entries) {
        if (e.name.empty() || e.name == L"." || e.name == L".." || e.name.find(L'/') != std::wstring::npos ||
            e.name.find(L'\0') != std::wstring::npos || e.lowerName.size() != e.name.size())
            std::abort();
    }

    bool readersUtf8 = (settings & 0x40) != 0;
    CFtpListResult readers(server, &readersUtf8);
    readers.SetCurrentTime(1087300800);
    readers.UseCommonLineShortcut(false);
    for (std::size_t at = 0; at < bytes.size(); at += chunk) readers.FeedData(bytes.substr(at, chunk));
    const std::vector<DirectoryEntry> read = readers.TakeEntries(0);
    if (read.size() != entries.size() || readersUtf8 != utf8 ||
        readers.GetServerType() != parser.GetServerType())
        std::abort();
    for (std::size_t i = 0; i < read.size(); ++i) {
        const DirectoryEntry &a = entries[i], &b = read[i];
        if (a.name != b.name || a.lowerName != b.lowerName || a.permissions != b.permissions ||
            a.ownerGroup != b.ownerGroup || a.linkTarget != b.linkTarget || a.size != b.size ||
            a.uncertain != b.uncertain || a.folder != b.folder || a.link != b.link ||
            a.date.year != b.date.year || a.date.month != b.date.month || a.date.day != b.date.day ||
            a.date.hour != b.date.hour || a.date.minute != b.date.minute ||
            a.date.hasDate != b.date.hasDate || a.date.hasTime != b.date.hasTime)
            std::abort();
    }
    return 0;
}
