// The document requests on the library service and the handlers of every document reply: listings
// page by page, search lines, the document just created, keywords, information, modification
// times, access answers and the notices.
#include <algorithm>
#include <ctime>
#include <cwchar>
#include <iterator>

#include "kb/DocumentList.h"
#include "kb/DocumentSession.h"
#include "kb/FileServerSession.h"
#include "kb/LibrarySession.h"
#include "kb/UserServicePackets.h"
#include "kb/UserSession.h"
#include "platform/core/Registry.h"

namespace {

// A count from the server fills the page box with one entry a page; a wild count must not make
// millions of them.
constexpr int kMaxPageEntries = 100000;

// Ids are written as signed numbers, so 0xFFFFFFFF becomes "-1", the form in which the rest of the
// session writes "none".
std::wstring Number(std::uint32_t v) {
    return std::to_wstring(static_cast<int>(v));
}

// Whether a reply's document id names the current document. Without one nothing matches: -1 is
// "none" on the wire too, and must not count as the document the user works on.
bool IsCurrentDocument(const DocumentRecord& current, std::uint32_t documentId) {
    return !current.documentId.empty() && KbParseDecimal(current.documentId) == documentId;
}

}  // namespace

// Returns -1 when no document is current; callers that cast the result to unsigned then send
// 0xFFFFFFFF.
int CLibrarySession::CurrentDocumentId() const {
    if (m_currentDocument.documentId.empty()) {
        return -1;
    }
    return static_cast<int>(KbParseDecimal(m_currentDocument.documentId));
}

// The two command flags double as the maintenance state: it is in progress only while End is
// enabled and Begin is not.
bool CLibrarySession::IsMaintenanceInProgress() const {
    return m_bEndMaintenanceEnabled && !m_bBeginMaintenanceEnabled;
}

// Must run while the maintained document is still the current one, because the request takes its
// id from m_currentDocument. Does nothing when no maintenance is in progress, so callers need not
// check first. The flags flip whether or not the request could be sent.
void CLibrarySession::EndCurrentMaintenance() {
    if (!IsMaintenanceInProgress()) {
        return;
    }
    SendEndMaintenanceRequest(static_cast<std::uint32_t>(CurrentDocumentId()));
    m_bBeginMaintenanceEnabled = 1;
    m_bEndMaintenanceEnabled = 0;
}

// Starts a new listing for an item: ends maintenance, remembers the item in the profile, empties
// the page box and sends the query. The answer arrives through OnPageCount and OnDocumentRows.
bool CLibrarySession::RequestItemDocuments(const std::wstring& code) {
    EndCurrentMaintenance();
    CProfile::Instance().WriteString(L"LastHistory", L"ItemID", code);
    m_context.Views().ShowMessageText(m_pViews->FilterSummary());
    m_pViews->ClearPageBox();
    m_documentQuery.itemCode = code;
    // A query by approval state is not combined with the type and date filters. They are cleared
    // in the query and in the view together, so that the filters shown match what is sent.
    if (m_documentQuery.approvalState != 0) {
        m_documentQuery.typeFilter = 0;
        m_documentQuery.beginDate.clear();
        m_documentQuery.endDate.clear();
        m_pViews->ResetDocumentFilters();
    }
    m_nDocumentQuery = 1;
    if (SendLibraryRequest(libraryservice::BuildItemDocuments(m_dwLibrarySession, m_documentQuery))) {
        return true;
    }
    // Nothing will answer a request that did not go out: the listing guard must not stay shut.
    m_bBusy = 0;
    return false;
}

