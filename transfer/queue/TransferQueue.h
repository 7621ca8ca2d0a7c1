// The transfer queue, headless: its rows and their scheduling. At most two transfers run at once,
// on the main window's engine through the command queue (small files when it is idle, and every row
// of a server that refuses extra connections) or on one of the queue's own two engines. The queue
// learns per server how many extra connections it takes, retries a failed row up to three tries,
// disconnects its idle engines after 30 seconds, and tells its owner when the last row has gone so
// that the document operation waiting for it continues. User-interface thread only; the engines'
// replies come in through OnEngineMessage, delivered by the queue's window.
#pragma once
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/WindowMessage.h"
#include "transfer/engine/AsyncRequestData.h"
#include "transfer/engine/DirectoryListing.h"
#include "transfer/engine/EngineMessages.h"
#include "transfer/engine/EngineRecords.h"
#include "transfer/queue/CommandQueue.h"

class CTransferApi;

// Row status and progress texts (string table).
enum : UINT {
    IDS_QUEUE_CONNECTING = 5004,  // "正在连接 %s ..."
    IDS_QUEUE_ABORTED = 6046,
    IDS_QUEUE_CRITICAL = 6047,
    IDS_QUEUE_RETRY = 6048,  // "传输错误 #%d 次。稍后重试"
    IDS_QUEUE_GIVEN_UP = 6049,
    IDS_QUEUE_TRANSFERRING = 6050,
    IDS_QUEUE_PAUSED = 6103,
};

// One row of the transfer queue. Move-only: it owns its last progress record.
struct QueueItem {
    TransferFileRecord transfer;  // its caller value holds the open-after-transfer mode
    int errorCount = 0;           // failed attempts; -1 once given up, cancelled or paused waiting
    int queueClass = 0;           // 2 immediate, 1 queued, 0 not scheduled
    int running = 0;
    int openMode = 0;         // 0 nothing after the transfer, 1 view, 2 edit, 3 upload an edited file back
    int connectionState = 0;  // 0 idle, 1 closing another server's connection, 2 connecting, 3 transferring
    int stopped = 0;          // processing stopped while it ran
    int mainConnection = 0;   // 1, 2 failed extra connects; 3 main connection only; 4 running there
    std::unique_ptr<FileTransferStatus> progress;  // the last progress record, none before the first
    CTransferApi* engine = nullptr;                // the queue engine running it; none on the main one
    int barOffset = 260;                           // x of the progress bar in its line (the painter's)
    int silentOverwrite = 0;  // its transfer has moved file data: a file-exists question resumes
    bool answered = false;    // its file-exists question was answered automatically
    int paused = 0;
    int dropWhenEnded = 0;  // aborted: removed, not kept, when its transfer ends
    std::wstring status;
    std::wstring progressText;
    std::uint32_t selectionState = 0;  // bit 2: selected
    // Ours: a stable key for the window's per-row state, and whether the row counts among its
    // server's open connections (so the count never drifts from the running transfers).
    std::uint64_t key = 0;
    bool countedOpen = false;
};

// The queue's record of one server.
struct QueueServerState {
    int allowedConnections = 0;  // most queue engines that transferred for it at once; lowered on failures
    int connectFailures = 0;     // 0 to 5
    int openConnections = 0;     // queue engines transferring for it now
};

// One queue engine.
struct QueueEngineSlot {
    std::unique_ptr<CTransferApi> engine;
    std::unique_ptr<std::time_t> idleSince;  // when its last transfer ended; none while busy or disconnected
    bool busy = false;
    bool disconnecting = false;  // busy with an idle disconnect until its reply
};

