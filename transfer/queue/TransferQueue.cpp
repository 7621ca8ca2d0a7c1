/*
 * Schedules file transfers over a small pool of engines and, for some files, over the main
 * window's connection. Rows stay ordered with the running ones first, then waiting class 2, class
 * 1 and class 0; inserts, searches and the running counter all rely on that order. StartWaiting
 * starts one row after another until none can start, and each engine reply comes through
 * OnEngineMessage to TransferFinished, which takes the row to its next step or ends it and starts
 * more. InitQueue has to run before an engine can be used, and Shutdown is called again until it
 * returns 1.
 */
#include "transfer/queue/TransferQueue.h"

#include <algorithm>

#include "platform/core/ResourceStrings.h"
#include "transfer/engine/TransferApi.h"

namespace {
constexpr std::uint32_t kSelected = 2;  // the list's selected state bit

bool Selected(const QueueItem& item) {
    return (item.selectionState & kSelected) != 0;
}
}  // namespace

CTransferQueue::CTransferQueue() = default;

// The view is told first, while the rows still exist. Shutdown already destroys the engines, so
// they are destroyed here only when it never ran.
CTransferQueue::~CTransferQueue() {
    m_pView->QueueDestroyed();
    if (!m_bShutdown)
        DestroyEngines();
}

// The same clock goes to the retry list, so idle times and the retry window are measured against
// one time source.
void CTransferQueue::SetClock(Clock clock) {
    m_clock = clock;
    m_retryServers.SetClock(std::move(clock));
}

std::time_t CTransferQueue::Now() const {
    return m_clock ? m_clock() : std::time(nullptr);
}

// Does nothing once a slot exists. Engine i posts its replies under WM_QUEUE_ENGINE_REPLY_1 + i,
// which is how OnEngineMessage finds the slot. The first engine that fails to start ends the loop,
// so the queue may run with fewer engines, or none, but without gaps in the numbering.
void CTransferQueue::InitQueue(HWND owner) {
    if (!m_slots.empty())
        return;
    for (int i = 0; i < kEngineCount; ++i) {
        auto api = std::make_unique<CTransferApi>();
        if (api->Init(owner, WM_QUEUE_ENGINE_REPLY_1 + static_cast<UINT>(i)) != FTE_OK)
            break;
        api->SetDebugLevel(0);
        QueueEngineSlot slot;
        slot.engine = std::move(api);
        m_slots.push_back(std::move(slot));
    }
}

// Gives null for -1, the index that stands for the main connection, and for a slot whose engine
// was destroyed.
CTransferApi* CTransferQueue::Engine(int slot) const {
    return slot >= 0 && slot < SlotCount() ? m_slots[static_cast<size_t>(slot)].engine.get() : nullptr;
}

// The slots stay in the vector with a null engine, so slot numbers in late messages still point to
// an existing entry.
void CTransferQueue::DestroyEngines() {
    for (QueueEngineSlot& slot : m_slots) {
        if (slot.engine)
            slot.engine->Destroy();
        slot.engine.reset();
        slot.idleSince.reset();
        slot.busy = false;
    }
}

// Replaces only the first placeholder; a text without one comes back unchanged.
std::wstring CTransferQueue::FormatString(UINT id, const std::wstring& arg) {
    std::wstring text = LoadResourceString(id);
    if (size_t at = text.find(L"%s"); at != std::wstring::npos)
        text.replace(at, 2, arg);
    return text;
}

std::wstring CTransferQueue::FormatString(UINT id, int arg) {
    std::wstring text = LoadResourceString(id);
    if (size_t at = text.find(L"%d"); at != std::wstring::npos)
        text.replace(at, 2, std::to_wstring(arg));
    return text;
}

std::wstring CTransferQueue::ConnectingText(const ServerRecord& server) const {
    return FormatString(IDS_QUEUE_CONNECTING, server.name.empty() ? server.host : server.name);
}

// ---- rows

QueueServerState& CTransferQueue::StateOf(const ServerRecord& server) {
    // Creates a default entry for an unknown server. StartNextTransfers comes through here before
    // it starts a row, so TransferFinished can expect to find the entry.
    return m_servers[server];
}

const QueueServerState* CTransferQueue::ServerState(const ServerRecord& server) const {
    auto it = m_servers.find(server);
    return it == m_servers.end() ? nullptr : &it->second;
}

// Class 2 goes behind the running and class 2 rows at the front, class 1 in front of the first
// waiting class 0 row, and anything else at the end. With rows running, 2, 1, 0 the results are 2,
// 3 and 4.
size_t CTransferQueue::FindInsertPosition(int queueClass) const {
    size_t at = 0;
    if (queueClass == 2) {
        while (at < m_rows.size() && (m_rows[at].running || m_rows[at].queueClass == 2)) ++at;
    } else if (queueClass == 1) {
        while (at < m_rows.size() && !(m_rows[at].queueClass == 0 && !m_rows[at].running)) ++at;
    } else {
        at = m_rows.size();
    }
    return at;
}

