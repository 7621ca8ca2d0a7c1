// The library-service session: its connection with the send rule and reconnect question, the
// library combo and the last-used library, the library login with its confirmation and the requests
// that follow by right level, the item table with its tree, the item requests, and the document
// requests with the handlers of every document reply. Headless: the library panes take what it
// shows through CLibraryViews, everything else goes through the context.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kb/ClientSocket.h"
#include "kb/DockStation.h"
#include "kb/DocumentRecords.h"
#include "kb/KbServiceLink.h"
#include "kb/KbSessionContext.h"
#include "kb/LibraryItemTable.h"
#include "kb/LibraryServicePackets.h"
#include "kb/LibraryViews.h"
#include "transfer/engine/DirectoryListing.h"

class CFileServerSession;
class CDocumentSession;
class CKbPacket;
class CUserSession;

// The library id of a combo entry "%s(%s:%d) [%d]": the whole number between the last "[" and the
// entry's final character; nothing for an entry without "[" or without a number there.
std::optional<int> LibraryIdOfComboEntry(std::wstring_view entry);
// The parent of a new item's provisional code ("ZZ0000" under the root, "xxZZ00" under a first-level
// item, "xxyyZZ" under a second-level one); nothing for any other code.
std::optional<std::wstring> ParentOfProvisionalCode(std::wstring_view code);

class CLibrarySession {
  public:
    CLibrarySession(KbSessionContext& context, CUserSession& user, CLibraryViews& views);
    ~CLibrarySession();
    CLibrarySession(const CLibrarySession&) = delete;
    CLibrarySession& operator=(const CLibrarySession&) = delete;

    // A message of the session's own (the last-used library, a socket to delete); false otherwise.
    bool OnWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    CLibraryViews& Views() { return *m_pViews; }

    // ---- the connection
    bool ConnectKnowledgeService();
    bool CloseKnowledgeService();
    bool SendToKnowledgeService(const void* data, std::size_t size);
    bool SendToKnowledgeService(const CKbPacket& packet);
    void SendLibraryServiceKeepAlive();
    // The busy guard: true when no library request waits for its answer; refuses otherwise.
    bool CheckRequestAnswered();

    // ---- the library login
    void InstallLibraryServiceHandlers(CKbDispatchTable& table);
    void FillLibraryCombo();
    void OnKbSelectLastLibrary();
    // Opens the library of the combo's selected entry, or reloads the open one after asking. An
    // entry that names no library of the session changes nothing.
    void SwitchLibrary();
    void OpenLibrary(int libraryId);
    bool LoginCurrentLibrary();  // the library login for the current library on a new connection
    void OnLibrarySessionValue();
    void ConfirmLibraryLogin();
    void OnLibraryLoginAccepted();
    bool RequestItemTree();    // 0x1000 with the flag of the library right level
    void ForwardItemRights();  // the item-rights table to the library service
    std::wstring GetLibraryName(int libraryId) const;
    const LibraryRecord* FindLibraryRecord(int libraryId) const;

    // ---- items
    void OnItemTreeComplete();  // the last item packet has arrived
    void BuildLibraryTree();    // rights, order, tree and the last-used item
    void FillLibraryTree();
    void CollectChildItems(std::vector<LibraryItemRecord>& out, const std::wstring& parent) const;
    int GetItemRight(const std::wstring& code) const;
    void GetItemSortKey(const std::wstring& code, std::uint32_t& key) const;
    // 0x1002 under the parent the provisional code names: a placeholder (ParentOfProvisionalCode) or
    // an item code of the new item's level.
    bool RequestAddItem(const std::wstring& provisionalCode, const std::wstring& name);
    bool RequestDeleteItem(const std::wstring& code);
    bool RequestRenameItem(const std::wstring& code, const std::wstring& name);
    bool RequestSetItemSortKey(const std::wstring& code, std::uint32_t sortKey);
    bool RequestMoveItem(const std::wstring& code, const std::wstring& newParent);
    // Gives each of two items the other's sort key with two 0x1005. The table takes the new keys only
    // when both were sent; false otherwise (the tree should then be shown again from the table).
    bool SwapItemSortKeys(const std::wstring& first, const std::wstring& second);
    // 0x100A: every document of the source item into the target; false when the send failed.
    bool RequestPasteDocuments(const std::wstring& sourceCode, const std::wstring& targetCode);
    void AddLibraryItem(const LibraryItemRecord& item, const std::wstring& parentCode);
    void RemoveLibraryItem(const std::wstring& code);
    void MoveLibraryItem(const std::wstring& oldCode, const std::wstring& newCode,
                         const std::wstring& newParent, std::uint32_t sortKey);
    std::wstring FormatItemPath(const std::wstring& code) const;

