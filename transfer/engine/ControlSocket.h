// CControlSocket: the common base of the FTP and the SFTP control connection of one engine thread.
// It holds what both share (current server, last listing, operation state), the status texts shown
// to the user, the host-name conversion, and the operations every connection offers to the engine
// thread. Runs on the engine thread only; ShowStatus is the one thing that posts across threads.
#pragma once
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "transfer/engine/ApiLog.h"
#include "transfer/engine/AsyncRequestData.h"
#include "transfer/engine/DirectoryCache.h"
#include "transfer/engine/DirectoryListing.h"
#include "transfer/engine/EngineRecords.h"

class CMainThread;

// Operation mode bits of a control connection, the same for FTP and SFTP.
enum : int {
    CSMODE_NONE = 0,
    CSMODE_CONNECT = 0x1,
    CSMODE_COMMAND = 0x2,
    CSMODE_LIST = 0x4,
    CSMODE_TRANSFER = 0x8,
    CSMODE_DOWNLOAD = 0x10,
    CSMODE_UPLOAD = 0x20,
    CSMODE_DELETE = 0x100,
    CSMODE_RMDIR = 0x200,
    CSMODE_DISCONNECT = 0x400,
    CSMODE_MKDIR = 0x800,
    CSMODE_RENAME = 0x1000,
    CSMODE_CHMOD = 0x2000,
};

// The lower-case form entries are matched by.
std::wstring LowerName(const std::wstring& name);

// A colon in a local file name cannot be kept on every system the files travel to: it becomes "_".
void ReplaceColonsInName(std::wstring& path);
// Makes the local folders above file, from the outermost in; failures show when the file opens.
void MakeLocalFolders(const std::wstring& file);
// The seconds of a calendar time, daylight saving looked up for the date.
std::time_t CalendarSeconds(const std::tm& t);

// Kinds of a status text.
enum : int { FZ_STATUS_STATUS = 0, FZ_STATUS_ERROR = 1, FZ_STATUS_COMMAND = 2, FZ_STATUS_REPLY = 3 };

class CControlSocket : public CApiLog {
  public:
    struct t_operation {
        // Data of the running operation; each connection derives its own.
        class COpData {
          public:
            virtual ~COpData() = default;
        };
        int nOpMode = CSMODE_NONE;
        int nOpState = -1;
        std::unique_ptr<COpData> pData;
    };

    explicit CControlSocket(CMainThread* owner);
    ~CControlSocket() override;

    // --- operations the engine thread calls ---
    virtual void Connect(const ServerRecord& server) = 0;
    // folder empty: the current folder; subdir: a sub-folder of folder to list instead.
    virtual void List(const CServerPath& folder, const std::wstring& subdir, int listMode) = 0;
    virtual void FtpCommand(const std::wstring& command) = 0;
    virtual void Disconnect() = 0;
    virtual void FileTransfer(const TransferFileRecord& transfer) = 0;
    virtual void Delete(const std::wstring& fileName, const CServerPath& folder) = 0;
    virtual void Rename(const std::wstring& oldName, const std::wstring& newName, const CServerPath& folder,
                        const CServerPath& targetFolder) = 0;
    virtual void MakeDir(const CServerPath& folder) = 0;
    virtual void RemoveDir(const std::wstring& dirName, const CServerPath& folder) = 0;
    // quit: 1 when the engine thread is stopping.
    virtual void Cancel(int quit = 0) = 0;
    virtual void Chmod(const std::wstring& fileName, const CServerPath& folder, int value) = 0;
    // An answered question whose id is current; the engine thread deletes the record afterwards.
    virtual void SetAsyncRequestResult(int answer, CAsyncRequestData* request) = 0;
    // Once a second on the engine thread: time-outs and keep-alive.
    virtual void OnTimer() = 0;
    // False while the connection cannot start a command (waiting for a keep-alive reply); it then
    // posts FTE_THREAD_REPOST once it can.
    virtual bool CanTakeCommand() = 0;
    virtual void ContinueOperation() = 0;
    virtual void TransferEnd(int endMode) = 0;
    virtual void DoClose(int result = 0) = 0;
    // Frees the last listing; connections close their sockets and layers here too.
    virtual void Close();

    // --- shared state ---
    ServerRecord GetCurrentServer() const { return m_CurrentServer; }
    // Makes server the current one; its password and account are never logged.
    void SetCurrentServer(const ServerRecord& server);
    int GetOpMode() const { return m_Operation.nOpMode; }

