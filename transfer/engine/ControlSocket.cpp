/*
 * Carries out what the control connections of an engine thread have in common: remembering server
 * and listing, keeping known listings in step with changes on the server, asking before a file is
 * overwritten, and reporting status and results. A change runs as one bracket: BeginCacheUpdate
 * snapshots the owner's last listing and locks the cache, FindListing picks the best known copy,
 * PublishListing stores the edited one and queues it, and EndCacheUpdate unlocks and then delivers
 * the queue. Each path out of the bracket has to reach EndCacheUpdate, or the cache stays locked.
 */
#include "transfer/engine/ControlSocket.h"

#include <sys/stat.h>

#include <algorithm>
#include <cwctype>

#include "platform/core/AsyncSocket.h"
#include "platform/core/MainWindow.h"
#include "platform/core/TextUtil.h"
#include "transfer/engine/FileStatus.h"
#include "transfer/engine/MainThread.h"
#include "transfer/engine/SpeedLimit.h"

namespace {

enum : UINT {
    IDS_ERRORMSG_DOWNLOAD_ABORTED = 5121,
    IDS_ERRORMSG_DOWNLOAD_FAILED = 5122,
    IDS_ERRORMSG_CANTGETLIST = 5105,
    IDS_ERRORMSG_UPLOAD_ABORTED = 5154,
    IDS_ERRORMSG_UPLOAD_FAILED = 5155,
    IDS_STATUSMSG_DOWNLOADED = 5009,
    IDS_STATUSMSG_UPLOADED = 5022,
};

}  // namespace

// Touches the last path segment only: "/a:b/c:d" becomes "/a:b/c_d". Without a slash the whole
// string counts as the name.
void ReplaceColonsInName(std::wstring& path) {
    const size_t slash = path.rfind(L'/');
    for (size_t i = slash == std::wstring::npos ? 0 : slash + 1; i < path.size(); ++i)
        if (path[i] == L':')
            path[i] = L'_';
}

// The search starts at index 1, so the leading slash of an absolute path gives no empty folder
// name. For "/a/b/c.txt" it makes "/a" and then "/a/b"; what follows the last slash is taken as
// the file and not made.
void MakeLocalFolders(const std::wstring& file) {
    const std::string path = WideToUtf8(file);
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0777);  // existing levels fail, as they may
}

// Works on a copy because mktime normalises the structure it is given. The result is -1 when the
// time cannot be represented.
std::time_t CalendarSeconds(const std::tm& t) {
    std::tm copy = t;
    copy.tm_isdst = -1;
    return std::mktime(&copy);
}

CControlSocket::CControlSocket(CMainThread* owner) : m_pOwner(owner) {}

CControlSocket::~CControlSocket() = default;

void CControlSocket::Close() {
    m_pDirectoryListing.reset();
}

void CControlSocket::SetCurrentServer(const ServerRecord& server) {
    m_CurrentServer = server;
    AddSecret(server.password);
    AddSecret(server.account);
    if (m_pOwner)
        m_pOwner->NoteCurrentServer(server);
}

// A null listing changes nothing. The pointer must not be this connection's own
// m_pDirectoryListing, because the assignment below frees that object while listing is still read
// afterwards.
void CControlSocket::SetDirectoryListing(const DirectoryListing* listing, bool post) {
    if (!listing)
        return;
    m_pDirectoryListing = std::make_unique<DirectoryListing>(*listing);
    SetCurrentServer(listing->server);
    if (post && m_pOwner)
        m_pOwner->SetDirectoryListing(listing);
}

void CControlSocket::ShowStatus(UINT id, int) const {
    PostMessage(GetMainWindowTarget(), WM_KB_ENGINE_STATUS, id, 0);
}

void CControlSocket::ShowStatus(const std::wstring& text, int type) const {
    LogText(type, text);
}

std::wstring CControlSocket::ConvertDomainName(const std::wstring& host) {
    return ConvertDomainNameToAscii(host);
}

