// The short file-system operations of the FTP control connection: delete, remove and make folders,
// rename or move, change permissions. After a change the cached listings are brought up to date at
// once, so the user interface sees it without a new listing.
#include <algorithm>
#include <cwctype>
#include <vector>

#include "transfer/engine/FtpControlSocket.h"
#include "transfer/engine/FtpOperationData.h"
#include "transfer/engine/MainThread.h"

namespace {

// Changes files and folders on the server with short command sequences and mirrors the accepted
// changes in cached listings. A starter method checks the names, sends the first command and
// leaves what the later steps need in m_Operation.pData; the matching Continue method then runs
// once for each reply, using nOpState where more than one command is needed. Deleting, removing
// and renaming edit a found listing between BeginCacheUpdate and EndCacheUpdate and publish it,
// while folder making reports through NoteFolderMade. ResetOperation ends an operation, so nothing
// may use the operation data after it.
enum { MKD_FIND_PARENT = 0, MKD_CHANGETOSUBDIR = 1, MKD_MAKESUBDIRS = 2 };

}  // namespace

void CFtpControlSocket::Delete(const std::wstring& fileName, const CServerPath& folder) {
    m_Operation.nOpMode = CSMODE_DELETE;
    if (!NamesWritable({fileName, folder.GetPath()}))
        return;
    if (!SendCommand(L"DELE " + folder.FormatFilename(fileName)))
        return;
    // The names are kept because the reply does not reliably repeat them. They are attached only
    // after the command has gone out; a failed send leaves no new data here.
    auto data = std::make_unique<CDeleteData>();
    data->fileName = fileName;
    data->folder = folder;
    m_Operation.pData = std::move(data);
}

// Missing operation data counts as a refusal, so data is dereferenced only inside the deleted
// branch. The cache stays untouched unless the server accepted the command.
void CFtpControlSocket::DeleteContinue() {
    auto* data = static_cast<CDeleteData*>(m_Operation.pData.get());
    const bool deleted = data && PositiveReply(ReplyDigit());
    if (deleted) {
        BeginCacheUpdate();
        DirectoryListing listing;
        bool fromCache = false;
        if (FindListing(data->folder, listing, fromCache)) {
            // The name is compared exactly, including case. If the listing does not hold it,
            // nothing is published and the delete still succeeds.
            auto it = std::find_if(listing.entries.begin(), listing.entries.end(),
                                   [&](const DirectoryEntry& e) { return e.name == data->fileName; });
            if (it != listing.entries.end()) {
                listing.entries.erase(it);
                PublishListing(listing, fromCache, true);
            }
        }
        EndCacheUpdate();
    }
    // A refused delete is a failure, as a refused folder removal is: callers report it.
    ResetOperation(deleted ? FTE_OK : FTE_ERROR);
}

void CFtpControlSocket::RemoveDir(const std::wstring& dirName, const CServerPath& folder) {
    m_Operation.nOpMode = CSMODE_RMDIR;
    if (!NamesWritable({dirName, folder.GetPath()}))
        return;
    // The command names the folder by its full path, so it does not depend on the server's working
    // folder: parent /pub and name old give "RMD /pub/old". A name that cannot be joined ends the
    // operation before anything is sent.
    CServerPath path = folder;
    if (!path.AddSubdir(dirName)) {
        LogMessage(__FILE__, __LINE__, this, FZ_LOG_ERROR, L"Unable to concatenate path");
        ResetOperation(FTE_ERROR);
        return;
    }
    if (!SendCommand(L"RMD " + path.GetPath()))
        return;
    auto data = std::make_unique<CRemoveDirData>();
    data->dirName = dirName;
    data->parent = folder;
    m_Operation.pData = std::move(data);
}