    // ---- documents. The current document's id, -1 when there is none.
    int CurrentDocumentId() const;
    bool IsMaintenanceInProgress() const;
    void EndCurrentMaintenance();
    bool RequestOpenDocument(std::uint32_t documentId, std::uint8_t flag);
    // The listing requesters clear the busy flag again when their request cannot go out.
    bool RequestItemDocuments(const std::wstring& code);
    // The documents of chosen users (0x1101), for administrators of the library only; at most
    // kMaxQueryUsers ids go out, so callers refuse a longer list before they get here.
    bool RequestUserDocuments(std::vector<std::uint32_t> userIds, const std::wstring& code);
    bool RequestDocumentPage();
    bool RequestSetDescription(std::uint32_t documentId, const std::wstring& file, std::uint8_t code1,
                               std::uint8_t code2);
    bool RequestSetDocumentState(std::uint32_t documentId, std::uint8_t code1, std::uint8_t code2);
    bool SendMaintenanceRequest(std::uint32_t documentId, std::uint8_t mode);
    bool SendEndMaintenanceRequest(std::uint32_t documentId);
    bool RequestLockDocument(std::uint32_t documentId, std::uint8_t lock);
    void OnDocumentAccessReply(std::uint32_t documentId, std::uint8_t kind, std::uint8_t value);
    void AddSearchResultLine(std::uint32_t documentId, const std::wstring& name, bool firstList);
    void ShowDocumentProperties(const DocumentRecord& record);
    DocumentRecord MakeDocumentRecord(const libraryservice::DocumentInfoReply& info) const;
    // A cut document into another item (0x1008); the paste command has checked the target.
    bool RequestMoveDocument(const std::wstring& targetCode, const std::wstring& documentId);
    // Shows the results pane; unless skipped, empties the request's result list, writes its status
    // line and sends 0x1009.
    bool RequestSearch(const libraryservice::SearchRequest& request);

    // ---- the properties pane's requests (DocumentProperties.cpp)
    // 0x1105 for the document, with the keyword gathering started afresh.
    bool RequestKeywords(std::uint32_t documentId);
    // 0x1107: the document's new name.
    bool RequestSaveProperties(std::uint32_t documentId, const std::wstring& name);
    // Sends what the wanted keywords change against the kept ones: those added in packets of ten
    // (operation 0), then those deleted (operation 1). Every packet that went out is taken into the
    // kept list at once, so that after a failed send (false) the next save sends only the rest.
    bool SaveDocumentKeywords(std::uint32_t documentId, std::vector<std::wstring>& kept,
                              const std::vector<std::wstring>& wanted);

    // ---- the dock station: its table and file, mirrored row for row by the dock station's list.
    void LoadDockStation();  // once at start: the table from the file, then the list from the table
    // Parks the document unless it is parked already (false then); the file is rewritten.
    bool DockDocument(const DockStationRecord& entry);
    void UndockDocument(const std::wstring& libraryId, const std::wstring& documentId);
    // Opens a parked document: refused with its reason (no user, no library, another library, an
    // item the user cannot see), nothing for the current document, else the information request of
    // an open (0x1109, flag 0). True when that request went out.
    bool OpenDockEntry(const DockStationRecord& entry);
    // The current-documents pane makes an open document current again: the access request (0x2204,
    // mode 0) for it, whose grant activates its window. False when nothing was sent.
    bool FocusOpenDocument(const DocumentRecord& row);
    CDockStation m_dockStation;

    // Where documents hand on to the document logic built elsewhere.
    void SetRemoteBaseFolder();
    bool ListRemoteFolder(int pendingCode);
    // The listing step of the pending document operation, run for every listing of the main engine.
    void RunListingStep(const DirectoryListing& listing);
    void ClearDocumentLists();
    void RestoreCommandStates();
    // A new document in a third-level item, with or without its RTF description file.
    bool RequestCreateDocument(const std::wstring& itemCode, const std::wstring& name, bool withDescription);
    // The end of an administrator's delete, once the remote entries of the delete target are gone:
    // the server is told and the row and windows of the document go.
    void FinishDocumentDelete();