void CControlSocket::ReportOperationDone(int result) {
    // The id is taken while the engine is still marked busy, so it belongs to the command that is
    // ending. m_Operation is only read here, not reset.
    int id = m_Operation.nOpMode != CSMODE_NONE && m_pOwner ? m_pOwner->GetCurrentCommand().id : 0;
    if (!m_pOwner)
        return;
    // Not busy before the reply goes: its receiver may hand over the next command at once.
    m_pOwner->SetBusy(false);
    m_pOwner->PostReply(FTE_REPLY_DONE, id, result);
}

// Callers pass fromCache on to PublishListing, where it decides how the cache is written. It is
// true only for a cache hit; a copy from one of the two fallbacks leaves it false, so publishing
// that copy makes a cache entry of it.
bool CControlSocket::FindListing(const CServerPath& folder, DirectoryListing& out, bool& fromCache) {
    fromCache = m_cache.Lookup(folder, GetCurrentServer(), out);
    if (fromCache)
        return true;
    if (m_pDirectoryListing && m_pDirectoryListing->folder == folder) {
        out = *m_pDirectoryListing;
        return true;
    }
    if (m_lastListingSnapshot && m_lastListingSnapshot->folder == folder) {
        out = *m_lastListingSnapshot;
        return true;
    }
    return false;
}

// Needs an owner. The snapshot is taken before the cache is locked, which keeps the lock order
// described in the header. Calls must not be nested, as the inner one would ask the owner while
// the cache lock is held.
void CControlSocket::BeginCacheUpdate() {
    DirectoryListing last;
    m_lastListingSnapshot.reset();
    if (m_pOwner->GetLastListing(last))
        m_lastListingSnapshot = std::make_unique<DirectoryListing>(std::move(last));
    m_cache.Lock();
}

void CControlSocket::EndCacheUpdate() {
    m_cache.Unlock();
    // The queue is moved out and walked in the order of publishing. The listings have to be owned
    // here, since SetDirectoryListing gets only a pointer to each.
    std::vector<PendingListing> pending = std::move(m_pendingListings);
    m_pendingListings.clear();
    for (const PendingListing& p : pending) {
        if (p.current)
            SetDirectoryListing(&p.listing, p.post);
        else
            m_pOwner->SetDirectoryListing(&p.listing);
    }
    m_lastListingSnapshot.reset();
}

// There are three outcomes after the cache is written. If this connection shows the folder, its
// copy is replaced and queued, and posted when asked for or when the engine thread shows it too.
// If only the engine thread shows it, the snapshot is replaced and the listing is queued for the
// owner alone. If neither shows it, the change stays in the cache, whatever alwaysPost says.
void CControlSocket::PublishListing(const DirectoryListing& listing, bool fromCache, bool alwaysPost) {
    // fromCache serves as modifiedOnly: an edited cache entry keeps its age, while a listing from
    // elsewhere is stored as a new one.
    m_cache.Store(listing, fromCache);
    const bool lastIsFolder = m_lastListingSnapshot && m_lastListingSnapshot->folder == listing.folder;
    if (m_pDirectoryListing && m_pDirectoryListing->folder == listing.folder) {
        *m_pDirectoryListing = listing;  // later finds in this update see the change
        m_pendingListings.push_back({listing, true, alwaysPost || lastIsFolder});
    } else if (lastIsFolder) {
        *m_lastListingSnapshot = listing;
        m_pendingListings.push_back({listing, false, true});
    }
}

// Folds one character at a time by the current C locale, so the length never changes.
std::wstring LowerName(const std::wstring& name) {
    std::wstring s = name;
    std::transform(s.begin(), s.end(), s.begin(), [](wchar_t c) { return std::towlower(c); });
    return s;
}

