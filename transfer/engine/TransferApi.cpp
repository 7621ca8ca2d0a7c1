/*
 * Checks each request against the engine's state and hands it to the main thread as a
 * CommandRecord or a posted message. Init must succeed first, because it creates the thread that
 * the other calls use; Destroy ends it. Most operations refuse in a fixed order, then fill a
 * record and go through StartCommand, while list calls may be answered from the directory cache
 * instead. A process-wide set of live objects, under its own lock, lets IsValid judge a pointer
 * before using it.
 */
#include "transfer/engine/TransferApi.h"

#include <mutex>
#include <set>

#include "transfer/engine/DirectoryCache.h"
#include "transfer/engine/MainThread.h"

namespace {
std::mutex& LiveLock() {
    static std::mutex m;
    return m;
}
std::set<const CTransferApi*>& Live() {
    static std::set<const CTransferApi*> s;
    return s;
}
// Nice offset of engine threads: below normal.
constexpr int kEnginePriority = 1;
}  // namespace

CTransferApi::CTransferApi() : m_replyMessageId(RegisterWindowMessage(kTransferReplyMessageName)) {
    std::lock_guard<std::mutex> lock(LiveLock());
    Live().insert(this);
}

// Destroy runs before the lock is taken, so its wait for the thread does not block other users of
// the live set.
CTransferApi::~CTransferApi() {
    m_self.reset();
    Destroy();
    std::lock_guard<std::mutex> lock(LiveLock());
    Live().erase(this);
}

int CTransferApi::Init(HWND owner, UINT replyMessageId) {
    if (m_initialized)
        return FTE_ALREADY_INITIALIZED;
    // Zero keeps the id that the constructor registered.
    if (replyMessageId)
        m_replyMessageId = replyMessageId;
    m_threadMessageId = RegisterWindowMessage(kTransferThreadMessageName);
    if (!m_threadMessageId)
        return FTE_NOT_INITIALIZED;
    m_mainThread = CMainThread::CreateMainThread(kEnginePriority, true);
    if (!m_mainThread)
        return FTE_NOT_INITIALIZED;
    // The thread gets its message ids, owner and log before Resume, so that it finds them set when
    // it starts running.
    m_mainThread->m_nInternalMessageID = m_threadMessageId;
    m_mainThread->m_nReplyMessageID = m_replyMessageId;
    m_mainThread->m_hOwnerWnd = owner;
    m_mainThread->InitLog(owner, m_replyMessageId);
    m_owner = owner;
    // Taken before the thread runs and kept here, so Destroy can wait on it without going through
    // the thread object.
    m_end = m_mainThread->EndSignal();
    // A thread that never ran cannot clean up after itself, so it is deleted here. m_initialized
    // is still false, so Init may be called again.
    if (!m_mainThread->Resume()) {
        m_mainThread->DeleteUnstarted();
        m_mainThread = nullptr;
        m_end.reset();
        return FTE_NOT_INITIALIZED;
    }
    m_initialized = true;
    return FTE_OK;
}

int CTransferApi::IsConnected() {
    if (!m_initialized)
        return FTE_NOT_INITIALIZED;
    return m_mainThread->IsConnected() ? FTE_OK : FTE_NOT_CONNECTED;
}

int CTransferApi::IsBusy() {
    if (!m_initialized)
        return FTE_NOT_INITIALIZED;
    return m_mainThread->IsBusy() ? FTE_BUSY : FTE_IDLE;
}

// The connection can end between the two calls, so a failed fetch is also reported as not
// connected.
int CTransferApi::GetCurrentServer(ServerRecord& server) {
    if (!m_initialized)
        return FTE_NOT_INITIALIZED;
    if (!m_mainThread->IsConnected())
        return FTE_NOT_CONNECTED;
    return m_mainThread->GetCurrentServer(server) ? FTE_OK : FTE_NOT_CONNECTED;
}

