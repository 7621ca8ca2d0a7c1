// Listing and the file-system operations of the SFTP connection: each sends one command to the
// helper per step and is re-entered with the helper's reply. After a change the known listings are
// brought up to date at once, so the user interface sees it without a new listing.
#include <algorithm>

#include "platform/core/TextUtil.h"
#include "transfer/engine/EngineClock.h"
#include "transfer/engine/FtpOperationData.h"
#include "transfer/engine/MainThread.h"
#include "transfer/engine/OptionsStore.h"
#include "transfer/engine/SFtpControlSocket.h"
#include "transfer/engine/SFtpOperationData.h"

using namespace sftp;

namespace {

enum : UINT {
    IDS_STATUSMSG_RETRIEVINGDIRLIST = 5018,
    IDS_STATUSMSG_DIRLISTSUCCESSFUL = 5005,
};
constexpr int kOptionDebugShowListing = 49;

// nOpState names the command whose reply is awaited. A listing starts at the state List picks and
// moves on to LIST_LIST: LIST_PWD goes there directly, LIST_CWD either directly or through
// LIST_CWD_SUB when a subdir is to be entered.
enum ListState { LIST_START = -1, LIST_PWD = 0, LIST_CWD = 1, LIST_CWD_SUB = 2, LIST_LIST = 3 };
// MKD_FIND_PARENT repeats while the CD fails, climbing one level each time. After that
// MKD_MAKESUBDIRS and MKD_CHANGETOSUBDIR alternate, one round per folder to make.
enum MakeDirState { MKD_FIND_PARENT = 0, MKD_CHANGETOSUBDIR = 1, MKD_MAKESUBDIRS = 2 };

// Every entry confirmed by a listing line, and every file with a size.
bool IsExact(const DirectoryListing& listing) {
    // An empty listing counts as exact, because all_of is true for an empty range. A size of -1 is
    // tolerated on folders only.
    return std::all_of(listing.entries.begin(), listing.entries.end(),
                       [](const DirectoryEntry& e) { return !e.uncertain && !(e.size == -1 && !e.folder); });
}

}  // namespace

// A false return means ResetOperation has already run, so the caller must return at once and leave
// the operation alone. realPath is overwritten even then.
bool CSFtpControlSocket::ReadPathReply(CServerPath& realPath, std::wstring& pathText) {
    realPath = CServerPath(GetCurrentServer().serverType);
    std::wstring text = m_Reply;
    if (text.empty() || !realPath.SetPath(text)) {
        LogMessage(__FILE__, __LINE__, this, FZ_LOG_ERROR, L"Can't parse path");
        ResetOperation(FTE_ERROR);
        return false;
    }
    pathText = m_Reply;
    // List reads this folder back through GetWorkingDir to decide whether a later listing can do
    // without a CD.
    m_pOwner->SetWorkingDir(realPath);
    return true;
}

// True means the listing was delivered and the operation has ended; false means nothing was
// changed and the caller goes on to ask the server. FTE_LIST_EXACT only narrows the cache use and
// has no effect without FTE_LIST_USE_CACHE.
bool CSFtpControlSocket::ListFromCache(const CServerPath& path, int listMode) {
    if (!(listMode & FTE_LIST_USE_CACHE))
        return false;
    DirectoryListing cached;
    if (!m_cache.Lookup(path, GetCurrentServer(), cached))
        return false;
    if ((listMode & FTE_LIST_EXACT) && !IsExact(cached))
        return false;
    ShowStatus(IDS_STATUSMSG_DIRLISTSUCCESSFUL, FZ_STATUS_STATUS);
    SetDirectoryListing(&cached, true);
    ResetOperation(FTE_OK);
    return true;
}