    std::unique_ptr<CResourceClientSocket> m_pLibrarySocket;
    std::wstring m_strLibraryServerAddr = L"127.0.0.1";
    int m_nLibraryServerPort = 0;
    int m_nLibraryId = -1;
    int m_nLibraryRight = -1;
    int m_bLibraryServiceOpen = 0;
    int m_bLibraryServiceLost = 1;
    int m_bBusy = 0;
    int m_nRefusals = 0;
    DWORD m_dwLibrarySession = 0;
    CLibraryItemTable m_libraryItems;
    libraryservice::FileServerAccount m_fileServerAccount;  // the password never leaves memory
    int m_nLibraryRecordValue = 0;
    std::wstring m_strOpenLibraryEntry;  // the combo text of the library last opened
    int m_nItemTreeCompletions = 0;      // runs of the file-server connection step
    std::wstring m_strLocalLibraryRoot;  // the cache root followed by the remote base folder
    std::wstring m_strLibraryCacheRoot;  // "<mapping path><user>_<library id>"
    // The document operation waiting for a listing (requested) and for the transfer queue (current).
    int m_nRequestedCode = 0, m_nCurrentCode = 0;
    CFileServerSession* m_pFileServer = nullptr;  // set by the owner of both
    CDocumentSession* m_pDocuments = nullptr;     // set by the owner of both
    // The document list's query and paging.
    libraryservice::DocumentQuery m_documentQuery;
    std::uint32_t m_nRequestedPage = 1;
    int m_nPageCount = 0, m_nCurrentPage = 0;
    int m_bPreviousPage = 0, m_bNextPage = 0;
    int m_nDocumentQuery = 0;
    std::wstring m_strCurrentItemCode;
    DocumentRecord m_currentDocument;
    DocumentRecord m_requestedDocument;
    // The document an administrator deletes (its local folder already emptied).
    int m_nDeleteTargetId = 0;
    std::wstring m_strDeleteTargetPath;
    BYTE m_bFromWebPage = 0;       // the new document files the current web page
    int m_nDescriptionChoice = 1;  // the new-document dialog's last confirmed description box
    int m_nKeywordDocumentId = -1;
    std::vector<std::wstring> m_keywordGathering;
    // The local file browser's begin- and end-maintenance commands.
    int m_bBeginMaintenanceEnabled = 0, m_bEndMaintenanceEnabled = 0;
    // The 0x2204 requests awaiting their 0x2205, oldest first: (document id, mode). The answer's
    // kind 4 grants whatever its request asked: an open (mode 0) or a maintenance (mode 1).
    std::vector<std::pair<std::uint32_t, std::uint8_t>> m_accessRequests;

  private:
    void CloseOpenLibrary();  // what a switch tears down before it opens the next library
    bool LoginLibrary(int libraryId);
    bool SendLibraryRequest(const CKbPacket& packet);  // with the message of a failed send
    // The connect, close and send rules over this service's socket and flags.
    KbServiceLink Link();
    void OnLibraryAccepted(const std::uint8_t* p, size_t n);
    void OnFileServerAccount(const std::uint8_t* p, size_t n);
    void OnLibraryItems(const std::uint8_t* p, size_t n);
    void OnLibraryItem(const std::uint8_t* p, size_t n);
    void OnItemDeleted(const std::uint8_t* p, size_t n);
    void OnItemMoved(const std::uint8_t* p, size_t n);
    void OnPageCount(const std::uint8_t* p, size_t n);
    void OnDocumentRows(const std::uint8_t* p, size_t n);
    void OnSearchResult(const std::uint8_t* p, size_t n);
    void OnDocumentCreated(const std::uint8_t* p, size_t n);
    void OnDocumentKeywords(const std::uint8_t* p, size_t n);
    void OnDocumentInfo(const std::uint8_t* p, size_t n);
    void OnDocumentModified(const std::uint8_t* p, size_t n);
    void OnDocumentAccess(const std::uint8_t* p, size_t n);
    void OnDocumentMaintained(const std::uint8_t* p, size_t n);
    void OnDocumentGone(const std::uint8_t* p, size_t n);

    KbSessionContext& m_context;
    CUserSession& m_user;
    CLibraryViews* m_pViews;
    CRetiredSockets m_retired;
};