// The answer depends only on whether Init got an owner window; it says nothing about how the
// command ends.
int CTransferApi::StartCommand(const CommandRecord& command) {
    m_mainThread->Command(command);
    return m_owner ? FTE_ACCEPTED : FTE_OK;
}

// 512, 32, 128 in that order: what every operation on a connection checks first.
int CTransferApi::CheckReady() {
    if (!m_initialized)
        return FTE_NOT_INITIALIZED;
    if (!m_mainThread->IsConnected())
        return FTE_NOT_CONNECTED;
    if (m_mainThread->IsBusy())
        return FTE_BUSY;
    return 0;
}

// The record is checked before the engine state, so a bad port such as 0 or 65536 gives
// FTE_INVALID_PARAM even before Init. An existing connection is no reason to refuse here; only a
// busy engine is.
int CTransferApi::Connect(const ServerRecord& server) {
    if (server.host.empty() || server.port < 1 || server.port > 65535 ||
        !(server.serverType & SERVER_FAMILY_MASK))
        return FTE_INVALID_PARAM;
    if (!m_initialized)
        return FTE_NOT_INITIALIZED;
    if (m_mainThread->IsBusy())
        return FTE_BUSY;
    CommandRecord command;
    command.id = FTE_CMD_CONNECT;
    command.server = server;
    return StartCommand(command);
}

// Without FTE_LIST_EXACT any cached listing will do. With it, one uncertain entry or one file of
// unknown size (-1) rejects the whole listing; a folder may lack a size.
bool CTransferApi::CachedListingAcceptable(const DirectoryListing& listing, int mode) const {
    if (!(mode & FTE_LIST_EXACT))
        return true;
    for (const auto& e : listing.entries)
        if (e.uncertain || (!e.folder && e.size == -1))
            return false;
    return true;
}

// Answers from the cache when it may; true when the cached listing went to the owner.
bool CTransferApi::AnswerFromCache(const CServerPath& folder, const std::wstring* subdir, int mode) {
    // Cached listings are looked up per server, so without a current server there is nothing to
    // search for.
    ServerRecord server;
    if (!m_mainThread->GetCurrentServer(server))
        return false;
    CDirectoryCache cache;
    DirectoryListing listing;
    bool found = subdir ? cache.LookupSubfolder(folder, *subdir, server, listing)
                        : cache.Lookup(folder, server, listing);
    if (!found || !CachedListingAcceptable(listing, mode))
        return false;
    m_mainThread->SetDirectoryListing(&listing);
    return true;
}

int CTransferApi::List(int mode) {
    if (!m_initialized)
        return FTE_NOT_INITIALIZED;
    if (!m_mainThread->IsConnected())
        return FTE_NOT_CONNECTED;
    // This form names no folder and refuses a forced server listing; the forms that take a folder
    // accept one.
    if (mode & FTE_LIST_FROM_SERVER)
        return FTE_INVALID_PARAM;
    if (mode & FTE_LIST_CACHE_ONLY)
        mode |= FTE_LIST_USE_CACHE;
    CServerPath folder;
    // The folder of the last listing is preferred, with the working folder as the fallback.
    // Without the cache flag the folder stays empty and goes into the command that way.
    if (mode & FTE_LIST_USE_CACHE) {
        if (!m_mainThread->GetLastListingFolder(folder) || folder.IsEmpty())
            m_mainThread->GetWorkingDir(folder);
        // A cache hit is answered before the busy check in SendList, so it works even while
        // another command runs.
        if (!folder.IsEmpty() && AnswerFromCache(folder, nullptr, mode))
            return FTE_OK;
    }
    return SendList(folder, nullptr, mode);
}

// What is left of a list call once the cache has not answered: busy, cache only, or the command.
int CTransferApi::SendList(const CServerPath& folder, const std::wstring* subdir, int mode) {
    // Busy is tested first, so a cache-only request that misses gives FTE_BUSY on a working engine
    // and FTE_ERROR on an idle one.
    if (m_mainThread->IsBusy())
        return FTE_BUSY;
    if (mode & FTE_LIST_CACHE_ONLY)
        return FTE_ERROR;
    CommandRecord command;
    command.id = FTE_CMD_LIST;
    command.path = folder;
    if (subdir)
        command.text1 = *subdir;
    command.number = mode;
    return StartCommand(command);
}