// Takes the folder out of its parent's listing first, then drops what is cached for the folder
// itself, and finally puts the parent's listing back. All of this happens inside one cache update
// and only after a positive reply.
void CFtpControlSocket::RemoveDirContinue() {
    auto* data = static_cast<CRemoveDirData*>(m_Operation.pData.get());
    if (!data || !PositiveReply(ReplyDigit())) {
        ResetOperation(FTE_ERROR);
        return;
    }
    BeginCacheUpdate();
    DirectoryListing listing;
    bool fromCache = false;
    if (FindListing(data->parent, listing, fromCache)) {
        auto it = std::find_if(listing.entries.begin(), listing.entries.end(),
                               [&](const DirectoryEntry& e) { return e.name == data->dirName; });
        if (it != listing.entries.end()) {
            listing.entries.erase(it);
            PublishListing(listing, fromCache, true);
        }
    }
    CServerPath removed = data->parent;
    if (removed.AddSubdir(data->dirName))
        m_cache.Invalidate(removed, GetCurrentServer());
    // Invalidate also drops the parent's entry; keep the updated parent listing.
    if (FindListing(data->parent, listing, fromCache) && !fromCache)
        m_cache.Store(listing);
    EndCacheUpdate();
    ResetOperation(FTE_OK);
}

// Walks up until a folder can be entered, then down again, making what is missing. For /a/b/c
// where only /a exists: CWD /a/b is refused, CWD /a works, MKD b, CWD /a/b, MKD c.
void CFtpControlSocket::MakeDir(const CServerPath& folder) {
    m_Operation.nOpMode = CSMODE_MKDIR;
    if (!NamesWritable({folder.GetPath()}))
        return;
    // Without a parent there is no folder to enter first and no last segment to create, so such a
    // request fails here.
    if (!folder.HasParent()) {
        ResetOperation(FTE_ERROR);
        return;
    }
    const CServerPath parent = folder.GetParent();
    if (!SendCommand(L"CWD " + parent.GetPath()))
        return;
    auto data = std::make_unique<CMakeDirData>();
    data->target = folder;
    data->current = parent;
    // pending holds the segments still to be made, outermost first. It starts with one name and
    // grows at the front during the walk up, so makeNext can take names from the front.
    data->pending.push_front(folder.GetLastSegment());
    m_Operation.pData = std::move(data);
    m_Operation.nOpState = MKD_FIND_PARENT;
}

void CFtpControlSocket::MakeDirContinue() {
    auto* data = static_cast<CMakeDirData*>(m_Operation.pData.get());
    if (!data) {
        ResetOperation(FTE_ERROR);
        return;
    }
    const int digit = ReplyDigit();
    // Needs a non-empty pending. current already moves to the new folder before the reply arrives,
    // so the MKD reply step can use it both for the cache note and for the next CWD.
    auto makeNext = [&] {
        const std::wstring name = data->pending.front();
        data->pending.pop_front();
        data->current.AddSubdir(name);
        if (SendCommand(L"MKD " + name))
            m_Operation.nOpState = MKD_MAKESUBDIRS;
    };
    switch (m_Operation.nOpState) {
        case MKD_FIND_PARENT:
            if (PositiveReply(digit)) {
                // MKD is sent with a bare name, so the server has to be in the parent. The
                // recorded working folder is updated here because the CWD has just moved the
                // server there.
                m_pOwner->SetWorkingDir(data->current);
                makeNext();
            } else if (data->current.HasParent()) {
                // The refused folder becomes one more segment to make, and its parent is tried
                // next. The state stays MKD_FIND_PARENT, so the walk ends at a folder that can be
                // entered or at one without a parent.
                data->pending.push_front(data->current.GetLastSegment());
                data->current = data->current.GetParent();
                SendCommand(L"CWD " + data->current.GetPath());
            } else {
                ResetOperation(FTE_ERROR);
            }
            return;
        case MKD_CHANGETOSUBDIR:
            if (!PositiveReply(digit)) {
                ResetOperation(FTE_ERROR);
                return;
            }
            m_pOwner->SetWorkingDir(data->current);
            makeNext();
            return;
        case MKD_MAKESUBDIRS: {
            // A folder that is already there is noted like a new one, but only when the reply
            // matches this text exactly.
            if (PositiveReply(digit) || FrontReplyText() == L"550 Directory already exists")
                NoteFolderMade(data->current, true);
            if (!data->pending.empty()) {
                if (SendCommand(L"CWD " + data->current.GetPath()))
                    m_Operation.nOpState = MKD_CHANGETOSUBDIR;
            } else {
                ResetOperation(FTE_OK);
            }
            return;
        }
        default:
            ResetOperation(FTE_ERROR);
    }
}

