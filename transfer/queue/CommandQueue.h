// CCommandQueue: runs the user interface's engine commands one at a time on the main window's
// transfer interface. A command given while another runs waits in the pending list and is issued
// when the running one's done reply arrives. The queue also keeps the last server and the last
// listed folder, writes the last server into the transfer options (never its password), retries a
// failed connect three times, reconnects after a lost connection, and keeps the main window's title
// showing the connection. User-interface thread only.
#pragma once
#include <ctime>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <utility>

#include "transfer/engine/EngineRecords.h"
#include "transfer/engine/ServerPath.h"

class CTransferApi;

// Servers with the time a connect to them was last issued; entries older than 10 seconds fall out.
class CRetryServerList {
  public:
    using Clock = std::function<std::time_t()>;
    explicit CRetryServerList(Clock clock = nullptr);
    // Refreshes the server's time, or appends it.
    void AddOrRefresh(const ServerRecord& server);
    // Whether a connect to the server was issued within the last 10 seconds.
    bool WasTriedRecently(const ServerRecord& server);
    void SetClock(Clock clock);
    std::time_t Now() const;

  private:
    void DropOld(std::time_t now);
    Clock m_clock;
    std::list<std::pair<ServerRecord, std::time_t>> m_list;
};

// The remote file list, as the command queue tells it about its listings.
class CCommandQueueListLink {
  public:
    virtual ~CCommandQueueListLink() = default;
    // A list command ended (success: the engine answered exactly 1) or was dropped.
    virtual void ListFinished(bool /*success*/, const CServerPath& /*folder*/,
                              const std::wstring& /*subdir*/) {}
    // Whether the shown listing holds entries the engine is not sure of.
    virtual bool HasUnsureEntries() const { return false; }
    // A delete (FTE_CMD_DELETE) or folder removal (FTE_CMD_REMOVEDIR) ended with the result bits, or
    // was refused or dropped before it ran (FTE_ERROR).
    virtual void RemovalFinished(int /*commandId*/, const std::wstring& /*name*/,
                                 const CServerPath& /*folder*/, int /*resultBits*/) {}
};

// The transfer queue, as the command queue tells it about transfers on the main connection.
class CCommandQueueTransferLink {
  public:
    virtual ~CCommandQueueTransferLink() = default;
    // A file transfer on the main connection ended with the result bits (engine index -1).
    virtual void TransferFinished(int /*resultBits*/, int /*engineIndex*/) {}
    virtual int GetProcessMode() const { return 0; }
    virtual void StartProcessing(int /*mode*/) {}
};

// The main window, as the command queue reads and shows the connection.
class CCommandQueueOwner {
  public:
    virtual ~CCommandQueueOwner() = default;
    // The organisation's system title ("...知识文件管理系统"), empty before the login.
    virtual std::wstring SystemTitle() const { return {}; }
    // The current file server's password, from the library's account (never from the options).
    virtual std::wstring FileServerPassword() const { return {}; }
    // Shows the window title (redraw held off meanwhile).
    virtual void ShowTitle(const std::wstring& /*title*/) {}
};

class CCommandQueue {
  public:
    explicit CCommandQueue(CTransferApi* api);
    ~CCommandQueue();
    CCommandQueue(const CCommandQueue&) = delete;
    CCommandQueue& operator=(const CCommandQueue&) = delete;

    // Who hears of the queue's work; none set means nobody (the defaults do nothing).
    void SetListLink(CCommandQueueListLink* link) { m_list = link ? link : &m_noList; }
    void SetTransferLink(CCommandQueueTransferLink* link) { m_transfers = link ? link : &m_noTransfers; }
    void SetOwner(CCommandQueueOwner* owner) { m_owner = owner ? owner : &m_noOwner; }

    // Stores the server as the last server and issues or queues the connect; false when refused.
    bool Connect(const ServerRecord& server);
    // Lists the current folder, a folder, or a sub-folder of a folder. With the cache bit and no force,
    // an idle engine may answer from its cache at once; otherwise a list waits behind pending
    // commands only when forced.
    bool List(int mode, bool force);
    bool ListPath(const CServerPath& folder, int mode, bool force);
    bool ListSubFolder(const CServerPath& folder, const std::wstring& subdir, int mode, bool force);
    // Runs the transfer, first changing servers when the engine is connected to another one.
    bool FileTransfer(const TransferFileRecord& transfer);
    bool Delete(const std::wstring& name, const CServerPath& folder);
    bool RemoveDir(const std::wstring& name, const CServerPath& folder);
    bool MakeDir(const CServerPath& folder);
    bool Rename(const std::wstring& oldName, const std::wstring& newName, const CServerPath& folder,
                const CServerPath& targetFolder);
    // True at once when not connected.
    bool Disconnect();
    // Cancels the running command (or stops a due retry) and drops every waiting command.
    void Cancel();
    // Cancels the file transfer only: a running one is asked to stop and ends with its own reply, a
    // waiting one is dropped and reported; every other command stays.
    void CancelTransfer();

    // A done reply (type 0) of the main engine.
    void OnEngineReply(int resultBits, int commandId);
    // The main window's one-second step: issues a due connect retry.
    void OnRetryTimer();

    // The last server and folder: from the last connect, else from the transfer options with the
    // current file-server password; false without a host, a valid port or a password.
    bool GetLastServer(ServerRecord& server, CServerPath& folder) const;
    // Remembers the folder of a listing just received.
    void SetCurrentPath(const CServerPath& folder);
    // The window title, through the owner.
    void SetTitle(const std::wstring& title);

    bool IsBusy() const { return !m_pending.empty(); }
    bool HasPendingList() const;
    bool IsConnected() const;
    bool IsLocked() const { return m_bLocked; }
    void SetLocked(bool locked) { m_bLocked = locked; }

    CTransferApi* GetTransferApi() const { return m_pApi; }
    int RetryCount() const { return m_nRetry; }
    const std::deque<CommandRecord>& Pending() const { return m_pending; }
    CRetryServerList& RetryServers() { return m_retryServers; }

    // The window-title label of a server: "name (host)", or the host alone.
    static std::wstring ServerLabel(const ServerRecord& server);

  private:
    bool Simple(const CommandRecord& command);
    bool ListCommand(CommandRecord command, bool force);
    void StoreLastServer(const ServerRecord& server);
    void IssuePending();
    void ShowConnecting(const ServerRecord& server, bool systemTitle);
    void ShowConnected(const ServerRecord& server);

    bool m_bLocked = false;
    std::unique_ptr<ServerRecord> m_pLastServer;
    std::unique_ptr<CServerPath> m_pLastPath;
    int m_nRetry = 0;
    CRetryServerList m_retryServers;
    CTransferApi* m_pApi;
    std::deque<CommandRecord> m_pending;  // the head is the running command whenever one runs
    bool m_bHeadCancelled = false;        // the running command was cancelled: its reply counts so

    CCommandQueueListLink m_noList;
    CCommandQueueTransferLink m_noTransfers;
    CCommandQueueOwner m_noOwner;
    CCommandQueueListLink* m_list = &m_noList;
    CCommandQueueTransferLink* m_transfers = &m_noTransfers;
    CCommandQueueOwner* m_owner = &m_noOwner;
};
