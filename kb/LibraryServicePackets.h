// The library-service packets of the library login, the item tree and the documents: pure builders of
// the requests and parsers of the replies, bytes in and records out, no I/O. Requests carry the
// library-service session value at offset 6 (the login excepted); texts go in the system code page.
// A parser answers false for a packet that is not of its code and length.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kb/CredentialCipher.h"
#include "kb/DocumentRecords.h"
#include "kb/KbPacket.h"
#include "kb/LibraryItemTable.h"
#include "kb/SessionTables.h"

namespace libraryservice {

enum : std::uint16_t {
    kReqLogin = 0x0200,
    kReqConfirm = 0x0202,
    kReqItemTree = 0x1000,
    kReqItemRights = 0x1001,
    kReqAddItem = 0x1002,
    kReqDeleteItem = 0x1003,
    kReqRenameItem = 0x1004,
    kReqSetItemSortKey = 0x1005,
    kReqMoveItem = 0x1007,
    kReqMoveDocument = 0x1008,
    kReqSearch = 0x1009,
    kReqPasteDocuments = 0x100A,
    kReqItemDocuments = 0x1100,
    kReqUserDocuments = 0x1101,
    kReqDocumentPage = 0x1102,
    kReqCreateDocument = 0x1103,
    kReqSetDescription = 0x1104,
    kReqSetDocumentState = 0x1106,
    kReqGetKeywords = 0x1105,
    kReqSaveProperties = 0x1107,
    kReqSaveKeywords = 0x1108,
    kReqMaintenance = 0x2204,
    kReqEndMaintenance = 0x2206,
    kReqLock = 0x2208,
    kReqReportLibrary = 0x1005,  // user service
};

enum : std::uint16_t {
    kRepSession = 0x0201,
    kRepAccepted = 0x0202,
    kRepDocumentGone = 0x1109,
    kRepItems = 0x2000,
    kRepFileServerAccount = 0x2001,
    kRepItem = 0x2002,
    kRepItemDeleted = 0x2003,
    kRepItemMoved = 0x2004,
    kRepSearchResult = 0x2005,
    kRepPageCount = 0x2100,
    kRepDocumentRows = 0x2101,
    kRepDocumentCreated = 0x2103,
    kRepKeywords = 0x2104,
    kRepDocumentInfo = 0x2106,
    kRepDocumentModified = 0x2203,
    kRepDocumentAccess = 0x2205,
    kRepDocumentMaintained = 0x2207,
    kRepLockAnswer = 0x2209,
};

constexpr std::size_t kItemsPerPacket = 10, kRowsPerPacket = 5, kKeywordsPerPacket = 20,
                      kItemRightsPerPacket = 100, kDocumentsPerPage = 100;
// The longest access text the login field holds, in bytes of the system code page.
constexpr std::size_t kMaxAccessTextBytes = 35;
// Item names of the add and rename requests, in bytes of the system code page.
constexpr std::size_t kMaxItemNameBytes = 80;

// --- requests ---
// Empty when the access text does not fit its field.
CKbPacket BuildLogin(std::uint32_t userId, bool administrator, const std::wstring& accessText,
                     const DesKey& keyA);
bool FitsAccessText(const std::wstring& accessText);
CKbPacket BuildConfirm(std::uint32_t session);
CKbPacket BuildItemTree(std::uint32_t session, std::uint8_t allItems);
CKbPacket BuildReportLibrary(std::uint32_t userSession, std::uint32_t userId, std::uint32_t libraryId,
                             std::uint32_t recordValue, std::uint32_t rightLevel);
// Item rights in packets of up to 100 entries; none for an empty table.
std::vector<CKbPacket> BuildItemRights(std::uint32_t session, const std::vector<ItemRightRecord>& rights);
CKbPacket BuildAddItem(std::uint32_t session, const std::wstring& name, const std::wstring& parentCode,
                       std::uint32_t userId);
CKbPacket BuildDeleteItem(std::uint32_t session, const std::wstring& code);
CKbPacket BuildRenameItem(std::uint32_t session, const std::wstring& code, const std::wstring& name);
CKbPacket BuildSetItemSortKey(std::uint32_t session, const std::wstring& code, std::uint32_t sortKey);
CKbPacket BuildMoveItem(std::uint32_t session, const std::wstring& code, const std::wstring& newParent);
// Every document of the source item into the target item.
CKbPacket BuildPasteDocuments(std::uint32_t session, const std::wstring& sourceCode,
                              const std::wstring& targetCode);

// A cut document into another item (six-digit code); the id is the document's decimal text.
CKbPacket BuildMoveDocument(std::uint32_t session, const std::wstring& targetCode,
                            const std::wstring& documentId);

// What the search dialog asks for. Kind: 1 name, 2 keywords, 4 time, and their sums.
struct SearchRequest {
    int skip = 0;  // 0: send; otherwise only the results pane is shown
    std::wstring scopeCode;
    std::wstring scopeText;  // the item's name with its code in parentheses
    std::wstring text;
    int kind = 0;
    int value1 = 0, value2 = 0, value3 = 0, value4 = 0;
    std::wstring fromDate, toDate;  // "%Y-%m-%d"
    std::wstring extra;
    std::uint8_t flag = 0;
    int resultWindow = 1;  // 1 or 2
};
// Texts longer than their fields are cut at a whole character of the system code page.
CKbPacket BuildSearch(std::uint32_t session, const SearchRequest& request, std::uint32_t userId);
// The status line a search writes first into its result list; empty for an unknown kind.
std::wstring SearchStatusLine(int kind, const std::wstring& text);

// The document list's query of one listing.
struct DocumentQuery {
    std::wstring itemCode;
    std::wstring beginDate;  // "%Y-%m-%d", empty = no bound
    std::wstring endDate;
    std::uint8_t timeBasis = 0;    // 0 creation, 1 modification
    std::uint32_t typeFilter = 0;  // 0 all, 1 without description file, 2 with
    std::uint32_t userFilter = 0;  // 0 all users, else the creator's id
    std::uint8_t approvalState = 0;
};
CKbPacket BuildItemDocuments(std::uint32_t session, const DocumentQuery& query);
// The documents of chosen users: the query's fields without its user filter, the first
// kMaxQueryUsers ids in their order and their number.
constexpr std::size_t kMaxQueryUsers = 100;
CKbPacket BuildUserDocuments(std::uint32_t session, const DocumentQuery& query,
                             const std::vector<std::uint32_t>& userIds);
CKbPacket BuildDocumentPage(std::uint32_t session, std::uint32_t page);
// A new document in a third-level item: 0 with an RTF description file, 1 without.
CKbPacket BuildCreateDocument(std::uint32_t session, const std::wstring& itemCode, const std::wstring& name,
                              std::uint8_t descriptionType, std::uint32_t userId);
CKbPacket BuildSetDescription(std::uint32_t session, std::uint32_t documentId, const std::wstring& file,
                              std::uint8_t code1, std::uint8_t code2);
CKbPacket BuildSetDocumentState(std::uint32_t session, std::uint32_t documentId, std::uint8_t code1,
                                std::uint8_t code2);
CKbPacket BuildMaintenance(std::uint32_t session, std::uint32_t documentId, std::uint8_t mode);
CKbPacket BuildEndMaintenance(std::uint32_t session, std::uint32_t documentId);
CKbPacket BuildLock(std::uint32_t session, std::uint32_t documentId, std::uint8_t lock);

// The properties pane's requests: a document's keywords, its new name, and keywords added
// (operation 0) or deleted (1), at most kKeywordsPerSave a request; the rest of a longer list is
// left out. Names longer than kMaxDocumentNameBytes and keywords longer than kMaxKeywordBytes are cut
// at a whole character.
constexpr std::size_t kKeywordsPerSave = 10, kMaxDocumentNameBytes = 100, kMaxKeywordBytes = 50;
CKbPacket BuildGetKeywords(std::uint32_t session, std::uint32_t documentId);
CKbPacket BuildSaveProperties(std::uint32_t session, std::uint32_t documentId, const std::wstring& name);
CKbPacket BuildSaveKeywords(std::uint32_t session, std::uint32_t documentId, std::uint8_t operation,
                            const std::vector<std::wstring>& keywords);

// --- replies ---
struct FileServerAccount {
    std::wstring host;
    std::uint16_t port = 0;
    std::wstring userName;
    std::wstring password;
    std::wstring remoteFolder;
};
bool ParseFileServerAccount(const std::uint8_t* p, std::size_t n, const DesKey& keyB, FileServerAccount& out);

struct ItemsReply {
    std::vector<LibraryItemRecord> items;  // right levels left 0
    bool more = false;
};
bool ParseItems(const std::uint8_t* p, std::size_t n, ItemsReply& out);

struct ItemReply {
    LibraryItemRecord item;
    std::wstring parentCode;
};
bool ParseItem(const std::uint8_t* p, std::size_t n, ItemReply& out);
bool ParseItemDeleted(const std::uint8_t* p, std::size_t n, std::wstring& code, std::uint8_t& result);
struct ItemMovedReply {
    std::wstring oldCode, newCode, newParent;
    std::uint32_t sortKey = 0;
};
bool ParseItemMoved(const std::uint8_t* p, std::size_t n, ItemMovedReply& out);

bool ParsePageCount(const std::uint8_t* p, std::size_t n, int& count);
struct RowsReply {
    std::vector<DocumentReplyRecord> rows;
    bool more = false;
};
bool ParseDocumentRows(const std::uint8_t* p, std::size_t n, RowsReply& out);

struct SearchResultReply {
    std::uint32_t documentId = 0;
    std::wstring name;
    bool firstList = false;
};
bool ParseSearchResult(const std::uint8_t* p, std::size_t n, SearchResultReply& out);

struct DocumentCreatedReply {
    std::uint32_t documentId = 0;
    std::wstring itemCode, name, creationTime;
    std::uint8_t descriptionType = 0;
    std::uint32_t creatorId = 0;
};
bool ParseDocumentCreated(const std::uint8_t* p, std::size_t n, DocumentCreatedReply& out);

struct KeywordsReply {
    std::uint32_t documentId = 0;
    std::vector<std::wstring> keywords;
    bool more = false;
};
bool ParseKeywords(const std::uint8_t* p, std::size_t n, KeywordsReply& out);

struct DocumentInfoReply {
    std::uint32_t documentId = 0;
    std::uint8_t purpose = 0;
    std::wstring name, itemCode, descriptionFile, storagePath, creationTime, modificationTime;
    std::uint8_t descriptionType = 0;
    std::uint32_t creatorId = 0, maintainerId = 0;
    std::uint8_t lockFlag = 0;
};
bool ParseDocumentInfo(const std::uint8_t* p, std::size_t n, DocumentInfoReply& out);
bool ParseDocumentModified(const std::uint8_t* p, std::size_t n, std::uint32_t& documentId,
                           std::wstring& time);
bool ParseDocumentAccess(const std::uint8_t* p, std::size_t n, std::uint32_t& documentId, std::uint8_t& kind,
                         std::uint8_t& value);
bool ParseDocumentMaintained(const std::uint8_t* p, std::size_t n, std::uint32_t& documentId);

// Pages of a listing of n documents, 100 a page; 0 for none.
int PageCount(int documents);
// The notice text of an access refusal of the given kind (not for kinds 4 and 5).
const wchar_t* AccessRefusalText(int kind);

}  // namespace libraryservice
