/*
 * Keeps the rows, selection and command flags of the documents pane in step, carries out the
 * commands on the selected row, and drives the filters and paging of the listing. Requests go out
 * through the library session, which also holds the query, the page numbers and the busy flag;
 * everything visible goes through the host. The selection is an index into the model, so code that
 * adds, removes or sorts rows has to move it too. Changing the filter or the page checks the busy
 * flag, empties the list, then sets the flag and sends the request; nothing here clears the flag
 * again. Commands that need the server's consent change the row only after the request succeeded.
 */
#include "kb/DocumentListSession.h"

#include <algorithm>
#include <cwchar>
#include <filesystem>
#include <system_error>

#include "kb/CachePath.h"
#include "kb/DocumentSession.h"
#include "kb/KbPacket.h"
#include "kb/LibrarySession.h"
#include "kb/UTil.h"
#include "kb/UserSession.h"
#include "platform/core/Registry.h"
#include "platform/core/TextUtil.h"

namespace {

constexpr const wchar_t* kListingBusy = L"系统对网络资料的请求尚未结束，请稍后再试!";
constexpr const wchar_t* kPageBoxBusy = L"系统对网络知识库请求正忙，请稍后再试!";
constexpr const wchar_t* kLocked = L"该资料已经被锁定，修改失败!";
constexpr const wchar_t* kNoRightToChange = L"您无权限修改该资料!";

// Reads the leading decimal number: L"12" and L"12abc" both give 12, empty or non-numeric text
// gives 0. User ids and creators are compared through it, so the texts L"7" and L"07" mean the
// same user.
int ToInt(const std::wstring& text) {
    return static_cast<int>(std::wcstol(text.c_str(), nullptr, 10));
}

std::uint32_t ToId(const std::wstring& text) {
    return KbParseDecimal(text);
}

}  // namespace

CDocumentListSession::CDocumentListSession(CLibrarySession& library, CUserSession& user,
                                           CSessionPrompts& prompts, CDocumentListHost& host)
    : m_library(library), m_user(user), m_prompts(prompts), m_host(host) {
    // Zero ids stand for an empty cut. CutDocument() hands the record out only while m_bCut is
    // set, so these values are not seen through it.
    m_cutDocument.documentId = L"0";
    m_cutDocument.itemCode = L"0";
}

int CDocumentListSession::UserId() const {
    return m_user.m_nUserId;
}

int CDocumentListSession::ItemRight(const std::wstring& itemCode) const {
    return m_library.GetItemRight(itemCode);
}

bool CDocumentListSession::IsAdministrator() const {
    return m_user.IsCurrentLibraryAdministrator();
}

// ---- rows

void CDocumentListSession::AddDocumentRow(const DocumentRecord& record) {
    // The open state is asked by document and library id together, because the same document id
    // may occur in more than one library.
    const bool open = m_host.IsDocumentOpen(record.documentId, record.libraryId);
    const int image =
        DocumentRowImage(record.status, ToInt(record.creator) == UserId(), open, record.lockFlag);
    const int row = m_model.Append(record, image);
    // The control learns of the new row before that row is shown as selected.
    m_host.RefreshRows();
    // The selection follows each appended row, and so do the commands: they act on the selected row.
    m_nSelected = row;
    m_host.ShowSelection(row);
    UpdateCommandStates(record, false);
    // Saved last, so that the flags given back at the end of a file operation are those of the row
    // just added.
    m_flags.Save();
}

void CDocumentListSession::AddDocumentFromReply(const DocumentReplyRecord& reply) {
    // Without a local root the record could not name its cache folder, which LocalDocumentFolder
    // builds from libraryRoot and storagePath.
    if (m_library.m_strLocalLibraryRoot.empty()) {
        return;
    }
    AddDocumentRow(RecordFromReply(reply, m_library.FormatItemPath(reply.itemCode),
                                   std::to_wstring(m_library.m_nLibraryId), m_library.m_strLocalLibraryRoot));
}

// Keeps a document from being listed twice: a known (document id, library id) pair only has its
// row selected, and the texts already in that row stay as they are.
void CDocumentListSession::AddOrSelectDocument(const DocumentRecord& record) {
    const int row = m_model.Find(record.documentId, record.libraryId);
    if (row < 0) {
        AddDocumentRow(record);
        return;
    }
    m_nSelected = row;
    m_host.ShowSelection(row);
}

