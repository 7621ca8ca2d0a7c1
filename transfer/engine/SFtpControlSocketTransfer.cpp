// File transfer over SFTP: the connection walks to the remote folder (making it first for an upload),
// learns the remote file's size from a listing, asks the file-exists question, and then hands the
// whole transfer to the helper with one GET or PUT, turning its progress reports into progress
// records for the owner window.
#include <atomic>
#include <chrono>
#include <cstring>

#include "platform/core/TextUtil.h"
#include "transfer/engine/EngineClock.h"
#include "transfer/engine/FileStatus.h"
#include "transfer/engine/FtpOperationData.h"
#include "transfer/engine/MainThread.h"
#include "transfer/engine/SFtpControlSocket.h"
#include "transfer/engine/SFtpOperationData.h"

using namespace sftp;

namespace {

enum : UINT {
    IDS_STATUSMSG_DIRLISTSUCCESSFUL = 5005,
    IDS_ERRORMSG_FILEEXISTS = 5132,
};

// The usual path is TS_CWD, then TS_LIST when no usable listing is at hand, then TS_TRANSFER. An
// upload whose folder cannot be entered passes through TS_MKD and TS_CWD_AFTER_MKD before it joins
// that path. TS_WAIT_ANSWER is a parking state: FileTransferSend and FileTransferContinue do
// nothing in it, and SetFileExistsAction leads out of it.
enum TransferState {
    TS_START = -1,
    TS_CWD = 0,
    TS_MKD = 1,
    TS_CWD_AFTER_MKD = 2,
    TS_LIST = 4,
    TS_TRANSFER = 13,
    TS_WAIT_ANSWER = 15,
};

// The time of the last progress post, shared by every SFTP connection of the process.
std::atomic<std::int64_t> g_lastProgressPost{0};
// One second divided by 50 is 20,000,000 ns, so two posts lie at least 20 ms apart, counted over
// the connections together.
constexpr std::int64_t kProgressIntervalNs = 1'000'000'000 / 50;

// An absolute local path without "." or ".." segments: the helper writes where the path says.
bool IsPlainLocalPath(const std::wstring& path) {
    // A path that is empty, relative or ends in a slash names no file that could be written, so it
    // is refused here.
    if (path.empty() || path[0] != L'/' || path.back() == L'/')
        return false;
    size_t pos = 1;
    // For "/a/b" the segments are "a" at 1 and "b" at 3, then pos becomes 5, past the length of 4,
    // and the loop ends. For "/a//b" the second segment is empty, which refuses the path.
    while (pos <= path.size()) {
        size_t slash = path.find(L'/', pos);
        if (slash == std::wstring::npos)
            slash = path.size();
        const std::wstring seg = path.substr(pos, slash - pos);
        if (seg.empty() || seg == L"." || seg == L"..")
            return false;
        pos = slash + 1;
    }
    return true;
}

// An entry that a transfer can rely on: confirmed and with a size.
bool Usable(const DirectoryEntry& e) {
    // A size of -1 means unknown; a size of 0 is a real size and passes.
    return !e.uncertain && e.size != -1;
}

}  // namespace

