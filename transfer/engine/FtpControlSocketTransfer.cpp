// The file transfer operation of the FTP control connection: one download or upload with resume,
// creation of missing remote folders, the facts about the remote file from a listing or from SIZE and
// MDTM, the file-exists question and its answers, and the data connection set-up before LIST and
// before the file.
#include <algorithm>
#include <cwctype>

#include "platform/core/TextUtil.h"
#include "transfer/engine/EngineClock.h"
#include "transfer/engine/FileStatus.h"
#include "transfer/engine/FtpControlSocket.h"
#include "transfer/engine/FtpOperationData.h"
#include "transfer/engine/MainThread.h"

namespace {

// Drives one file transfer as a state machine: a state names the command whose reply is awaited,
// FileTransferContinue judges that reply and picks the next state, and FileTransferSend issues its
// command. The usual path reaches the remote folder, gets facts about the remote file, runs the
// exists check, then sends TYPE, sets up the data connection and sends RETR, STOR or APPE.
// CFileTransferData in m_Operation.pData carries everything between steps, and ResetOperation ends
// the run. The end of the data also enters through FileTransferContinue, which compares states by
// range, so the numeric order matters.
enum FileTransferState {
    FTS_START = -1,
    FTS_PWD = 0,
    FTS_CWD = 1,
    FTS_MKD = 2,
    FTS_CWD_NEW = 3,
    FTS_PWD_CHECK = 4,
    FTS_LIST_MODE = LISTING_MODE,
    FTS_LIST_OPTS = LISTING_OPTS,
    FTS_LIST_DATA = LISTING_DATA,
    FTS_LIST_TYPE = LISTING_TYPE,
    FTS_LIST = LISTING_LIST,
    FTS_LIST_WAIT = LISTING_WAIT,
    FTS_SIZE = 11,
    FTS_MDTM = 12,
    FTS_TYPE = 13,
    FTS_REST = 14,
    FTS_MODE = 15,
    FTS_OPTS = 16,
    FTS_DATA = 17,
    FTS_RETR_STOR = 18,
    FTS_WAIT_END = 19,
    FTS_WAIT_ANSWER = 20,
};

enum : UINT {
    IDS_STATUSMSG_DIRLISTSUCCESSFUL = 5005,
    IDS_ERRORMSG_CANTGETLIST = 5105,
    IDS_ERRORMSG_NORESUME_OVERWRITE = 5115,
    IDS_ERRORMSG_NORESUME_SAMESIZE = 5116,
    IDS_ERRORMSG_NEWNAME_EXISTS = 5132,
    IDS_ERRORMSG_SETFILEPOINTER = 5160,
};

// A local name made from a remote one must stay a plain name inside its folder.
bool IsSafeLocalName(const std::wstring& name) {
    // Refusing both the slash and an embedded NUL matters because a slash would add a folder level
    // and a NUL would cut the path short in C-style file calls.
    return !name.empty() && name != L"." && name != L".." && name.find(L'/') == std::wstring::npos &&
           name.find(L'\0') == std::wstring::npos;
}

// Compares whole segments between slashes, so "a/../b" is caught while "a..b" passes. The part
// after the last slash is looked at too, which catches "a/..".
bool HasUnsafeSegment(const std::wstring& path) {
    size_t pos = 0;
    while (pos <= path.size()) {
        const size_t slash = path.find(L'/', pos);
        const std::wstring seg =
            path.substr(pos, slash == std::wstring::npos ? std::wstring::npos : slash - pos);
        if (seg == L"." || seg == L"..")
            return true;
        if (slash == std::wstring::npos)
            break;
        pos = slash + 1;
    }
    return false;
}

// A path that ends in a slash gives an empty name, which IsSafeLocalName then refuses.
std::wstring NameOf(const std::wstring& path) {
    const size_t slash = path.rfind(L'/');
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// "213 YYYYMMDDhhmm..." as a local calendar time; null when it does not read.
std::unique_ptr<std::tm> ParseMdtm(const std::wstring& text) {
    // The text must hold at least four characters or substr throws; the MDTM case checks for more
    // than four before it calls.
    const std::wstring t = text.substr(4);
    auto num = [&](size_t pos, size_t len, int& out) {
        // A field that lies beyond the end leaves its variable at 0. A bare date such as
        // "20240315" therefore reads as midnight, while a bare year is rejected because its month
        // stays 0.
        if (t.size() < pos + len)
            return false;
        out = 0;
        for (size_t i = pos; i < pos + len; ++i) {
            if (!std::iswdigit(t[i]))
                return false;
            out = out * 10 + (t[i] - L'0');
        }
        return true;
    };
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    if (!num(0, 4, year) || year == 0)
        return nullptr;
    // These results are ignored on purpose of the range check below, which turns a month or day
    // left at 0 into null.
    num(4, 2, month);
    num(6, 2, day);
    num(8, 2, hour);
    num(10, 2, minute);
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59)
        return nullptr;
    // For "213 20240315142530" this gives tm_year 124, tm_mon 2, tm_mday 15 and 14:25. The seconds
    // are not read, so tm_sec keeps its zero from make_unique.
    auto tm = std::make_unique<std::tm>();
    tm->tm_year = year - 1900;
    tm->tm_mon = month - 1;
    tm->tm_mday = day;
    tm->tm_hour = hour;
    tm->tm_min = minute;
    // A negative value lets mktime work out whether daylight saving applies.
    tm->tm_isdst = -1;
    // mktime normalises the structure it is given, so it works on a copy and the returned fields
    // stay as they were read.
    std::tm copy = *tm;
    if (std::mktime(&copy) == -1)
        return nullptr;
    return tm;
}

}  // namespace