// What the queue needs of the main window (the session and frame side).
class CTransferQueueOwner {
  public:
    virtual ~CTransferQueueOwner() = default;
    // The folder the remote file list shows; false when it shows none.
    virtual bool RemoteListPath(CServerPath& /*folder*/) const { return false; }
    virtual bool RemoteListHasUnsureEntries() const { return false; }
    // A listing of a queue engine for the folder the remote list shows: list and folder tree take it.
    virtual void ShowQueueListing(std::unique_ptr<DirectoryListing> /*listing*/) {}
    // That listing arrived while the queue was empty: the folder stamp, and the transfer kind -1.
    virtual void SaveFolderTimestamp() {}
    // A question of a queue engine for the user (the question queue).
    virtual void AskEngineQuestion(std::unique_ptr<CAsyncRequestData> /*request*/, CTransferApi* /*engine*/) {
    }
    // The last row has gone: by a success (the pending document operation's completion step runs,
    // once) or otherwise (it is given up); either way the operation's state is reset. Also (not a
    // success) when a row failed for good and only such rows are left, which never drain by
    // themselves.
    virtual void OnQueueDrained(bool /*succeeded*/) {}
    // Both queue engines have quit after Shutdown: the main window may close.
    virtual void RequestClose() {}
};

// What the queue tells its window.
class CTransferQueueView {
  public:
    virtual ~CTransferQueueView() = default;
    // Rows were added, removed, moved or changed state: the line count and the lines.
    virtual void RowsChanged() {}
    // The progress of the running row with this key changed.
    virtual void ProgressChanged(std::uint64_t /*key*/) {}
    // The queue is being destroyed: the window lets go of it.
    virtual void QueueDestroyed() {}
};

class CTransferQueue : public CCommandQueueTransferLink {
  public:
    enum : int {
        kEngineCount = 2,
        kMaxRunning = 2,
        kMaxErrors = 3,
        kIdleSeconds = 30,
        kSmallFile = 1024,
        kTimerId = 1234,
        kTimerMs = 1000
    };
    using Clock = std::function<std::time_t()>;

    CTransferQueue();
    ~CTransferQueue() override;
    CTransferQueue(const CTransferQueue&) = delete;
    CTransferQueue& operator=(const CTransferQueue&) = delete;

    void SetCommandQueue(CCommandQueue* queue) { m_pCommandQueue = queue; }
    void SetOwner(CTransferQueueOwner* owner) { m_pOwner = owner ? owner : &m_noOwner; }
    void SetView(CTransferQueueView* view) { m_pView = view ? view : &m_noView; }
    // Whole seconds for the idle times and the retry-server list (tests move it by hand).
    void SetClock(Clock clock);

    // Makes the two engines, replying to owner with 32778 and 32779; stops at the first that fails.
    void InitQueue(HWND owner);
    CTransferApi* Engine(int slot) const;
    const QueueEngineSlot& Slot(int slot) const { return m_slots.at(static_cast<size_t>(slot)); }
    int SlotCount() const { return static_cast<int>(m_slots.size()); }

    // ---- rows
    // Adds a waiting row: class 2 (immediate) for queueClass 2, else 1; 1. Starts nothing.
    int AddItem(const TransferFileRecord& transfer, int queueClass, int openMode);
    // Puts a row taken out by a command back (class 0 becomes 1).
    void ReAddItem(QueueItem item);
    // Class 2: before the first row neither running nor of class 2; 1: before the first of class 0.
    size_t FindInsertPosition(int queueClass) const;
    bool HasNoScheduledRows() const;
    bool IsEmpty() const { return m_rows.empty(); }
    // Drops every waiting row (running ones stay); for tests and the library's close.
    void Clear() { RemoveAllWaiting(); }
    const std::deque<QueueItem>& Rows() const { return m_rows; }
    std::deque<QueueItem>& Rows() { return m_rows; }
    int RunningCount() const { return m_nRunning; }
    // Rows plus the progress lines of the running rows.
    int LineCount() const { return static_cast<int>(m_rows.size()) + m_nRunning; }
    const QueueServerState* ServerState(const ServerRecord& server) const;
    void ClearIdleStart() { m_bIdleStart = false; }
    bool IdleStart() const { return m_bIdleStart; }
    bool MainConnectionInUse() const { return m_bMainInUse; }