// Sets up the operation and picks the first state by what is already known, so that a connection
// that stands in the right folder sends no CD. The steps that can end the operation do so through
// ResetOperation, and the code after them notices it by a zero nOpMode.
void CSFtpControlSocket::FileTransfer(const TransferFileRecord& transfer) {
    const int mode = CSMODE_TRANSFER | (transfer.download ? CSMODE_DOWNLOAD : CSMODE_UPLOAD);
    m_Operation.nOpMode = mode;
    if (!m_pOwner->IsConnected()) {
        ResetOperation(FTE_ERROR | FTE_CONNECTION_LOST);
        return;
    }
    if (transfer.download)
        LogMessage(__FILE__, __LINE__, this, FZ_LOG_STATUS, L"开始下载 %s",
                   transfer.remotePath.FormatFilename(transfer.remoteFile).c_str());
    else
        LogMessage(__FILE__, __LINE__, this, FZ_LOG_STATUS, L"开始上传 %s", transfer.localFile.c_str());
    auto data = std::make_unique<CFileTransferData>();
    data->record = transfer;
    // The replacement comes before the path check below, so the check sees the same name that is
    // later sent to the helper.
    ReplaceColonsInName(data->record.localFile);
    if (!data->record.remotePath.IsEmpty())
        data->record.remotePath.SetServer(GetCurrentServer());
    m_Operation.pData = std::move(data);
    // The unique_ptr was moved from, so the code goes on with a plain pointer; m_Operation.pData
    // stays the owner.
    auto* d = static_cast<CFileTransferData*>(m_Operation.pData.get());
    if (!IsPlainLocalPath(d->record.localFile) || d->record.remoteFile.empty()) {
        LogMessage(__FILE__, __LINE__, this, FZ_LOG_ERROR, L"Refusing a local path outside its folder");
        ResetOperation(FTE_CRITICAL_ERROR);
        return;
    }
    CServerPath working;
    m_pOwner->GetWorkingDir(working);
    // Already in the folder: a listing in hand is judged at once, and without one
    // FileTransferFolderReached asks the cache.
    if (!working.IsEmpty() && working == d->record.remotePath) {
        if (m_pDirectoryListing) {
            const DirectoryEntry* e = FindEntry(m_pDirectoryListing.get(), d->record.remoteFile);
            // A file missing from the listing is no reason to list again, since its absence is an
            // answer. An entry that is there but uncertain or without a size is, because the
            // question and the progress need its size.
            if (e && !Usable(*e)) {
                m_pDirectoryListing.reset();
                m_Operation.nOpState = TS_LIST;
            } else {
                // The state is set before the check, because the check may replace it with
                // TS_WAIT_ANSWER.
                m_Operation.nOpState = TS_TRANSFER;
                FileTransferRunCheck();
                if (!m_Operation.nOpMode)
                    return;
            }
        } else {
            FileTransferFolderReached();
            if (!m_Operation.nOpMode)
                return;
        }
    } else {
        m_Operation.nOpState = TS_CWD;
    }
    // If the question was asked, the state is TS_WAIT_ANSWER and this call sends nothing.
    FileTransferSend();
}

// Callers set TS_TRANSFER first and then call this. A nonzero result ends the operation with that
// result; zero means go on, either at once or after the answer, depending on the state
// CheckOverwriteFile left behind. For a download the local folders must exist before the helper
// opens the file.
void CSFtpControlSocket::FileTransferRunCheck() {
    auto* d = static_cast<CFileTransferData*>(m_Operation.pData.get());
    const int result = CheckOverwriteFile();
    if (result) {
        ResetOperation(result);
        return;
    }
    if (d->record.download)
        MakeLocalFolders(d->record.localFile);
}

void CSFtpControlSocket::FileTransferFolderReached() {
    // In the remote folder: a cached listing decides whether a listing is needed first.
    auto* d = static_cast<CFileTransferData*>(m_Operation.pData.get());
    ServerRecord server;
    m_pOwner->GetCurrentServer(server);
    DirectoryListing cached;
    // Without a cached listing nothing is known about the target file, so the server has to be
    // asked.
    if (!m_cache.Lookup(d->record.remotePath, server, cached)) {
        m_Operation.nOpState = TS_LIST;
        return;
    }
    const DirectoryEntry* e = FindEntry(&cached, d->record.remoteFile);
    if (e && !Usable(*e)) {
        m_Operation.nOpState = TS_LIST;
        return;
    }
    // CheckOverwriteFile looks the file up in m_pDirectoryListing, so the cached listing must be
    // in place before the check runs.
    SetDirectoryListing(&cached, true);
    m_Operation.nOpState = TS_TRANSFER;
    FileTransferRunCheck();
}