bool CTransferQueue::HasNoScheduledRows() const {
    // Rows of class 0 are kept behind every scheduled row, so the first row tells.
    return m_rows.empty() || (m_rows.front().queueClass == 0 && !m_rows.front().running);
}

void CTransferQueue::InsertRow(size_t at, QueueItem item) {
    m_rows.insert(m_rows.begin() + static_cast<std::ptrdiff_t>(std::min(at, m_rows.size())), std::move(item));
}

// The row index must exist. The running count is left alone, so a caller that takes out a running
// row has to correct m_nRunning itself.
QueueItem CTransferQueue::TakeRow(size_t row) {
    QueueItem item = std::move(m_rows[row]);
    m_rows.erase(m_rows.begin() + static_cast<std::ptrdiff_t>(row));
    return item;
}

// Any class other than 2 is stored as 1. The key stays with the row while its index changes, so
// code that must find a row again later uses the key.
int CTransferQueue::AddItem(const TransferFileRecord& transfer, int queueClass, int openMode) {
    QueueItem row;
    row.transfer = transfer;
    row.transfer.callerValue = openMode;
    row.queueClass = queueClass == 2 ? 2 : 1;
    row.openMode = openMode;
    row.key = m_nextKey++;
    // Must be read before the insert: it records whether the queue had nothing scheduled until
    // now, which lets a small first file use the main connection.
    m_bIdleStart = HasNoScheduledRows();
    const size_t at = FindInsertPosition(row.queueClass);
    InsertRow(at, std::move(row));
    NotifyRows();
    return 1;
}

// Puts an existing row back in line: class 0 becomes 1, class 2 is kept, and a key already given
// is kept too.
void CTransferQueue::ReAddItem(QueueItem item) {
    item.transfer.callerValue = item.openMode;
    if (item.queueClass == 0)
        item.queueClass = 1;
    if (!item.key)
        item.key = m_nextKey++;
    m_bIdleStart = HasNoScheduledRows();
    const size_t at = FindInsertPosition(item.queueClass);
    InsertRow(at, std::move(item));
    NotifyRows();
}

// ---- processing

void CTransferQueue::StartProcessing(int mode) {
    // Mode 1 runs classes 1 and 2, mode 2 only class 2.
    if ((mode != 1 && mode != 2) || HasNoScheduledRows())
        return;
    // A running mode can only be widened: mode 2 becomes 1 on request, but a request for 2 does
    // not narrow a running mode 1.
    if (m_nProcessMode == 0 || m_nProcessMode > mode)
        m_nProcessMode = mode;
    StartWaiting();
}

// Starts rows until StartNextTransfers has nothing more to start. After a failed start the loop
// ends, because TransferFinished disposes of that row and goes on starting others itself.
void CTransferQueue::StartWaiting() {
    for (;;) {
        int engineIndex = -1;
        const int started = StartNextTransfers(engineIndex);
        if (started == 1)
            continue;
        if (started == -1)
            TransferFinished(FTE_ERROR, engineIndex);
        else if (started == -2)
            TransferFinished(FTE_CRITICAL_ERROR | FTE_ERROR, engineIndex);
        break;
    }
    NotifyRows();
}

void CTransferQueue::CancelRunning(QueueItem& item) {
    if (item.engine)
        item.engine->Cancel();
    else if (m_pCommandQueue)
        m_pCommandQueue->CancelTransfer();  // only this transfer: other main-connection commands stay
}

// Asks the running rows to stop and turns processing off. The running rows stay in the list until
// their done replies arrive; TransferFinished then puts them back as waiting rows.
void CTransferQueue::StopProcessing() {
    m_bIdleStart = false;
    bool mainRunning = false;
    for (QueueItem& row : m_rows) {
        if (!row.running)
            continue;
        // Tells TransferFinished that the coming abort was a stop of the queue, so the row waits
        // again instead of counting as failed.
        row.stopped = 1;
        if (row.engine)
            row.engine->Cancel();
        else
            mainRunning = true;
    }
    // Demoted so that a later start in mode 2 does not pick up rows left over from this run.
    for (QueueItem& row : m_rows)
        if (!row.running && row.queueClass == 2)
            row.queueClass = 1;
    const bool unsure = m_pOwner->RemoteListHasUnsureEntries();
    if (m_nProcessMode != 0 && !m_rows.empty()) {
        for (QueueItem& row : m_rows)
            if (row.running)
                row.queueClass = 2;
        if (m_nRunning == 0 && unsure && m_pCommandQueue)
            m_pCommandQueue->List(FTE_LIST_USE_CACHE | FTE_LIST_EXACT, false);
    } else if (unsure && m_pCommandQueue) {
        m_pCommandQueue->List(FTE_LIST_USE_CACHE | FTE_LIST_EXACT, false);
    }
    m_nProcessMode = 0;
    NotifyRows();
    // Comes last because the command queue may report the end at once, which changes the rows. The
    // mode is already 0 by then, so that report starts no new transfer.
    if (mainRunning && m_pCommandQueue)
        m_pCommandQueue->CancelTransfer();
}