void CSFtpControlSocket::List(const CServerPath& folder, const std::wstring& subdir, int listMode) {
    // The mode bit is added rather than assigned, so mode bits already set survive. ListContinue's
    // failure branch compares for exactly CSMODE_LIST and therefore tells the two situations
    // apart.
    m_Operation.nOpMode |= CSMODE_LIST;
    if (!m_pOwner->IsConnected()) {
        ResetOperation(FTE_ERROR | FTE_NOT_CONNECTED);
        return;
    }
    auto data = std::make_unique<CListData>();
    data->listMode = listMode;
    data->path = folder;
    if (!data->path.IsEmpty())
        data->path.SetServer(GetCurrentServer());
    data->subdir = subdir;
    ShowStatus(IDS_STATUSMSG_RETRIEVINGDIRLIST, FZ_STATUS_STATUS);
    m_pDirectoryListing.reset();
    CServerPath working;
    const bool known = m_pOwner->GetWorkingDir(working) && !working.IsEmpty();
    data->realPath = working;
    // An empty path asks for the folder the engine is in.
    if (data->path.IsEmpty() && known)
        data->path = working;
    // Picks the first command by what is already known. With the engine in /a, a request for /a
    // with subdir b needs only "CD b" (LIST_CWD_SUB), while a request for /x starts with the CD to
    // /x. A plain request for /a needs no CD at all, unless FTE_LIST_FROM_SERVER asks for the
    // folder to be entered again first.
    int state = LIST_LIST;
    if (!known)
        state = data->path.IsEmpty() ? LIST_PWD : LIST_CWD;
    else if (data->path != working)
        state = LIST_CWD;
    else if (!subdir.empty())
        state = LIST_CWD_SUB;
    else if (listMode & FTE_LIST_FROM_SERVER)
        state = LIST_CWD;
    // ListSend and ListContinue find the data through m_Operation, so it must be handed over
    // before either runs. The local pointer is null from here on, which is why the state was
    // worked out above.
    m_Operation.pData = std::move(data);
    // Already in the wanted folder, so a good enough cached listing answers without a single
    // command. The other states ask the cache later, once the helper has reported the real path.
    if (state == LIST_LIST && ListFromCache(working, listMode))
        return;
    m_Operation.nOpState = state;
    ListSend();
}

// Sends the command that belongs to nOpState, so the state must be set before the call. The send
// results can be ignored here: a failed send closes the connection itself, and nothing follows it.
void CSFtpControlSocket::ListSend() {
    auto* data = static_cast<CListData*>(m_Operation.pData.get());
    switch (m_Operation.nOpState) {
        case LIST_PWD:
            SendCommand(SFTP_CMD_PWD, std::string());
            break;
        case LIST_CWD:
            SendTextCommand(SFTP_CMD_CD, data->path.GetPath());
            break;
        case LIST_CWD_SUB:
            SendTextCommand(SFTP_CMD_CD, data->subdir);
            break;
        case LIST_LIST:
            // Taken before the command goes out. The parser and the merge with the cached listing
            // both get this time, so it marks the start of the listing and not its end.
            data->listTime = EngineTimeNow();
            // A fresh parser for each LIST keeps lines of an earlier listing out of this one.
            data->parser = std::make_unique<CFtpListResult>(GetCurrentServer(), nullptr);
            data->parser->InitLog(this);
            // The raw-line view needs every line kept; otherwise parsed lines are dropped.
            data->parser->KeepRawLines(OptionsStore::GetOptionNumber(kOptionDebugShowListing) != 0);
            SendCommand(SFTP_CMD_LIST, std::string());
            break;
        default:
            break;
    }
}