void CDocumentListSession::SetDocumentCell(const std::wstring& libraryId, const std::wstring& documentId,
                                           const std::wstring& text, int column) {
    // Find takes the document id first, while this method takes the library id first; both are
    // strings, so the compiler does not notice a swap. The row image does not follow the new text
    // by itself; UpdateRowImage does that.
    const int row = m_model.Find(documentId, libraryId);
    if (row < 0 || column < 0 || column >= kDocumentColumnCount) {
        return;
    }
    m_model.SetText(row, column, text);
    m_host.RefreshRow(row);
}

void CDocumentListSession::RemoveDocumentRow(const std::wstring& documentId, const std::wstring& libraryId) {
    const int row = m_model.Find(documentId, libraryId);
    if (row < 0) {
        return;
    }
    m_model.Remove(row);
    // The rows behind the removed one move up: with row 5 selected, removing row 3 leaves the same
    // document at row 4. Removing the selected row leaves none selected (-1), and removing a row
    // behind it changes nothing.
    if (m_nSelected == row) {
        m_nSelected = -1;
    } else if (m_nSelected > row) {
        --m_nSelected;
    }
    m_host.RefreshRows();
    m_host.ShowSelection(m_nSelected);
}

// The image is computed from the lock flag passed in, not from the one in the row, and the row's
// lock text is left alone. The last parameter is inverted: 0 means that the document's window is
// open.
void CDocumentListSession::UpdateRowImage(const std::wstring& lockFlag, const std::wstring& libraryId,
                                          const std::wstring& documentId, int closed) {
    // The row of that document in that library, its image from its own status.
    const int row = m_model.Find(documentId, libraryId);
    if (row < 0) {
        return;
    }
    const DocumentRecord r = m_model.Read(row);
    m_model.SetImage(row, DocumentRowImage(r.status, ToInt(r.creator) == UserId(), closed == 0, lockFlag));
    m_host.RefreshRow(row);
}

void CDocumentListSession::SortByColumn(int column) {
    if (column < 0 || column >= kDocumentColumnCount) {
        return;
    }
    // A second click on the same column reverses the order, and a different column starts
    // ascending. m_nSortColumn begins at -1, so the first click sorts ascending whichever column
    // it hits.
    m_bSortAscending = column == m_nSortColumn ? !m_bSortAscending : true;
    m_nSortColumn = column;
    // The selected document stays selected wherever it moves.
    const DocumentRecord selected = m_nSelected >= 0 ? m_model.Read(m_nSelected) : DocumentRecord();
    // The sort is stable, so clicks combine: sorting by name and then by creator leaves each
    // creator's documents in name order.
    m_model.Sort(column, m_bSortAscending);
    if (m_nSelected >= 0) {
        m_nSelected = m_model.Find(selected.documentId, selected.libraryId);
    }
    m_host.RefreshRows();
    m_host.ShowSelection(m_nSelected);
}

// ---- selection and command state

void CDocumentListSession::SelectRow(int row) {
    if (row >= 0 && row < m_model.Count()) {
        m_nSelected = row;
        const DocumentRecord r = m_model.Read(row);
        UpdateCommandStates(r, false);
        m_host.ShowDocumentProperties(r);
    } else {
        // An index outside the list counts as "nothing selected". The row flags are cleared here
        // and saved below, so that a later restore cannot bring back the commands of the row
        // selected before.
        m_nSelected = -1;
        m_flags.ClearRowFlags();
    }
    m_flags.Save();
}