void CFtpControlSocket::Rename(const std::wstring& oldName, const std::wstring& newName,
                               const CServerPath& folder, const CServerPath& targetFolder) {
    m_Operation.nOpMode = CSMODE_RENAME;
    if (!NamesWritable({oldName, newName, folder.GetPath(), targetFolder.GetPath()}))
        return;
    if (!SendCommand(L"RNFR " + folder.FormatFilename(oldName)))
        return;
    auto data = std::make_unique<CRenameData>();
    data->oldName = oldName;
    data->newName = newName;
    data->folder = folder;
    data->targetFolder = targetFolder;
    m_Operation.pData = std::move(data);
    // -1 means the RNFR reply is awaited, 0 the RNTO reply. RenameContinue changes to 0 only once
    // RNTO has been sent.
    m_Operation.nOpState = -1;
}

void CFtpControlSocket::RenameContinue() {
    auto* data = static_cast<CRenameData*>(m_Operation.pData.get());
    if (!data || !PositiveReply(ReplyDigit())) {
        ResetOperation(FTE_ERROR);
        return;
    }
    if (m_Operation.nOpState == -1) {
        // An empty targetFolder means a rename in place; otherwise the entry moves to that folder
        // under the new name.
        const CServerPath& target = data->targetFolder.IsEmpty() ? data->folder : data->targetFolder;
        if (SendCommand(L"RNTO " + target.FormatFilename(data->newName)))
            m_Operation.nOpState = 0;
        return;
    }
    const ServerRecord server = GetCurrentServer();
    BeginCacheUpdate();
    if (data->targetFolder.IsEmpty())
        m_cache.Rename(data->folder, data->oldName, data->newName, server);
    DirectoryListing listing;
    bool fromCache = false;
    if (FindListing(data->folder, listing, fromCache)) {
        auto it = std::find_if(listing.entries.begin(), listing.entries.end(),
                               [&](const DirectoryEntry& e) { return e.name == data->oldName; });
        if (it != listing.entries.end()) {
            if (data->targetFolder.IsEmpty()) {
                // lowerName is derived from name, so both change together or lookups by the
                // lower-case form would find the old name.
                it->name = data->newName;
                it->lowerName = LowerName(data->newName);
                PublishListing(listing, fromCache, false);
            } else {
                // Copied before the erase, which makes the iterator invalid. The copy keeps size,
                // date and other fields for the target listing.
                DirectoryEntry moved = *it;
                listing.entries.erase(it);
                PublishListing(listing, fromCache, false);
                CServerPath old = data->folder;
                // Only a folder can have listings cached under its own path, so a moved file skips
                // this step.
                if (moved.folder && old.AddSubdir(data->oldName)) {
                    // The moved folder's cached listings are gone; the folder's own stays updated.
                    m_cache.Invalidate(old, server);
                    m_cache.Store(listing, false);
                }
                DirectoryListing target;
                bool targetFromCache = false;
                // The target gains the entry only if a listing for it is found; otherwise there is
                // nothing to bring up to date.
                if (FindListing(data->targetFolder, target, targetFromCache)) {
                    moved.name = data->newName;
                    moved.lowerName = LowerName(data->newName);
                    target.entries.push_back(moved);
                    PublishListing(target, targetFromCache, false);
                }
            }
        }
    }
    EndCacheUpdate();
    ResetOperation(FTE_OK);
}

// Sends a single command and stores no operation data.
void CFtpControlSocket::Chmod(const std::wstring& fileName, const CServerPath& folder, int value) {
    m_Operation.nOpMode = CSMODE_CHMOD;
    if (!NamesWritable({fileName, folder.GetPath()}))
        return;
    wchar_t digits[16];
    // value is printed in decimal, so its decimal digits must already read as the octal mode: 755
    // sends "755" and 44 sends "044", whereas the octal constant 0755 would send "493".
    swprintf(digits, 16, L"%03d", value);
    SendCommand(L"SITE CHMOD " + std::wstring(digits) + L" " + folder.FormatFilename(fileName));
}