// Works as RequestItemDocuments does, but for a set of users and without storing the item in the
// profile. The administrator check comes first, so a refused call leaves the maintenance, the page
// box and the query untouched.
bool CLibrarySession::RequestUserDocuments(std::vector<std::uint32_t> userIds, const std::wstring& code) {
    // Other users' documents, deleted ones included, are the administrator's to list.
    if (!m_user.IsCurrentLibraryAdministrator()) {
        m_bBusy = 0;
        return false;
    }
    EndCurrentMaintenance();
    m_context.Views().ShowMessageText(m_pViews->FilterSummary());
    m_pViews->ClearPageBox();
    if (m_documentQuery.approvalState != 0) {
        m_documentQuery.typeFilter = 0;
        m_documentQuery.beginDate.clear();
        m_documentQuery.endDate.clear();
        m_pViews->ResetDocumentFilters();
    }
    m_documentQuery.itemCode = code;
    m_nDocumentQuery = 1;
    if (SendLibraryRequest(
            libraryservice::BuildUserDocuments(m_dwLibrarySession, m_documentQuery, userIds))) {
        return true;
    }
    m_bBusy = 0;
    return false;
}

// Asks for m_nRequestedPage of the listing already queried; the caller sets that page number
// beforehand, as the filters are not sent again.
bool CLibrarySession::RequestDocumentPage() {
    EndCurrentMaintenance();
    if (SendLibraryRequest(libraryservice::BuildDocumentPage(m_dwLibrarySession, m_nRequestedPage))) {
        return true;
    }
    m_bBusy = 0;
    return false;
}

bool CLibrarySession::RequestSetDescription(std::uint32_t documentId, const std::wstring& file,
                                            std::uint8_t code1, std::uint8_t code2) {
    return SendLibraryRequest(
        libraryservice::BuildSetDescription(m_dwLibrarySession, documentId, file, code1, code2));
}

bool CLibrarySession::RequestSetDocumentState(std::uint32_t documentId, std::uint8_t code1,
                                              std::uint8_t code2) {
    return SendLibraryRequest(
        libraryservice::BuildSetDocumentState(m_dwLibrarySession, documentId, code1, code2));
}

// Asks for access to a document: mode 0 to open it, mode 1 to maintain it. The reply is matched by
// document id alone, so the mode is remembered here for OnDocumentAccessReply to look up.
bool CLibrarySession::SendMaintenanceRequest(std::uint32_t documentId, std::uint8_t mode) {
    if (SendToKnowledgeService(libraryservice::BuildMaintenance(m_dwLibrarySession, documentId, mode))) {
        // A server that never answers must not make the list grow without end.
        constexpr std::size_t kMaxAwaited = 64;
        // With 64 requests waiting, the oldest is dropped before the new one is added, so the list
        // stays at 64. A late answer to a dropped request is then handled as one without a
        // request.
        if (m_accessRequests.size() >= kMaxAwaited) {
            m_accessRequests.erase(m_accessRequests.begin());
        }
        m_accessRequests.emplace_back(documentId, mode);
        return true;
    }
    m_bBusy = 0;  // the answer that would clear it never comes
    return false;
}

bool CLibrarySession::SendEndMaintenanceRequest(std::uint32_t documentId) {
    return SendToKnowledgeService(libraryservice::BuildEndMaintenance(m_dwLibrarySession, documentId));
}

bool CLibrarySession::RequestMoveDocument(const std::wstring& targetCode, const std::wstring& documentId) {
    return SendLibraryRequest(libraryservice::BuildMoveDocument(m_dwLibrarySession, targetCode, documentId));
}

// Prepares the result list and sends the search; the results come back one by one through
// OnSearchResult. With skip set it only brings the results pane forward, sends nothing and still
// reports success.
bool CLibrarySession::RequestSearch(const libraryservice::SearchRequest& request) {
    m_pViews->ShowSearchResultsPane();
    if (request.skip != 0) {
        return true;
    }
    // Window 1 selects the first list and every other value the second, so an unexpected number
    // still gets a valid list.
    const int list = request.resultWindow == 1 ? 1 : 2;
    m_pViews->ClearResultList(list);
    // The status line must be the first in the emptied list: the closing line subtracts one for it
    // when it counts the results.
    m_pViews->AddResultLine(list, libraryservice::SearchStatusLine(request.kind, request.text));
    return SendLibraryRequest(libraryservice::BuildSearch(m_dwLibrarySession, request,
                                                          static_cast<std::uint32_t>(m_user.m_nUserId)));
}