// Checks the request and finds where to enter the state machine. Every early end goes through
// ResetOperation, with nOpMode set beforehand so that the operation being ended is already marked
// as a transfer.
void CFtpControlSocket::FileTransfer(const TransferFileRecord& transfer) {
    const int mode = CSMODE_TRANSFER | (transfer.download ? CSMODE_DOWNLOAD : CSMODE_UPLOAD);
    if (!m_pOwner->IsConnected()) {
        m_Operation.nOpMode = mode;
        ResetOperation(FTE_ERROR | FTE_CONNECTION_LOST);
        return;
    }
    m_Operation.nOpMode = mode;
    auto data = std::make_unique<CFileTransferData>();
    data->record = transfer;
    // Paths compare with their server type: take the connection's.
    if (!data->record.remotePath.IsEmpty())
        data->record.remotePath.SetServer(GetCurrentServer());
    // Done before the checks below, so that they judge the path that will really be opened.
    ReplaceColonsInName(data->record.localFile);
    data->amounts.ascii = transfer.transferType == 1;
    // The size from the request is provisional: FileTransferOpenLocal replaces it with the length
    // of the local file for an upload, or with the remote size for a download.
    data->amounts.totalSize = data->amounts.bytesLeft = transfer.size;
    m_Operation.pData = std::move(data);
    auto* d = static_cast<CFileTransferData*>(m_Operation.pData.get());
    if (HasUnsafeSegment(d->record.localFile) || !IsSafeLocalName(NameOf(d->record.localFile))) {
        LogMessage(__FILE__, __LINE__, this, FZ_LOG_ERROR, L"Refusing a local path outside its folder");
        ResetOperation(FTE_ERROR | FTE_CRITICAL_ERROR);
        return;
    }
    if (!NamesWritable({d->record.remoteFile, d->record.remotePath.GetPath()}))
        return;
    CServerPath working;
    m_pOwner->GetWorkingDir(working);
    // An empty working folder means it is not known yet, so PWD is asked first. A known but
    // different one goes straight to CWD, and a matching one needs no folder command at all.
    if (working != d->record.remotePath) {
        m_Operation.nOpState = working.IsEmpty() ? FTS_PWD : FTS_CWD;
        FileTransferSend();
        return;
    }
    FileTransferFolderReached(true);
}

void CFtpControlSocket::FileTransferListingSteps() {
    m_Operation.nOpState = FirstListingStep();
    FileTransferSend();
}

// Decides whether a listing already at hand can answer the exists check or a new LIST is needed.
// Only the start of the operation passes true, when the working folder already matched; after a
// PWD reply the cache is asked instead.
void CFtpControlSocket::FileTransferFolderReached(bool useCurrentListing) {
    auto* d = static_cast<CFileTransferData*>(m_Operation.pData.get());
    auto unusable = [&](const DirectoryListing& l) {
        const DirectoryEntry* e = FindEntry(&l, d->record.remoteFile);
        // A file that is absent from the listing does not make it unusable, since absence is
        // itself an answer. Only an entry that is uncertain or has no size (-1) calls for a new
        // listing.
        return e && (e->uncertain || e->size == -1);
    };
    if (useCurrentListing && m_pDirectoryListing) {
        if (unusable(*m_pDirectoryListing)) {
            // The cache is not consulted on this path: the current listing is dropped and a new
            // one requested.
            m_pDirectoryListing.reset();
            FileTransferListingSteps();
            return;
        }
    } else {
        DirectoryListing cached;
        m_cache.Lock();
        const bool found = m_cache.Lookup(d->record.remotePath, GetCurrentServer(), cached);
        m_cache.Unlock();
        if (!found || unusable(cached)) {
            FileTransferListingSteps();
            return;
        }
        SetDirectoryListing(&cached, true);
    }
    // Must be set before the check, because the check moves the state to FTS_WAIT_ANSWER when it
    // has to ask.
    m_Operation.nOpState = FTS_TYPE;
    FileTransferRunCheck();
}

// Runs the exists check and goes on only if nothing is left to ask. A non-zero result ends the
// operation with that code. Callers set FTS_TYPE first.
void CFtpControlSocket::FileTransferRunCheck() {
    auto* d = static_cast<CFileTransferData*>(m_Operation.pData.get());
    const int res = CheckExistingFile();
    if (res) {
        ResetOperation(res);
        return;
    }
    if (d->record.download)
        MakeLocalFolders(d->record.localFile);
    // The state still being FTS_TYPE means no question was asked. Otherwise nothing is sent until
    // ApplyFileExistsAnswer resumes the operation.
    if (m_Operation.nOpState == FTS_TYPE)
        FileTransferSend();
}