// Runs once per reply. Steps that break out of the switch have set the next state, and ListSend
// then issues its command. Steps that return have either ended the operation or wait for more
// listing lines.
void CSFtpControlSocket::ListContinue(bool failed) {
    auto* data = static_cast<CListData*>(m_Operation.pData.get());
    if (!data)
        return;
    if (failed) {
        if (m_Operation.nOpMode == CSMODE_LIST)
            ResetOperation(FTE_ERROR);
        return;
    }
    switch (m_Operation.nOpState) {
        case LIST_PWD:
            if (!ReadPathReply(data->realPath, data->pathText))
                return;
            // With LIST_PWD the folder was unknown until this reply, so this is the first moment
            // the cache can be asked.
            if (ListFromCache(data->realPath, data->listMode))
                return;
            m_Operation.nOpState = LIST_LIST;
            break;
        case LIST_CWD:
            if (!ReadPathReply(data->realPath, data->pathText))
                return;
            if (data->subdir.empty()) {
                if (ListFromCache(data->realPath, data->listMode))
                    return;
                m_Operation.nOpState = LIST_LIST;
            } else if (data->realPath != data->path) {
                // The subdir is entered relative to the current folder, and the result is later
                // stored as a subfolder of data->path. If the CD led to a different folder, both
                // would refer to the wrong parent, so the operation ends.
                ResetOperation(FTE_ERROR);
                return;
            } else {
                m_Operation.nOpState = LIST_CWD_SUB;
            }
            break;
        case LIST_CWD_SUB: {
            if (!ReadPathReply(data->realPath, data->pathText))
                return;
            if (data->listMode & FTE_LIST_USE_CACHE) {
                // One lock spans the lookup and the store, so the cached listing cannot change
                // between them.
                m_cache.Lock();
                DirectoryListing cached;
                const bool found = m_cache.Lookup(data->realPath, GetCurrentServer(), cached);
                // Links the cached listing to its parent under the name used to enter it. The name
                // ".." is left out, since it leads upwards and is no subfolder of data->path.
                if (found && data->subdir != L"..")
                    m_cache.StoreSubfolder(cached, data->path, data->subdir, true);
                m_cache.Unlock();
                if (found && ListFromCache(data->realPath, data->listMode))
                    return;
            }
            m_Operation.nOpState = LIST_LIST;
            break;
        }
        case LIST_LIST: {
            // A non-empty reply is one line of the listing: it is fed to the parser and the state
            // stays LIST_LIST. An empty reply marks the end, and only then are the entries
            // collected. A folder with three entries sent as three lines thus enters this case
            // four times.
            if (!m_Reply.empty()) {
                std::string line = WideToCodePage(m_Reply);
                line += "\r\n";
                data->parser->FeedData(line);
                return;
            }
            if (OptionsStore::GetOptionNumber(kOptionDebugShowListing))
                data->parser->PostRawLines(m_pOwner->m_hOwnerWnd, m_pOwner->m_nReplyMessageID);
            // pathText is empty when the listing needed neither PWD nor CD. The folder is then
            // data->realPath, which List set to the engine's working folder.
            auto listing = ReceivedListing(*data->parser, data->listTime, data->realPath, data->pathText);
            if (!listing)
                return;
            if (!data->path.IsEmpty() && !data->subdir.empty())
                StoreReceivedListing(*listing, data->listTime, data->path, data->subdir);
            else
                StoreReceivedListing(*listing, data->listTime, CServerPath(), std::wstring());
            SetDirectoryListing(listing.get(), true);
            ResetOperation(FTE_OK);
            return;
        }
        default:
            return;
    }
    ListSend();
}

// ---------------------------------------------------------------------------------------------
// Keeping the known listings up to date

std::unique_ptr<DirectoryListing> CSFtpControlSocket::ReceivedListing(CFtpListResult& parser,
                                                                      std::time_t listTime,
                                                                      const CServerPath& fallback,
                                                                      const std::wstring& pathText) {
    auto listing = std::make_unique<DirectoryListing>();
    listing->entries = parser.TakeEntries(listTime);
    ServerRecord server = GetCurrentServer();
    // For an FTP type server, the bit found by the parser is adopted into the connection's record.
    // This has to happen before the record is copied into the listing and used to parse the path
    // below, so that all of them agree on the type.
    if ((parser.GetServerType() & 1) && (server.serverType & SERVER_FTP)) {
        server.serverType |= 1;
        SetCurrentServer(server);
    }
    listing->server = server;
    listing->folder = fallback;
    if (!pathText.empty()) {
        CServerPath parsed(server.serverType);
        std::wstring text = pathText;
        if (!parsed.SetPath(text)) {
            // Drops the connection's current listing as well, so the failed operation leaves no
            // listing behind. The caller sees null and must not reset the operation again.
            m_pDirectoryListing.reset();
            ResetOperation(FTE_ERROR);
            return nullptr;
        }
        listing->folder = parsed;
    }
    listing->folder.SetServer(server);
    ShowStatus(IDS_STATUSMSG_DIRLISTSUCCESSFUL, FZ_STATUS_STATUS);
    return listing;
}