// Reads the stored entries and then adds each to the view, which is not cleared here; a second
// call would add them to what is already shown.
void CLibrarySession::LoadDockStation() {
    m_dockStation.LoadDockStation();
    for (const DockStationRecord& entry : m_dockStation.Entries()) {
        m_pViews->AddDockEntry(entry);
    }
}

// An entry is identified by library and document id together, as document ids alone may repeat
// between libraries. Returns false for a duplicate and changes nothing.
bool CLibrarySession::DockDocument(const DockStationRecord& entry) {
    if (m_dockStation.Contains(entry.libraryId, entry.documentId)) {
        return false;
    }
    m_dockStation.AddDockStationEntry(entry);
    // The view gets the entry as the dock station holds it after the add, not the caller's
    // argument.
    m_pViews->AddDockEntry(m_dockStation.Entries().back());
    return true;
}

void CLibrarySession::UndockDocument(const std::wstring& libraryId, const std::wstring& documentId) {
    m_dockStation.RemoveDockStationEntry(libraryId, documentId);
    m_pViews->RemoveDockEntry(libraryId, documentId);
}

// The checks run from the general to the particular: a user, a library, the right library, then
// access to the item. Each refusal shows its own text and returns false. The document is not
// opened here; the request only asks for its information, and OnDocumentInfo goes on from the
// reply.
bool CLibrarySession::OpenDockEntry(const DockStationRecord& entry) {
    const auto refuse = [&](const wchar_t* text) {
        m_context.Error(text);
        return false;
    };
    if (m_user.m_nUserId == -1) {
        return refuse(L"您尚未登陆，打开知识库资料失败!");
    }
    if (m_nLibraryId == -1) {
        return refuse(L"您尚未选择知识库，打开资料失败!");
    }
    if (std::wcstol(entry.libraryId.c_str(), nullptr, 10) != m_nLibraryId) {
        return refuse(L"该资料不属于当前知识库，打开失败!");
    }
    // The document is already the current one, so there is nothing to open and no error to show.
    if (entry.libraryId == m_currentDocument.libraryId && entry.documentId == m_currentDocument.documentId) {
        return false;
    }
    m_pViews->SetKeywordsEditable(false);
    // The item list stands for the user's rights: an item that is not in it is treated as one the
    // user may not access.
    if (m_libraryItems.Find(entry.itemCode) == nullptr) {
        return refuse(L"您暂时没有权限访问该资料，打开失败!");
    }
    // A lost connection is not refused here: the send offers to reconnect, as every request does.
    if (!RequestOpenDocument(static_cast<std::uint32_t>(std::wcstoul(entry.documentId.c_str(), nullptr, 10)),
                             0)) {
        return false;
    }
    // The commands are cleared only once the request has gone out, so a failed send leaves them as
    // they were.
    ClearDocumentLists();
    return true;
}

// Opens a document from a row of the list. The row already holds the information, so access is
// asked for directly, without the information request that OpenDockEntry needs. Returns false when
// the row is already current or the request could not be sent.
bool CLibrarySession::FocusOpenDocument(const DocumentRecord& row) {
    if (row.libraryId == m_currentDocument.libraryId && row.documentId == m_currentDocument.documentId) {
        return false;
    }
    if (IsMaintenanceInProgress()) {
        EndCurrentMaintenance();
    }
    DocumentRecord requested;
    // Only these fields are taken over; path, maintainer and status keep their default values in
    // the requested record.
    for (auto field :
         {&DocumentRecord::documentId, &DocumentRecord::name, &DocumentRecord::itemCode,
          &DocumentRecord::descriptionType, &DocumentRecord::descriptionFile, &DocumentRecord::storagePath,
          &DocumentRecord::creationTime, &DocumentRecord::modificationTime, &DocumentRecord::creator,
          &DocumentRecord::lockFlag, &DocumentRecord::libraryId, &DocumentRecord::libraryRoot}) {
        requested.*field = row.*field;
    }
    // Set before the request is sent, because OnDocumentAccessReply opens a document only when the
    // granted id matches m_requestedDocument. The current document stays unchanged until then.
    m_requestedDocument = requested;
    if (!SendMaintenanceRequest(static_cast<std::uint32_t>(std::wcstoul(row.documentId.c_str(), nullptr, 10)),
                                0)) {
        return false;
    }
    ClearDocumentLists();
    return true;
}