// Called once both the LIST reply and its data are in, from whichever of the two came last.
void CFtpControlSocket::FileTransferAdoptNewListing() {
    auto* d = static_cast<CFileTransferData*>(m_Operation.pData.get());
    StoreAndAdoptListing(*d->newListing, d->listRequestTime);
    // The same field later tracks the end of the file itself. A 1 left over from LIST would let
    // the file's data end alone make 3 and report success before the server's final reply.
    d->endSignals = 0;
    m_Operation.nOpState = FTS_TYPE;
    FileTransferRunCheck();
}

void CFtpControlSocket::FileTransferListingFromData() {
    auto* d = static_cast<CFileTransferData*>(m_Operation.pData.get());
    d->newListing = ListingFromData(d->record.remotePath, d->pwdReply, d->listRequestTime);
}

// Opens the local file and fixes the amounts once the data connection is agreed. False means
// ResetOperation has already been called, so the caller must return without touching the
// operation.
bool CFtpControlSocket::FileTransferOpenLocal() {
    auto* d = static_cast<CFileTransferData*>(m_Operation.pData.get());
    if (!m_pDataFile)
        m_pDataFile = std::make_unique<CDataFile>();
    // A download keeps the old local file until the server's data comes: a refused RETR leaves it.
    const CDataFile::Mode mode = !d->record.download ? CDataFile::Mode::Read
                                 : d->amounts.resume ? CDataFile::Mode::WriteResume
                                                     : CDataFile::Mode::WriteReplace;
    if (!m_pDataFile->Open(d->record.localFile, mode)) {
        LogText(FZ_LOG_ERROR, m_pDataFile->ErrorText());
        ResetOperation(FTE_ERROR);
        return false;
    }
    if (!m_pTransferSocket) {
        ResetOperation(FTE_ERROR);
        return false;
    }
    // The socket only borrows the file; m_pDataFile owns it. The file must therefore outlive the
    // socket, which is why a repeated attempt drops the socket first.
    m_pTransferSocket->m_pFile = m_pDataFile.get();
    const DirectoryEntry* entry = FindEntry(m_pDirectoryListing.get(), d->record.remoteFile);
    if (!d->record.download) {
        // The opened file gives the true length, whatever size the request carried.
        d->amounts.totalSize = d->amounts.bytesLeft = m_pDataFile->Length();
        if (d->amounts.resume) {
            // The listing entry wins over the SIZE reply, and -1 stands for a size nobody
            // reported.
            const std::int64_t remote = entry ? entry->size : d->sizeReply ? *d->sizeReply : -1;
            if (remote > d->amounts.totalSize) {
                // Nothing of the local file is missing there: appending nothing is no success.
                LogMessage(__FILE__, __LINE__, this, FZ_LOG_ERROR,
                           L"The remote file is larger than the local one; it cannot be resumed");
                ResetOperation(FTE_ERROR | FTE_CRITICAL_ERROR);
                return false;
            }
            // With 1000 bytes here and 400 there, bytesLeft becomes 600 and the seek below goes to
            // 400. A remote size of 0 or -1 leaves bytesLeft at 1000 and the seek at 0.
            if (remote > 0)
                d->amounts.bytesLeft -= remote;
            if (!m_pDataFile->Seek(d->amounts.totalSize - d->amounts.bytesLeft)) {
                ShowStatus(IDS_ERRORMSG_SETFILEPOINTER, FZ_STATUS_ERROR);
                ResetOperation(FTE_ERROR);
                return false;
            }
        }
    } else {
        // If there is a listing, it alone decides: a file missing from it has an unknown size
        // (-1), and the SIZE reply counts only when no listing is held.
        if (m_pDirectoryListing)
            d->amounts.totalSize = entry ? entry->size : -1;
        else
            d->amounts.totalSize = d->sizeReply ? *d->sizeReply : -1;
        d->amounts.bytesLeft = d->amounts.totalSize;
    }
    return true;
}