// The list's own flags are always set; the browser's commands and the library session's
// maintenance flags change only when withLocalBrowser is true, as when a document is opened or its
// lock changes.
void CDocumentListSession::UpdateCommandStates(const DocumentRecord& record, bool withLocalBrowser) {
    const int right = ItemRight(record.itemCode);
    SetCommandFlagsFrom(m_flags, record, UserId(), right);
    if (!withLocalBrowser) {
        return;
    }
    // The browser's document commands: compare-download on, upload only after a granted maintenance;
    // begin or end maintenance for a document the user may change (end while a new one is uploaded).
    int begin = 0, end = 0;
    // At most one of begin and end is on. A document the user may change gets begin = 1, or end =
    // 1 while the new-document flag is set; a missing m_pDocuments counts as no new document. A
    // document the user may not change gets 0 for both.
    if (MayChangeDocument(record, UserId(), right)) {
        const bool newDocument = m_library.m_pDocuments && m_library.m_pDocuments->NewDocumentFlag();
        begin = newDocument ? 0 : 1;
        end = newDocument ? 1 : 0;
    }
    m_library.m_bBeginMaintenanceEnabled = begin;
    m_library.m_bEndMaintenanceEnabled = end;
    m_host.SetBrowserDocumentCommands(1, 0, begin, end);
}

void CDocumentListSession::ClearList() {
    m_model.Clear();
    m_nSelected = -1;
    m_flags.ClearRowFlags();
    // The saved copies go as well, otherwise the end of a file operation would enable commands for
    // a row that no longer exists. The saved newDocument stays, because that command needs no row.
    m_flags.saved.open = m_flags.saved.addDescription = m_flags.saved.deleteDescription =
        m_flags.saved.remove = 0;
    m_host.RefreshRows();
}

void CDocumentListSession::OpenRow(int row) {
    // Only the row already selected opens. The busy guard comes last because it explains a refusal
    // itself, and ignored clicks should raise no message.
    if (row < 0 || row >= m_model.Count() || row != m_nSelected || !m_host.CanStartOperation()) {
        return;
    }
    DocumentRecord r = m_model.Read(row);
    // The current document opens again like any other (its open window is activated and its folder
    // checked), except while it is under maintenance: that keeps running in its window.
    const DocumentRecord& current = m_library.m_currentDocument;
    if (r.libraryId == current.libraryId && r.documentId == current.documentId &&
        m_library.IsMaintenanceInProgress()) {
        return;
    }
    m_library.EndCurrentMaintenance();
    // The row's record replaces the requested document except for its path, which keeps the value
    // the session already had.
    const std::wstring path = m_library.m_requestedDocument.path;
    m_library.m_requestedDocument = r;
    m_library.m_requestedDocument.path = path;
    m_host.FocusListAfterOpen();
    // The commands are first set for the document and then switched off for the running operation.
    // In the other order they would be enabled while it runs.
    UpdateCommandStates(r, true);
    ClearDocumentLists();
    m_library.SendMaintenanceRequest(ToId(r.documentId), 0);
}

// Starts from position 1, which is kept when nothing is selected; with a selection, the document's
// status and the user's role choose the sub-menu. The flags are recomputed here because the right
// or the row may have changed since the row was selected.
int CDocumentListSession::PrepareContextMenu() {
    int position = 1;
    if (m_nSelected >= 0 && m_nSelected < m_model.Count()) {
        const DocumentRecord r = m_model.Read(m_nSelected);
        SetCommandFlagsFrom(m_flags, r, UserId(), ItemRight(r.itemCode));
        const bool admin = IsAdministrator();
        if (r.status == L"0") {
            if (admin) {
                // SetCommandFlagsFrom does not touch locked, so it is brought up to date here,
                // just before the menu offers lock or unlock.
                m_flags.locked = r.lockFlag == L"1" ? 1 : 0;
                position = 3;
            } else {
                position = 2;
            }
        } else if (r.status == L"1") {
            // For status "1" an administrator gets 6 even for a document of his own, the creator
            // gets 5, and other users get no menu.
            position = admin ? 6 : ToInt(r.creator) == UserId() ? 5 : -1;
        } else if (r.status == L"2") {
            // Overrides what SetCommandFlagsFrom decided about deleting, so it has to come after
            // that call.
            m_flags.remove = 1;
            position = admin ? 7 : -1;
        } else {
            m_flags.open = 0;
            position = -1;
        }
    } else {
        m_flags.ClearRowFlags();
    }
    m_flags.Save();
    return position;
}

// ---- commands

bool CDocumentListSession::SelectedRecord(DocumentRecord& record) const {
    if (m_nSelected < 0 || m_nSelected >= m_model.Count()) {
        return false;
    }
    record = m_model.Read(m_nSelected);
    return true;
}