// Moves the row to the end of the running block and sets the caller's index to its new place: with
// two rows running, row 5 becomes row 2 and the count 3. References to rows taken before this call
// are no longer valid.
void CTransferQueue::BeginRunning(size_t& row) {
    QueueItem item = TakeRow(row);
    item.running = 1;
    item.progressText = LoadResourceString(IDS_QUEUE_TRANSFERRING);
    row = static_cast<size_t>(m_nRunning);
    InsertRow(row, std::move(item));
    ++m_nRunning;
}

// Runs the row through the command queue. The value 4 marks the row as the one on the main
// connection, and all its state is set before FileTransfer because the end may be reported during
// that call.
int CTransferQueue::StartOnMainConnection(size_t row, int& engineIndex) {
    m_rows[row].mainConnection = 4;
    m_bMainInUse = true;
    m_rows[row].connectionState = 3;
    m_rows[row].engine = nullptr;
    BeginRunning(row);
    engineIndex = -1;
    // A copy, since the row may be moved or removed while FileTransfer runs.
    const TransferFileRecord transfer = m_rows[row].transfer;
    if (!m_pCommandQueue || !m_pCommandQueue->FileTransfer(transfer))
        return -1;
    // The command queue may have ended it already (a refused start reports through TransferFinished).
    return 1;
}

// Takes the first step the engine needs: transfer when it is already on the row's server (state
// 3), disconnect when it is on another one (state 1), connect when it is on none (state 2).
// TransferFinished carries out the later steps. Returns 1 when the engine accepted the step and -2
// when it refused.
int CTransferQueue::StartOnEngine(size_t row, int slotIndex, int& engineIndex) {
    QueueEngineSlot& slot = m_slots[static_cast<size_t>(slotIndex)];
    slot.idleSince.reset();
    slot.busy = true;
    CTransferApi* api = slot.engine.get();
    m_rows[row].engine = api;
    BeginRunning(row);
    engineIndex = slotIndex;
    // Taken only now, because BeginRunning has just moved the row.
    QueueItem& item = m_rows[row];

    ServerRecord current;
    const bool connected = api->IsConnected() == FTE_OK;
    const bool known = connected && api->GetCurrentServer(current) == FTE_OK;
    bool asIfNotConnected = !known;
    if (known && current == item.transfer.server) {
        item.connectionState = 3;
        const int r = api->FileTransfer(item.transfer);
        if (r == FTE_ACCEPTED) {
            item.progressText = LoadResourceString(IDS_QUEUE_TRANSFERRING);
            QueueServerState& state = StateOf(item.transfer.server);
            // countedOpen remembers that this row was added to the count, so TransferFinished
            // subtracts it exactly once.
            ++state.openConnections;
            item.countedOpen = true;
            // The allowance rises to the highest number of connections seen working together: with
            // 2 allowed, a third accepted one makes it 3.
            state.allowedConnections = std::max(state.allowedConnections, state.openConnections);
            return 1;
        }
        // Not connected means the connection went away after the check above, so a fresh connect
        // is tried; any other refusal fails the row.
        if (r != FTE_NOT_CONNECTED)
            return -2;
        asIfNotConnected = true;
    } else if (known) {
        item.connectionState = 1;
        const int r = api->Disconnect();
        if (r == FTE_ACCEPTED) {
            item.progressText = ConnectingText(item.transfer.server);
            return 1;
        }
        if (r != FTE_NOT_CONNECTED)
            return -2;
        asIfNotConnected = true;
    }
    if (asIfNotConnected) {
        item.connectionState = 2;
        if (api->Connect(item.transfer.server) != FTE_ACCEPTED)
            return -2;
        item.progressText = ConnectingText(item.transfer.server);
    }
    return 1;
}

// Prefers an idle engine already on the row's server, then an unconnected one, then one on another
// server. With slots 0 on another server, 1 unconnected and 2 on the same server it picks 2, or 1
// if slot 2 is busy.
int CTransferQueue::ChooseSlot(const QueueItem& item) {
    int connectedSame = -1, notConnected = -1, otherServer = -1;
    for (int k = 0; k < SlotCount(); ++k) {
        QueueEngineSlot& slot = m_slots[static_cast<size_t>(k)];
        if (slot.busy || !slot.engine)
            continue;
        ServerRecord current;
        if (slot.engine->IsConnected() == FTE_OK && slot.engine->GetCurrentServer(current) == FTE_OK) {
            if (current == item.transfer.server) {
                if (connectedSame < 0)
                    connectedSame = k;
            } else {
                otherServer = k;
            }
        } else {
            notConnected = k;
        }
    }
    if (connectedSame >= 0)
        return connectedSame;
    // Checked after the connected engines, because reusing one of those needs no new connect.
    // Otherwise -1 leaves the row waiting, and OnTimer tries again later.
    if (m_retryServers.WasTriedRecently(item.transfer.server))
        return -1;
    return notConnected >= 0 ? notConnected : otherServer;
}