bool CLibrarySession::RequestLockDocument(std::uint32_t documentId, std::uint8_t lock) {
    return SendToKnowledgeService(libraryservice::BuildLock(m_dwLibrarySession, documentId, lock));
}

// First answer to a listing query. It empties the rows, fills the page box and sets the page
// buttons; the rows themselves follow in OnDocumentRows.
void CLibrarySession::OnPageCount(const std::uint8_t* p, size_t n) {
    int count = 0;
    if (!libraryservice::ParsePageCount(p, n, count)) {
        return;
    }
    m_pViews->ClearDocumentRows();
    // With an empty result the busy flag is cleared here; otherwise it stays set until
    // OnDocumentRows sees the last packet.
    if (count <= 0) {
        m_bBusy = 0;
        m_nPageCount = 0;
        m_bPreviousPage = 0;
        m_bNextPage = 0;
        return;
    }
    m_nPageCount = std::min(libraryservice::PageCount(count), kMaxPageEntries);
    for (int page = 1; page <= m_nPageCount; ++page) {
        m_pViews->AddPage(std::to_wstring(page) + L"页");
    }
    m_pViews->SelectPage(0);
    // Pages count from 1 but the box counts from 0, so page 1 is entry 0.
    m_nCurrentPage = 1;
    m_bPreviousPage = 0;
    // Next is available from two pages on; a single page leaves both buttons off.
    m_bNextPage = m_nPageCount > 1 ? 1 : 0;
}

// One page may arrive in several packets. Each is appended to the view, and the busy flag is held
// until a packet says that no more follow, so that no other listing starts in between.
void CLibrarySession::OnDocumentRows(const std::uint8_t* p, size_t n) {
    libraryservice::RowsReply reply;
    if (!libraryservice::ParseDocumentRows(p, n, reply)) {
        return;
    }
    for (const DocumentReplyRecord& row : reply.rows) {
        m_pViews->AddDocumentFromReply(row);
    }
    if (!reply.more) {
        m_bBusy = 0;
    }
}

void CLibrarySession::OnSearchResult(const std::uint8_t* p, size_t n) {
    libraryservice::SearchResultReply reply;
    if (libraryservice::ParseSearchResult(p, n, reply)) {
        AddSearchResultLine(reply.documentId, reply.name, reply.firstList);
    }
}

// A document id of 0 marks the end of the search rather than a hit. With the status line and three
// hits shown, 4 - 1 gives the total of 3. A hit is written as the id and a tab in brackets, then
// the name.
void CLibrarySession::AddSearchResultLine(std::uint32_t documentId, const std::wstring& name,
                                          bool firstList) {
    // The closing line counts the result lines; the status line of the search came first.
    const std::wstring line =
        documentId != 0 ? L"[" + std::to_wstring(static_cast<int>(documentId)) + L"\t] " + name
                        : L"共有" + std::to_wstring(m_pViews->ResultLineCount() - 1) + L"条记录被发现.";
    m_pViews->AddResultLine(firstList ? 1 : 2, line);
    m_context.Views().ShowMessageText(line);
}