// An empty result means that the server's storage path gives no acceptable folder under the
// library root. Callers must then stop before touching the disk.
std::optional<std::wstring> CDocumentListSession::LocalDocumentFolder(const DocumentRecord& record) const {
    return GuardCachePath(record.libraryRoot, record.storagePath);
}

void CDocumentListSession::ClearDocumentLists() {
    m_library.ClearDocumentLists();
    m_host.ClearBrowserCommands();
}

// Checks in order: busy guard, selection, lock, right. A lock stops the creator and users with the
// full right too. lockedCaption only changes the title of the lock message.
bool CDocumentListSession::SelectedChangeableRecord(DocumentRecord& record, const wchar_t* lockedCaption) {
    if (!m_host.CanStartOperation() || !SelectedRecord(record)) {
        return false;
    }
    if (record.lockFlag == L"1") {
        m_prompts.ShowMessageBox(kLocked, lockedCaption, KbBox::Error);
        return false;
    }
    // Either condition is enough: the creator passes with any right, and another user needs
    // exactly 15, so a right of 14 is refused.
    if (ToInt(record.creator) != UserId() && ItemRight(record.itemCode) != 15) {
        m_prompts.ShowMessageBox(kNoRightToChange, L"错误", KbBox::Error);
        return false;
    }
    return true;
}

void CDocumentListSession::DescriptionChanged(const DocumentRecord& record) {
    // "0" means that the document has a description file and "1" that it has none. Callers set the
    // new value in the record before they call.
    const bool added = record.descriptionType == L"0";
    const int row = m_model.Find(record.documentId, record.libraryId);
    if (row >= 0) {
        m_model.SetText(row, kColDescriptionType, record.descriptionType);
        // The file name is emptied together with the type, so that the row does not go on naming a
        // deleted file.
        m_model.SetText(row, kColDescriptionFile, added ? record.descriptionFile : L"");
        m_host.RefreshRow(row);
    }
    m_host.CloseDocumentWindow(record.documentId, record.libraryId);
    m_host.FocusListAfterOpen();
    // As in OpenRow, the path in the session survives the exchange of the record.
    const std::wstring path = m_library.m_currentDocument.path;
    m_library.m_currentDocument = record;
    m_library.m_currentDocument.path = path;
    // Written to the saved copies, not to the live flags: the live ones are off during the
    // reopening below, and its end restores these. Adding and deleting a description exclude each
    // other.
    m_flags.saved.addDescription = added ? 0 : 1;
    m_flags.saved.deleteDescription = added ? 1 : 0;
    // Opening again fetches the folder and uploads the new file, or replaces the old one remotely.
    ClearDocumentLists();
    m_host.OpenResourceDocument(record, true);
}

void CDocumentListSession::AddDescriptionFile() {
    DocumentRecord r;
    if (!SelectedChangeableRecord(r, L"提示")) {
        return;
    }
    // A document that has its description file keeps it: writing the template again would empty it.
    if (r.name.empty() || r.descriptionType == L"0") {
        return;
    }
    const std::wstring file = r.name + L".miaoshu";
    const auto folder = LocalDocumentFolder(r);
    CUTil util;
    // The order matters: nothing touches the disk until the folder and the file name have passed,
    // and the folder must exist before the file can be written into it.
    if (!folder || !IsDescriptionFileName(file) || !util.CreateDirectoryPath(*folder) ||
        !WriteDescriptionFile(*folder + L"/" + file)) {
        m_prompts.ShowMessageBox(L"创建资料描述文件失败!", L"错误", KbBox::Error);
        return;
    }
    r.descriptionType = L"0";
    r.descriptionFile = file;
    m_host.FocusListAfterOpen();
    // The server is told after the file exists locally, because the reopening in
    // DescriptionChanged uploads it. The trailing 0, 0 belong to adding; deleting passes 1, 1.
    if (m_library.RequestSetDescription(ToId(r.documentId), file, 0, 0)) {
        DescriptionChanged(r);
    }
}