// Starts at most one row. Returns 1 when one was started, 0 when nothing can start now, and -1 or
// -2 when a start failed on the main connection or on an engine; engineIndex then names where.
int CTransferQueue::StartNextTransfers(int& engineIndex) {
    if (m_nProcessMode == 0)
        return 0;
    if (HasNoScheduledRows()) {
        StopProcessing();
        return 0;
    }
    if (m_nRunning >= kMaxRunning)
        return 0;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        QueueItem& row = m_rows[i];
        if (row.running || (row.mainConnection >= 3 && m_bMainInUse) || row.paused)
            continue;
        // Higher classes stand in front, so the first waiting row below the mode's class ends the
        // search.
        if (row.queueClass == 0 || row.queueClass < m_nProcessMode)
            return 0;
        QueueServerState& state = StateOf(row.transfer.server);
        // After three failed connects the server gets no more connections than it is known to
        // allow: with 2 allowed and 2 open its rows are passed over, with 1 open they are tried.
        // An allowance of 0 means no number is known yet and does not block.
        if (state.connectFailures >= 3 && state.allowedConnections != 0 &&
            state.openConnections >= state.allowedConnections)
            continue;
        if (m_nProcessMode != 1)
            m_nProcessMode = row.queueClass;

        // A negative size does not count as small.
        const bool small = row.transfer.size >= 0 && row.transfer.size < kSmallFile;
        // The main connection is considered for a row sent there after a failed connect (3), or
        // for a small file that is the first to start in an idle queue.
        if (row.mainConnection == 3 || (m_bIdleStart && small)) {
            m_bIdleStart = false;
            ServerRecord last;
            CServerPath folder;
            if (m_pCommandQueue && m_pCommandQueue->IsConnected() &&
                m_pCommandQueue->GetLastServer(last, folder) && last == row.transfer.server) {
                if (!m_pCommandQueue->IsLocked() && !m_pCommandQueue->IsBusy())
                    return StartOnMainConnection(i, engineIndex);
                // The main connection is on the right server but occupied. A row meant for it
                // waits; one that was merely small goes on to a queue engine.
                if (row.mainConnection != 0)
                    continue;
            } else {
                row.mainConnection = 0;
            }
        }
        row.mainConnection = 0;
        const int slot = ChooseSlot(row);
        // A later row may belong to a server whose engine is free, so the search goes on.
        if (slot < 0)
            continue;
        return StartOnEngine(i, slot, engineIndex);
    }
    return 0;
}

// Ends processing when nothing is scheduled, or in mode 2 when the first row is waiting and not of
// class 2. A running first row puts that second test off until it ends.
void CTransferQueue::StopTests() {
    if (HasNoScheduledRows())
        StopProcessing();
    else if (m_nProcessMode == 2 && !m_rows.front().running && m_rows.front().queueClass != 2)
        StopProcessing();
}