// The listing is changed in place: after the merge the caller's object holds the merged entries
// too. Lookup, merge and store share one lock, and the merge must come before the store, which
// puts the new listing in place of the older one.
void CSFtpControlSocket::StoreReceivedListing(DirectoryListing& listing, std::time_t listTime,
                                              const CServerPath& parent, const std::wstring& subdir) {
    m_cache.Lock();
    DirectoryListing older;
    if (m_cache.Lookup(listing.folder, listing.server, older))
        listing.Merge(older, listTime);
    if (!parent.IsEmpty() && !subdir.empty())
        m_cache.StoreSubfolder(listing, parent, subdir, false);
    else
        m_cache.Store(listing, false);
    m_cache.Unlock();
    SetDirectoryListing(&listing, true);
}

// Returns false when the folder has no known listing or the name is not in it; nothing is
// published then. Names are compared exactly, including case. BeginCacheUpdate and EndCacheUpdate
// must stay paired, so do not add an early return between them.
bool CSFtpControlSocket::RemoveListedEntry(const CServerPath& folder, const std::wstring& name) {
    BeginCacheUpdate();
    DirectoryListing listing;
    bool fromCache = false;
    bool removed = false;
    if (FindListing(folder, listing, fromCache)) {
        auto it = std::find_if(listing.entries.begin(), listing.entries.end(),
                               [&](const DirectoryEntry& e) { return e.name == name; });
        if (it != listing.entries.end()) {
            listing.entries.erase(it);
            PublishListing(listing, fromCache, true);
            removed = true;
        }
    }
    EndCacheUpdate();
    return removed;
}

// ---------------------------------------------------------------------------------------------
// Delete, remove folder, make folders, rename, change permissions

void CSFtpControlSocket::Delete(const std::wstring& fileName, const CServerPath& folder) {
    m_Operation.nOpMode = CSMODE_DELETE;
    // Folder path and name are joined with nothing between them, so GetPath has to supply the
    // trailing separator. The operation data is stored only after a successful send; the reply is
    // handled later on this same thread, so it cannot arrive before the data is in place.
    if (!SendTextCommand(SFTP_CMD_DELE, folder.GetPath() + fileName))
        return;
    auto data = std::make_unique<CDeleteData>();
    data->fileName = fileName;
    data->folder = folder;
    m_Operation.pData = std::move(data);
}

// The entry leaves the known listing only after the helper has reported success. Missing operation
// data is treated like a failure.
void CSFtpControlSocket::DeleteContinue() {
    auto* data = static_cast<CDeleteData*>(m_Operation.pData.get());
    if (!data || m_bError) {
        ResetOperation(FTE_ERROR);
        return;
    }
    RemoveListedEntry(data->folder, data->fileName);
    ResetOperation(FTE_OK);
}

void CSFtpControlSocket::RemoveDir(const std::wstring& dirName, const CServerPath& folder) {
    m_Operation.nOpMode = CSMODE_RMDIR;
    if (!SendTextCommand(SFTP_CMD_RMD, folder.GetPath() + dirName))
        return;
    auto data = std::make_unique<CRemoveDirData>();
    data->name = dirName;
    data->parent = folder;
    m_Operation.pData = std::move(data);
}

