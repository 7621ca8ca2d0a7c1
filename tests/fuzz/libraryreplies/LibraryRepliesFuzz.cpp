// Library-service replies come from the server: every parser must take any bytes of its packet's
// length without reading past it and keep its lists within the packet's slots; the item table must
// take any item codes the packets carry.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "kb/LibraryServicePackets.h"
#include "tests/fuzz/FuzzPacket.h"

using namespace libraryservice;

namespace {

// The first input byte picks an entry by remainder: with 14 entries, byte 16 gives index 2,
// kRepItem. Inserting or reordering entries therefore gives saved inputs another packet code.
const std::uint16_t kCodes[] = {kRepFileServerAccount,
                                kRepItems,
                                kRepItem,
                                kRepItemDeleted,
                                kRepItemMoved,
                                kRepSearchResult,
                                kRepPageCount,
                                kRepDocumentRows,
                                kRepDocumentCreated,
                                kRepKeywords,
                                kRepDocumentInfo,
                                kRepDocumentModified,
                                kRepDocumentAccess,
                                kRepDocumentMaintained};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::uint16_t code = kCodes[data[0] % (sizeof kCodes / sizeof kCodes[0])];
    // Looked up in the library service's own table of server codes, so a changed packet length
    // there needs no change here.
    const std::uint32_t length = KbListedLength(KbServerCodes(KbService::Library), code);
    // FuzzPacket writes the header over the first six bytes, so input bytes 1 to 6 have no effect
    // and byte 7 is the first the parsers see. The buffer ends exactly at the packet's length, so
    // a read beyond it leaves the allocation.
    const std::vector<std::uint8_t> p = FuzzPacket(code, length, data + 1, size - 1);
    const std::uint8_t* b = p.data();
    const std::size_t n = p.size();

    // The calls below all get this one packet whatever its code, so parsers also meet packets
    // meant for others.
    FileServerAccount account;
    ParseFileServerAccount(b, n, DefaultCredentialKeys().b, account);
    CLibraryItemTable table;
    ItemsReply items;
    if (ParseItems(b, n, items)) {
        FuzzCheck(items.items.size() <= kItemsPerPacket);
        for (const auto& item : items.items) table.Append(item);
    }
    ItemReply item;
    if (ParseItem(b, n, item))
        table.Append(item.item);
    ItemMovedReply moved;
    std::wstring name;
    // Codes and sort key come straight from the packet, so the move may name an item the table
    // does not hold.
    if (ParseItemMoved(b, n, moved))
        table.Move(moved.oldCode, moved.newCode, moved.sortKey, name);
    std::wstring code6;
    std::uint8_t result = 0;
    if (ParseItemDeleted(b, n, code6, result))
        table.Remove(code6);
    // Runs for every input, also on a table that no reply has filled. The order is not checked:
    // the two calls only have to return.
    table.ApplyRightsAndSort(1, {});
    table.TreeOrder();
    SearchResultReply search;
    ParseSearchResult(b, n, search);
    int count = 0;
    if (ParsePageCount(b, n, count))
        FuzzCheck(PageCount(count) >= 0);
    RowsReply rows;
    if (ParseDocumentRows(b, n, rows))
        FuzzCheck(rows.rows.size() <= kRowsPerPacket);
    DocumentCreatedReply created;
    ParseDocumentCreated(b, n, created);
    KeywordsReply keywords;
    if (ParseKeywords(b, n, keywords)) {
        FuzzCheck(keywords.keywords.size() <= kKeywordsPerPacket);
        for (const auto& k : keywords.keywords) FuzzCheck(k.size() <= 50);
    }
    DocumentInfoReply info;
    ParseDocumentInfo(b, n, info);
    std::uint32_t id = 0;
    std::uint8_t kind = 0, value = 0;
    ParseDocumentModified(b, n, id, name);
    ParseDocumentAccess(b, n, id, kind, value);
    ParseDocumentMaintained(b, n, id);
    return 0;
}