// Builds a full record from the shorter creation reply by way of DocumentInfoReply, makes it the
// current document and adds it to the list. The description is left to a posted step, which runs
// after this handler has returned to the message loop.
void CLibrarySession::OnDocumentCreated(const std::uint8_t* p, size_t n) {
    libraryservice::DocumentCreatedReply reply;
    if (!libraryservice::ParseDocumentCreated(p, n, reply)) {
        return;
    }
    libraryservice::DocumentInfoReply info;
    info.documentId = reply.documentId;
    info.name = reply.name;
    info.itemCode = reply.itemCode;
    info.descriptionType = reply.descriptionType;
    info.creationTime = reply.creationTime;
    info.creatorId = reply.creatorId;
    DocumentRecord r = MakeDocumentRecord(info);
    // Description type 0 has a file named after the document, so "plan" gets "plan.miaoshu"; the
    // other types start without one.
    r.descriptionFile = reply.descriptionType == 0 ? reply.name + L".miaoshu" : L"";
    // The code is checked before it is cut up, as substr throws when it starts past the end. Code
    // "010203" and document 57 give the folder "01\02\03\57\".
    if (IsItemCode(reply.itemCode)) {
        const std::wstring& c = reply.itemCode;
        r.storagePath =
            c.substr(0, 2) + L"\\" + c.substr(2, 2) + L"\\" + c.substr(4, 2) + L"\\" + r.documentId + L"\\";
    }
    // Replaces the "0" set by MakeDocumentRecord: a document created by anyone but the library's
    // administrator starts with status "1".
    r.status = m_user.IsCurrentLibraryAdministrator() ? L"0" : L"1";
    // Must be set before the post below, since the message carries no document id.
    m_currentDocument = r;
    m_pViews->AddDocument(r);
    m_context.Post(WM_KB_CREATE_DESCRIPTION, 1, 0);
}

// Gathers a keyword list that may span several packets and passes it to the view only when the
// last one has come. The view gets the document id as well, so that it can tell whose list it is.
void CLibrarySession::OnDocumentKeywords(const std::uint8_t* p, size_t n) {
    libraryservice::KeywordsReply reply;
    if (!libraryservice::ParseKeywords(p, n, reply)) {
        return;
    }
    // A gathering holds one document's packets: an answer still on its way when the pane asked for
    // another document must not run into the next one's list.
    const int documentId = static_cast<int>(reply.documentId);
    if (documentId != m_nKeywordDocumentId) {
        m_keywordGathering.clear();
        m_nKeywordDocumentId = documentId;
    }
    m_keywordGathering.insert(m_keywordGathering.end(), reply.keywords.begin(), reply.keywords.end());
    if (reply.more) {
        return;
    }
    // The swap empties the gathering before the view is called, so the next reply for the same
    // document starts a new list instead of adding to this one.
    std::vector<std::wstring> keywords;
    keywords.swap(m_keywordGathering);
    m_pViews->OnKeywordsReply(documentId, std::move(keywords));
}

// Turns a server reply into the text record used by the lists. Library id and local root come from
// the session, not from the reply, so the record is right only while the document's library is the
// selected one.
DocumentRecord CLibrarySession::MakeDocumentRecord(const libraryservice::DocumentInfoReply& info) const {
    DocumentRecord r;
    r.documentId = Number(info.documentId);
    r.name = info.name;
    r.path = FormatItemPath(info.itemCode);
    r.itemCode = info.itemCode;
    r.descriptionType = std::to_wstring(info.descriptionType);
    r.descriptionFile = info.descriptionFile;
    r.storagePath = info.storagePath;
    r.creationTime = info.creationTime;
    r.modificationTime = info.modificationTime;
    r.creator = Number(info.creatorId);
    r.maintainer = Number(info.maintainerId);
    r.lockFlag = std::to_wstring(info.lockFlag);
    r.libraryId = std::to_wstring(m_nLibraryId);
    r.libraryRoot = m_strLocalLibraryRoot;
    r.status = L"0";
    return r;
}