// Takes the end of one step, with index -1 for the main connection. A row that was only
// disconnecting or connecting gets its next step and the method returns; otherwise the row's
// connection is released, the result decides whether it is removed, waits again or fails, and
// further rows are started.
void CTransferQueue::TransferFinished(int resultBits, int engineIndex) {
    if (engineIndex < -1 || engineIndex >= SlotCount())
        return;
    m_bIdleStart = false;
    CTransferApi* engine =
        engineIndex == -1 ? nullptr : m_slots[static_cast<size_t>(engineIndex)].engine.get();

    size_t at = 0;
    for (; at < m_rows.size(); ++at) {
        // Running rows form the front block, so the first waiting row proves that no running row
        // matches this reply, which is then ignored.
        if (!m_rows[at].running)
            return;
        // A null engine alone does not identify the main connection's row, hence the test for 4.
        if (m_rows[at].engine == engine && (engine || m_rows[at].mainConnection == 4))
            break;
    }
    if (at == m_rows.size())
        return;
    auto stateIt = m_servers.find(m_rows[at].transfer.server);
    if (stateIt == m_servers.end())
        return;
    QueueServerState& state = stateIt->second;
    QueueItem& row = m_rows[at];
    int result = resultBits;
    bool waitWithoutError = false;

    // A queue engine's row may only have changed servers or connected: it goes on.
    if (row.connectionState == 1 || row.connectionState == 2) {
        if (!row.engine)
            return;
        // The engine has left the other server, which it reports as a lost connection; it can now
        // connect to the row's own.
        if ((result & FTE_CONNECTION_LOST) && row.connectionState == 1) {
            row.connectionState = 2;
            if (row.engine->Connect(row.transfer.server) == FTE_ACCEPTED) {
                row.progressText = ConnectingText(row.transfer.server);
                NotifyRows();
                return;
            }
            result |= FTE_CRITICAL_ERROR | FTE_ERROR;
        } else if (row.connectionState == 2 && result == FTE_OK) {
            ++state.openConnections;
            row.countedOpen = true;
            state.allowedConnections = std::max(state.allowedConnections, state.openConnections);
            row.connectionState = 3;
            if (row.engine->FileTransfer(row.transfer) == FTE_ACCEPTED) {
                row.progressText = LoadResourceString(IDS_QUEUE_TRANSFERRING);
                NotifyRows();
                return;
            }
            // The connect worked but the transfer was refused. This counts as an ordinary error,
            // so the row gets another try while it has any left.
            result = FTE_OK | FTE_ERROR;
        } else if (row.connectionState == 2) {
            // At five failures a known allowance drops by one if fewer connections are open, and
            // the count returns to 3. With 4 failures, 1 open and 2 allowed, the next failure
            // leaves 1 allowed and 3 failures.
            state.connectFailures = std::min(state.connectFailures + 1, 5);
            if (state.connectFailures == 5 && state.allowedConnections != 0) {
                if (state.openConnections < state.allowedConnections)
                    --state.allowedConnections;
                state.connectFailures = 3;
            }
            // Another row still has a connection to this server, so this one waits for it without
            // using up a try. The row itself is not in the count yet while it is connecting.
            if (state.openConnections > 0)
                waitWithoutError = true;
            result |= FTE_ERROR;
            ServerRecord last;
            CServerPath folder;
            if (m_pCommandQueue && m_pCommandQueue->IsConnected() &&
                m_pCommandQueue->GetLastServer(last, folder) && last == row.transfer.server &&
                state.allowedConnections == 0) {
                // The server takes no extra connection while the main one is on it: its rows go there.
                row.mainConnection = 3;
                // Each such failure brings the server's waiting rows one step nearer to 3, the
                // value at which StartNextTransfers sends them to the main connection.
                for (QueueItem& other : m_rows)
                    if (!other.running && other.transfer.server == row.transfer.server &&
                        other.mainConnection < 3)
                        ++other.mainConnection;
            }
            // Keeps ChooseSlot from opening another connection to this server until the retry
            // window has passed.
            m_retryServers.AddOrRefresh(row.transfer.server);
        }
    }

    // Clean-up of the step.
    if (engineIndex == -1)
        m_bMainInUse = false;
    if (row.running)
        --m_nRunning;
    if (row.countedOpen) {
        --state.openConnections;
        row.countedOpen = false;
    }
    row.progress.reset();
    row.engine = nullptr;
    if (engineIndex >= 0) {
        QueueEngineSlot& slot = m_slots[static_cast<size_t>(engineIndex)];
        slot.busy = false;
        // Starts the idle time after which OnTimer disconnects the engine.
        slot.idleSince = std::make_unique<std::time_t>(Now());
    }
    // Read before the flag is cleared, because the outcome below depends on it.
    const bool wasStopped = row.stopped != 0;
    if (wasStopped) {
        row.silentOverwrite = 0;
        row.answered = false;
    }
    row.stopped = 0;
    row.connectionState = 0;
    // Reset so that a 3 in the tests below can only mean a connect that failed and has to move to
    // the main connection.
    if (row.mainConnection == 4)
        row.mainConnection = 0;

    // The outcome.
    bool completed = false;
    bool gaveUp = false;  // the row failed for good: it stays, but will not run again by itself
    if (result == FTE_OK) {
        TakeRow(at);
        StopTests();
        completed = m_rows.empty();
    } else if (((result & (FTE_ABORTED | FTE_CANCELLED)) && wasStopped) || row.mainConnection == 3 ||
               waitWithoutError) {
        // The row goes back to waiting without an error. From here on only item is valid, as
        // taking the row out invalidates the row reference.
        QueueItem item = TakeRow(at);
        item.running = 0;
        if (item.mainConnection == 0 && !waitWithoutError)
            item.queueClass = 1;
        if (item.paused) {
            item.queueClass = 0;
            item.status = LoadResourceString(IDS_QUEUE_PAUSED);
        } else {
            item.status.clear();
        }
        // A class 2 row returns directly behind the running ones, a class 1 row in front of the
        // other class 1 rows, and a paused row in front of the other class 0 rows. m_nRunning has
        // already been lowered, so it is the index of the first waiting row.
        const size_t to = item.queueClass == 2 ? static_cast<size_t>(m_nRunning)
                          : item.paused        ? FindInsertPosition(1)
                                               : FindInsertPosition(2);
        InsertRow(to, std::move(item));
    } else if (result & (FTE_CRITICAL_ERROR | FTE_ABORTED | FTE_CANCELLED)) {
        QueueItem item = TakeRow(at);
        item.running = 0;
        item.queueClass = 0;
        // A pause or a cancel is the user's choice and does not count as giving up.
        gaveUp = !item.paused && !(result & (FTE_ABORTED | FTE_CANCELLED));
        if (!item.paused)
            item.errorCount = -1;
        // A row aborted by the user is not put back, so it disappears here.
        if (!item.dropWhenEnded) {
            item.status = item.paused                     ? LoadResourceString(IDS_QUEUE_PAUSED)
                          : (result & FTE_CRITICAL_ERROR) ? LoadResourceString(IDS_QUEUE_CRITICAL)
                                                          : LoadResourceString(IDS_QUEUE_ABORTED);
            InsertRow(item.paused ? FindInsertPosition(1) : m_rows.size(), std::move(item));
        }
        StopTests();
    } else {
        // An error, and any result the queue has no case for (not connected, say): one more try
        // used, never a row dropped without a word.
        QueueItem item = TakeRow(at);
        item.running = 0;
        // While the count stays below kMaxErrors the row is retried ahead of others in its class;
        // once it reaches the limit it moves to the end as class 0.
        ++item.errorCount;
        if (item.errorCount < kMaxErrors) {
            item.status = FormatString(IDS_QUEUE_RETRY, item.errorCount);
            InsertRow(item.queueClass == 2 ? static_cast<size_t>(m_nRunning) : FindInsertPosition(2),
                      std::move(item));
        } else {
            item.errorCount = -1;
            item.queueClass = 0;
            gaveUp = true;
            item.status = LoadResourceString(IDS_QUEUE_GIVEN_UP);
            InsertRow(m_rows.size(), std::move(item));
            StopTests();
        }
    }
    NotifyRows();
    if (m_rows.empty())
        m_pOwner->OnQueueDrained(completed);
    else if (gaveUp && m_nRunning == 0 && HasNoScheduledRows())
        m_pOwner->OnQueueDrained(false);  // only failed rows are left: the operation ends

    // The freed engine can take another row. If a start fails, the nested TransferFinished handles
    // that row and continues this loop's work, so the method returns after it.
    if (m_nProcessMode != 0) {
        for (;;) {
            int next = -1;
            const int started = StartNextTransfers(next);
            if (started == 1)
                continue;
            if (started == -1 || started == -2) {
                TransferFinished(started == -1 ? FTE_ERROR : FTE_CRITICAL_ERROR, next);
                return;
            }
            break;
        }
        NotifyRows();
    } else if (m_rows.empty()) {
        m_nRunning = 0;
    }
}