void CDocumentListSession::DeleteDescriptionFile() {
    DocumentRecord r;
    if (!SelectedChangeableRecord(r, L"错误") || r.name.empty() || r.descriptionType != L"0") {
        return;
    }
    // The file name and the folder came from the server: one name inside the document's folder, or
    // nothing is deleted on either side.
    const auto folder = LocalDocumentFolder(r);
    const auto remoteNames = SplitServerPath(r.storagePath);
    if (!folder || !remoteNames || remoteNames->empty() || !IsDescriptionFileName(r.descriptionFile)) {
        return;
    }
    // The server is told first: when it cannot be, both copies stay with the description it lists.
    if (!m_library.RequestSetDescription(ToId(r.documentId), r.descriptionFile, 1, 1)) {
        return;
    }
    r.descriptionType = L"1";
    std::error_code ec;
    // The overload with an error code does not throw, so a local file that is already gone does
    // not stop the remote removal.
    std::filesystem::remove(std::filesystem::path(WideToUtf8(*folder + L"/" + r.descriptionFile)), ec);
    std::wstring remote = m_library.m_fileServerAccount.remoteFolder;
    if (remote.empty() || remote.back() != L'/') {
        remote += L'/';
    }
    // Builds the remote folder name by name: "/kb" with the names "a" and "b" becomes "/kb/", then
    // "/kb/a/b/", and pop_back leaves "/kb/a/b". An empty account folder gives "/a/b". The names
    // were checked to be non-empty as a list, so the slash removed is the one after the last name.
    for (const std::wstring& name : *remoteNames) {
        remote += name + L"/";
    }
    remote.pop_back();
    m_host.DeleteRemoteFile(remote, r.descriptionFile);
    DescriptionChanged(r);
}

void CDocumentListSession::AddSelectedToDockStation() {
    DocumentRecord r;
    if (!SelectedRecord(r)) {
        return;
    }
    m_host.AddDockEntry({r.documentId, r.name, r.itemCode, r.libraryId, KbLocalTimeText()});
}

// Only remembers the document; no request is sent and the row stays in the list. A refused cut
// also ends an earlier one, since m_bCut drops to 0.
void CDocumentListSession::CutSelectedDocument() {
    DocumentRecord r;
    if (!SelectedRecord(r)) {
        return;
    }
    m_cutDocument = r;
    if (ToInt(r.creator) != UserId() && ItemRight(r.itemCode) < 15) {
        m_prompts.ShowMessageBox(L"您没有权限剪切该资料!", L"错误", KbBox::Error);
        m_bCut = 0;
        return;
    }
    m_bCut = 1;
    m_host.ForgetOtherCuts();
}

// Takes two ways. An administrator's delete empties the local folder and starts the work on the
// remote one, and RemoveDocumentAndCloseViews takes the row away at its end. For other users a
// change of state is requested, and the row, window and dock entry go at once when it succeeds.
void CDocumentListSession::DeleteSelected() {
    DocumentRecord r;
    if (!m_host.CanStartOperation() || !SelectedRecord(r)) {
        return;
    }
    if (!m_prompts.ShowMessageBox(L"确定要删除该资料吗?", L"警告", KbBox::OkCancelQuestion)) {
        return;
    }
    if (ToInt(r.creator) != UserId() && ItemRight(r.itemCode) < 15) {
        m_prompts.ShowMessageBox(L"您没有权限删除该资料!", L"错误", KbBox::Error);
        return;
    }
    if (IsAdministrator()) {
        // The folder named by the server is emptied only when it lies inside the library's cache.
        const auto folder = LocalDocumentFolder(r);
        if (!folder) {
            m_prompts.ShowMessageBox(L"删除的资料目录出现错误!", L"错误", KbBox::Error);
            return;
        }
        CUTil().DeleteFolderContents(*folder, false);
        // The id and path of the target must be in the library session before the remote folder is
        // listed, as the rest of the delete runs after this method has returned.
        m_library.m_nDeleteTargetId = static_cast<int>(ToId(r.documentId));
        m_library.m_strDeleteTargetPath = r.storagePath;
        m_library.ListRemoteFolder(12);
        return;
    }
    if (!m_library.RequestSetDocumentState(ToId(r.documentId), 2, 2)) {
        return;  // the server keeps it, so the list does
    }
    RemoveDocumentRow(r.documentId, r.libraryId);
    m_host.CloseDocumentWindow(r.documentId, r.libraryId);
    m_host.RemoveDockEntry(r.libraryId, r.documentId);
}