void CSFtpControlSocket::RemoveDirContinue() {
    auto* data = static_cast<CRemoveDirData*>(m_Operation.pData.get());
    if (!data || m_bError) {
        ResetOperation(FTE_ERROR);
        return;
    }
    RemoveListedEntry(data->parent, data->name);
    m_cache.Lock();
    DirectoryListing removed;
    // Two things are out of date after the removal: the entry in the parent, handled above, and
    // the folder's own cached listing. The latter is looked up through the parent and name, and
    // its recorded folder is what gets invalidated.
    if (m_cache.LookupSubfolder(data->parent, data->name, GetCurrentServer(), removed))
        m_cache.Invalidate(removed.folder, GetCurrentServer());
    m_cache.Unlock();
    ResetOperation(FTE_OK);
}

void CSFtpControlSocket::MakeDir(const CServerPath& folder) {
    m_Operation.nOpMode = CSMODE_MKDIR;
    // A folder without a parent, such as the root, cannot be made.
    if (!folder.HasParent()) {
        ResetOperation(FTE_ERROR);
        return;
    }
    const CServerPath parent = folder.GetParent();
    // Starts with the direct parent, because if it exists, one CD and one MKD are enough.
    if (!SendTextCommand(SFTP_CMD_CD, parent.GetPath()))
        return;
    auto data = std::make_unique<CMakeDirData>();
    data->target = folder;
    data->current = parent;
    data->names.push_back(folder.GetLastSegment());
    m_Operation.pData = std::move(data);
    m_Operation.nOpState = MKD_FIND_PARENT;
}

// Climbs until a CD succeeds, then makes the missing folders downwards. For /a/b/c with only /a
// present: CD /a/b fails, names becomes b, c and current /a; CD /a succeeds; MKD b, CD /a/b, MKD
// c, done. Here m_bError is an expected answer in two of the three states and not always the end.
void CSFtpControlSocket::MakeDirContinue() {
    auto* data = static_cast<CMakeDirData*>(m_Operation.pData.get());
    if (!data) {
        ResetOperation(FTE_ERROR);
        return;
    }
    // Moves current on to the folder about to be made, while the helper is still in its parent;
    // that is why the bare name is enough for MKD. The name is copied before pop_front, which
    // destroys the element. names must not be empty.
    auto makeNext = [&] {
        data->current.AddSubdir(data->names.front());
        const std::wstring name = data->names.front();
        data->names.pop_front();
        m_Operation.nOpState = MKD_MAKESUBDIRS;
        SendTextCommand(SFTP_CMD_MKD, name);
    };
    switch (m_Operation.nOpState) {
        case MKD_FIND_PARENT:
            if (m_bError) {
                if (!data->current.HasParent()) {
                    ResetOperation(FTE_ERROR);
                    return;
                }
                // The folder that could not be entered goes to the front, so names stays ordered
                // from the outermost missing folder to the innermost.
                data->names.push_front(data->current.GetLastSegment());
                data->current = data->current.GetParent();
                SendTextCommand(SFTP_CMD_CD, data->current.GetPath());
                return;
            }
            m_pOwner->SetWorkingDir(data->current);
            makeNext();
            return;
        case MKD_MAKESUBDIRS:
            if (!m_bError)
                NoteFolderMade(data->current, false);
            // The last folder was made, so no CD is needed to confirm it and the engine's working
            // folder stays its parent.
            if (data->names.empty() && !m_bError) {
                ResetOperation(FTE_OK);
                return;
            }
            // A refused MKD is not the end: the folder may be there already, and the CD tells.
            data->verifying = data->names.empty();
            m_Operation.nOpState = MKD_CHANGETOSUBDIR;
            SendTextCommand(SFTP_CMD_CD, data->current.GetPath());
            return;
        case MKD_CHANGETOSUBDIR:
            // Whether the MKD before it was refused or not, a folder that cannot be entered ends
            // the operation.
            if (m_bError) {
                ResetOperation(FTE_ERROR);
                return;
            }
            m_pOwner->SetWorkingDir(data->current);
            // The last MKD was refused, yet the folder can be entered: it exists, which counts as
            // success.
            if (data->verifying) {
                ResetOperation(FTE_OK);
                return;
            }
            makeNext();
            return;
        default:
            return;
    }
}