// Entry point for three events. With finished set, the data connection has ended and endBits tells
// how, 0 meaning without error. Otherwise a control reply is waiting to be judged, or the user's
// answer has released FTS_WAIT_ANSWER.
void CFtpControlSocket::FileTransferContinue(bool finished, int endBits) {
    auto* d = static_cast<CFileTransferData*>(m_Operation.pData.get());
    if (!d || !(m_Operation.nOpMode & CSMODE_TRANSFER))
        return;
    const int state = m_Operation.nOpState;
    if (finished) {
        if (endBits) {
            // The data connection can fail before the LIST reply is read. Ending here would lose
            // the case where the server refuses LIST and the operation can still fall back to SIZE
            // and MDTM.
            if (state == FTS_LIST && (endBits & TRANSFER_END_FAILED)) {
                m_pTransferSocket.reset();
                m_pDirectoryListing.reset();
                return;  // the LIST reply decides
            }
            DataConnectionFailed(endBits);
            return;
        }
        // In these states neither a listing nor the file is being moved, so an end of data means
        // the two connections are out of step.
        if (state <= FTS_LIST_DATA || (state >= FTS_SIZE && state <= FTS_DATA)) {
            ResetOperation(FTE_ERROR);
            return;
        }
        if (state >= FTS_LIST_TYPE && state <= FTS_LIST_WAIT) {
            // A socket that is still listening never got its connection, so there is no data to
            // read a listing from.
            if (!m_pTransferSocket || m_pTransferSocket->m_bListening) {
                m_pDirectoryListing.reset();
                ResetOperation(FTE_ERROR);
                return;
            }
            FileTransferListingFromData();
            // Building the listing can end the operation. In that case d no longer points to live
            // data.
            if (!m_Operation.pData)
                return;
            // If the data ends before the final LIST reply, the listing is kept in newListing and
            // the FTS_LIST_WAIT reply adopts it.
            if (state == FTS_LIST_WAIT && d->endSignals)
                FileTransferAdoptNewListing();
            return;
        }
        if (state == FTS_RETR_STOR || state == FTS_WAIT_END) {
            if (!m_pTransferSocket || m_pTransferSocket->m_bListening) {
                ResetOperation(FTE_ERROR);
                return;
            }
            // Bit 2 records the end of the data and bit 1 the server's final reply; success needs
            // both, which makes 3. They may come in either order.
            d->endSignals |= 2;
            // When the data ends before the 1yz reply, the socket is kept, because the handling of
            // that reply may still use it. The bit stays set for the final reply to complete.
            if (state == FTS_WAIT_END) {
                m_pTransferSocket.reset();
                if (d->endSignals == 3)
                    ResetOperation(FTE_OK);
            }
        }
        return;
    }

    if (state == FTS_WAIT_ANSWER) {
        // Entered by the answer, not by a reply.
        if (!d->answerState) {
            ResetOperation(FTE_ERROR);
            return;
        }
        m_Operation.nOpState = d->answerState;
        FileTransferSend();
        return;
    }
    // The first digit of an FTP reply gives its class: 1 is preliminary, 2 done, 3 needs more, 4 a
    // transient refusal and 5 a permanent one.
    const int digit = ReplyDigit();
    const std::wstring reply = FrontReplyText();
    int next = state;
    if (IsListingPreparation(state)) {
        // A false return means there is no next listing command to send from here.
        if (ListingStepReply(state, d->setup, digit, next)) {
            m_Operation.nOpState = next;
            FileTransferSend();
        }
        return;
    }
    switch (state) {
        case FTS_PWD:
        case FTS_PWD_CHECK: {
            if (state == FTS_PWD ? !PositiveReply(digit) : digit != 2) {
                ResetOperation(FTE_ERROR);
                return;
            }
            d->pwdReply = reply;
            ServerRecord server = GetCurrentServer();
            // The server type takes part in path comparison, so it is changed before the reply is
            // parsed, and remotePath receives the same record. Clearing both hints makes this
            // happen once per hint.
            if (state == FTS_PWD && (m_bMvsHint || m_bBs2000Hint) && (server.serverType & 0x1000)) {
                m_bMvsHint = m_bBs2000Hint = false;
                server.serverType |= 0x10;
                SetCurrentServer(server);
                d->record.remotePath.SetServer(server);
            }
            if (!ParseWorkingDirReply(d->pwdReply))
                return;
            CServerPath working;
            m_pOwner->GetWorkingDir(working);
            if (working == d->record.remotePath) {
                // False, because a listing held from before the folder change may describe another
                // folder.
                FileTransferFolderReached(false);
                return;
            }
            // The server accepted CWD but reports a different folder. Stopping here prevents an
            // endless round of CWD and PWD.
            if (state == FTS_PWD_CHECK) {
                ResetOperation(FTE_CRITICAL_ERROR);
                return;
            }
            next = FTS_CWD;
            break;
        }
        case FTS_CWD:
            if (PositiveReply(digit))
                next = FTS_PWD_CHECK;
            else if (d->record.download) {
                // A download can still work without entering the folder, so from here on SIZE,
                // MDTM and RETR use the full path. An upload tries to create the folder instead.
                d->fullPaths = true;
                next = FTS_SIZE;
            } else {
                next = FTS_MKD;
            }
            break;
        case FTS_MKD:
            // Step 0 climbs until a parent accepts CWD, step 2 awaits an MKD reply and step 1 a
            // CWD into the folder just made. For /a/b/c with only /a present: CWD /a/b fails, CWD
            // /a works, MKD b, CWD /a/b, MKD c, then FTS_CWD_NEW enters the full path.
            if (d->mkdStep == 0) {
                if (PositiveReply(digit)) {
                    m_pOwner->SetWorkingDir(d->mkdFolder);
                    if (!m_pDirectoryListing) {
                        DirectoryListing cached;
                        m_cache.Lock();
                        const bool found = m_cache.Lookup(d->mkdFolder, GetCurrentServer(), cached);
                        m_cache.Unlock();
                        if (found)
                            SetDirectoryListing(&cached, true);
                    }
                    const std::wstring name = d->mkdPending.front();
                    d->mkdPending.pop_front();
                    d->mkdFolder.AddSubdir(name);
                    if (SendCommand(L"MKD " + name))
                        d->mkdStep = 2;
                } else if (!d->mkdFolder.HasParent()) {
                    // Even the topmost folder was refused, so there is nowhere to start creating
                    // from.
                    ResetOperation(digit == 5 ? FTE_CRITICAL_ERROR : FTE_ERROR);
                } else {
                    // Pushed at the front, so the queue reads from the outermost missing folder
                    // inwards, the order in which MKD must run.
                    d->mkdPending.push_front(d->mkdFolder.GetLastSegment());
                    d->mkdFolder = d->mkdFolder.GetParent();
                    SendCommand(L"CWD " + d->mkdFolder.GetPath());
                }
                return;
            }
            if (d->mkdStep == 1) {
                if (!PositiveReply(digit)) {
                    ResetOperation(FTE_ERROR);
                    return;
                }
                const std::wstring name = d->mkdPending.front();
                d->mkdPending.pop_front();
                d->mkdFolder.AddSubdir(name);
                if (SendCommand(L"MKD " + name))
                    d->mkdStep = 2;
                return;
            }
            // A refused MKD does not end the operation, as the folder may already be there; the
            // CWD that follows decides. Only success or this exact reply records the folder as
            // existing.
            if (PositiveReply(digit) || reply == L"550 Directory already exists")
                NoteFolderMade(d->mkdFolder, true);
            if (d->mkdPending.empty()) {
                next = FTS_CWD_NEW;
                break;
            }
            if (SendCommand(L"CWD " + d->mkdFolder.GetPath()))
                d->mkdStep = 1;
            return;
        case FTS_CWD_NEW:
            if (PositiveReply(digit))
                next = FTS_PWD_CHECK;
            else {
                ResetOperation(digit == 4 ? FTE_ERROR : FTE_CRITICAL_ERROR);
                return;
            }
            break;
        case FTS_MODE:
            ModeZReply(digit);
            next = WantsLevelCommand() ? FTS_OPTS : FTS_DATA;
            break;
        case FTS_OPTS:
            ZlibLevelReply(digit, d->setup);
            next = FTS_DATA;
            break;
        // On Retry, next still equals the current state, so FileTransferSend makes a new data
        // connection request.
        case FTS_DATA:
            switch (DataConnectionReply(
                d->setup, digit, m_Operation.nOpMode & (CSMODE_TRANSFER | CSMODE_DOWNLOAD | CSMODE_UPLOAD))) {
                case DataReply::Retry:
                    break;  // the other mode's request, same state
                case DataReply::Failed:
                    ResetOperation(FTE_ERROR);
                    return;
                case DataReply::Ready:
                    if (!FileTransferOpenLocal())
                        return;
                    // Only a resumed download needs REST; a resumed upload uses APPE, which
                    // appends at the server's end of the file.
                    next = d->record.download && d->amounts.resume ? FTS_REST : FTS_RETR_STOR;
                    break;
            }
            break;
        case FTS_LIST:
            if (IsMisleading550()) {
                ShowStatus(IDS_STATUSMSG_DIRLISTSUCCESSFUL, FZ_STATUS_STATUS);
                d->newListing = EmptyListing(d->record.remotePath, d->pwdReply);
                if (!d->newListing) {
                    m_pDirectoryListing.reset();
                    ResetOperation(FTE_ERROR);
                    return;
                }
                FileTransferAdoptNewListing();
                return;
            }
            // No listing is to be had, so SIZE and MDTM supply the facts for the exists check.
            if (digit == 4 || digit == 5) {
                m_pTransferSocket.reset();
                next = FTS_SIZE;
            } else if (digit == 1) {
                // Nothing is sent here: the 1yz reply only announces the listing, and both its
                // data and the final reply are still to come.
                m_Operation.nOpState = FTS_LIST_WAIT;
                return;
            } else {
                ResetOperation(FTE_ERROR);
                return;
            }
            break;
        case FTS_LIST_WAIT:
            if (!PositiveReply(digit)) {
                ResetOperation(FTE_ERROR);
                return;
            }
            d->endSignals = 1;
            // If the data has not ended yet, newListing is empty and the end of the data does the
            // adopting, on seeing endSignals set.
            if (d->newListing)
                FileTransferAdoptNewListing();
            return;
        // "213 12345" gives a size of 12345. A refusal or an unreadable reply leaves sizeReply
        // unset, and MDTM is asked all the same.
        case FTS_SIZE:
            if (digit == 2 && reply.size() > 4 && reply.compare(0, 4, L"213 ") == 0) {
                const std::wstring number = reply.substr(4);
                if (!number.empty() && std::iswdigit(number[0]))
                    d->sizeReply = std::make_unique<std::int64_t>(std::wcstoll(number.c_str(), nullptr, 10));
            }
            next = FTS_MDTM;
            break;
        case FTS_MDTM:
            if (digit == 2 && reply.size() > 4 && reply.compare(0, 4, L"213 ") == 0)
                d->mdtmTime = ParseMdtm(reply);
            m_Operation.nOpState = FTS_TYPE;
            FileTransferRunCheck();
            return;
        case FTS_TYPE:
            if (!PositiveReply(digit)) {
                ResetOperation(FTE_ERROR);
                return;
            }
            next = WantsModeCommand() ? FTS_MODE : WantsLevelCommand() ? FTS_OPTS : FTS_DATA;
            break;
        case FTS_REST:
            if (PositiveReply(digit)) {
                // With 1000 bytes in total and 300 already here, REST 300 was sent and 700 bytes
                // are left.
                d->amounts.bytesLeft = d->amounts.totalSize - m_pDataFile->Length();
                if (!m_pDataFile->SeekToEnd()) {
                    ShowStatus(IDS_ERRORMSG_SETFILEPOINTER, FZ_STATUS_ERROR);
                    ResetOperation(FTE_ERROR);
                    return;
                }
            } else if (digit == 5 && reply.size() > 1 && reply[1] == L'0') {
                if (d->amounts.totalSize >= 0 && d->record.download &&
                    m_pDataFile->Length() == d->amounts.totalSize) {
                    ShowStatus(IDS_ERRORMSG_NORESUME_SAMESIZE, FZ_STATUS_STATUS);
                    ResetOperation(FTE_OK);
                    return;
                }
                ShowStatus(IDS_ERRORMSG_NORESUME_OVERWRITE, FZ_STATUS_STATUS);
                d->amounts.bytesLeft = d->amounts.totalSize;
                d->amounts.resume = false;
                // The file was opened for resuming and still holds its old bytes, so they have to
                // go before the download restarts at 0.
                m_pDataFile->Truncate();
            } else {
                ResetOperation(FTE_ERROR);
                return;
            }
            next = FTS_RETR_STOR;
            break;
        case FTS_RETR_STOR:
            if (digit == 2 && d->record.download && !(m_pDataFile && m_pDataFile->Written())) {
                // The end without a start: no data came, so only a file known to be empty is done.
                if (d->amounts.totalSize != 0) {
                    LogMessage(__FILE__, __LINE__, this, FZ_LOG_ERROR,
                               L"The server ended the download without sending anything");
                    ResetOperation(FTE_ERROR);
                    return;
                }
            }
            if (digit == 2) {
                ResetOperation(FTE_OK);
                return;
            }
            if (digit == 1) {
                m_Operation.nOpState = FTS_WAIT_END;
                // The server may name the offset at which it really appends, and that overrides
                // the position worked out from the listing or SIZE.
                const bool resumedUpload = !d->record.download && d->amounts.resume;
                if (resumedUpload) {
                    const std::wstring lower = LowerName(reply);
                    const size_t at = lower.find(L"restarting at offset ");
                    if (at != std::wstring::npos) {
                        // 21 is the length of the text searched for. "150 Restarting at offset
                        // 400." yields "400", since only dots and spaces may follow the digits;
                        // with other text behind them the offset is ignored.
                        const std::wstring rest = lower.substr(at + 21);
                        const size_t digits = rest.find_first_not_of(L"0123456789");
                        const std::wstring number = rest.substr(0, digits);
                        if (digits == std::wstring::npos ||
                            rest.find_first_not_of(L". ", digits) == std::wstring::npos) {
                            const std::int64_t offset =
                                number.empty() ? 0 : std::wcstoll(number.c_str(), nullptr, 10);
                            // An offset beyond the local file cannot be honoured, so the earlier
                            // position stays.
                            if (m_pDataFile->Length() >= offset) {
                                if (!m_pDataFile->Seek(offset)) {
                                    ShowStatus(IDS_ERRORMSG_SETFILEPOINTER, FZ_STATUS_ERROR);
                                    ResetOperation(FTE_ERROR);
                                    return;
                                }
                                d->amounts.bytesLeft = d->amounts.totalSize - offset;
                                // The socket got its own copy of the amounts when the command was
                                // sent, so a change in d alone would not reach it.
                                m_pTransferSocket->m_transferdata.bytesLeft = d->amounts.bytesLeft;
                            }
                        }
                    }
                }
                // A resumed upload waits until here to start, as its file position may just have
                // moved. A passive connection also waits for the 1yz reply.
                if (m_pTransferSocket && (resumedUpload || d->setup.passive))
                    m_pTransferSocket->SetActive();
                return;
            }
            // The user's answer asked for a new question if resuming is refused. Clearing the flag
            // limits this to one repeat per answer, and endSignals is cleared for the new attempt.
            if (!d->record.download && d->amounts.resume && d->reaskIfResumeFails) {
                d->reaskIfResumeFails = false;
                m_pTransferSocket.reset();
                m_pDataFile.reset();
                d->endSignals = 0;
                m_Operation.nOpState = FTS_TYPE;
                FileTransferRunCheck();
                return;
            }
            ResetOperation(digit == 5 ? FTE_CRITICAL_ERROR : FTE_ERROR);
            return;
        case FTS_WAIT_END:
            if (digit == 1) {
                LogMessage(__FILE__, __LINE__, this, FZ_LOG_WARNING,
                           L"Server sent more than one code 1yz reply, ignoring additional reply");
                return;
            }
            if (!PositiveReply(digit)) {
                ResetOperation(FTE_ERROR);
                return;
            }
            // If the data ended first, bit 2 is already set and this completes the transfer;
            // otherwise the end of the data will.
            d->endSignals |= 1;
            if (d->endSignals == 3)
                ResetOperation(FTE_OK);
            return;
        default:
            return;
    }
    m_Operation.nOpState = next;
    FileTransferSend();
}