// ---- engine replies

void CTransferQueue::OnEngineMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    // The offset from the first message is the slot number, so WM_QUEUE_ENGINE_REPLY_1 + 2 belongs
    // to slot 2.
    const int k = static_cast<int>(msg) - static_cast<int>(WM_QUEUE_ENGINE_REPLY_1);
    if (k < 0 || k >= SlotCount() || wParam >= FTE_REPLY_WPARAM_LIMIT)
        return;
    QueueEngineSlot& slot = m_slots[static_cast<size_t>(k)];
    CTransferApi* engine = slot.engine.get();
    switch (FteReplyType(wParam)) {
        case FTE_REPLY_DONE:
            // Command id 0: the connection ended while no command ran (the server went away after
            // a step had already ended). It is not the end of the step the slot runs now.
            if (FteReplyValue(wParam) == 0)
                break;
            if (slot.disconnecting) {
                // The idle disconnect has ended: only now may a row use the engine again.
                slot.disconnecting = false;
                slot.busy = false;
                break;
            }
            // A done reply for a slot that runs nothing, or one arriving after shutdown, has no
            // row to end.
            if (slot.busy && !m_bShutdown)
                TransferFinished(static_cast<int>(lParam), k);
            break;
        case FTE_REPLY_LISTING: {
            // The posted record is adopted before any test, so it is freed even when the listing
            // is not shown. It is shown only if the remote list still stands in the same folder.
            std::unique_ptr<DirectoryListing> listing = AdoptPosted<DirectoryListing>(lParam);
            CServerPath shown;
            if (!listing || !m_pOwner->RemoteListPath(shown) || !(shown == listing->folder))
                break;
            m_pOwner->ShowQueueListing(std::move(listing));
            if (m_rows.empty())
                m_pOwner->SaveFolderTimestamp();
            break;
        }
        case FTE_REPLY_ASYNC_REQUEST: {
            std::unique_ptr<CAsyncRequestData> request = AdoptPosted<CAsyncRequestData>(lParam);
            if (m_bShutdown || !request || !engine)
                break;
            if (FteReplyValue(wParam) == FTE_ASYNCREQUEST_OVERWRITE) {
                for (QueueItem& row : m_rows) {
                    if (!row.running)
                        break;
                    if (row.engine != engine)
                        continue;
                    // The answered flag lets this automatic answer happen once; a further question
                    // goes to the user until TakeProgress reports a file transfer again.
                    if (row.silentOverwrite && !row.answered && row.transfer.transferType != 1 &&
                        CTransferApi::IsValid(engine)) {
                        // Its own partial file from an earlier try: resume it.
                        row.answered = true;
                        engine->SetAsyncRequestResult(FILEEXISTS_RESUME_ALT, std::move(request));
                        return;
                    }
                    break;
                }
            }
            m_pOwner->AskEngineQuestion(std::move(request), engine);
            break;
        }
        case FTE_REPLY_STATUS_TEXT:
            // Adopted and dropped at once, which frees the text; the queue does not show it.
            AdoptPosted<EngineStatusMessage>(lParam);
            break;
        case FTE_REPLY_TRANSFER_STATUS: {
            std::unique_ptr<FileTransferStatus> record = AdoptPosted<FileTransferStatus>(lParam);
            if (slot.busy && !slot.disconnecting && !m_bShutdown)
                TakeProgress(engine, std::move(record));
            break;
        }
        case FTE_REPLY_QUIT:
            // Shutdown waits for one quit reply per slot, and the last one asks the owner to
            // close.
            if (m_bShutdown && m_nShutdownCountdown > 0 && --m_nShutdownCountdown == 0)
                m_pOwner->RequestClose();
            break;
        default:
            break;
    }
}