void CDocumentListSession::OnAddToMessageAttachments() {
    DocumentRecord r;
    if (SelectedRecord(r)) {
        m_host.AttachToMessage({r.documentId, r.libraryId, r.name, r.path});
    }
}

// Approving and restoring both request state 0 and differ in the last argument: here it carries
// the lock choice, 1 or 0, while RestoreSelected passes 2. Without administrator rights both do
// nothing and show no message.
void CDocumentListSession::ApproveSelected(int lock) {
    DocumentRecord r;
    if (!SelectedRecord(r) || !IsAdministrator()) {
        return;
    }
    if (m_library.RequestSetDocumentState(ToId(r.documentId), 0, lock ? 1 : 0)) {
        RemoveDocumentRow(r.documentId, r.libraryId);
    }
}

void CDocumentListSession::RestoreSelected() {
    DocumentRecord r;
    if (!SelectedRecord(r) || !IsAdministrator()) {
        return;
    }
    if (m_library.RequestSetDocumentState(ToId(r.documentId), 0, 2)) {
        RemoveDocumentRow(r.documentId, r.libraryId);
    }
}

void CDocumentListSession::SetSelectedLock(int lock) {
    DocumentRecord r;
    if (!SelectedRecord(r)) {
        return;
    }
    if (!m_library.RequestLockDocument(ToId(r.documentId), lock ? 1 : 0)) {
        return;
    }
    UpdateLockState(r.documentId, lock);
    // The row is read again because r still holds the old lock flag, and the flag decides whether
    // the document may be changed. Looking it up by ids also covers a row that is gone by now.
    const int row = m_model.Find(r.documentId, r.libraryId);
    if (row >= 0) {
        UpdateCommandStates(m_model.Read(row), true);
    }
}

// Only the document id is given, so the document is taken to be in the open library. A document
// that is not listed is left alone, including its open window.
void CDocumentListSession::UpdateLockState(const std::wstring& documentId, int lock) {
    const std::wstring libraryId = std::to_wstring(m_library.m_nLibraryId);
    const std::wstring text = lock ? L"1" : L"0";
    const int closed = m_host.IsDocumentOpen(documentId, libraryId) ? 0 : 1;
    const int row = m_model.Find(documentId, libraryId);
    if (row < 0) {
        return;
    }
    // The new flag is passed along because the row's lock text is only replaced on the next line.
    UpdateRowImage(text, libraryId, documentId, closed);
    m_model.SetText(row, kColLockFlag, text);
    m_host.RefreshRow(row);
    if (closed == 0) {
        m_host.SetCurrentDocumentCell(libraryId, documentId, text, kColLockFlag);
    }
}

// Called with the bare id, so the open library supplies the other half of the key.
void CDocumentListSession::RemoveDocumentAndCloseViews(const std::wstring& documentId) {
    const std::wstring libraryId = std::to_wstring(m_library.m_nLibraryId);
    RemoveDocumentRow(documentId, libraryId);
    m_host.CloseDocumentWindow(documentId, libraryId);
}

std::optional<std::wstring> CDocumentListSession::NewDocumentItemCode(int sourceMarker,
                                                                      const std::wstring& clickedLabel) {
    if (sourceMarker == 0) {
        return std::nullopt;
    }
    // Marker 0 ends silently, 1 goes on, and any other value is answered with the message.
    if (sourceMarker != 1) {
        m_prompts.ShowMessageBox(L"请在知识库窗口中选择资源小项再创建资料!", L"提示", KbBox::Error);
        return std::nullopt;
    }
    if (clickedLabel.size() <= 8) {
        return std::nullopt;
    }
    // Takes the six characters before the last one: "Pumps(010203)" has 13 characters, so
    // substr(6, 6) gives "010203". The length check above keeps the start from going below zero. A
    // code ending in "00" is refused without a message.
    const std::wstring code = clickedLabel.substr(clickedLabel.size() - 7, 6);
    if (code.size() != 6 || code.ends_with(L"00")) {
        return std::nullopt;
    }
    return code;
}

// ---- filters and paging

std::int64_t CDocumentListSession::Now() const {
    return m_fixedNow ? *m_fixedNow : static_cast<std::int64_t>(std::time(nullptr));
}

