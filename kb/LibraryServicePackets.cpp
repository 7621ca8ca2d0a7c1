/*
 * Translates between the program's values and the fixed-layout packets of the library service.
 * Builders place each field at a set byte offset, mostly starting from a common helper that puts
 * the session after the header. Parsers first check code and length against the service's list,
 * then read fields from the same kind of fixed offsets and answer false for a packet that does not
 * match. Lists travel as parallel arrays with a fixed number of slots, a count and, where they can
 * span packets, a flag for more to come. Nothing is kept between calls, so joining the packets of
 * a long list is left to the caller.
 */
#include "kb/LibraryServicePackets.h"

#include <algorithm>
#include <cwchar>

#include "platform/core/TextUtil.h"

namespace libraryservice {
namespace {

// Takes the 32 bits as signed, so 0xFFFFFFFF on the wire becomes -1.
int I32(const std::uint8_t* p, std::size_t at) {
    return static_cast<int>(KbGetU32(p + at));
}

// The received size must equal the listed length before the header is read, and the header's own
// length field must then agree as well. A listed length of 0 is refused. The code takes bytes 0
// and 1 and the length bytes 2 to 5, which is why the fields in the parsers begin at offset 6.
bool Is(const std::uint8_t* p, std::size_t n, std::uint16_t code) {
    const std::uint32_t length = KbListedLength(KbServerCodes(KbService::Library), code);
    return p && length != 0 && n == length && KbGetU16(p) == code && KbGetU32(p + 2) == length;
}

// The session fills bytes 6 to 9, so the builders that start here place their own fields from
// offset 10 on.
CKbPacket Request(std::uint16_t code, std::uint32_t session) {
    CKbPacket packet = CKbPacket::Request(KbService::Library, code);
    packet.PutU32(6, session);
    return packet;
}

// The count comes from the packet and may exceed the slots the layout has. A count of 4000000000
// with a cap of 10 gives 10, which keeps the loops inside the arrays.
std::size_t Capped(std::uint32_t count, std::size_t cap) {
    return std::min<std::size_t>(count, cap);
}

// Deciphered texts land in zero-filled buffers of these sizes, each keeping its terminator.
constexpr std::size_t kHostBuffer = 28, kUserBuffer = 76, kPasswordBuffer = 28, kFolderBuffer = 252;
// One less than the 51 bytes of a keyword slot, leaving a byte for the terminator.
constexpr std::size_t kKeywordChars = 50;

}  // namespace

// The limit is on bytes after conversion to the system's ANSI code page, not on characters: in a
// double-byte code page a Chinese character takes two. The conversion runs on the left of &&, so
// ok already holds its outcome when it is read on the right.
bool FitsAccessText(const std::wstring& accessText) {
    bool ok = true;
    return WideToCodePage(accessText, CP_ACP, &ok).size() <= kMaxAccessTextBytes && ok;
}

// Answers CKbPacket(0, 0) when the text is too long, cannot be converted or cannot be enciphered,
// so a caller has to tell that packet from a real login before sending. The user id sits at offset
// 6, where the session stands in the requests made by Request().
CKbPacket BuildLogin(std::uint32_t userId, bool administrator, const std::wstring& accessText,
                     const DesKey& keyA) {
    if (!FitsAccessText(accessText)) {
        return CKbPacket(0, 0);
    }
    CKbPacket packet = CKbPacket::Request(KbService::Library, kReqLogin);
    packet.PutU32(6, userId);
    packet.PutU8(10, administrator ? 1 : 0);
    if (!packet.PutCipherText(11, 121, WideToCodePage(accessText), keyA)) {
        return CKbPacket(0, 0);
    }
    return packet;
}

CKbPacket BuildConfirm(std::uint32_t session) {
    return Request(kReqConfirm, session);
}

CKbPacket BuildItemTree(std::uint32_t session, std::uint8_t allItems) {
    CKbPacket packet = Request(kReqItemTree, session);
    packet.PutU8(10, allItems);
    return packet;
}

// Goes to the user service and carries that service's session, so it cannot start from Request(),
// which is tied to the library service.
CKbPacket BuildReportLibrary(std::uint32_t userSession, std::uint32_t userId, std::uint32_t libraryId,
                             std::uint32_t recordValue, std::uint32_t rightLevel) {
    CKbPacket packet = CKbPacket::Request(KbService::User, kReqReportLibrary);
    packet.PutU32(6, userSession);
    packet.PutU32(10, userId);
    packet.PutU32(14, libraryId);
    packet.PutU32(18, recordValue);
    packet.PutU32(22, rightLevel);
    return packet;
}

// Splits the rights over as many packets as needed. The codes start at 10 in steps of 7 and the
// levels at 710 in steps of 4, which leaves room for 100 of each before the flag at 1110. An empty
// list gives no packet at all.
std::vector<CKbPacket> BuildItemRights(std::uint32_t session, const std::vector<ItemRightRecord>& rights) {
    std::vector<CKbPacket> packets;
    for (std::size_t start = 0; start < rights.size(); start += kItemRightsPerPacket) {
        const std::size_t count = std::min(kItemRightsPerPacket, rights.size() - start);
        const bool last = start + count == rights.size();
        CKbPacket packet = Request(kReqItemRights, session);
        for (std::size_t k = 0; k < count; ++k) {
            packet.PutText(10 + 7 * k, 7, rights[start + k].itemCode);
            packet.PutU32(710 + 4 * k, static_cast<std::uint32_t>(rights[start + k].rightLevel));
        }
        // The flag is 1 while more packets follow and 0 on the last. Only the last one states its
        // count; the others are full and carry 0. At 100 entries a packet, 250 entries go out as
        // 100, 100 and 50, and only the third has flag 0 and count 50.
        packet.PutU8(1110, last ? 0 : 1);
        packet.PutU32(1111, last ? static_cast<std::uint32_t>(count) : 0);
        packets.push_back(std::move(packet));
    }
    return packets;
}

// Carries the code of the parent, not one for the new item. The name's slot runs from 10 up to the
// parent code at 91, that is 80 bytes and a terminator.
CKbPacket BuildAddItem(std::uint32_t session, const std::wstring& name, const std::wstring& parentCode,
                       std::uint32_t userId) {
    CKbPacket packet = Request(kReqAddItem, session);
    packet.PutText(10, kMaxItemNameBytes + 1, name);
    packet.PutText(91, 7, parentCode);
    packet.PutU32(98, userId);
    return packet;
}

CKbPacket BuildDeleteItem(std::uint32_t session, const std::wstring& code) {
    CKbPacket packet = Request(kReqDeleteItem, session);
    packet.PutText(10, 7, code);
    return packet;
}

CKbPacket BuildRenameItem(std::uint32_t session, const std::wstring& code, const std::wstring& name) {
    CKbPacket packet = Request(kReqRenameItem, session);
    packet.PutText(10, 7, code);
    packet.PutText(17, kMaxItemNameBytes + 1, name);
    return packet;
}

// Sets the key of one item only, so exchanging two neighbours takes two of these packets, as
// SwapItemSortKeys sends them.
CKbPacket BuildSetItemSortKey(std::uint32_t session, const std::wstring& code, std::uint32_t sortKey) {
    CKbPacket packet = Request(kReqSetItemSortKey, session);
    packet.PutText(10, 7, code);
    packet.PutU32(17, sortKey);
    return packet;
}

// Names the new parent only. The code the item gets there, and its sort key, come with the reply
// that ParseItemMoved reads.
CKbPacket BuildMoveItem(std::uint32_t session, const std::wstring& code, const std::wstring& newParent) {
    CKbPacket packet = Request(kReqMoveItem, session);
    packet.PutText(10, 7, code);
    packet.PutText(17, 7, newParent);
    return packet;
}

CKbPacket BuildMoveDocument(std::uint32_t session, const std::wstring& targetCode,
                            const std::wstring& documentId) {
    CKbPacket packet = Request(kReqMoveDocument, session);
    packet.PutText(10, 7, targetCode);
    // The id arrives as decimal text. Reading stops at the first character that is not a digit, so
    // "12a" gives 12, and a text with no leading number gives 0.
    packet.PutU32(17, static_cast<std::uint32_t>(std::wcstoul(documentId.c_str(), nullptr, 10)));
    return packet;
}

// The fields follow each other without gaps: the text's 101 bytes end where the scope code starts
// at 111, and each date takes 11 bytes. resultWindow is cut to its low byte.
CKbPacket BuildSearch(std::uint32_t session, const SearchRequest& request, std::uint32_t userId) {
    CKbPacket packet = Request(kReqSearch, session);
    packet.PutText(10, 101, request.text);
    packet.PutText(111, 7, request.scopeCode);
    packet.PutU32(118, static_cast<std::uint32_t>(request.kind));
    packet.PutText(122, 11, request.fromDate);
    packet.PutText(133, 11, request.toDate);
    packet.PutU32(144, userId);
    packet.PutU8(148, static_cast<std::uint8_t>(request.resultWindow));
    return packet;
}

// The order of the lines is tied to the value of kind, which works as a sum: 1 for the name, 2 for
// the keyword and 4 for the time. Kind 5 is therefore name and time, the fifth line. A kind
// outside 1 to 7 gives an empty line.
std::wstring SearchStatusLine(int kind, const std::wstring& text) {
    static const wchar_t* const kLines[] = {
        L"根据资料名称对网络知识库 '%s'进行搜索...",
        L"根据关键字对网络知识库 '%s'进行搜索...",
        L"根据名称和关键字对网络知识库 '%s'进行搜索...",
        L"根据时间对网络知识库进行搜索...",
        L"根据名称和时间对网络知识库 '%s'进行搜索...",
        L"根据关键字和时间对网络知识库 '%s'进行搜索...",
        L"根据名称、关键字和时间对网络知识库 '%s'进行搜索...",
    };
    if (kind < 1 || kind > 7) {
        return {};
    }
    std::wstring line = kLines[kind - 1];
    // The line for kind 4 has no placeholder, so text goes unused there. Replacing the two
    // characters directly, rather than formatting, leaves any percent sign in the user's text as
    // it is.
    const std::size_t at = line.find(L"%s");
    if (at != std::wstring::npos) {
        line.replace(at, 2, text);
    }
    return line;
}

CKbPacket BuildPasteDocuments(std::uint32_t session, const std::wstring& sourceCode,
                              const std::wstring& targetCode) {
    CKbPacket packet = Request(kReqPasteDocuments, session);
    packet.PutText(10, 7, sourceCode);
    packet.PutText(17, 7, targetCode);
    return packet;
}

CKbPacket BuildItemDocuments(std::uint32_t session, const DocumentQuery& query) {
    CKbPacket packet = Request(kReqItemDocuments, session);
    packet.PutText(10, 7, query.itemCode);
    packet.PutText(17, 11, query.beginDate);
    packet.PutText(28, 11, query.endDate);
    packet.PutU8(39, query.timeBasis);
    packet.PutU32(40, query.typeFilter);
    packet.PutU32(44, query.userFilter);
    packet.PutU8(48, query.approvalState);
    return packet;
}

// Has the layout of BuildItemDocuments up to the type filter. From 44 on, an array of user ids
// takes the place of the single user filter, which moves the approval state to 448.
CKbPacket BuildUserDocuments(std::uint32_t session, const DocumentQuery& query,
                             const std::vector<std::uint32_t>& userIds) {
    CKbPacket packet = Request(kReqUserDocuments, session);
    packet.PutText(10, 7, query.itemCode);
    packet.PutText(17, 11, query.beginDate);
    packet.PutText(28, 11, query.endDate);
    packet.PutU8(39, query.timeBasis);
    packet.PutU32(40, query.typeFilter);
    // The array has room for 100 ids between 44 and the count at 444. Ids past kMaxQueryUsers are
    // left out, and the count written is that of the ids actually sent.
    const std::size_t n = std::min(userIds.size(), kMaxQueryUsers);
    for (std::size_t i = 0; i < n; ++i) {
        packet.PutU32(44 + 4 * i, userIds[i]);
    }
    packet.PutU32(444, static_cast<std::uint32_t>(n));
    packet.PutU8(448, query.approvalState);
    return packet;
}

CKbPacket BuildDocumentPage(std::uint32_t session, std::uint32_t page) {
    CKbPacket packet = Request(kReqDocumentPage, session);
    packet.PutU32(10, page);
    return packet;
}

// The reply read by ParseDocumentCreated repeats the item code, name, type and user id at these
// same offsets, with the new document's id at 6 in place of the session.
CKbPacket BuildCreateDocument(std::uint32_t session, const std::wstring& itemCode, const std::wstring& name,
                              std::uint8_t descriptionType, std::uint32_t userId) {
    CKbPacket packet = Request(kReqCreateDocument, session);
    packet.PutText(10, 7, itemCode);
    packet.PutText(17, 101, name);
    packet.PutU8(118, descriptionType);
    packet.PutU32(119, userId);
    return packet;
}

CKbPacket BuildSetDescription(std::uint32_t session, std::uint32_t documentId, const std::wstring& file,
                              std::uint8_t code1, std::uint8_t code2) {
    CKbPacket packet = Request(kReqSetDescription, session);
    packet.PutU32(10, documentId);
    packet.PutText(14, 101, file);
    packet.PutU8(115, code1);
    packet.PutU8(116, code2);
    return packet;
}

CKbPacket BuildSetDocumentState(std::uint32_t session, std::uint32_t documentId, std::uint8_t code1,
                                std::uint8_t code2) {
    CKbPacket packet = Request(kReqSetDocumentState, session);
    packet.PutU32(10, documentId);
    packet.PutU8(14, code1);
    packet.PutU8(15, code2);
    return packet;
}

CKbPacket BuildMaintenance(std::uint32_t session, std::uint32_t documentId, std::uint8_t mode) {
    CKbPacket packet = Request(kReqMaintenance, session);
    packet.PutU32(10, documentId);
    packet.PutU8(14, mode);
    return packet;
}

CKbPacket BuildEndMaintenance(std::uint32_t session, std::uint32_t documentId) {
    CKbPacket packet = Request(kReqEndMaintenance, session);
    packet.PutU32(10, documentId);
    return packet;
}

CKbPacket BuildGetKeywords(std::uint32_t session, std::uint32_t documentId) {
    CKbPacket packet = Request(kReqGetKeywords, session);
    packet.PutU32(10, documentId);
    return packet;
}

CKbPacket BuildSaveProperties(std::uint32_t session, std::uint32_t documentId, const std::wstring& name) {
    CKbPacket packet = Request(kReqSaveProperties, session);
    packet.PutU32(10, documentId);
    packet.PutText(14, kMaxDocumentNameBytes + 1, name);
    return packet;
}

CKbPacket BuildSaveKeywords(std::uint32_t session, std::uint32_t documentId, std::uint8_t operation,
                            const std::vector<std::wstring>& keywords) {
    CKbPacket packet = Request(kReqSaveKeywords, session);
    packet.PutU32(10, documentId);
    packet.PutU8(14, operation);
    // Only the first kKeywordsPerSave keywords are sent, so a longer list has to be split by the
    // caller. With slots of 51 bytes, the space from 15 to the count at 525 holds ten.
    const std::size_t count = std::min(keywords.size(), kKeywordsPerSave);
    for (std::size_t i = 0; i < count; ++i) {
        packet.PutText(15 + (kMaxKeywordBytes + 1) * i, kMaxKeywordBytes + 1, keywords[i]);
    }
    packet.PutU32(525, static_cast<std::uint32_t>(count));
    return packet;
}

CKbPacket BuildLock(std::uint32_t session, std::uint32_t documentId, std::uint8_t lock) {
    CKbPacket packet = Request(kReqLock, session);
    packet.PutU32(10, documentId);
    packet.PutU8(14, lock);
    return packet;
}

// The texts are enciphered under keyB, while the port is sent plain as two bytes at 79. Each
// enciphered slot is much larger than the text it may yield: 73 bytes for a host of at most 27.
bool ParseFileServerAccount(const std::uint8_t* p, std::size_t n, const DesKey& keyB,
                            FileServerAccount& out) {
    if (!Is(p, n, kRepFileServerAccount)) {
        return false;
    }
    out.host = KbReadCipherText(p, 6, 73, kHostBuffer - 1, keyB);
    out.port = KbGetU16(p + 79);
    out.userName = KbReadCipherText(p, 81, 193, kUserBuffer - 1, keyB);
    out.password = KbReadCipherText(p, 274, 73, kPasswordBuffer - 1, keyB);
    out.remoteFolder = KbReadCipherText(p, 347, 361, kFolderBuffer - 1, keyB);
    return true;
}

// Each field has its own array of ten slots: the codes end at 6 + 7 * 10 = 76, where the names
// start. Slot 2 thus has its code at 20, its name at 238 and its sort key at 894. The codes are
// not checked here, and rightLevel stays 0; OnLibraryItems does both steps.
bool ParseItems(const std::uint8_t* p, std::size_t n, ItemsReply& out) {
    if (!Is(p, n, kRepItems)) {
        return false;
    }
    out = {};
    for (std::size_t i = 0; i < Capped(KbGetU32(p + 1167), kItemsPerPacket); ++i) {
        LibraryItemRecord r;
        r.itemCode = KbReadText(p, 6 + 7 * i, 7);
        r.name = KbReadText(p, 76 + 81 * i, 81);
        r.sortKey = KbGetU32(p + 886 + 4 * i);
        r.itemValue = KbGetU32(p + 926 + 4 * i);
        r.itemText = KbReadText(p, 966 + 20 * i, 20);
        out.items.push_back(std::move(r));
    }
    // Any value but 0 announces another packet. OnLibraryItems completes the tree on the packet
    // where this is 0, even if that packet holds no items.
    out.more = p[1166] != 0;
    return true;
}

// Carries the same item fields as a slot of ParseItems plus the parent's code, but in another
// order, with the sort key last.
bool ParseItem(const std::uint8_t* p, std::size_t n, ItemReply& out) {
    if (!Is(p, n, kRepItem)) {
        return false;
    }
    out = {};
    out.item.itemCode = KbReadText(p, 6, 7);
    out.item.name = KbReadText(p, 13, 81);
    out.parentCode = KbReadText(p, 94, 7);
    out.item.itemValue = KbGetU32(p + 101);
    out.item.itemText = KbReadText(p, 105, 20);
    out.item.sortKey = KbGetU32(p + 125);
    return true;
}

bool ParseItemDeleted(const std::uint8_t* p, std::size_t n, std::wstring& code, std::uint8_t& result) {
    if (!Is(p, n, kRepItemDeleted)) {
        return false;
    }
    code = KbReadText(p, 6, 7);
    // OnItemDeleted takes 1 as deleted and any other value as a refusal.
    result = p[13];
    return true;
}

bool ParseItemMoved(const std::uint8_t* p, std::size_t n, ItemMovedReply& out) {
    if (!Is(p, n, kRepItemMoved)) {
        return false;
    }
    out.oldCode = KbReadText(p, 6, 7);
    out.newCode = KbReadText(p, 13, 7);
    out.newParent = KbReadText(p, 20, 7);
    out.sortKey = KbGetU32(p + 27);
    return true;
}

bool ParsePageCount(const std::uint8_t* p, std::size_t n, int& count) {
    if (!Is(p, n, kRepPageCount)) {
        return false;
    }
    count = I32(p, 6);
    return true;
}

// Five rows to a packet, again one array per field: row 1 has its name at 26 + 101 = 127 and its
// lock flag at 1542. The output is cleared first, so the rows of an earlier packet must be taken
// out before the same object is used again.
bool ParseDocumentRows(const std::uint8_t* p, std::size_t n, RowsReply& out) {
    if (!Is(p, n, kRepDocumentRows)) {
        return false;
    }
    out = {};
    for (std::size_t i = 0; i < Capped(KbGetU32(p + 1552), kRowsPerPacket); ++i) {
        DocumentReplyRecord r;
        r.documentId = I32(p, 6 + 4 * i);
        r.name = KbReadText(p, 26 + 101 * i, 101);
        r.itemCode = KbReadText(p, 531 + 7 * i, 7);
        // Only the low byte counts, as in the packets that send the type as a single byte: 0x0102
        // becomes 2.
        r.descriptionType = I32(p, 566 + 4 * i) & 0xFF;
        r.descriptionFile = KbReadText(p, 586 + 121 * i, 121);
        r.storagePath = KbReadText(p, 1191 + 22 * i, 22);
        r.creatorId = I32(p, 1301 + 4 * i);
        r.maintainerId = I32(p, 1321 + 4 * i);
        r.creationTime = KbReadText(p, 1341 + 20 * i, 20);
        r.modificationTime = KbReadText(p, 1441 + 20 * i, 20);
        r.lockFlag = p[1541 + i];
        r.status = p[1546 + i];
        out.rows.push_back(std::move(r));
    }
    out.more = p[1551] != 0;
    return true;
}

bool ParseSearchResult(const std::uint8_t* p, std::size_t n, SearchResultReply& out) {
    if (!Is(p, n, kRepSearchResult)) {
        return false;
    }
    out.documentId = KbGetU32(p + 6);
    out.name = KbReadText(p, 10, 101);
    // True for exactly 1, unlike the flags for more packets, where any value but 0 is true.
    out.firstList = p[111] == 1;
    return true;
}

bool ParseDocumentCreated(const std::uint8_t* p, std::size_t n, DocumentCreatedReply& out) {
    if (!Is(p, n, kRepDocumentCreated)) {
        return false;
    }
    out.documentId = KbGetU32(p + 6);
    out.itemCode = KbReadText(p, 10, 7);
    out.name = KbReadText(p, 17, 101);
    out.descriptionType = p[118];
    out.creatorId = KbGetU32(p + 119);
    out.creationTime = KbReadText(p, 123, 20);
    return true;
}

// Twenty slots of 51 bytes run from 10 to the flag at 1030. The document id comes with each
// packet, so a caller can match the parts of a longer list.
bool ParseKeywords(const std::uint8_t* p, std::size_t n, KeywordsReply& out) {
    if (!Is(p, n, kRepKeywords)) {
        return false;
    }
    out = {};
    out.documentId = KbGetU32(p + 6);
    for (std::size_t i = 0; i < Capped(KbGetU32(p + 1031), kKeywordsPerPacket); ++i) {
        std::wstring keyword = KbReadText(p, 10 + 51 * i, 51);
        if (keyword.size() > kKeywordChars) {
            keyword.resize(kKeywordChars);
        }
        out.keywords.push_back(std::move(keyword));
    }
    out.more = p[1030] != 0;
    return true;
}

bool ParseDocumentInfo(const std::uint8_t* p, std::size_t n, DocumentInfoReply& out) {
    if (!Is(p, n, kRepDocumentInfo)) {
        return false;
    }
    out.documentId = KbGetU32(p + 6);
    out.purpose = p[10];
    out.name = KbReadText(p, 11, 101);
    out.itemCode = KbReadText(p, 112, 7);
    out.descriptionType = p[119];
    out.descriptionFile = KbReadText(p, 120, 121);
    out.storagePath = KbReadText(p, 241, 22);
    out.creationTime = KbReadText(p, 263, 20);
    out.modificationTime = KbReadText(p, 283, 20);
    out.creatorId = KbGetU32(p + 303);
    out.maintainerId = KbGetU32(p + 307);
    out.lockFlag = p[311];
    return true;
}

bool ParseDocumentModified(const std::uint8_t* p, std::size_t n, std::uint32_t& documentId,
                           std::wstring& time) {
    if (!Is(p, n, kRepDocumentModified)) {
        return false;
    }
    documentId = KbGetU32(p + 6);
    time = KbReadText(p, 10, 20);
    return true;
}

bool ParseDocumentAccess(const std::uint8_t* p, std::size_t n, std::uint32_t& documentId, std::uint8_t& kind,
                         std::uint8_t& value) {
    if (!Is(p, n, kRepDocumentAccess)) {
        return false;
    }
    documentId = KbGetU32(p + 6);
    kind = p[10];
    value = p[11];
    return true;
}

bool ParseDocumentMaintained(const std::uint8_t* p, std::size_t n, std::uint32_t& documentId) {
    if (!Is(p, n, kRepDocumentMaintained)) {
        return false;
    }
    documentId = KbGetU32(p + 6);
    return true;
}

// Rounds up without adding to documents first, which could overflow near the top of int. With 20
// to a page, 20 documents give 19 / 20 + 1 = 1 page and 21 give 2. Zero and negative counts give
// no page.
int PageCount(int documents) {
    return documents <= 0 ? 0 : (documents - 1) / static_cast<int>(kDocumentsPerPage) + 1;
}

// Kinds 3 and 6 share the maintenance text, and all values without a case of their own, 4 and 5
// among them, get the last one. The texts are literals, so the caller never frees them.
const wchar_t* AccessRefusalText(int kind) {
    switch (kind) {
        case 0:
            return L"该资料已经被用户删除，访问失败！";
        case 1:
            return L"您无权访问当前资料！";
        case 2:
            return L"只有管理员才能访问该资料！";
        case 3:
        case 6:
            return L"当前资料正处于维护状态，您对当前资料文件的任何操作暂时无效！";
        default:
            return L"位置错误造成您无法访问当前资料！";
    }
}

}  // namespace libraryservice