// Gives the record to the running row on this engine, null meaning the main connection, and
// returns false if there is none. Progress of a real file transfer shows that a partial file may
// now exist, so a later overwrite question for the row can be answered by resuming.
bool CTransferQueue::TakeProgress(CTransferApi* engine, std::unique_ptr<FileTransferStatus> record) {
    for (QueueItem& row : m_rows) {
        if (!row.running)
            break;
        if (row.engine != engine || (!engine && row.mainConnection != 4))
            continue;
        if (record && record->fileTransfer) {
            row.silentOverwrite = 1;
            row.answered = false;
        }
        row.progress = std::move(record);  // a null record clears the progress
        m_pView->ProgressChanged(row.key);
        return true;
    }
    return false;
}

// Makes the same decision for the main connection's row that OnEngineMessage makes for an engine's
// row, and marks it answered, so a second call returns false until new progress arrives.
bool CTransferQueue::TakeSilentOverwrite() {
    for (QueueItem& row : m_rows) {
        if (!row.running)
            break;
        if (row.engine)
            continue;
        if (row.silentOverwrite && !row.answered && row.transfer.transferType != 1) {
            row.answered = true;
            return true;
        }
        return false;
    }
    return false;
}

// Disconnects engines idle for longer than kIdleSeconds, then tries the waiting rows, including
// those held back by the retry window.
void CTransferQueue::OnTimer() {
    const std::time_t now = Now();
    for (QueueEngineSlot& slot : m_slots) {
        if (slot.busy || !slot.idleSince || now - *slot.idleSince <= kIdleSeconds)
            continue;
        slot.idleSince.reset();
        if (slot.engine && slot.engine->Disconnect() == FTE_ACCEPTED) {
            // Marked busy until the disconnect's reply arrives, so ChooseSlot does not hand out an
            // engine that is closing its connection.
            slot.busy = true;
            slot.disconnecting = true;
        }
    }
    StartWaiting();
}

// ---- the user's commands

void CTransferQueue::RemoveSelected() {
    // Goes from the last row to the first, so removing one does not shift those still to be looked
    // at. Running rows stay.
    for (size_t i = m_rows.size(); i-- > 0;) {
        if (!Selected(m_rows[i]) || m_rows[i].running)
            continue;
        if (i == 0)
            m_bIdleStart = false;
        TakeRow(i);
    }
    NotifyRows();
}

// The test is also asked about running rows and has to reject them, because taking one out would
// leave the running count too high.
std::vector<QueueItem> CTransferQueue::TakeRowsWhere(const std::function<bool(const QueueItem&)>& pick) {
    // Taken from the last to the first, handed back in their previous order.
    std::vector<QueueItem> taken;
    for (size_t i = m_rows.size(); i-- > 0;)
        if (pick(m_rows[i]))
            taken.push_back(TakeRow(i));
    std::reverse(taken.begin(), taken.end());
    return taken;
}

// Gives the rows a full set of tries. With silentOverwrite cleared, an overwrite question is put
// to the user again until new progress sets it.
void CTransferQueue::ReAddReset(std::vector<QueueItem> rows, bool clearAnswered) {
    for (QueueItem& item : rows) {
        item.status.clear();
        item.errorCount = 0;
        item.silentOverwrite = 0;
        if (clearAnswered)
            item.answered = false;
        ReAddItem(std::move(item));
    }
}