bool CDocumentListSession::ListingBusy() {
    if (!m_library.m_bBusy) {
        return false;
    }
    m_prompts.ShowMessageBox(kListingBusy, L"提示", KbBox::Error);
    return true;
}

// Moves the check mark and the query together but requests nothing; the listing changes only with
// a following ApplyFilter.
void CDocumentListSession::ResetTypeFilter() {
    m_nTypeCommand = kFilterAllTypes;
    m_library.m_documentQuery.typeFilter = 0;
}

// Two empty dates mean no bound on either side. The choice between creation and modification time
// stays.
void CDocumentListSession::ResetTimeFilter() {
    m_nRangeCommand = kFilterAnyTime;
    m_library.m_documentQuery.beginDate.clear();
    m_library.m_documentQuery.endDate.clear();
}

void CDocumentListSession::ApplyFilter() {
    if (ListingBusy()) {
        return;
    }
    // The list is emptied even when no request follows, that is, without a document query or with
    // an item code that is not six characters long.
    ClearList();
    const std::wstring code = m_library.m_strCurrentItemCode;
    if (m_library.m_nDocumentQuery && code.size() == 6) {
        // Set before the request goes out, so that a further filter or page command is refused
        // until the flag is cleared.
        m_library.m_bBusy = 1;
        m_library.RequestItemDocuments(code);
    }
}

void CDocumentListSession::SetRangeFlag(int command) {
    m_nRangeCommand = command;
}

void CDocumentListSession::OnFilterCommand(int command) {
    libraryservice::DocumentQuery& q = m_library.m_documentQuery;
    if (command == kFilterAllTypes) {
        ResetTypeFilter();
    } else if (command == kFilterAnyTime) {
        ResetTimeFilter();
    } else {
        // Checked before the check marks and the query change, so that a command refused here
        // leaves both as they were.
        if (ListingBusy()) {
            return;
        }
        const std::time_t now = static_cast<std::time_t>(Now());
        std::tm today{};
        localtime_r(&now, &today);
        switch (command) {
            case kFilterNoDescription:
            case kFilterWithDescription:
                m_nTypeCommand = command;
                q.typeFilter = command == kFilterNoDescription ? 1 : 2;
                break;
            case kFilterByCreationTime:
            case kFilterByModificationTime:
                // Only the time that the range applies to changes; the dates already set stay in
                // force.
                m_nBasisCommand = command;
                q.timeBasis = command == kFilterByCreationTime ? 0 : 1;
                break;
            case kFilterSinceYesterday:
            case kFilterSinceThreeDays:
            case kFilterSinceOneWeek: {
                const std::int64_t days = command == kFilterSinceYesterday   ? 1
                                          : command == kFilterSinceThreeDays ? 3
                                                                             : 7;
                SetRangeFlag(command);
                // Day ranges are counted in seconds: a week is 7 * 86400 = 604800, so from noon on
                // 2024-03-10 the range begins on "2024-03-03". Months and years are counted on the
                // calendar date instead.
                q.beginDate = DayBefore(Now(), days * 86400);
                q.endDate.clear();
                break;
            }
            case kFilterSinceOneMonth:
            case kFilterSinceThreeMonths:
            case kFilterSinceHalfYear:
                SetRangeFlag(command);
                q.beginDate = MonthsAgo(today, command == kFilterSinceOneMonth      ? 1
                                               : command == kFilterSinceThreeMonths ? 3
                                                                                    : 6);
                // A range "since" ends now: an end date left from a custom range would hide the newest.
                q.endDate.clear();
                break;
            case kFilterSinceOneYear:
                SetRangeFlag(command);
                q.beginDate = YearsAgo(today, 1);
                q.endDate.clear();
                break;
            // Any other command, the custom range included, leaves the listing as it is; the
            // custom range comes in through OnCustomTimeFilter.
            default:
                return;
        }
    }
    ApplyFilter();
}

bool CDocumentListSession::BeginCustomTimeFilter() {
    return !ListingBusy();
}