// A folder without a parent has no listing to appear in, so nothing is done for it.
void CControlSocket::NoteFolderMade(const CServerPath& folder, bool withoutListing) {
    if (!folder.HasParent())
        return;
    const CServerPath parent = folder.GetParent();
    const std::wstring name = folder.GetLastSegment();
    BeginCacheUpdate();
    DirectoryListing listing;
    bool fromCache = false;
    if (!FindListing(parent, listing, fromCache)) {
        if (!withoutListing) {
            EndCacheUpdate();
            return;
        }
        // fromCache is still false here, so PublishListing creates a cache entry for this parent
        // rather than skipping it.
        listing = DirectoryListing();
        listing.folder = parent;
        listing.server = GetCurrentServer();
    }
    // Names are compared exactly: "Docs" does not count as known because "docs" is listed.
    const bool known = std::any_of(listing.entries.begin(), listing.entries.end(),
                                   [&](const DirectoryEntry& e) { return e.name == name; });
    if (known) {
        LogMessage(__FILE__, __LINE__, this, FZ_LOG_INFO, L"Dir already exists in cache!");
    } else {
        DirectoryEntry e;
        e.name = name;
        e.lowerName = LowerName(name);
        e.folder = 1;
        e.size = -1;
        e.uncertain = 0;
        listing.entries.push_back(e);
        PublishListing(listing, fromCache, false);
    }
    EndCacheUpdate();
}

// A std::tm counts years from 1900 and months from 0, so 5 March 2024 becomes 124, 2 and 5. The
// structure starts zeroed, so a date without a time of day means midnight.
std::unique_ptr<std::tm> CControlSocket::EntryTime(const DirectoryEntry& e) {
    if (!e.date.hasDate)
        return nullptr;
    auto t = std::make_unique<std::tm>();
    t->tm_year = e.date.year - 1900;
    t->tm_mon = e.date.month - 1;
    t->tm_mday = e.date.day;
    if (e.date.hasTime) {
        t->tm_hour = e.date.hour;
        t->tm_min = e.date.minute;
    }
    t->tm_isdst = -1;
    return t;
}

// The folder part keeps its final slash: "/home/u/a.txt" splits into "/home/u/" and "a.txt". A
// path without a slash gives an empty folder.
std::unique_ptr<COverwriteRequestData> CControlSocket::MakeOverwriteQuestion(
    const TransferFileRecord& record, std::int64_t localSize, std::unique_ptr<std::tm> localTime,
    std::int64_t remoteSize, std::unique_ptr<std::tm> remoteTime) {
    auto question = std::make_unique<COverwriteRequestData>();
    const size_t slash = record.localFile.rfind(L'/');
    question->targetFileName =
        slash == std::wstring::npos ? record.localFile : record.localFile.substr(slash + 1);
    question->sourceFileName = record.remoteFile;
    question->targetFolder =
        slash == std::wstring::npos ? std::wstring() : record.localFile.substr(0, slash + 1);
    question->sourceFolder = record.remotePath.GetPath();
    question->targetSize = localSize;
    question->sourceSize = remoteSize;
    question->targetTime = std::move(localTime);
    question->sourceTime = std::move(remoteTime);
    // In an upload the remote file is the one overwritten, so all four pairs change sides
    // together; a pair added above needs its swap here.
    if (!record.download) {
        std::swap(question->targetFileName, question->sourceFileName);
        std::swap(question->targetFolder, question->sourceFolder);
        std::swap(question->targetSize, question->sourceSize);
        std::swap(question->targetTime, question->sourceTime);
    }
    // The question owns a copy of the record and does not depend on how long the caller's one
    // lives.
    question->transfer = std::make_unique<TransferFileRecord>(record);
    return question;
}

bool CControlSocket::PostQuestion(std::unique_ptr<CAsyncRequestData> question) {
    if (!m_pOwner || !question)
        return false;
    question->nRequestID = m_pOwner->GetNextAsyncRequestID();
    // Read into a local first: within the call, the arguments may be evaluated in either order,
    // and the question could already have been moved from.
    const int type = question->nRequestType;
    return m_pOwner->PostReplyRecord<CAsyncRequestData>(FTE_REPLY_ASYNC_REQUEST, type, std::move(question));
}