// Sends the command that belongs to the current state; the reply comes to FileTransferContinue,
// which changes the state and calls this again. States without a command of their own fall to the
// default and send nothing.
void CSFtpControlSocket::FileTransferSend() {
    if (!m_Operation.nOpMode)
        return;
    auto* d = static_cast<CFileTransferData*>(m_Operation.pData.get());
    switch (m_Operation.nOpState) {
        case TS_CWD:
        case TS_CWD_AFTER_MKD:
            SendTextCommand(SFTP_CMD_CD, d->record.remotePath.GetPath());
            return;
        case TS_MKD:
            // A step of -1 means the walk has not begun. Its later commands are sent by
            // FileTransferContinue itself, so entering here again must not restart it.
            if (d->mkdStep != -1)
                return;
            // A folder without a parent is the top of the tree and cannot be made.
            if (!d->record.remotePath.HasParent()) {
                ResetOperation(FTE_CRITICAL_ERROR);
                return;
            }
            // For "/a/b/c" the walk starts with folder "/a/b" and the one name "c" still to be
            // made. The CD finds out whether "/a/b" exists.
            d->mkdFolder = d->record.remotePath.GetParent();
            d->mkdNames = {d->record.remotePath.GetLastSegment()};
            d->mkdStep = 0;
            SendTextCommand(SFTP_CMD_CD, d->mkdFolder.GetPath());
            return;
        case TS_LIST:
            d->listTime = EngineTimeNow();
            // A fresh parser for this listing, so no lines of an earlier one can mix in; the reply
            // lines are fed to it one by one.
            d->parser = std::make_unique<CFtpListResult>(GetCurrentServer(), nullptr);
            d->parser->InitLog(this);
            SendCommand(SFTP_CMD_LIST, std::string());
            return;
        case TS_TRANSFER: {
            const bool download = d->record.download != 0;
            // The remote entry gives the resume point of an upload, but the total size of a
            // download. The local file supplies the other value in both cases below.
            if (const DirectoryEntry* e = FindEntry(m_pDirectoryListing.get(), d->record.remoteFile)) {
                if (!download && d->resume)
                    d->resumeOffset = e->size;
                if (download)
                    d->transferSize = e->size;
            }
            if (!download) {
                std::int64_t size = -1;
                d->transferSize = GetFileSize64(d->record.localFile, size) ? size : -1;
            } else if (d->resume) {
                std::int64_t size = 0;
                // A resumed download goes on from the present length of the local file, or from 0
                // if that cannot be read.
                d->resumeOffset = GetFileSize64(d->record.localFile, size) ? size : 0;
            } else {
                d->resumeOffset = 0;
            }
            // An entry of unknown size has -1, which would otherwise become a negative offset.
            if (d->resumeOffset < 0)
                d->resumeOffset = 0;
            // With 1000 bytes in total and 400 already there, 600 are left. When the size is
            // unknown, bytesLeft keeps its earlier value.
            if (d->transferSize >= 0)
                d->bytesLeft = d->transferSize - d->resumeOffset;
            // fullPath is set when the CD of a download failed; the bare name would then be looked
            // up in the wrong folder.
            const std::wstring remote =
                d->fullPath ? d->record.remotePath.GetPath() + d->record.remoteFile : d->record.remoteFile;
            // The payload is the remote name, NUL, the local name, NUL and a four-byte resume
            // flag. The remote name comes first for GET and PUT alike, and CSFtpIpc::LogCommand
            // reads the same layout.
            std::string payload = WideToCodePage(remote);
            payload.push_back('\0');
            payload += WideToCodePage(d->record.localFile);
            payload.push_back('\0');
            unsigned char flag[4];
            WriteU32(flag, d->resume ? 1 : 0);
            payload.append(reinterpret_cast<const char*>(flag), 4);
            // A set startTime marks that the transfer command is going out. UpdateTransferStatus
            // and UpdateUploadedEntry ignore calls before that, so it must be set before the send.
            d->startTime = std::make_unique<std::time_t>(EngineTimeNow());
            d->bytesMoved = 0;
            SendCommand(download ? SFTP_CMD_GET : SFTP_CMD_PUT, payload);
            return;
        }
        default:
            return;  // waiting for the answer
    }
}