// Issues the command for the current state and leaves the state unchanged unless sending ends the
// operation. States without a command fall through to the default and wait.
void CFtpControlSocket::FileTransferSend() {
    auto* d = static_cast<CFileTransferData*>(m_Operation.pData.get());
    if (IsListingPreparation(m_Operation.nOpState)) {
        SendListingStep(m_Operation.nOpState, d->setup);
        return;
    }
    // Once CWD has failed for a download, fullPaths is set and the name carries its folder;
    // otherwise the working folder makes the bare name enough.
    const std::wstring name = d->record.remotePath.FormatFilename(d->record.remoteFile, !d->fullPaths);
    switch (m_Operation.nOpState) {
        case FTS_PWD:
        case FTS_PWD_CHECK:
            SendCommand(L"PWD");
            return;
        case FTS_CWD:
        case FTS_CWD_NEW:
            SendCommand(L"CWD " + d->record.remotePath.GetPath());
            return;
        case FTS_MKD:
            // Only the first step of folder creation starts here; the later commands are sent by
            // the FTS_MKD reply handling.
            if (d->mkdStep == -1) {
                if (!d->record.remotePath.HasParent()) {
                    LogMessage(__FILE__, __LINE__, this, FZ_LOG_ERROR, L"Can't create root dir");
                    ResetOperation(FTE_CRITICAL_ERROR);
                    return;
                }
                d->mkdFolder = d->record.remotePath.GetParent();
                d->mkdPending.push_front(d->record.remotePath.GetLastSegment());
                d->mkdStep = 0;
                SendCommand(L"CWD " + d->mkdFolder.GetPath());
            }
            return;
        case FTS_MODE:
            SendCommand(L"MODE Z");
            return;
        case FTS_OPTS:
            SendZlibLevel(d->setup);
            return;
        case FTS_DATA:
            RequestDataConnection(d->setup.passive,
                                  m_Operation.nOpMode & (CSMODE_TRANSFER | CSMODE_DOWNLOAD | CSMODE_UPLOAD));
            return;
        case FTS_LIST: {
            if (!m_pTransferSocket) {
                ResetOperation(FTE_ERROR);
                return;
            }
            std::wstring cmd = L"LIST";
            // Servers commonly leave names with a leading dot out of a plain LIST, which would
            // make an existing file look absent to the exists check.
            if (m_pOwner->GetOption(1) || (!d->record.remoteFile.empty() && d->record.remoteFile[0] == L'.'))
                cmd += L" -a";
            if (!SendListCommand(cmd, d->setup, d->listRequestTime)) {
                ShowStatus(IDS_ERRORMSG_CANTGETLIST, FZ_STATUS_ERROR);
                ResetOperation(FTE_ERROR);
            }
            return;
        }
        case FTS_SIZE:
            SendCommand(L"SIZE " + name);
            return;
        case FTS_MDTM:
            SendCommand(L"MDTM " + name);
            return;
        case FTS_TYPE:
            SendCommand(d->record.transferType == 1 ? L"TYPE A" : L"TYPE I");
            return;
        case FTS_REST:
            SendCommand(L"REST " + std::to_wstring(m_pDataFile ? m_pDataFile->Length() : 0));
            return;
        case FTS_RETR_STOR: {
            if (!m_pTransferSocket) {
                ResetOperation(FTE_ERROR);
                return;
            }
            // The subtraction also holds for an unknown total: with -1 and 300 bytes present, REST
            // set bytesLeft to -301, and -1 minus -301 is again 300.
            d->amounts.startOffset = d->amounts.totalSize - d->amounts.bytesLeft;
            m_pTransferSocket->m_transferdata = d->amounts;
            // In active mode the socket is made ready before the command goes out. A resumed
            // upload is left out, because the 1yz reply may still change its offset.
            if (!d->setup.passive && (d->record.download || !d->amounts.resume))
                m_pTransferSocket->SetActive();
            const std::wstring verb = d->record.download ? L"RETR " : d->amounts.resume ? L"APPE " : L"STOR ";
            if (SendCommand(verb + name) && !StartPassiveData(d->setup))
                ResetOperation(FTE_ERROR);
            return;
        }
        default:
            return;
    }
}