// The match is exact, and the first one wins. The pointer leads into the listing's own entries and
// is valid only while those are neither changed nor freed.
const DirectoryEntry* CControlSocket::FindEntry(const DirectoryListing* listing, const std::wstring& name) {
    if (!listing)
        return nullptr;
    for (const DirectoryEntry& e : listing->entries)
        if (e.name == name)
            return &e;
    return nullptr;
}

// A return of 0 has two meanings, told apart by asked: go on with the transfer, or wait for the
// answer. A missing local file lets a download proceed but ends an upload, and a local folder of
// that name ends both.
int CControlSocket::CheckExistingFile(const TransferFileRecord& record, RemoteFileFacts remote, bool& asked) {
    asked = false;
    const bool download = record.download != 0;
    FileStatus64 status;
    if (!GetFileStatus64(record.localFile, status))
        return download ? 0 : FTE_CRITICAL_ERROR;
    if (status.attributes & kFileAttributeDirectory)
        return FTE_CRITICAL_ERROR;
    std::int64_t localSize = -1;
    if (!GetFileSize64(record.localFile, localSize)) {
        if (!download)
            return FTE_CRITICAL_ERROR;
        // A download can still ask without knowing the local size; -1 marks it as unknown.
        localSize = -1;
    }
    if (!remote.exists && !download)
        return 0;
    std::unique_ptr<std::tm> localTime;
    // A time of -1 is treated as no time, so the question then carries none.
    if (status.modificationTimeValid && status.modificationTime != -1) {
        localTime = std::make_unique<std::tm>();
        localtime_r(&status.modificationTime, localTime.get());
    }
    if (!PostQuestion(MakeOverwriteQuestion(record, localSize, std::move(localTime), remote.size,
                                            std::move(remote.time))))
        return FTE_ERROR;
    asked = true;
    return 0;
}

// Does nothing when no listing of the remote folder is known. In an existing entry the old size
// survives a successful upload, so the entry is marked uncertain.
void CControlSocket::NoteUploadedEntry(const TransferFileRecord& record, int result) {
    BeginCacheUpdate();
    DirectoryListing listing;
    bool fromCache = false;
    if (FindListing(record.remotePath, listing, fromCache)) {
        bool found = false;
        for (DirectoryEntry& e : listing.entries) {
            if (e.name != record.remoteFile)
                continue;
            found = true;
            e.uncertain = 1;
            e.date = DirectoryEntryDate();
            if (result & FTE_ERROR)
                e.size = -1;
        }
        if (!found) {
            DirectoryEntry e;
            e.name = record.remoteFile;
            e.lowerName = LowerName(e.name);
            e.folder = 0;
            e.size = -1;
            e.uncertain = (result & FTE_OK) ? 0 : 1;
            listing.entries.push_back(e);
        }
        PublishListing(listing, fromCache, false);
    }
    EndCacheUpdate();
}

// A download has mode 0x8 | 0x10 = 0x18; a transfer without the 0x10 bit gets the upload texts. An
// aborted listing shows the same text as a failed one, and a successful listing shows nothing.
void CControlSocket::ShowOperationEndStatus(int mode, int result) const {
    const bool download = mode & CSMODE_DOWNLOAD;
    if ((result & FTE_ERROR) && (mode & CSMODE_TRANSFER)) {
        if (result & FTE_ABORTED)
            ShowStatus(download ? IDS_ERRORMSG_DOWNLOAD_ABORTED : IDS_ERRORMSG_UPLOAD_ABORTED,
                       FZ_STATUS_ERROR);
        else
            ShowStatus(download ? IDS_ERRORMSG_DOWNLOAD_FAILED : IDS_ERRORMSG_UPLOAD_FAILED, FZ_STATUS_ERROR);
    } else if ((result & FTE_ERROR) && (mode & CSMODE_LIST)) {
        ShowStatus(IDS_ERRORMSG_CANTGETLIST, FZ_STATUS_ERROR);
    } else if (result == FTE_OK && (mode & CSMODE_TRANSFER)) {
        ShowStatus(download ? IDS_STATUSMSG_DOWNLOADED : IDS_STATUSMSG_UPLOADED, FZ_STATUS_STATUS);
    }
}