// Handles the reply to the last command, with m_bError telling whether it failed. A case that
// breaks has chosen a new state and lets FileTransferSend act on it; a case that returns has sent
// its own command, waits for more replies or has ended the operation.
void CSFtpControlSocket::FileTransferContinue() {
    auto* d = static_cast<CFileTransferData*>(m_Operation.pData.get());
    if (!d)
        return;
    const bool download = d->record.download != 0;
    // Shared by both CD states. It returns false when the caller must stop, because the reply gave
    // no path, the path was not the one asked for, or the overwrite check ended the operation.
    auto folderReached = [&] {
        CServerPath real;
        if (!ReadPathReply(real, d->pathText))
            return false;
        if (real != d->record.remotePath) {
            ResetOperation(FTE_CRITICAL_ERROR);
            return false;
        }
        FileTransferFolderReached();
        return m_Operation.nOpMode != 0;
    };
    switch (m_Operation.nOpState) {
        case TS_CWD:
            if (m_bError) {
                if (!download) {
                    // A missing folder is no failure for an upload; the break leads to
                    // FileTransferSend, which starts the walk upwards.
                    m_Operation.nOpState = TS_MKD;
                    break;
                }
                // The file is asked for by its full name; the question and the local folders still
                // come first.
                d->fullPath = 1;
                m_Operation.nOpState = TS_TRANSFER;
                FileTransferRunCheck();
                if (!m_Operation.nOpMode)
                    return;
                break;
            }
            if (!folderReached())
                return;
            break;
        case TS_MKD:
            // Step 0 climbs until a CD succeeds. If only "/a" exists of "/a/b/c", the CD to "/a/b"
            // fails, the names become "b", "c" and the folder "/a". That CD succeeds and "b" is
            // made first.
            if (d->mkdStep == 0) {
                if (m_bError) {
                    if (!d->mkdFolder.HasParent()) {
                        ResetOperation(FTE_CRITICAL_ERROR);
                        return;
                    }
                    d->mkdNames.push_front(d->mkdFolder.GetLastSegment());
                    d->mkdFolder = d->mkdFolder.GetParent();
                    SendTextCommand(SFTP_CMD_CD, d->mkdFolder.GetPath());
                    return;
                }
                m_pOwner->SetWorkingDir(d->mkdFolder);
                if (!m_pDirectoryListing) {
                    DirectoryListing cached;
                    ServerRecord server;
                    m_pOwner->GetCurrentServer(server);
                    if (m_cache.Lookup(d->mkdFolder, server, cached))
                        SetDirectoryListing(&cached, true);
                }
            } else if (d->mkdStep == 2) {
                // A failed MKD does not end the transfer, since the folder may exist already. The
                // CD that follows decides.
                if (!m_bError)
                    NoteFolderMade(d->mkdFolder, false);
                if (d->mkdNames.empty()) {
                    // With no names left, mkdFolder is the target folder and the ordinary CD to it
                    // takes over.
                    m_Operation.nOpState = TS_CWD_AFTER_MKD;
                    break;
                }
                d->mkdStep = 1;
                SendTextCommand(SFTP_CMD_CD, d->mkdFolder.GetPath());
                return;
            } else if (d->mkdStep == 1) {
                if (m_bError) {
                    ResetOperation(FTE_ERROR);
                    return;
                }
                m_pOwner->SetWorkingDir(d->mkdFolder);
            }
            {
                // There is a name left here: step 0 starts with at least one, and step 1 is
                // entered only while the list is not empty. MKD gets the bare name, so the server
                // must stand in the parent folder, which the CD before it ensured.
                const std::wstring name = d->mkdNames.front();
                d->mkdNames.pop_front();
                d->mkdFolder.AddSubdir(name);
                d->mkdStep = 2;
                SendTextCommand(SFTP_CMD_MKD, name);
            }
            return;
        case TS_CWD_AFTER_MKD:
            // The folder was just made, so a failure here is final and does not start a second
            // walk.
            if (m_bError) {
                ResetOperation(FTE_CRITICAL_ERROR);
                return;
            }
            if (!folderReached())
                return;
            break;
        case TS_LIST: {
            // Every non-empty reply is one line of the listing and keeps the state; an empty one
            // marks the end. The line break is put back because the parser is fed raw listing
            // text.
            if (!m_bError && !m_Reply.empty()) {
                std::string line = WideToCodePage(m_Reply);
                line += "\r\n";
                d->parser->FeedData(line);
                return;
            }
            // A failed listing does not stop the transfer: nothing is stored, and the check runs
            // with whatever listing is held.
            if (!m_bError) {
                auto listing = ReceivedListing(*d->parser, d->listTime, d->record.remotePath, d->pathText);
                if (!listing)
                    return;
                StoreReceivedListing(*listing, d->listTime, CServerPath(), std::wstring());
            }
            m_Operation.nOpState = TS_TRANSFER;
            FileTransferRunCheck();
            if (!m_Operation.nOpMode)
                return;
            break;
        }
        case TS_TRANSFER:
            ResetOperation(m_bError ? FTE_ERROR : FTE_OK);
            return;
        default:
            return;
    }
    FileTransferSend();
}