// Gathers what is known of the remote file and lets the base class decide. The listing comes
// first, SIZE fills in a missing size and MDTM a missing time; a fact from either also proves that
// the file exists.
int CFtpControlSocket::CheckExistingFile() {
    auto* d = static_cast<CFileTransferData*>(m_Operation.pData.get());
    if (!d)
        return FTE_ERROR;
    // The remote file as the listing, a SIZE reply or an MDTM reply knows it.
    RemoteFileFacts remote;
    if (const DirectoryEntry* e = FindEntry(m_pDirectoryListing.get(), d->record.remoteFile)) {
        remote.size = e->size;
        remote.time = EntryTime(*e);
        remote.exists = true;
    }
    if (remote.size == -1 && d->sizeReply) {
        remote.size = *d->sizeReply;
        remote.exists = true;
    }
    if (!remote.time && d->mdtmTime) {
        remote.time = std::make_unique<std::tm>(*d->mdtmTime);
        remote.exists = true;
    }
    bool asked = false;
    const int result = CControlSocket::CheckExistingFile(d->record, std::move(remote), asked);
    if (asked) {
        // While the user thinks, silence from the server is expected and must not count as a
        // timeout.
        m_bCheckForTimeout = false;
        m_Operation.nOpState = FTS_WAIT_ANSWER;
    }
    return result;
}