void CLibrarySession::ShowDocumentProperties(const DocumentRecord& record) {
    m_pViews->ShowDocument(record);
}

void CLibrarySession::OnDocumentInfo(const std::uint8_t* p, size_t n) {
    libraryservice::DocumentInfoReply info;
    if (!libraryservice::ParseDocumentInfo(p, n, info)) {
        return;
    }
    const DocumentRecord r = MakeDocumentRecord(info);
    // The reply carries the purpose of its request, so one handler serves opening, attaching,
    // docking and showing in the list. An unknown purpose is ignored.
    switch (info.purpose) {
        case 0:
            // Opened by its information (the dock station, the search results): access is asked for
            // as for every open, and only the grant opens it.
            ShowDocumentProperties(r);
            m_requestedDocument = r;
            ClearDocumentLists();
            // When the request cannot be sent no answer will restore the commands cleared above,
            // so it is done here.
            if (!SendMaintenanceRequest(info.documentId, 0)) {
                RestoreCommandStates();
            }
            break;
        case 1:
            // The message window may have been closed while the reply was on its way; the
            // attachment is then dropped.
            if (m_context.Views().HasMessageWindow()) {
                m_pViews->AddAttachment({r.documentId, r.libraryId, r.name, r.path});
            }
            break;
        case 2:
            // The entry is stamped with the local time of docking, and DockDocument ignores a
            // document that is already docked.
            DockDocument({r.documentId, r.name, r.itemCode, r.libraryId, KbLocalTimeText()});
            break;
        case 3:
            m_pViews->AddOrSelectDocument(r);
            break;
        default:
            break;
    }
}

// Applies only to the current document; a notice for another one is dropped. The new time goes to
// the document's own display and to its row in the list, and the remote folder is listed again.
void CLibrarySession::OnDocumentModified(const std::uint8_t* p, size_t n) {
    std::uint32_t id = 0;
    std::wstring time;
    if (!libraryservice::ParseDocumentModified(p, n, id, time) || !IsCurrentDocument(m_currentDocument, id)) {
        return;
    }
    const std::wstring idText = Number(id);
    m_pViews->UpdateModifiedTime(idText, time);
    m_pViews->SetDocumentCell(std::to_wstring(m_nLibraryId), idText, time, 9);
    ListRemoteFolder(13);
}

void CLibrarySession::OnDocumentAccess(const std::uint8_t* p, size_t n) {
    std::uint32_t id = 0;
    std::uint8_t kind = 0, value = 0;
    if (libraryservice::ParseDocumentAccess(p, n, id, kind, value)) {
        OnDocumentAccessReply(id, kind, value);
    }
}

// Kind 4 grants access, kind 5 is passed over without a notice, and every other kind is a refusal
// shown with its text. What a grant leads to depends on the mode remembered by
// SendMaintenanceRequest: with (12, 0) and (12, 1) waiting, the first answer for document 12 opens
// it and the second is for maintenance.
void CLibrarySession::OnDocumentAccessReply(std::uint32_t documentId, std::uint8_t kind, std::uint8_t value) {
    // The answer belongs to the oldest request for the document still waiting. Without one (an answer
    // nobody here asked for) the current document's counts as a maintenance answer, as it always did.
    int mode = -1;
    const auto request = std::find_if(m_accessRequests.begin(), m_accessRequests.end(),
                                      [&](const auto& r) { return r.first == documentId; });
    if (request != m_accessRequests.end()) {
        mode = request->second;
        // Each answer uses up one request, so the next answer for the same document finds the next
        // one; the mode is read before the erase makes the iterator invalid.
        m_accessRequests.erase(request);
    }
    const bool current = IsCurrentDocument(m_currentDocument, documentId);
    const bool maintenance = mode == 1 || (mode == -1 && current);
    if (kind == 4) {
        if (maintenance) {
            // The user may have moved on to another document before the answer came; the grant
            // then changes nothing in the views.
            if (current) {
                m_context.Views().OnMaintenanceAnswer(true);
                RestoreCommandStates();
            }
        } else if (IsCurrentDocument(m_requestedDocument, documentId)) {
            // An open: of another document, or of the current one again (its window, if open, is
            // only activated and its folder checked).
            m_requestedDocument.lockFlag = std::to_wstring(value);
            m_context.Post(WM_KB_OPEN_DOCUMENT, 0, 0);
        }
    } else if (kind != 5) {
        if (maintenance && current)
            m_context.Views().OnMaintenanceAnswer(false);
        m_user.SetNotice(L"维护提示", libraryservice::AccessRefusalText(kind));
    }
    // Runs for every kind of answer, refusals included, since each one ends the wait that the busy
    // flag stands for.
    m_bBusy = 0;
}