    // Keeps a copy as this connection's last listing and takes its server as the current server;
    // with post the engine thread stores it too and posts it to the owner as a listing reply.
    void SetDirectoryListing(const DirectoryListing* listing, bool post = true);

    // Status text by string-table id, posted to the main window as WM_KB_ENGINE_STATUS.
    void ShowStatus(UINT id, int type) const;
    // A command or reply line: credentials masked, then to the engine log.
    void ShowStatus(const std::wstring& text, int type) const;

    // The host in its ASCII domain form (IDNA, unassigned code points allowed); unchanged when it
    // does not convert.
    static std::wstring ConvertDomainName(const std::wstring& host);

  protected:
    // Reports the end of the running operation: reply type 0 with the current command's id (0 when
    // no operation ran) and the result bits; clears the engine's busy flag.
    void ReportOperationDone(int result);

    // Cache updates after a change on the server (file-system commands, uploads): between these
    // two, FindListing and PublishListing work on the cache and on a copy of the engine thread's
    // last listing; what is to be posted goes out after the cache lock is released, so the engine
    // thread's lock is never taken under the cache lock.
    void BeginCacheUpdate();
    void EndCacheUpdate();
    // The listing of folder: cached for the current server, else this connection's last listing,
    // else the engine thread's.
    bool FindListing(const CServerPath& folder, DirectoryListing& out, bool& fromCache);
    // Stores a changed listing and shows it where it is shown (posting it when alwaysPost, or when
    // the engine thread shows that folder too).
    void PublishListing(const DirectoryListing& listing, bool fromCache, bool alwaysPost);
    // A folder the server made: added to its parent's known listing unless it is there already;
    // withoutListing: a parent nobody has listed gets a listing of its own holding the new folder.
    void NoteFolderMade(const CServerPath& folder, bool withoutListing);

    // The file-exists question of a transfer, filled as for a download (the local file is the
    // target) and swapped for an upload.
    static std::unique_ptr<COverwriteRequestData> MakeOverwriteQuestion(const TransferFileRecord& record,
                                                                        std::int64_t localSize,
                                                                        std::unique_ptr<std::tm> localTime,
                                                                        std::int64_t remoteSize,
                                                                        std::unique_ptr<std::tm> remoteTime);
    // Gives the question the next question id and posts it; false (question gone) when it cannot.
    bool PostQuestion(std::unique_ptr<CAsyncRequestData> question);
    // A listing entry's date as a calendar time; null when it has none.
    static std::unique_ptr<std::tm> EntryTime(const DirectoryEntry& entry);
    // The entry of name in listing; null without a listing or an entry.
    static const DirectoryEntry* FindEntry(const DirectoryListing* listing, const std::wstring& name);

    // What the connection knows of a transfer's remote file.
    struct RemoteFileFacts {
        bool exists = false;
        std::int64_t size = -1;
        std::unique_ptr<std::tm> time;
    };
    // The local side of a transfer before it starts: an upload needs a local file that is not a
    // folder; a download onto an existing local file, or an upload onto a remote file that exists,
    // asks the file-exists question. Returns the result bits to end the operation with, or 0 to
    // go on; asked is set when the question went out.
    int CheckExistingFile(const TransferFileRecord& record, RemoteFileFacts remote, bool& asked);
    // After an upload: its entry in the remote folder's known listing loses its date and, after a
    // failure, its size; a file not listed yet is added.
    void NoteUploadedEntry(const TransferFileRecord& record, int result);
    // The status line that ends a transfer or a listing, by the operation's mode and result bits.
    void ShowOperationEndStatus(int mode, int result) const;

    std::unique_ptr<DirectoryListing> m_pDirectoryListing;
    CMainThread* m_pOwner;
    t_operation m_Operation;
    CDirectoryCache m_cache;

  private:
    struct PendingListing {
        DirectoryListing listing;
        bool current;  // adopt as the connection's listing (posting it when post), else the last listing
        bool post;
    };
    std::vector<PendingListing> m_pendingListings;
    std::unique_ptr<DirectoryListing> m_lastListingSnapshot;
    // Changed only through SetCurrentServer: the engine thread keeps a locked copy for other threads.
    ServerRecord m_CurrentServer;
};