// Shared by both forms that name a folder; a null subdir means the folder itself, while an empty
// name is refused.
int CTransferApi::ListCommon(const CServerPath& folder, const std::wstring* subdir, int mode) {
    if (!m_initialized)
        return FTE_NOT_INITIALIZED;
    if (!m_mainThread->IsConnected())
        return FTE_NOT_CONNECTED;
    // Cache only and from server contradict each other, so the pair is refused. Either flag alone
    // passes.
    if ((mode & (FTE_LIST_CACHE_ONLY | FTE_LIST_FROM_SERVER)) == (FTE_LIST_CACHE_ONLY | FTE_LIST_FROM_SERVER))
        return FTE_INVALID_PARAM;
    if (mode & FTE_LIST_CACHE_ONLY)
        mode |= FTE_LIST_USE_CACHE;
    if (folder.IsEmpty() || (subdir && subdir->empty()))
        return FTE_INVALID_PARAM;
    // A forced server listing wins over FTE_LIST_USE_CACHE: with both set, the cache is not
    // consulted.
    if ((mode & FTE_LIST_USE_CACHE) && !(mode & FTE_LIST_FROM_SERVER) &&
        AnswerFromCache(folder, subdir, mode))
        return FTE_OK;
    return SendList(folder, subdir, mode);
}

int CTransferApi::List(const CServerPath& folder, int mode) {
    return ListCommon(folder, nullptr, mode);
}

int CTransferApi::List(const CServerPath& parent, const std::wstring& subdir, int mode) {
    return ListCommon(parent, &subdir, mode);
}

int CTransferApi::FileTransfer(const TransferFileRecord& transfer) {
    if (!m_initialized)
        return FTE_NOT_INITIALIZED;
    if (!m_mainThread->IsConnected())
        return FTE_NOT_CONNECTED;
    // Tested before the busy state, so an incomplete record is reported as invalid even while a
    // command runs. The operations that start with CheckReady answer busy first.
    if (transfer.remoteFile.empty() || transfer.localFile.empty() || transfer.remotePath.IsEmpty())
        return FTE_INVALID_PARAM;
    if (m_mainThread->IsBusy())
        return FTE_BUSY;
    CommandRecord command;
    command.id = FTE_CMD_FILETRANSFER;
    command.transfer = transfer;
    return StartCommand(command);
}

// An empty folder stands for the engine's working folder; false when that is empty too.
bool CTransferApi::ResolveFolder(CServerPath& folder) {
    if (folder.IsEmpty())
        m_mainThread->GetWorkingDir(folder);
    return !folder.IsEmpty();
}

// Common path of Delete and RemoveDir, which differ only in the command id.
int CTransferApi::NameInFolderCommand(int id, const std::wstring& name, const CServerPath& folder) {
    if (int refused = CheckReady())
        return refused;
    if (name.empty())
        return FTE_INVALID_PARAM;
    CommandRecord command;
    command.id = id;
    command.text1 = name;
    // The folder is resolved in the command's own copy, so the caller's path stays as it was.
    command.path = folder;
    if (!ResolveFolder(command.path))
        return FTE_INVALID_PARAM;
    return StartCommand(command);
}

int CTransferApi::Delete(const std::wstring& name, const CServerPath& folder) {
    return NameInFolderCommand(FTE_CMD_DELETE, name, folder);
}

int CTransferApi::RemoveDir(const std::wstring& name, const CServerPath& folder) {
    return NameInFolderCommand(FTE_CMD_REMOVEDIR, name, folder);
}