void CTransferQueue::CancelRows(const std::vector<std::uint64_t>& keys) {
    // Cancels last: an end the command queue reports at once changes the rows.
    for (std::uint64_t key : keys)
        for (QueueItem& row : m_rows)
            if (row.key == key && row.running) {
                CancelRunning(row);
                // Needed because the cancel may already have changed the rows. A key whose row has
                // ended in the meantime simply matches nothing.
                break;
            }
}

// Takes failed rows only; paused ones are brought back by ContinueSelected.
void CTransferQueue::ResetSelected() {
    ReAddReset(TakeRowsWhere([](const QueueItem& row) {
                   return Selected(row) && !row.running && row.queueClass == 0 && !row.paused;
               }),
               true);
    NotifyRows();
}

// Waiting rows move to the end as class 0 at once. Running rows are only marked and cancelled, and
// TransferFinished parks them when the cancelled transfer ends.
void CTransferQueue::PauseSelected() {
    std::vector<std::uint64_t> cancel;
    for (QueueItem& row : m_rows) {
        if (!Selected(row) || (row.queueClass != 1 && row.queueClass != 2) || row.paused)
            continue;
        row.paused = 1;
        if (row.running)
            cancel.push_back(row.key);
    }
    // The class test leaves out rows that were paused earlier, which are already class 0.
    std::vector<QueueItem> taken =
        TakeRowsWhere([](const QueueItem& row) { return row.paused && !row.running && row.queueClass != 0; });
    for (QueueItem& item : taken) {
        item.queueClass = 0;
        item.errorCount = -1;
        item.status = LoadResourceString(IDS_QUEUE_PAUSED);
        InsertRow(m_rows.size(), std::move(item));
    }
    if (!taken.empty())
        StopTests();
    CancelRows(cancel);
    NotifyRows();
}

void CTransferQueue::ContinueSelected() {
    for (QueueItem& item : TakeRowsWhere([](const QueueItem& row) {
             return Selected(row) && !row.running && row.queueClass == 0 && row.paused;
         })) {
        item.status.clear();
        // Class 2 is what StartProcessing(2) below runs, so the continued rows start without
        // starting the class 1 rows.
        item.queueClass = 2;
        item.paused = 0;
        ReAddItem(std::move(item));
    }
    StartProcessing(2);
    NotifyRows();
}

// Waiting rows are removed at once; running ones are cancelled, and the mark makes
// TransferFinished drop them instead of keeping them as aborted.
void CTransferQueue::AbortSelected() {
    std::vector<std::uint64_t> cancel;
    for (QueueItem& row : m_rows) {
        if (!Selected(row) || (row.queueClass != 1 && row.queueClass != 2))
            continue;
        row.dropWhenEnded = 1;
        if (row.running)
            cancel.push_back(row.key);
    }
    if (!TakeRowsWhere([](const QueueItem& row) { return row.dropWhenEnded && !row.running; }).empty())
        StopTests();
    CancelRows(cancel);
    NotifyRows();
}

void CTransferQueue::ResetAllErrors() {
    ReAddReset(TakeRowsWhere(
                   [](const QueueItem& row) { return !row.running && row.queueClass == 0 && !row.paused; }),
               false);
    NotifyRows();
}

// Clears everything behind the running block, including failed and paused rows, and returns true
// only if nothing was running.
bool CTransferQueue::RemoveAllWaiting() {
    size_t first = 0;
    while (first < m_rows.size() && m_rows[first].running) ++first;
    m_rows.erase(m_rows.begin() + static_cast<std::ptrdiff_t>(first), m_rows.end());
    NotifyRows();
    return m_rows.empty();
}

void CTransferQueue::SelectAll(bool select) {
    for (QueueItem& row : m_rows)
        row.selectionState = select ? (row.selectionState | kSelected) : (row.selectionState & ~kSelected);
}

void CTransferQueue::SetRowSelected(size_t row, bool select) {
    if (row >= m_rows.size())
        return;
    std::uint32_t& s = m_rows[row].selectionState;
    s = select ? (s | kSelected) : (s & ~kSelected);
}

// The first call destroys the engines, clears the rows and returns 0. Later calls return 0 while
// quit replies are outstanding and 1 after the last one; without any slots the second call already
// returns 1.
int CTransferQueue::Shutdown() {
    if (m_nShutdownCountdown > 0)
        return 0;
    if (m_bShutdown)
        return 1;
    m_bShutdown = true;
    m_nShutdownCountdown = SlotCount();
    DestroyEngines();
    m_nRunning = 0;
    m_bMainInUse = false;
    m_rows.clear();
    NotifyRows();
    return 0;
}