    // ---- processing
    int GetProcessMode() const override { return m_nProcessMode; }
    void StartProcessing(int mode) override;
    void StopProcessing();
    // Starts at most one waiting row: 1 started, 0 nothing, -1 the main connection refused it, -2 a
    // queue engine refused it; engineIndex is the slot used (-1 the main connection).
    int StartNextTransfers(int& engineIndex);
    // The end of one step of the row on engineIndex (-1 the main connection).
    void TransferFinished(int resultBits, int engineIndex) override;
    // A reply of a queue engine (32778 + slot), inside its delivery: records are adopted here.
    void OnEngineMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    // A progress record for the running row of engine (null: the main connection's row); a null
    // record clears the row's progress. False when no row runs there.
    bool TakeProgress(CTransferApi* engine, std::unique_ptr<FileTransferStatus> record);
    // For the main window's file-exists question: true once for the running main-connection row
    // marked for silent overwrite (binary transfers only); the row is marked answered.
    bool TakeSilentOverwrite();
    // The one-second step: idle engines disconnect after 30 seconds, waiting rows start.
    void OnTimer();

    // ---- the user's commands (the queue window's menu): each works on the rows whose selection
    // state has the selected bit.
    void RemoveSelected();    // 4205: waiting rows only
    void ResetSelected();     // 4206: unscheduled rows that are not paused
    void PauseSelected();     // 4508
    void ContinueSelected();  // 4509, then processing in mode 2
    void AbortSelected();     // 4507
    void ResetAllErrors();    // 32974
    // 4510: removes every waiting row; false when running rows remain.
    bool RemoveAllWaiting();
    void SelectAll(bool select);
    void SetRowSelected(size_t row, bool select);

    // Stops for the program's exit: 1 while a shutdown is already under way, 0 otherwise.
    int Shutdown();
    bool ShuttingDown() const { return m_bShutdown; }
    int ShutdownCountdown() const { return m_nShutdownCountdown; }

    static std::wstring FormatString(UINT id, const std::wstring& arg);
    static std::wstring FormatString(UINT id, int arg);

  private:
    int StartOnMainConnection(size_t row, int& engineIndex);
    int StartOnEngine(size_t row, int slot, int& engineIndex);
    void BeginRunning(size_t& row);
    int ChooseSlot(const QueueItem& item);
    QueueServerState& StateOf(const ServerRecord& server);
    void StopTests();
    void FinishStep(int resultBits, int engineIndex);
    void StartWaiting();
    void CancelRunning(QueueItem& item);
    void CancelRows(const std::vector<std::uint64_t>& keys);
    std::vector<QueueItem> TakeRowsWhere(const std::function<bool(const QueueItem&)>& pick);
    void ReAddReset(std::vector<QueueItem> rows, bool clearAnswered);
    QueueItem TakeRow(size_t row);
    void InsertRow(size_t at, QueueItem item);
    void NotifyRows() { m_pView->RowsChanged(); }
    std::time_t Now() const;
    std::wstring ConnectingText(const ServerRecord& server) const;
    void DestroyEngines();

    std::deque<QueueItem> m_rows;
    bool m_bMainInUse = false;
    std::map<ServerRecord, QueueServerState> m_servers;
    bool m_bIdleStart = false;
    int m_nProcessMode = 0;
    std::vector<QueueEngineSlot> m_slots;
    int m_nRunning = 0;
    bool m_bShutdown = false;
    int m_nShutdownCountdown = 0;
    CRetryServerList m_retryServers;
    Clock m_clock;
    std::uint64_t m_nextKey = 1;
    int m_nFinishDepth = 0;  // TransferFinished calls in progress, for nested ends

    CCommandQueue* m_pCommandQueue = nullptr;
    CTransferQueueOwner m_noOwner;
    CTransferQueueOwner* m_pOwner = &m_noOwner;
    CTransferQueueView m_noView;
    CTransferQueueView* m_pView = &m_noView;
};