void CDocumentListSession::OnCustomTimeFilter() {
    m_nRangeCommand = kFilterCustomTime;
    const CProfile& profile = CProfile::Instance();
    // The default of -1 means no bound and gives an empty date, and the default unit 1 is days.
    // With unit 2, begin 3 and end 1, the range runs from three weeks ago to one week ago.
    const int begin = profile.GetInt(L"Settings", L"BeginEditIt", -1);
    const int end = profile.GetInt(L"Settings", L"EndEditIt", -1);
    const int unit = profile.GetInt(L"Settings", L"SelectItemIt", 1);
    m_library.m_documentQuery.beginDate = CustomRangeDate(unit, begin, Now());
    m_library.m_documentQuery.endDate = CustomRangeDate(unit, end, Now());
    ApplyFilter();
}

// Type, time basis and range each have one mark, so three entries of the menu are checked at the
// same time.
bool CDocumentListSession::IsFilterChecked(int command) const {
    return command == m_nTypeCommand || command == m_nBasisCommand || command == m_nRangeCommand;
}

// Callers have checked the page range and emptied the list. Pages count from 1 but the entries of
// the page box from 0, so page 3 selects entry 2.
void CDocumentListSession::RequestPage(int page) {
    m_library.m_nRequestedPage = static_cast<std::uint32_t>(page);
    m_library.Views().SelectPage(page - 1);
    m_library.m_nCurrentPage = page;
    // With five pages, page 1 allows only the next page, page 5 only the previous one, and page 3
    // both. With a single page both are off.
    m_library.m_bPreviousPage = page != 1 ? 1 : 0;
    m_library.m_bNextPage = page < m_library.m_nPageCount ? 1 : 0;
    // The busy flag is raised only when a request really follows; otherwise it would block later
    // filter and page commands without a reply to wait for.
    if (m_library.m_nDocumentQuery) {
        m_library.m_bBusy = 1;
        m_library.m_nRefusals = 0;
        m_library.RequestDocumentPage();
    }
}

void CDocumentListSession::PreviousPage() {
    if (ListingBusy()) {
        return;
    }
    const int page = m_library.m_nCurrentPage - 1;
    if (page < 1) {
        return;  // the rows of the first page stay
    }
    ClearList();
    // The page numbers belong to the item of the last query. When another item is current by now,
    // no page of the old one is requested.
    if (m_library.m_documentQuery.itemCode != m_library.m_strCurrentItemCode) {
        return;
    }
    RequestPage(page);
}

void CDocumentListSession::NextPage() {
    if (ListingBusy()) {
        return;
    }
    const int page = m_library.m_nCurrentPage + 1;
    if (page > m_library.m_nPageCount) {
        return;  // the rows of the last page stay
    }
    ClearList();
    if (m_library.m_documentQuery.itemCode != m_library.m_strCurrentItemCode) {
        return;
    }
    RequestPage(page);
}

bool CDocumentListSession::OnPageBoxChanged(const std::wstring& text) {
    // Parsing stops at the first character that is no digit, so "3页" gives 3. Text without a
    // number gives 0, which the range check below turns away.
    const int page = static_cast<int>(std::wcstol(text.c_str(), nullptr, 10));
    if (m_library.m_documentQuery.itemCode != m_library.m_strCurrentItemCode) {
        return true;
    }
    if (m_library.m_nDocumentQuery == 1 && m_library.m_bBusy) {
        m_prompts.ShowMessageBox(kPageBoxBusy, L"提示", KbBox::Error);
        return true;
    }
    if (page < 1 || page > m_library.m_nPageCount) {
        return false;
    }
    ClearList();
    RequestPage(page);
    // The notification counts as handled only when RequestPage had a query to send.
    return m_library.m_nDocumentQuery != 0;
}

std::wstring CDocumentListSession::FormatFilterSummary() const {
    const libraryservice::DocumentQuery& q = m_library.m_documentQuery;
    const int userFilter = static_cast<int>(q.userFilter);
    // The leading :: picks the free function; without it the name would find this member, which
    // takes no arguments. The user name is looked up only for a filter other than 0, which stands
    // for no user.
    return ::FormatFilterSummary(userFilter, UserId(),
                                 userFilter != 0 ? m_user.FindUserName(userFilter) : L"",
                                 static_cast<int>(q.typeFilter), q.beginDate, q.endDate);
}