int CTransferApi::Rename(const std::wstring& oldName, const std::wstring& newName, const CServerPath& folder,
                         const CServerPath& targetFolder) {
    if (int refused = CheckReady())
        return refused;
    if (oldName.empty() || newName.empty())
        return FTE_INVALID_PARAM;
    CommandRecord command;
    command.id = FTE_CMD_RENAME;
    command.text1 = oldName;
    command.text2 = newName;
    command.path = folder;
    // Only the source folder falls back to the working folder; an empty target is passed on empty.
    command.targetPath = targetFolder;
    if (!ResolveFolder(command.path))
        return FTE_INVALID_PARAM;
    return StartCommand(command);
}

int CTransferApi::MakeDir(const CServerPath& folder) {
    if (int refused = CheckReady())
        return refused;
    // HasParent needs at least one segment, so a path made of a prefix alone is refused: it has no
    // last name to create.
    if (folder.IsEmpty() || !folder.HasParent())
        return FTE_INVALID_PARAM;
    CommandRecord command;
    command.id = FTE_CMD_MAKEDIR;
    command.path = folder;
    return StartCommand(command);
}

int CTransferApi::Chmod(int value, const std::wstring& name, const CServerPath& folder) {
    if (int refused = CheckReady())
        return refused;
    if (name.empty())
        return FTE_INVALID_PARAM;
    CommandRecord command;
    command.id = FTE_CMD_CHMOD;
    command.number = value;
    command.text1 = name;
    // The folder goes into the command as given, without the working-folder fallback of Delete and
    // Rename.
    command.path = folder;
    return StartCommand(command);
}

int CTransferApi::CustomCommand(const std::wstring& text) {
    if (int refused = CheckReady())
        return refused;
    ServerRecord server;
    // CheckReady has just seen a connection, but it may have ended since, so this result is
    // checked again.
    int current = GetCurrentServer(server);
    if (current != FTE_OK)
        return current;
    // Tested before the text, so an SFTP connection gives FTE_NOT_SUPPORTED even for an empty
    // command.
    if (server.serverType & SERVER_SFTP)
        return FTE_NOT_SUPPORTED;
    if (text.empty())
        return FTE_INVALID_PARAM;
    CommandRecord command;
    command.id = FTE_CMD_CUSTOMCOMMAND;
    command.text1 = text;
    return StartCommand(command);
}

int CTransferApi::Disconnect() {
    if (int refused = CheckReady())
        return refused;
    // Does not go through StartCommand, so success is FTE_ACCEPTED with or without an owner
    // window.
    return m_mainThread->Disconnect() ? FTE_ACCEPTED : FTE_NOT_INITIALIZED;
}

int CTransferApi::Cancel() {
    if (!m_initialized)
        return FTE_NOT_INITIALIZED;
    if (!m_mainThread->IsBusy())
        return FTE_IDLE;
    // Only posts the request and returns at once; the engine may still be busy when the caller
    // gets FTE_ACCEPTED.
    m_mainThread->PostThreadMessage(FTE_THREAD_CANCEL, 0);
    return FTE_ACCEPTED;
}

// Unpacks a record and calls the matching method, so that method's checks apply here too. Since
// the engine state is tested first, a bad connect record before Init gives FTE_NOT_INITIALIZED,
// unlike a direct Connect.
int CTransferApi::Command(const CommandRecord& command) {
    if (!m_initialized)
        return FTE_NOT_INITIALIZED;
    switch (command.id) {
        case FTE_CMD_CONNECT:
            return Connect(command.server);
        case FTE_CMD_LIST:
            // The subfolder name is tested first: a name with an empty path reaches ListCommon and
            // is refused, instead of listing the current folder.
            if (!command.text1.empty())
                return List(command.path, command.text1, command.number);
            if (command.path.IsEmpty())
                return List(command.number);
            return List(command.path, command.number);
        case FTE_CMD_FILETRANSFER:
            return FileTransfer(command.transfer);
        case FTE_CMD_DISCONNECT:
            return Disconnect();
        case FTE_CMD_CUSTOMCOMMAND:
            return CustomCommand(command.text1);
        case FTE_CMD_DELETE:
            return Delete(command.text1, command.path);
        case FTE_CMD_REMOVEDIR:
            return RemoveDir(command.text1, command.path);
        case FTE_CMD_RENAME:
            return Rename(command.text1, command.text2, command.path, command.targetPath);
        case FTE_CMD_MAKEDIR:
            return MakeDir(command.path);
        case FTE_CMD_CHMOD:
            return Chmod(command.number, command.text1, command.path);
        default:
            return FTE_INVALID_PARAM;
    }
}