// Turns the user's answer into changes to the record or the amounts, then resumes at FTS_TYPE. An
// answer that arrives when no question is open is ignored.
void CFtpControlSocket::ApplyFileExistsAnswer(int answer, COverwriteRequestData* question) {
    auto* d = static_cast<CFileTransferData*>(m_Operation.pData.get());
    if (!question || !(m_Operation.nOpMode & CSMODE_TRANSFER) || m_Operation.nOpState != FTS_WAIT_ANSWER ||
        !d)
        return;
    // Cleared first, so that a resume chosen for an earlier question does not carry over to this
    // answer.
    d->amounts.resume = false;
    m_bCheckForTimeout = true;
    // The time spent on the question would otherwise count as silence once the timeout check is on
    // again.
    m_LastRecvTime = EngineTimeNow();
    switch (answer) {
        case 0:
            break;
        case 1:
            // The transfer is skipped, and counts as done, when the source is not newer than the
            // target; equal times skip too. If either time is unknown, the file is transferred.
            if (question->targetTime && question->sourceTime &&
                CalendarSeconds(*question->sourceTime) <= CalendarSeconds(*question->targetTime)) {
                ResetOperation(FTE_OK);
                return;
            }
            break;
        // Same as answer 2, but a refused append brings the exists check back instead of ending
        // the operation.
        case 5:
            d->reaskIfResumeFails = true;
            [[fallthrough]];
        case 2:
            // Without a known target size there is no point to resume from, so the whole file is
            // transferred.
            if (question->targetSize >= 0)
                d->amounts.resume = true;
            break;
        case 3:
            if (!IsSafeLocalName(question->targetFileName)) {
                // The new name is a plain name in the same folder, never a path.
                ShowStatus(IDS_ERRORMSG_NEWNAME_EXISTS, FZ_STATUS_ERROR);
                ResetOperation(FTE_CRITICAL_ERROR);
                return;
            }
            if (d->record.download) {
                std::wstring path = question->targetFolder + question->targetFileName;
                FileStatus64 status;
                // A new name must not hit another existing file. A download looks on the local
                // disk, an upload in the remote listing.
                if (GetFileStatus64(path, status)) {
                    ShowStatus(IDS_ERRORMSG_NEWNAME_EXISTS, FZ_STATUS_ERROR);
                    ResetOperation(FTE_CRITICAL_ERROR);
                    return;
                }
                ReplaceColonsInName(path);
                d->record.localFile = path;
            } else {
                if (FindEntry(m_pDirectoryListing.get(), question->targetFileName)) {
                    ShowStatus(IDS_ERRORMSG_NEWNAME_EXISTS, FZ_STATUS_ERROR);
                    ResetOperation(FTE_CRITICAL_ERROR);
                    return;
                }
                d->record.remoteFile = question->targetFileName;
            }
            break;
        case 4:
            ResetOperation(FTE_OK);
            return;
        default:
            // No answer state is set here, so if none was set earlier FileTransferContinue ends
            // the operation with an error.
            FileTransferContinue(false, 0);
            return;
    }
    d->answerState = FTS_TYPE;
    FileTransferContinue(false, 0);
}

// Passes the result on only if the command for the file had been reached, that is in FTS_RETR_STOR
// or FTS_WAIT_END. FTS_WAIT_ANSWER has a higher number but comes before the file is sent, hence
// its own test. The state and data must still be in place when this is called.
void CFtpControlSocket::UpdateUploadedEntry(int result) {
    // The cast is checked because pData may belong to another kind of operation.
    auto* d = dynamic_cast<CFileTransferData*>(m_Operation.pData.get());
    if (!d || m_Operation.nOpState < FTS_RETR_STOR || m_Operation.nOpState == FTS_WAIT_ANSWER ||
        !m_pDirectoryListing)
        return;
    NoteUploadedEntry(d->record, result);
}