// Collects what the held listing says of the remote file and lets CheckExistingFile compare it
// with the local one. If a question went out, the state is parked so that no GET or PUT is sent
// before the answer.
int CSFtpControlSocket::CheckOverwriteFile() {
    auto* d = static_cast<CFileTransferData*>(m_Operation.pData.get());
    if (!d)
        return FTE_ERROR;
    RemoteFileFacts remote;
    if (const DirectoryEntry* e = FindEntry(m_pDirectoryListing.get(), d->record.remoteFile)) {
        remote.exists = true;
        remote.size = e->size;
        remote.time = EntryTime(*e);
    }
    bool asked = false;
    const int result = CheckExistingFile(d->record, std::move(remote), asked);
    if (asked)
        m_Operation.nOpState = TS_WAIT_ANSWER;
    return result;
}

// An answer that arrives in another state, such as a second answer to the same question, is
// dropped. Otherwise the answer either ends the operation or sets answerState and sends the
// transfer command.
void CSFtpControlSocket::SetFileExistsAction(int answer, COverwriteRequestData* q) {
    auto* d = static_cast<CFileTransferData*>(m_Operation.pData.get());
    if (!q || !d || !(m_Operation.nOpMode & CSMODE_TRANSFER) || m_Operation.nOpState != TS_WAIT_ANSWER)
        return;
    const bool download = d->record.download != 0;
    // Zero stands for "no decision", so an unknown answer falls through the switch and ends the
    // operation with an error below.
    d->answerState = 0;
    switch (answer) {
        case FILEEXISTS_OVERWRITE:
            d->answerState = TS_TRANSFER;
            break;
        case FILEEXISTS_OVERWRITE_IF_NEWER:
            // Equal times count as not newer, so the file is skipped with FTE_OK. If either time
            // is missing, no comparison is possible and the file is overwritten.
            if (q->sourceTime && q->targetTime &&
                CalendarSeconds(*q->sourceTime) <= CalendarSeconds(*q->targetTime)) {
                ResetOperation(FTE_OK);
                return;
            }
            d->answerState = TS_TRANSFER;
            break;
        case FILEEXISTS_RESUME:
        case FILEEXISTS_RESUME_ALT:  // the transfer queue's silent answer once a transfer has progressed
            // Without a known target size there is nothing to resume from, and the transfer starts
            // from the beginning. The offset itself is worked out in FileTransferSend.
            if (q->targetSize >= 0)
                d->resume = 1;
            d->answerState = TS_TRANSFER;
            break;
        case FILEEXISTS_RENAME:
            if (download) {
                FileStatus64 status;
                std::wstring renamed = q->targetFolder + q->targetFileName;
                ReplaceColonsInName(renamed);
                // The new name must be a single name without a slash and must not exist yet,
                // because no second question is asked. The test uses the path after the colon
                // replacement, the one that will be written.
                if (q->targetFileName.empty() || q->targetFileName.find(L'/') != std::wstring::npos ||
                    GetFileStatus64(renamed, status)) {
                    ShowStatus(IDS_ERRORMSG_FILEEXISTS, FZ_STATUS_ERROR);
                    ResetOperation(FTE_CRITICAL_ERROR | FTE_ERROR);
                    return;
                }
                d->record.localFile = renamed;
            } else {
                // For an upload the new name is compared with the held listing; no command goes to
                // the server for it.
                if (q->targetFileName.empty() || FindEntry(m_pDirectoryListing.get(), q->targetFileName)) {
                    ShowStatus(IDS_ERRORMSG_FILEEXISTS, FZ_STATUS_ERROR);
                    ResetOperation(FTE_CRITICAL_ERROR | FTE_ERROR);
                    return;
                }
                d->record.remoteFile = q->targetFileName;
            }
            d->answerState = TS_TRANSFER;
            break;
        case FILEEXISTS_SKIP:
            ResetOperation(FTE_OK);
            return;
        default:
            break;
    }
    NoteActivity();
    if (!d->answerState) {
        ResetOperation(FTE_ERROR);
        return;
    }
    m_Operation.nOpState = d->answerState;
    FileTransferSend();
}