void CSFtpControlSocket::Rename(const std::wstring& oldName, const std::wstring& newName,
                                const CServerPath& folder, const CServerPath& targetFolder) {
    m_Operation.nOpMode = CSMODE_RENAME;
    // The payload is two full paths, each closed by a NUL byte: old path, NUL, new path, NUL. The
    // NULs are added with push_back because appending a "\0" literal would add nothing. An empty
    // targetFolder means the entry stays in its folder.
    std::string payload = WideToCodePage(folder.GetPath() + oldName);
    payload.push_back('\0');
    payload += WideToCodePage((targetFolder.IsEmpty() ? folder : targetFolder).GetPath() + newName);
    payload.push_back('\0');
    if (!SendCommand(SFTP_CMD_RENAME, payload))
        return;
    auto data = std::make_unique<CRenameData>();
    data->oldName = oldName;
    data->newName = newName;
    data->folder = folder;
    data->newFolder = targetFolder;
    m_Operation.pData = std::move(data);
}

void CSFtpControlSocket::RenameContinue() {
    auto* data = static_cast<CRenameData*>(m_Operation.pData.get());
    if (!data || m_bError) {
        ResetOperation(FTE_ERROR);
        return;
    }
    const ServerRecord server = GetCurrentServer();
    // A move publishes two listings, source and target, and both fall inside this one update.
    BeginCacheUpdate();
    DirectoryListing listing;
    bool fromCache = false;
    if (data->newFolder.IsEmpty()) {
        m_cache.Rename(data->folder, data->oldName, data->newName, server);
        if (FindListing(data->folder, listing, fromCache)) {
            for (DirectoryEntry& e : listing.entries) {
                if (e.name == data->oldName) {
                    e.name = data->newName;
                    // lowerName is derived from name and has to change with it.
                    e.lowerName = LowerName(data->newName);
                    PublishListing(listing, fromCache, false);
                    break;
                }
            }
        }
    } else {
        // Stays null when the entry is not in a known source listing. There are then no details to
        // carry over, and the target listing is left as it is.
        std::unique_ptr<DirectoryEntry> moved;
        if (FindListing(data->folder, listing, fromCache)) {
            auto it = std::find_if(listing.entries.begin(), listing.entries.end(),
                                   [&](const DirectoryEntry& e) { return e.name == data->oldName; });
            if (it != listing.entries.end()) {
                // Copied before the erase, which invalidates the iterator.
                moved = std::make_unique<DirectoryEntry>(*it);
                listing.entries.erase(it);
                PublishListing(listing, fromCache, false);
            }
        }
        DirectoryListing below;
        // If a folder was moved, its own cached listing still carries the old path, so it is
        // dropped rather than moved along.
        if (m_cache.LookupSubfolder(data->folder, data->oldName, server, below))
            m_cache.Invalidate(below.folder, server);
        DirectoryListing target;
        bool targetFromCache = false;
        if (moved && FindListing(data->newFolder, target, targetFromCache)) {
            moved->name = data->newName;
            moved->lowerName = LowerName(data->newName);
            target.entries.push_back(*moved);
            PublishListing(target, targetFromCache, false);
        }
    }
    EndCacheUpdate();
    ResetOperation(FTE_OK);
}

void CSFtpControlSocket::Chmod(const std::wstring& fileName, const CServerPath& folder, int value) {
    m_Operation.nOpMode = CSMODE_CHMOD;
    // The value goes out as decimal digits, so 755 is sent as the text "755", then NUL, the full
    // path and a second NUL. No operation data is stored, as no listing is updated from here.
    std::string payload = std::to_string(value);
    payload.push_back('\0');
    payload += WideToCodePage(folder.GetPath() + fileName);
    payload.push_back('\0');
    SendCommand(SFTP_CMD_CHMOD, payload);
}
