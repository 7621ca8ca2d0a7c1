/*
 * Opens library documents from a local cache folder and keeps that folder in step with the
 * document's folder on the file server. A request waits in m_requestedDocument, becomes
 * m_currentDocument when WM_KB_OPEN_DOCUMENT arrives, and then opens a cached file or asks for a
 * remote listing under a pending code. RunListingStep takes up that code with the listing and
 * shows, downloads, uploads or deletes. Steps that queue transfers end in OnTransferQueueDrained,
 * the others mostly in FinishStep. The current document, page list and pending stamp are shared by
 * these stages, so one code is in progress at a time.
 */
#include "kb/DocumentSession.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "kb/CachePath.h"
#include "kb/FileServerSession.h"
#include "kb/KbPacket.h"
#include "kb/LibrarySession.h"
#include "kb/UTil.h"
#include "platform/core/PathSafety.h"
#include "platform/core/TextUtil.h"
#include "transfer/engine/EngineMessages.h"
#include "transfer/queue/CommandQueue.h"
#include "transfer/queue/TransferQueue.h"

namespace {

constexpr const wchar_t* kStampFile = L"fileconfig.xcng";

bool IsHtmlPage(const std::wstring& name) {
    if (name.size() <= 4)
        return false;
    for (const wchar_t* suffix : {L".html", L".htm", L".mht"})
        if (name.ends_with(suffix))
            return true;
    return false;
}

// The path checks and folder calls get the folder without its end slashes: "/a/b//" becomes
// "/a/b", while a lone "/" and an empty string stay as they are.
std::wstring Trimmed(std::wstring folder) {
    while (folder.size() > 1 && folder.back() == L'/') folder.pop_back();
    return folder;
}

// Opens a file for reading without following a symbolic link in its last name.
bool ReadSmallFile(const std::wstring& path, std::string& out, size_t limit) {
    const int fd = ::open(WideToUtf8(path).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[512];
    out.clear();
    ssize_t n;
    while (out.size() < limit && (n = ::read(fd, buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    // Reads come in blocks of up to 512 bytes, so the last one can pass the limit; the surplus is
    // cut off here.
    if (out.size() > limit)
        out.resize(limit);
    return true;
}

// Removes what stands under a cache file's name when it is not a usable file (an empty file, a
// link); a folder stays.
void DropUnusable(const std::wstring& path) {
    struct stat st {};
    const std::string p = WideToUtf8(path);
    // lstat looks at the link itself, so a symbolic link is unlinked and its target stays
    // untouched.
    if (::lstat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
        ::unlink(p.c_str());
}

}  // namespace

// ---- the default views

const void* CDocumentViews::OpenRichTextWindow(const std::wstring& path, const std::wstring&) {
    openedFiles.push_back(path);
    // The address of an array element serves as the window handle; callers here only compare it
    // and pass it on. The index wraps after 64 handles.
    lastOpened = &m_frames[m_nextFrame++ % 64];
    return lastOpened;
}

const void* CDocumentViews::DescriptionWindow() {
    // One frame is taken on the first call and handed out again afterwards, so all page documents
    // share a window. OnFrameDestroyed therefore has to expect several table rows for one frame.
    if (!descriptionFrame)
        descriptionFrame = &m_frames[m_nextFrame++ % 64];
    lastOpened = descriptionFrame;
    return descriptionFrame;
}

void CDocumentViews::MarkDocumentOpen(const DocumentRecord& record, bool open) {
    openMarks.emplace_back(record.documentId, open);
}

void CDocumentViews::RemoveCurrentDocument(const std::wstring& libraryId, const std::wstring& documentId) {
    std::erase_if(currentDocuments, [&](const DocumentRecord& r) {
        return r.libraryId == libraryId && r.documentId == documentId;
    });
}

// ---- the session

CDocumentSession::CDocumentSession(KbSessionContext& context, CLibrarySession& library,
                                   CFileServerSession& fileServer)
    : m_context(context), m_library(library), m_fileServer(fileServer) {}

bool CDocumentSession::OnWindowMessage(UINT msg, WPARAM wParam, LPARAM) {
    if (msg == WM_KB_OPEN_DOCUMENT) {
        OnKbOpenDocument();
        return true;
    }
    if (msg == WM_KB_CREATE_DESCRIPTION) {
        OnKbCreateDescription(wParam);
        return true;
    }
    return false;
}

void CDocumentSession::Refuse(const std::wstring& what) {
    m_strLastRefusal = L"服务器给出的资料路径不安全，已拒绝: " + what;
    m_context.Views().ShowMessageText(m_strLastRefusal);
}

// Every piece of a path that the server gave passes the guard before the disk sees it.
bool CDocumentSession::GuardPaths(const DocumentRecord& record) {
    const std::wstring root = Trimmed(m_library.m_strLocalLibraryRoot);
    // An empty root is refused before the storage path is looked at, since without a root there is
    // no folder the path could be held to.
    if (root.empty() || !GuardCachePath(root, record.storagePath)) {
        Refuse(record.storagePath);
        return false;
    }
    // Type "1" has no description file, so its name is not checked. For other types the name must
    // be a single path segment and must not be the stamp's: both files lie in the same folder, and
    // a description of that name would be read and overwritten as the stamp.
    if (record.descriptionType != L"1" &&
        (!IsPlainPathSegment(record.descriptionFile) || record.descriptionFile == kStampFile)) {
        Refuse(record.descriptionFile);
        return false;
    }
    return true;
}

std::wstring CDocumentSession::LocalDocumentFolder() const {
    // The guard runs again on each call because the folder is built from whatever document is
    // current now. A refused path gives an empty string, which callers must test before they
    // append a name; otherwise the name would stand alone as a relative path.
    const auto folder =
        GuardCachePath(Trimmed(m_library.m_strLocalLibraryRoot), m_library.m_currentDocument.storagePath);
    return folder ? *folder + L"/" : std::wstring();
}

std::wstring CDocumentSession::DescriptionFilePath() const {
    const std::wstring folder = LocalDocumentFolder();
    const std::wstring& name = m_library.m_currentDocument.descriptionFile;
    if (folder.empty() || !IsPlainPathSegment(name))
        return std::wstring();
    return folder + name;
}

std::wstring CDocumentSession::RemoteDocumentFolder() const {
    const auto names = SplitServerPath(m_library.m_currentDocument.storagePath);
    if (!names || names->empty())
        return std::wstring();
    // Account folder "/kb" and the path names a and b give "/kb/a/b/". A path that does not split,
    // or splits into nothing, gave an empty string above, so the account folder itself is not
    // taken for a document's folder.
    std::wstring folder = m_library.m_fileServerAccount.remoteFolder;
    if (folder.empty() || folder.back() != L'/')
        folder += L'/';
    for (const std::wstring& n : *names) folder += n + L"/";
    return folder;
}

bool CDocumentSession::IsDescriptionPage(const std::wstring& name) {
    return IsHtmlPage(name);
}

long long CDocumentSession::CachedFileSize(const std::wstring& path) {
    struct stat st {};
    // The result -1 means no regular file (nothing there, a folder or a link), and 0 means an
    // empty one. Callers that need content test for more than 0; OpenResourceDocument also picks
    // its error text by the difference.
    if (path.empty() || ::lstat(WideToUtf8(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return static_cast<long long>(st.st_size);
}

const DirectoryListing* CDocumentSession::CurrentListing() const {
    return m_fileServer.Views().ShownListing();
}

// ---- A. from the access answer to a window

bool CDocumentSession::RequestOpen(const DocumentRecord& record) {
    if (!GuardPaths(record))
        return false;
    // The record is stored before the request goes out, because OnKbOpenDocument takes it from
    // here rather than from the message. The command states cleared next are restored at once if
    // the send fails, as no answer will then come to do it.
    m_library.m_requestedDocument = record;
    ClearDocumentLists();
    if (!m_library.SendMaintenanceRequest(static_cast<std::uint32_t>(KbParseDecimal(record.documentId)), 0)) {
        RestoreCommandStates();
        return false;
    }
    return true;
}

void CDocumentSession::OnKbOpenDocument() {
    const DocumentRecord& requested = m_library.m_requestedDocument;
    m_nNewDocument = 0;
    if (!GuardPaths(requested)) {
        RestoreCommandStates();
        return;
    }
    bool openAsPages = false, openAsText = false;
    for (const OpenDocumentRecord& entry : m_openDocuments) {
        if (entry.documentId != requested.documentId || entry.libraryId != requested.libraryId)
            continue;
        if (m_pViews->IsPagesWindow(entry.frame)) {
            openAsPages = true;
        } else {
            m_pViews->ActivateWindow(entry.frame);
            m_pViews->ShowLocalFolder(entry.localFolder);
            openAsText = true;
        }
        break;
    }
    DocumentRecord& current = m_library.m_currentDocument;
    // These three are copied out first, since the assignment overwrites them and the request's own
    // values are not used. MarkOpen later builds path anew from the item code.
    const std::wstring path = current.path, maintainer = current.maintainer, status = current.status;
    current = requested;
    current.path = path, current.maintainer = maintainer, current.status = status;
    // A document already open in a text window keeps that window; only its cache folder is checked
    // against a new listing. One in the pages window goes on below to the first page and a recheck
    // of the pages. One that is not open takes the full route through OpenResourceDocument.
    if (openAsText) {
        ListRemoteFolder(KB_PENDING_RECHECK_DOCUMENT);
        return;
    }
    if (!openAsPages) {
        if (OpenResourceDocument(current, false))
            m_pViews->MarkDocumentOpen(current, true);
        return;
    }
    m_pViews->MarkDocumentOpen(current, true);
    m_nCurrentPage = 0;
    ListRemoteFolder(KB_PENDING_RECHECK_PAGES);
}

// ---- B.

bool CDocumentSession::OpenResourceDocument(DocumentRecord record, bool descriptionChanged) {
    m_pages.clear();
    m_pViews->SetPageList(m_pages, -1);
    if (!GuardPaths(record))
        return false;
    // The folder and the file path come from m_currentDocument, not from the record passed in, so
    // a caller must make the record current before the call.
    const std::wstring folder = LocalDocumentFolder();
    CUTil util;
    // A document made of pages has no single file to look for: the listing supplies the page list,
    // so the window waits for RunListingStep. True here means only that the listing was queued.
    if (record.descriptionType == L"1") {
        if (!util.CreateDirectoryPath(Trimmed(folder))) {
            m_context.Error(L"创建" + Trimmed(folder) + L"文件夹出错!");
            return false;
        }
        m_pViews->ShowLocalFolder(folder);
        return ListRemoteFolder(descriptionChanged ? KB_PENDING_REPLACE_DESCRIPTION : KB_PENDING_FETCH);
    }
    const std::wstring file = DescriptionFilePath();
    const long long size = CachedFileSize(file);
    // An empty file counts as missing. Whatever holds the name is removed first, so the download
    // can later be renamed into place.
    if (size <= 0) {
        DropUnusable(file);
        if (!util.CreateDirectoryPath(Trimmed(folder))) {
            m_context.Error((size == 0 ? L"创建目录" : L"创建文件") + Trimmed(folder) + L"出错");
            return false;
        }
        ListRemoteFolder(KB_PENDING_FETCH);
        return false;  // the window opens when the description has arrived
    }
    const void* frame = m_pViews->OpenRichTextWindow(file, record.name);
    if (!frame)
        return false;
    m_pViews->SetAddressText(file);
    // The window already shows the cached copy when this listing is asked for; the answer then
    // refreshes the page list or, after an edit, uploads the description.
    ListRemoteFolder(descriptionChanged ? KB_PENDING_UPLOAD_DESCRIPTION : KB_PENDING_REFRESH_PAGES);
    m_pViews->SetWindowTitle(record.name);
    RegisterOpenDocument(frame);
    MarkOpen();
    return true;
}

void CDocumentSession::MarkOpen() {
    DocumentRecord& current = m_library.m_currentDocument;
    m_pViews->ShowLocalFolder(LocalDocumentFolder());
    current.path = m_library.FormatItemPath(current.itemCode);
    m_pViews->AddCurrentDocument(current);
    m_pViews->MarkDocumentOpen(current, true);
    m_pViews->FocusRememberedPane();
}

// ---- C.

bool CDocumentSession::ListRemoteFolder(int pendingCode) {
    CCommandQueue* queue = m_fileServer.CommandQueue();
    if (!queue)
        return false;  // a session without an engine (the library session alone) has no file server
    std::wstring folder = RemoteDocumentFolder();
    // A delete works on its own target path, which need not be the current document's. If that
    // path yields no names the folder stays empty and the error below is reported, so the
    // account's root is never listed for deletion.
    if (pendingCode == KB_PENDING_DELETE_DOCUMENT) {
        const auto names = SplitServerPath(m_library.m_strDeleteTargetPath);
        folder.clear();
        if (names && !names->empty()) {
            folder = m_library.m_fileServerAccount.remoteFolder;
            for (const std::wstring& n : *names) folder += n + L"/";
        }
    }
    if (!folder.empty()) {
        // The code is set before the call so that RunListingStep finds it whenever the listing
        // arrives. When the queue refuses, it goes back to 0; otherwise the next unrelated listing
        // would be taken for this answer.
        m_library.m_nRequestedCode = pendingCode;
        // Queueing allowed: the listing waits behind a command still running (a new folder's MKD).
        if (queue->ListPath(CServerPath(folder, SERVER_TYPE_FILE_SERVER), 1, true))
            return true;
    }
    m_context.Error(L"网络上的相关知识库文件已经丢失!");
    m_library.m_nRequestedCode = 0;
    return false;
}

// ---- D. the listing step

std::wstring CDocumentSession::NewestListingTime(const DirectoryListing* listing) {
    std::wstring newest;
    if (!listing)
        return newest;
    for (const DirectoryEntry& e : listing->entries) {
        wchar_t text[64];
        // The fixed field order and zero padding make text order equal to time order, so std::max
        // and < work on the strings. A normal date such as "2024-03-05 09:07" is 16 characters
        // long, the length tested before a stamp is written.
        std::swprintf(text, 64, L"%4d-%02d-%02d %02d:%02d", e.date.year, e.date.month, e.date.day,
                      e.date.hour, e.date.minute);
        newest = std::max(newest, std::wstring(text));
    }
    return newest;
}

namespace {
void CountFiles(const DirectoryListing* listing, long long& count, long long& total) {
    count = 0, total = 0;
    if (!listing)
        return;
    for (const DirectoryEntry& e : listing->entries) {
        if (e.folder)
            continue;
        ++count;
        total += std::max<long long>(e.size, 0);
    }
}
}  // namespace

void CDocumentSession::RunListingStep(const DirectoryListing& listing) {
    const std::wstring text = listing.folder.GetPath();
    const auto slashes = [](const std::wstring& s) { return std::count(s.begin(), s.end(), L'/'); };
    // The record of a deleted document goes only once its remote folder is empty.
    // What is still listed once the deletes have run could not be deleted: the record stays with
    // its files. (Each delete also brings the folder's updated listing; those are not the answer.)
    const auto deleting = [](const CommandRecord& c) {
        return c.id == FTE_CMD_DELETE || c.id == FTE_CMD_REMOVEDIR;
    };
    const CCommandQueue* queue = m_fileServer.CommandQueue();
    // Second half of a delete, for the folder noted when its entries were queued for removal.
    // While a delete is still pending the listing falls through, and without a requested code it
    // does nothing further down.
    if (!m_strDeletingFolder.empty() && text == m_strDeletingFolder && !m_library.m_nRequestedCode &&
        !(queue && std::any_of(queue->Pending().begin(), queue->Pending().end(), deleting))) {
        m_strDeletingFolder.clear();
        if (listing.entries.empty())
            m_library.FinishDocumentDelete();
        else
            m_context.Error(L"删除远程资料文件失败，资料记录保留!");
        return;
    }
    // The folder must lie at least four slashes deeper than the account folder. With "/kb/" (2
    // slashes), "/kb/a/b/c/d/" has 6 and passes, while "/kb/a/b/c/" has 5 and is turned away. The
    // test has to stay ahead of the delete branch, which would otherwise empty a folder higher up
    // the tree.
    if (slashes(text) < slashes(m_library.m_fileServerAccount.remoteFolder) + 4) {
        if (m_library.m_nRequestedCode)
            m_context.Error(L"删除的资料目录出现错误!");
        return;
    }
    if (m_library.m_nRequestedCode) {
        ++m_nListingSteps;
        // Moving the code from requested to current makes the listing count once. Listings that
        // follow from the step's own uploads or deletes find no requested code and do not start it
        // again.
        m_library.m_nCurrentCode = m_library.m_nRequestedCode;
        m_library.m_nRequestedCode = 0;
        // The stamp to write once the queue has drained well.
        m_strStampFolder = LocalDocumentFolder();
        m_pendingStamp.time = NewestListingTime(&listing);
        CountFiles(&listing, m_pendingStamp.fileCount, m_pendingStamp.totalSize);
        // An empty listing has no newest time, so it leaves no stamp to write.
        m_bStampPending = m_pendingStamp.time.size() == 16 && !m_strStampFolder.empty();
        if (m_library.m_nCurrentCode == KB_PENDING_DELETE_DOCUMENT) {
            m_library.m_nCurrentCode = 0;
            m_bStampPending = false;
            if (listing.entries.empty()) {
                m_library.FinishDocumentDelete();
            } else if (DeleteRemoteEntries(listing)) {
                // The record is not removed yet: the folder is noted, and the listing queued
                // behind the deletes decides at the top of this method.
                m_strDeletingFolder = text;
            } else {
                m_context.Error(L"删除远程资料文件失败，资料记录保留!");
            }
            RestoreCommandStates();
            return;
        }
        // The paths are checked again because the step uses the document that is current now,
        // which may have changed since the listing was requested.
        if (!GuardPaths(m_library.m_currentDocument)) {
            m_library.m_nCurrentCode = 0;
            RestoreCommandStates();
            return;
        }
        const DocumentRecord& doc = m_library.m_currentDocument;
        switch (m_library.m_nCurrentCode) {
            case KB_PENDING_FETCH:
                // A false result means the cache could not be cleared and the step was already
                // ended there, so nothing more may be queued.
                if (FreshnessCheck(listing))
                    DocumentFileCheck(listing);
                break;
            case KB_PENDING_UPLOAD_NEW:
                LoadPageList(&listing);
                if (doc.descriptionType != L"1") {
                    OpenFetchedDocument();
                    UploadDescription(listing);
                } else {
                    std::vector<std::wstring> uploads;
                    std::error_code ec;
                    for (const auto& entry :
                         std::filesystem::directory_iterator(WideToUtf8(LocalDocumentFolder()), ec)) {
                        const std::wstring name = Utf8ToWide(entry.path().filename().string());
                        // is_regular_file follows links, hence the separate symlink test: a link
                        // to a page outside the folder is not uploaded. QueueUpload stands last so
                        // that it runs only for names that passed the other tests.
                        if (entry.is_regular_file() && !entry.is_symlink() && IsHtmlPage(name) &&
                            QueueUpload(name, listing))
                            uploads.push_back(name);
                    }
                    // Mode 1: mode 2 runs only immediate rows, and these are not. The pages just
                    // queued are the description (the listing was made before them).
                    if (!uploads.empty()) {
                        m_fileServer.StartTransferQueue(1);
                        SetPages(uploads);
                    }
                    OpenFetchedDocument();
                    // With the code back at 0, the end of the queue does not open the document a
                    // second time. If nothing was queued, no such end will come, so the command
                    // states are restored here.
                    m_library.m_nCurrentCode = 0;
                    if (uploads.empty())
                        RestoreCommandStates();
                }
                break;
            case KB_PENDING_UPLOAD_DESCRIPTION:
                UploadDescription(listing);
                break;
            case KB_PENDING_REPLACE_DESCRIPTION:
                if (CCommandQueue* queue = m_fileServer.CommandQueue())
                    queue->Delete(doc.descriptionFile, listing.folder);
                DocumentFileCheck(listing);
                break;
            case KB_PENDING_SHOW_PAGE:
                if (!m_pages.empty() && m_nCurrentPage >= 0 &&
                    m_nCurrentPage < static_cast<int>(m_pages.size())) {
                    // A cached page is shown and the step ends here. A missing one is fetched, and
                    // OnTransferQueueDrained shows it while the code is still set.
                    if (IsCachedFile(LocalDocumentFolder() + m_pages[m_nCurrentPage])) {
                        ShowDescriptionPage();
                        FinishStep();
                    } else {
                        FetchCurrentPage();
                    }
                } else {
                    FinishStep();
                }
                break;
            case KB_PENDING_RECHECK_PAGES:
                if (!FreshnessCheck(listing))
                    break;
                LoadPageList(&listing);
                if (m_nCurrentPage >= 0 && m_nCurrentPage < static_cast<int>(m_pages.size()) &&
                    !IsCachedFile(LocalDocumentFolder() + m_pages[m_nCurrentPage])) {
                    FetchCurrentPage();
                } else {
                    if (m_nCurrentPage >= 0)
                        ShowDescriptionPage();
                    else
                        ShowEmptyDescription(doc.name);
                    m_pViews->ShowLocalFolder(LocalDocumentFolder());
                    FinishStep();
                }
                break;
            case KB_PENDING_REFRESH_PAGES:
                LoadPageList(&listing);
                FinishStep();
                break;
            case KB_PENDING_RECHECK_DOCUMENT:
                FreshnessCheck(listing);
                LoadPageList(&listing);
                m_pViews->ShowLocalFolder(LocalDocumentFolder());
                FinishStep();
                break;
            default:
                m_library.m_nCurrentCode = 0;
                break;
        }
    }
}

// Deletes the folder's entries through the command queue, then lists it from the server again:
// that listing, once empty, lets the record go.
bool CDocumentSession::DeleteRemoteEntries(const DirectoryListing& listing) {
    CCommandQueue* queue = m_fileServer.CommandQueue();
    if (!queue)
        return false;
    for (const DirectoryEntry& e : listing.entries) {
        // A name that is not a plain segment is never sent in a delete command. Its entry stays on
        // the server, so the final listing is not empty and the document's record is kept.
        if (!IsPlainPathSegment(e.name))
            continue;
        if (!(e.folder ? queue->RemoveDir(e.name, listing.folder) : queue->Delete(e.name, listing.folder)))
            return false;
    }
    return queue->ListPath(listing.folder, FTE_LIST_FROM_SERVER, true);  // behind the deletes
}

void CDocumentSession::FinishStep() {
    RestoreCommandStates();
    m_library.m_nCurrentCode = 0;
}

// ---- E. freshness

FolderStamp CDocumentSession::ReadFolderStamp(const std::wstring& folder) {
    FolderStamp stamp;
    std::string bytes;
    if (!ReadSmallFile(folder + kStampFile, bytes, 255))
        return stamp;
    bytes = bytes.substr(0, bytes.find('\n'));
    const std::wstring line = CodePageToWide(bytes);
    const size_t bar = line.find(L'|');
    stamp.time = line.substr(0, bar);
    // A line such as "2024-03-05 09:07|3|1200" gives the time, 3 files and 1200 bytes. If either
    // number is missing or negative, the time still counts and both numbers keep their defaults.
    if (bar != std::wstring::npos) {
        long long count = -1, total = -1;
        if (std::swscanf(line.c_str() + bar + 1, L"%lld|%lld", &count, &total) == 2 && count >= 0 &&
            total >= 0)
            stamp.fileCount = count, stamp.totalSize = total;
    }
    return stamp;
}

bool CDocumentSession::WriteFolderStamp(const std::wstring& folder, const FolderStamp& stamp) {
    std::wstring line = stamp.time + L"|";
    if (stamp.fileCount >= 0)
        line += std::to_wstring(stamp.fileCount) + L"|" + std::to_wstring(stamp.totalSize);
    const std::string bytes = WideToCodePage(line) + "\n";
    const std::string path = WideToUtf8(folder + kStampFile);
    const std::string temp = path + ".part";
    // The stamp is written beside the old one and renamed over it, so a short write leaves the old
    // stamp in force. O_NOFOLLOW refuses a link under the temporary name.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    ::close(fd);
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

bool CDocumentSession::FreshnessCheck(const DirectoryListing& listing) {
    const std::wstring folder = LocalDocumentFolder();
    const FolderStamp stamp = ReadFolderStamp(folder);
    const std::wstring newest = NewestListingTime(&listing);
    bool clear = false;
    // Without a stamp nothing is known about the age of the cached files, so they are cleared. An
    // empty listing, by contrast, leaves a stamped folder alone.
    if (stamp.time.empty()) {
        clear = true;
    } else if (!newest.empty()) {
        long long count = 0, total = 0;
        CountFiles(&listing, count, total);
        // With the stamp "2024-03-05 09:07|3|1200", a newest time of 09:08 clears the folder, and
        // so do 4 files or 1300 bytes at the same time. The numbers catch a removed file, which
        // need not raise the newest time. A stamp without them is judged by time alone.
        clear = stamp.time < newest ||
                (stamp.fileCount >= 0 && (stamp.fileCount != count || stamp.totalSize != total));
        if (!clear && m_library.m_currentDocument.descriptionType != L"1") {
            const std::wstring file = DescriptionFilePath();
            clear = CachedFileSize(file) <= 0;
        }
    }
    // True means the caller may go on, with the cache either kept or emptied. False comes only
    // from a failed clearing, which has already shown a message and ended the step.
    return !clear || ClearLocalFolder();
}

// Deleting here is synchronous: the folder is empty when the call returns, so the step goes on
// at once (no polling on the user-interface thread).
bool CDocumentSession::ClearLocalFolder() {
    const std::wstring folder = LocalDocumentFolder();
    CUTil util;
    // A folder that does not exist yet only has to be created; there is nothing to delete.
    if (!folder.empty() && !util.DirectoryExists(Trimmed(folder)) &&
        util.CreateDirectoryPath(Trimmed(folder)))
        return true;
    if (folder.empty() || !util.DeleteFolderContents(Trimmed(folder), false) ||
        util.HasFolderEntries(Trimmed(folder))) {
        m_context.Views().ShowMessageText(L"无法清空本地缓存目录 " + folder);
        FinishStep();
        return false;
    }
    return true;
}

// ---- F. the document file

// The file is written under its temporary name; the drain gives it its own name, so a cut download
// never leaves a short file that the next open would take for the cached copy.
bool CDocumentSession::QueueDownload(const std::wstring& name, const DirectoryListing& listing) {
    if (!IsPlainPathSegment(name))
        return false;
    const std::wstring folder = LocalDocumentFolder();
    const std::wstring part = PartName(name);
    DropUnusable(folder + part);  // what an earlier cut left; the queue's retries resume their own
    // Whether the download was accepted is read from the number of queue rows before and after the
    // call. Only an accepted one is noted in m_partFiles, which CommitPartFiles works through
    // later.
    const size_t rows = m_fileServer.TransferQueue() ? m_fileServer.TransferQueue()->Rows().size() : 0;
    m_fileServer.AddTransferToQueue(1, name, L"", Trimmed(folder), &listing.folder, 1, L"", L"", 0, part);
    if (!m_fileServer.TransferQueue() || m_fileServer.TransferQueue()->Rows().size() == rows)
        return false;
    m_partFiles.emplace_back(folder + part, folder + name);
    return true;
}

bool CDocumentSession::CommitPartFiles(bool succeeded) {
    bool ok = true;
    for (const auto& [part, file] : m_partFiles) {
        // The files are committed in order until one fails; that part and the ones after it are
        // deleted, though files renamed earlier keep their names. An empty list returns true, so a
        // run of uploads alone is not reported as failed.
        if (succeeded && ok && IsCachedFile(part) &&
            std::rename(WideToUtf8(part).c_str(), WideToUtf8(file).c_str()) == 0)
            continue;
        ::unlink(WideToUtf8(part).c_str());
        ok = false;
    }
    m_partFiles.clear();
    return ok;
}

bool CDocumentSession::QueueUpload(const std::wstring& name, const DirectoryListing& listing) {
    // Uploading is permitted for this one call and withdrawn straight after it, so transfers added
    // elsewhere do not inherit the permission.
    m_fileServer.m_bUploadPermitted = 1;
    const int before = m_fileServer.m_nTransferKind;
    m_fileServer.AddTransferToQueue(0, name, L"", Trimmed(LocalDocumentFolder()), &listing.folder, 1, L"",
                                    L"", 0);
    m_fileServer.m_bUploadPermitted = 0;
    return m_fileServer.m_nTransferKind != before || before == 1;
}

void CDocumentSession::DocumentFileCheck(const DirectoryListing& listing) {
    LoadPageList(&listing);
    const DocumentRecord& doc = m_library.m_currentDocument;
    if (doc.descriptionType == L"1") {
        // Only the first page is needed before the window opens. If it is missing it is fetched,
        // and the end of the queue opens the document; with no pages at all the window opens with
        // an empty description.
        if (!m_pages.empty() && !IsCachedFile(LocalDocumentFolder() + m_pages[0])) {
            m_nCurrentPage = 0;
            FetchCurrentPage();
            return;
        }
        OpenFetchedDocument();
        FinishStep();
        return;
    }
    const std::wstring file = DescriptionFilePath();
    if (CachedFileSize(file) > 0) {
        OpenFetchedDocument();
        FinishStep();
        return;
    }
    DropUnusable(file);
    const bool listed =
        std::any_of(listing.entries.begin(), listing.entries.end(),
                    [&](const DirectoryEntry& e) { return !e.folder && e.name == doc.descriptionFile; });
    CCommandQueue* queue = m_fileServer.CommandQueue();
    // The download starts only if the server lists the file and the command queue is not locked.
    // Otherwise the user gets the empty description and the step ends.
    if (listed && !(queue && queue->IsLocked())) {
        if (QueueDownload(doc.descriptionFile, listing)) {
            m_fileServer.StartTransferQueue(1);
            return;
        }
        OnTransferRefused(doc.descriptionFile);
        return;
    }
    m_pViews->ShowLocalFolder(LocalDocumentFolder());
    ShowEmptyDescription(doc.name);
    FinishStep();
}

void CDocumentSession::UploadDescription(const DirectoryListing& listing) {
    const std::wstring file = DescriptionFilePath();
    if (IsCachedFile(file) && QueueUpload(m_library.m_currentDocument.descriptionFile, listing))
        m_fileServer.StartTransferQueue(1);
}

void CDocumentSession::OnTransferRefused(const std::wstring& name) {
    m_context.Views().ShowMessageText(L"传输被拒绝，操作已取消: " + name);
    // The stamp must not outlive the refused transfer: a later successful queue run would write it
    // and mark the folder as current without this file.
    m_bStampPending = false;
    FinishStep();
}

// ---- I, J. completion

void CDocumentSession::OnTransferQueueDrained(bool succeeded) {
    const int code = m_library.m_nCurrentCode;
    // The commit stands first in the expression so that it also runs after a failure and removes
    // the partial files. It must come before the opening below, which looks for the files under
    // their final names.
    succeeded = CommitPartFiles(succeeded) && succeeded;
    if (succeeded && m_bStampPending && m_fileServer.m_nTransferKind >= 0)
        SaveFolderTimestamp();
    m_bStampPending = false;
    // The code read at the start decides what follows: a fetched or new document is opened, a
    // requested page is shown. With code 0 a failure brings no message here.
    if (succeeded && (code == KB_PENDING_FETCH || code == KB_PENDING_UPLOAD_NEW))
        OpenFetchedDocument();
    else if (succeeded && (code == KB_PENDING_SHOW_PAGE || code == KB_PENDING_RECHECK_PAGES))
        ShowDescriptionPage();
    else if (!succeeded && code)
        m_context.Views().ShowMessageText(L"资料描述文件传输失败，打开已取消");
    RefreshLocalBrowser();
    m_library.m_nCurrentCode = 0;
    m_fileServer.m_nTransferKind = -1;
    RestoreCommandStates();
}

bool CDocumentSession::SaveFolderTimestamp() {
    if (m_strStampFolder.empty() || m_pendingStamp.time.size() != 16)
        return false;
    const FolderStamp old = ReadFolderStamp(m_strStampFolder);
    // Nothing is written when the stored stamp is at least as new and both numbers agree. If only
    // the numbers differ, the stamp is rewritten with them and the later of the two times.
    if (!old.time.empty() && !(old.time < m_pendingStamp.time) && old.fileCount == m_pendingStamp.fileCount &&
        old.totalSize == m_pendingStamp.totalSize)
        return true;
    FolderStamp stamp = m_pendingStamp;
    if (old.time > stamp.time)
        stamp.time = old.time;  // a stamp is never made older
    if (!WriteFolderStamp(m_strStampFolder, stamp)) {
        RestoreCommandStates();
        return false;
    }
    return true;
}

void CDocumentSession::OpenFetchedDocument() {
    DocumentRecord& doc = m_library.m_currentDocument;
    if (!GuardPaths(doc))
        return;
    const bool pages = doc.descriptionType == L"1";
    for (const OpenDocumentRecord& entry : m_openDocuments) {
        // An existing window is reused only if its kind fits the document's type, so a document
        // whose type has changed does not come up in the wrong kind of window.
        if (entry.documentId == doc.documentId && entry.libraryId == doc.libraryId &&
            m_pViews->IsPagesWindow(entry.frame) == pages) {
            m_pViews->ActivateWindow(entry.frame);
            MarkOpen();
            return;
        }
    }
    if (pages) {
        const void* frame = m_pViews->DescriptionWindow();
        if (!frame) {
            m_context.Ask(L"创建网页描述类型的资料失败!", L"提示", KbBox::Error);
            return;
        }
        m_pDescriptionWindow = frame;
        RegisterOpenDocument(frame);
        // A document without pages still gets the window, its table row and the open mark, with an
        // empty description in place of a page.
        if (m_pages.empty()) {
            ShowEmptyDescription(doc.name);
        } else {
            m_nCurrentPage = 0;
            m_pViews->NavigateDescription(LocalDocumentFolder() + m_pages[0], doc.name);
            m_pViews->SetPageBoxText(m_pages[0]);
            m_pViews->SetWindowTitle(doc.name);
        }
    } else {
        const std::wstring file = DescriptionFilePath();
        if (!IsCachedFile(file))
            return;
        const void* frame = m_pViews->OpenRichTextWindow(file, doc.name);
        if (!frame)
            return;
        m_pViews->SetAddressText(file);
        m_pViews->SetWindowTitle(doc.name);
        RegisterOpenDocument(frame);
    }
    MarkOpen();
}

void CDocumentSession::RefreshLocalBrowser() {
    m_pViews->RefreshLocalBrowser();
    m_pViews->FocusRememberedPane();
}

void CDocumentSession::RestoreCommandStates() {
    m_pViews->RestoreCommandStates();
}

void CDocumentSession::ClearDocumentLists() {
    m_pViews->ClearCommandStates();
}

// ---- K. the open-document table

void CDocumentSession::RegisterOpenDocument(const void* frame) {
    const DocumentRecord& doc = m_library.m_currentDocument;
    for (const OpenDocumentRecord& entry : m_openDocuments)
        if (entry.documentId == doc.documentId && entry.libraryId == doc.libraryId && entry.frame == frame)
            return;
    if (std::any_of(m_openDocuments.begin(), m_openDocuments.end(), [&](const OpenDocumentRecord& e) {
            return e.documentId == doc.documentId && e.libraryId == doc.libraryId;
        }))
        return;
    // The row keeps its own copy of the ids, lock flag and folder, because the current document
    // may be another one by the time the frame closes.
    m_openDocuments.push_back({doc.name, doc.documentId, doc.storagePath, doc.lockFlag, doc.libraryId,
                               LocalDocumentFolder(), frame});
}

// Removes each row that belongs to the frame, as the shared pages window can stand for several
// documents. The views are told before the erase, while the row's ids can still be read; erase
// then returns the next row to look at.
void CDocumentSession::OnFrameDestroyed(const void* frame) {
    for (auto it = m_openDocuments.begin(); it != m_openDocuments.end();) {
        if (it->frame != frame) {
            ++it;
            continue;
        }
        m_pViews->RemoveCurrentDocument(it->libraryId, it->documentId);
        DocumentRecord closed;
        closed.documentId = it->documentId;
        closed.libraryId = it->libraryId;
        closed.lockFlag = it->lockFlag;
        m_pViews->MarkDocumentOpen(closed, false);
        it = m_openDocuments.erase(it);
    }
    if (frame == m_pDescriptionWindow)
        m_pDescriptionWindow = nullptr;
}

// Each pass removes at least the front row, since its own frame is the one passed in, so the loop
// ends with an empty table.
void CDocumentSession::CloseAllDocuments() {
    while (!m_openDocuments.empty()) OnFrameDestroyed(m_openDocuments.front().frame);
    m_pDescriptionWindow = nullptr;
}
