/*
 * Passes the requests of the transfer queue, its window and the local file browser on to the main
 * window's sessions and remote file list. It keeps nothing but a reference to the frame and looks
 * up the session or list again on each call, so the frame must outlive it. The remote list may be
 * absent; the methods that need it then return false or do nothing.
 */
#include "ui/TransferPanesHost.h"

#include <wx/utils.h>

#include <filesystem>

#include "kb/LibrarySession.h"
#include "kb/UserSession.h"
#include "platform/core/TextUtil.h"
#include "transfer/ui/FtpListCtrl.h"
#include "transfer/ui/FtpTransView.h"
#include "transfer/ui/TransferPromptQueue.h"
#include "ui/MainFrame.h"
#include "ui/WebCommands.h"

// Null while the transfer view or the file view inside it does not exist, so callers test the
// result before using it.
CFtpListCtrl* CTransferPanesHost::RemoteList() const {
    if (!m_frame.m_wndFtpTransView || !m_frame.m_wndFtpTransView->GetFtpView())
        return nullptr;
    return m_frame.m_wndFtpTransView->GetFtpView()->GetListCtrl();
}

// ---- the queue's owner

bool CTransferPanesHost::RemoteListPath(CServerPath& folder) const {
    CFtpListCtrl* list = RemoteList();
    // A list that has no listing yet counts as having no folder. On false, folder keeps the value
    // the caller gave it.
    if (!list || !list->GetListing())
        return false;
    folder = list->GetCurrentPath();
    return true;
}

bool CTransferPanesHost::RemoteListHasUnsureEntries() const {
    CFtpListCtrl* list = RemoteList();
    return list && list->HasUnsureEntries();
}

void CTransferPanesHost::ShowQueueListing(std::unique_ptr<DirectoryListing> listing) {
    // The listing is owned by this call: without a view to take it, it is destroyed on return.
    if (m_frame.m_wndFtpTransView)
        m_frame.m_wndFtpTransView->SetListing(std::move(listing));
}

void CTransferPanesHost::SaveFolderTimestamp() {
    m_frame.Session().Documents().SaveFolderTimestamp();
    // The transfer kind is set to -1 only after the timestamp call has returned, so that call
    // still sees the old kind.
    m_frame.FileServerSession().m_nTransferKind = -1;
}

void CTransferPanesHost::AskEngineQuestion(std::unique_ptr<CAsyncRequestData> request, CTransferApi* engine) {
    // Ownership of the request moves to the prompt queue, while the engine is passed as a plain
    // pointer. ENGINE_QUEUE marks the question as coming from the queue's engine.
    CTransferPromptQueue::HandleEngineRequest(std::move(request), engine, CTransferPromptQueue::ENGINE_QUEUE);
}

void CTransferPanesHost::OnQueueDrained(bool succeeded) {
    m_frame.Session().Documents().OnTransferQueueDrained(succeeded);
}

// ---- the queue window

void CTransferPanesHost::StartTransferQueue(int mode) {
    m_frame.FileServerSession().StartTransferQueue(mode);
}

void CTransferPanesHost::OpenHelpPage(const std::wstring& page) {
    m_frame.OpenHelpPage(page);
}

bool CTransferPanesHost::RemoteListHasLines() const {
    CFtpListCtrl* list = RemoteList();
    // This counts the lines in the control, whereas RemoteListPath and UploadFile test for a
    // listing.
    return list && list->GetItemCount() > 0;
}

void CTransferPanesHost::UploadFile(const std::wstring& path) {
    // Splits the path into name and folder: "/a/b/c.txt" becomes "c.txt" and "/a/b". The text
    // passes through UTF-8 because the path is built from narrow text. The three-argument overload
    // then queues the file as not immediate.
    const std::filesystem::path p(WideToUtf8(path));
    UploadFile(Utf8ToWide(p.filename().string()), Utf8ToWide(p.parent_path().string()), false);
}