// Takes the bytes moved since the last report, not a total. The counters are updated on every
// accepted call, while posts are limited, so a skipped post loses no bytes.
void CSFtpControlSocket::UpdateTransferStatus(std::int64_t bytes) {
    auto* d = static_cast<CFileTransferData*>(m_Operation.pData.get());
    if (!(m_Operation.nOpMode & CSMODE_TRANSFER) || !d || !d->startTime || bytes == 0)
        return;
    d->bytesMoved += bytes;
    // A size of 0 counts as unknown too, which keeps the percentage below from dividing by zero.
    const bool known = d->transferSize > 0;
    if (d->bytesLeft >= 0 && known) {
        d->bytesLeft -= bytes;
        // A file that grew during the transfer can move more bytes than expected; the rest then
        // stays at 0.
        if (d->bytesLeft < 0)
            d->bytesLeft = 0;
    }
    const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count();
    std::int64_t last = g_lastProgressPost.load();
    // When several connections read the same last time, the exchange lets one of them post and the
    // others return.
    if (now - last < kProgressIntervalNs || !g_lastProgressPost.compare_exchange_strong(last, now))
        return;
    const std::int64_t elapsed = EngineTimeNow() - *d->startTime;
    auto status = std::make_unique<FileTransferStatus>();
    status->elapsed = static_cast<int>(elapsed);
    status->fileTransfer = m_Operation.nOpMode & (CSMODE_DOWNLOAD | CSMODE_UPLOAD);
    std::int64_t movedNow = d->bytesMoved;
    // With size 1000, offset 400 and 300 left, span is 600 and movedNow 300, so p is 50. After 10
    // seconds another 10 remain. The percent shown counts the resumed part as well: 700 of 1000 is
    // 70.
    if (known && d->bytesLeft >= 0) {
        const std::int64_t span = d->transferSize - d->resumeOffset;
        movedNow = span - d->bytesLeft;
        double p = span > 0 ? static_cast<double>(movedNow) * 100.0 / static_cast<double>(span) : 100.0;
        // p is a divisor below, so 0 is raised to 1.
        if (p == 0)
            p = 1;
        const double left = static_cast<double>(elapsed) / p * (100.0 - p);
        status->remaining = left < 0 ? -1 : static_cast<int>(left);
        const std::int64_t percent = (d->transferSize - d->bytesLeft) * 100 / d->transferSize;
        status->percent = static_cast<int>(percent > 100 ? 100 : percent);
        status->bytesTransferred = d->transferSize - d->bytesLeft;
    } else {
        // Size unknown: what has been moved is all that is known.
        status->percent = -1;
        status->remaining = -1;
        status->bytesTransferred = d->resumeOffset + d->bytesMoved;
    }
    // Whole seconds are counted, so the rate is 0 during the first one. Bytes from before a resume
    // are not part of movedNow here when the size is known.
    status->rate = elapsed > 0 ? static_cast<int>(movedNow / elapsed) : 0;
    m_pOwner->PostReplyRecord<FileTransferStatus>(FTE_REPLY_TRANSFER_STATUS, 0, std::move(status));
}

// Acts on an upload whose PUT has gone out; without a startTime the remote file was not touched
// and its entry stays as it is.
void CSFtpControlSocket::UpdateUploadedEntry(int result) {
    auto* d = static_cast<CFileTransferData*>(m_Operation.pData.get());
    if (!d || d->record.download || !m_pDirectoryListing || !d->startTime)
        return;
    NoteUploadedEntry(d->record, result);
}