int CTransferApi::SetAsyncRequestResult(int answer, CAsyncRequestData* request) {
    if (!request)
        return FTE_NULL_OBJECT;
    // The pointer is looked up before it is wrapped, so an unknown one is neither read nor
    // deleted.
    if (!CAsyncRequestData::IsLive(request))
        return FTE_CRITICAL_ERROR;
    // From here on the request is owned by the call. Even a refusal destroys it, so the caller
    // must not use the pointer again or retry with it.
    return SetAsyncRequestResult(answer, std::unique_ptr<CAsyncRequestData>(request));
}

int CTransferApi::SetAsyncRequestResult(int answer, std::unique_ptr<CAsyncRequestData> request) {
    if (!request)
        return FTE_NULL_OBJECT;
    if (!m_initialized)
        return FTE_NOT_INITIALIZED;
    if (!m_mainThread->IsConnected())
        return FTE_NOT_CONNECTED;
    if (request->nRequestType < 1 || request->nRequestType > 8)
        return FTE_INVALID_PARAM;
    // The cast relies on the type test before it, which the && evaluates first.
    if (request->nRequestType == FTE_ASYNCREQUEST_VERIFYCERT &&
        !static_cast<CVerifyCertRequestData*>(request.get())->certData)
        return FTE_INVALID_PARAM;
    // Stored before the post, because the record is moved away and may then be in use on the
    // engine thread.
    request->nRequestResult = answer;
    if (!m_mainThread->PostThreadRecord<CAsyncRequestData>(FTE_THREAD_ASYNC_REPLY, std::move(request)))
        return FTE_NOT_INITIALIZED;  // the thread is going: the record went with the failed post
    return FTE_OK;
}

int CTransferApi::SetOption(int option, int value) {
    if (!m_initialized)
        return FTE_NOT_INITIALIZED;
    if (option != 1)
        return FTE_INVALID_PARAM;
    m_mainThread->SetOption(option, value);
    return FTE_OK;
}

int CTransferApi::SetDebugLevel(int level) {
    if (!m_initialized)
        return FTE_NOT_INITIALIZED;
    return m_mainThread->SetDebugLevel(level) ? FTE_OK : FTE_ERROR;
}

// Does nothing when not initialized, so the destructor may call it after an explicit Destroy.
// Afterwards Init can start a new thread.
void CTransferApi::Destroy() {
    if (!m_initialized)
        return;
    m_mainThread->Quit();
    // Quit must come first, or nothing would have asked the thread to end. The wait is bounded and
    // its result is not examined, so the quit reply is posted after a timeout as well.
    m_end->Wait(m_stopTimeoutMs);
    PostMessage(m_owner, m_replyMessageId, FteReplyWParam(FTE_REPLY_QUIT, 0), 0);
    // The pointer is dropped without a delete, since the thread may still be running after the
    // bounded wait.
    m_mainThread = nullptr;
    m_end.reset();
    m_initialized = false;
}

bool CTransferApi::IsValid(CTransferApi* api) {
    std::lock_guard<std::mutex> lock(LiveLock());
    // Membership in the live set is tested before the object is read, so a pointer to a destroyed
    // object is rejected by its address alone. The lock stays held through the return, so the
    // destructor cannot finish in between.
    if (!api || !Live().count(api) || !api->m_mainThread)
        return false;
    return api->m_mainThread->CurrentConnectionIsSound();
}