// ---- the local file browser

bool CTransferPanesHost::CanStartOperation() {
    return m_frame.FileServerSession().CanStartOperation();
}

void CTransferPanesHost::ClearDocumentLists() {
    m_frame.Session().Documents().ClearDocumentLists();
}

bool CTransferPanesHost::ListRemoteFolder(int pendingCode) {
    return m_frame.LibrarySession().ListRemoteFolder(pendingCode);
}

std::wstring CTransferPanesHost::LocalLibraryRoot() const {
    return m_frame.LibrarySession().m_strLocalLibraryRoot;
}

int CTransferPanesHost::CurrentDocumentId() const {
    return m_frame.LibrarySession().CurrentDocumentId();
}

int CTransferPanesHost::CurrentLibraryId() const {
    return m_frame.LibrarySession().m_nLibraryId;
}

int CTransferPanesHost::UserId() const {
    return m_frame.UserSession().m_nUserId;
}

int CTransferPanesHost::GetItemRight(const std::wstring& itemCode) const {
    return m_frame.LibrarySession().GetItemRight(itemCode);
}

bool CTransferPanesHost::DocumentLocked() const {
    // The flag is a text, and only exactly "1" means locked; an empty flag means not locked.
    return m_frame.LibrarySession().m_currentDocument.lockFlag == L"1";
}

bool CTransferPanesHost::SendMaintenanceRequest(int documentId) {
    // The sign is tested before the cast, since -1 would turn into the valid-looking id
    // 4294967295. A negative id returns false and sends no request.
    return documentId >= 0 &&
           m_frame.LibrarySession().SendMaintenanceRequest(static_cast<std::uint32_t>(documentId), 1);
}

bool CTransferPanesHost::SendEndMaintenanceRequest(int documentId) {
    return documentId >= 0 &&
           m_frame.LibrarySession().SendEndMaintenanceRequest(static_cast<std::uint32_t>(documentId));
}

void CTransferPanesHost::MaintenanceStateChanged(bool beginEnabled, bool endEnabled) {
    m_frame.LibrarySession().m_bBeginMaintenanceEnabled = beginEnabled ? 1 : 0;
    m_frame.LibrarySession().m_bEndMaintenanceEnabled = endEnabled ? 1 : 0;
}

void CTransferPanesHost::UploadLocalFolder(const std::wstring& folder, const std::wstring& relativeFolder,
                                           bool immediate) {
    // The list does the folder upload itself; without a list the call has no effect.
    if (CFtpListCtrl* list = RemoteList())
        list->UploadLocalFolder(folder, relativeFolder, immediate);
}

void CTransferPanesHost::UploadFile(const std::wstring& name, const std::wstring& sourceFolder,
                                    bool immediate) {
    CFtpListCtrl* list = RemoteList();
    // The target is the folder the remote list shows, so nothing is queued until the list has a
    // listing.
    if (!list || !list->GetListing())
        return;
    // A local copy, because the queue call takes the path by address; it lives until this method
    // returns.
    const CServerPath remote = list->GetCurrentPath();
    // The immediate flag is passed on as a number: 2 when set, 1 when the file is only queued.
    m_frame.FileServerSession().AddTransferToQueue(0, name, L"", sourceFolder, &remote, immediate ? 2 : 1,
                                                   L"", L"", 0);
}

void CTransferPanesHost::LocalFolderChanged(const std::wstring& folder) {
    // Downloads and "自动当前网页保存" take the folder from here; no other program's settings change.
    m_frame.localBrowserFolder = folder;
    // The frame's copy is set in any case; the web commands get the folder only if they exist at
    // this moment.
    if (m_frame.m_pWebCommands)
        m_frame.m_pWebCommands->SetLocalFolder(folder);
}

void CTransferPanesHost::OpenWithProgram(const std::wstring& path) {
    wxLaunchDefaultApplication(path);
}