// Someone is maintaining the current document, so its commands are withdrawn and the user is told.
// Notices about other documents are ignored.
void CLibrarySession::OnDocumentMaintained(const std::uint8_t* p, size_t n) {
    std::uint32_t id = 0;
    if (!libraryservice::ParseDocumentMaintained(p, n, id) || !IsCurrentDocument(m_currentDocument, id)) {
        return;
    }
    ClearDocumentLists();
    m_user.SetNotice(L"提示", L"当前资料正在被维护，您对当前资料文件的任何操作暂时被取消！");
}

void CLibrarySession::OnDocumentGone(const std::uint8_t*, size_t) {
    m_user.SetNotice(L"错误", L"您要打开的资料已经不存在，打开失败！");
}

// Asks the server for a document's information, which returns through OnDocumentInfo. With flag 0
// it refuses the document that is already current and ends a running maintenance first; other
// flags skip both steps, as they leave the current document in place.
bool CLibrarySession::RequestOpenDocument(std::uint32_t documentId, std::uint8_t flag) {
    if (flag == 0 && static_cast<int>(documentId) == CurrentDocumentId())
        return false;
    if (flag == 0 && IsMaintenanceInProgress())
        EndCurrentMaintenance();
    return SendToKnowledgeService(userservice::BuildOpenDocument(m_dwLibrarySession, documentId, flag));
}

void CLibrarySession::SetRemoteBaseFolder() {
    if (m_pFileServer)
        m_pFileServer->SetRemoteBaseFolder();
}

// The document logic (CDocumentSession) owns the cache, the pending operation and the windows.
void CLibrarySession::RunListingStep(const DirectoryListing& listing) {
    if (m_pDocuments)
        m_pDocuments->RunListingStep(listing);
}

// False without a document session, so callers see the same result as for a listing that did not
// start.
bool CLibrarySession::ListRemoteFolder(int code) {
    return m_pDocuments && m_pDocuments->ListRemoteFolder(code);
}

void CLibrarySession::ClearDocumentLists() {
    m_pViews->ClearDocumentCommandStates();
}

void CLibrarySession::RestoreCommandStates() {
    m_pViews->RestoreDocumentCommandStates();
}

// The wire value is 0 with a description and 1 without, which matches the type 0 that
// OnDocumentCreated tests before it names a description file.
bool CLibrarySession::RequestCreateDocument(const std::wstring& itemCode, const std::wstring& name,
                                            bool withDescription) {
    return SendLibraryRequest(
        libraryservice::BuildCreateDocument(m_dwLibrarySession, itemCode, name, withDescription ? 0 : 1,
                                            static_cast<std::uint32_t>(m_user.m_nUserId)));
}

// Uses m_nDeleteTargetId, which must be set beforehand. The row and its open views go at once,
// without waiting for the server's answer.
void CLibrarySession::FinishDocumentDelete() {
    const std::wstring id = std::to_wstring(m_nDeleteTargetId);
    RequestSetDocumentState(static_cast<std::uint32_t>(m_nDeleteTargetId), 4, 2);
    m_pViews->RemoveDocumentAndCloseViews(id);
}
