/*
 * Feeds commands to the transfer engine one at a time and keeps the rest in m_pending, whose front
 * is normally the running command or a connect waiting for its retry. With nothing pending a
 * command goes straight to the engine; FTE_ACCEPTED means a reply will follow, so it stays listed
 * until OnEngineReply removes it, reports the result and lets IssuePending send the next. Failed
 * or lost connections return to the front, and OnRetryTimer sends them again. m_nRetry is shared
 * by these paths: 1 to 3 while a retry is due, negative while its attempt runs.
 */
#include "transfer/queue/CommandQueue.h"

#include <cstdlib>
#include <utility>

#include "platform/core/ResourceStrings.h"
#include "transfer/engine/EngineMessages.h"
#include "transfer/engine/OptionsStore.h"
#include "transfer/engine/TransferApi.h"

namespace {

// Compared with whole seconds and inclusive: a server tried at second 100 still counts as recent
// at 110 and no longer at 111.
constexpr int kRetryMemorySeconds = 10;
// Retries after the first attempt, so a server that keeps failing is tried four times in all.
constexpr int kMaxConnectRetries = 3;
constexpr UINT IDS_CONNECTED_TO = 6070;   // "已连接到 %s"
constexpr UINT IDS_CONNECTING_TO = 6071;  // "正在连接 %s"
constexpr wchar_t kRemoteServiceTitle[] = L"连接到远程服务 - ";

// Transfer options of the last server.
enum : int {
    // These numbers are the keys under which the values are stored; changing one would make
    // GetLastServer read a different setting.
    OPTION_LAST_HOST = 13,
    OPTION_LAST_PORT = 14,
    OPTION_LAST_USER = 15,
    OPTION_LAST_PASS = 16,
    OPTION_LAST_PATH = 23,
    OPTION_LAST_FIREWALL_BYPASS = 24,
    OPTION_LAST_DONT_SAVE_PASS = 45,
    OPTION_LAST_TYPE = 60,
    OPTION_LAST_NAME = 69,
    OPTION_LAST_TRANSFER_MODE = 105,
};

// Replaces the first "%s" by hand instead of using a printf call, so percent signs in a server
// name are plain text. A resource without "%s" comes back unchanged, without the label.
std::wstring FormatWithLabel(UINT id, const std::wstring& label) {
    std::wstring text = LoadResourceString(id);
    const size_t at = text.find(L"%s");
    if (at != std::wstring::npos)
        text.replace(at, 2, label);
    return text;
}

CommandRecord MakeCommand(int id) {
    CommandRecord c;
    c.id = id;
    return c;
}

}  // namespace

// ---- retry server list

CRetryServerList::CRetryServerList(Clock clock) {
    SetClock(std::move(clock));
}

// An empty clock selects the system time, so Now() can call m_clock without checking it.
void CRetryServerList::SetClock(Clock clock) {
    m_clock = clock ? std::move(clock) : Clock([] { return std::time(nullptr); });
}

std::time_t CRetryServerList::Now() const {
    return m_clock();
}

// Records an attempt made now. Expired entries are dropped on the way to the match, so the list
// stays short without a separate clean-up; the search stops at the match and leaves later entries
// for another call.
void CRetryServerList::AddOrRefresh(const ServerRecord& server) {
    const std::time_t now = Now();
    for (auto it = m_list.begin(); it != m_list.end();) {
        if (it->first == server) {
            it->second = now;
            return;
        }
        if (now - it->second > kRetryMemorySeconds)
            it = m_list.erase(it);
        else
            ++it;
    }
    m_list.emplace_back(server, now);
}

// Also forgets entries that have expired, the server's own included. OnRetryTimer uses the answer
// to hold a connect back until the memory of the last attempt has run out.
bool CRetryServerList::WasTriedRecently(const ServerRecord& server) {
    const std::time_t now = Now();
    for (auto it = m_list.begin(); it != m_list.end();) {
        if (it->first == server) {
            if (now - it->second <= kRetryMemorySeconds)
                return true;
            m_list.erase(it);
            return false;
        }
        if (now - it->second > kRetryMemorySeconds)
            it = m_list.erase(it);
        else
            ++it;
    }
    return false;
}

// ---- command queue

CCommandQueue::CCommandQueue(CTransferApi* api) : m_pApi(api) {}

CCommandQueue::~CCommandQueue() = default;

// A server named "Docs" on host "files" gives "Docs (files)"; without a name the host stands
// alone.
std::wstring CCommandQueue::ServerLabel(const ServerRecord& server) {
    return server.name.empty() ? server.host : server.name + L" (" + server.host + L")";
}

void CCommandQueue::SetTitle(const std::wstring& title) {
    m_owner->ShowTitle(title);
}

void CCommandQueue::ShowConnecting(const ServerRecord& server, bool systemTitle) {
    SetTitle((systemTitle ? m_owner->SystemTitle() + L" - " : std::wstring(kRemoteServiceTitle)) +
             FormatWithLabel(IDS_CONNECTING_TO, ServerLabel(server)));
}

void CCommandQueue::ShowConnected(const ServerRecord& server) {
    SetTitle(m_owner->SystemTitle() + L" - " + FormatWithLabel(IDS_CONNECTED_TO, ServerLabel(server)));
}

bool CCommandQueue::IsConnected() const {
    return m_pApi && m_pApi->IsConnected() == FTE_OK;
}

// Counts the front command too, so a listing that is already running is reported as well as one
// that waits.
bool CCommandQueue::HasPendingList() const {
    for (const CommandRecord& c : m_pending)
        if (c.id == FTE_CMD_LIST)
            return true;
    return false;
}

void CCommandQueue::StoreLastServer(const ServerRecord& server) {
    OptionsStore::SetOptionString(OPTION_LAST_HOST, server.host);
    OptionsStore::SetOptionNumber(OPTION_LAST_PORT, server.port);
    OptionsStore::SetOptionString(OPTION_LAST_USER, server.user);
    OptionsStore::SetOptionNumber(OPTION_LAST_DONT_SAVE_PASS, server.dontSavePassword ? 1 : 0);
    OptionsStore::SetOptionString(OPTION_LAST_NAME, server.name);
    // The password never goes to disk, not even scrambled: the library service hands it out again at
    // every library login, and an empty value also overwrites one an older client left behind.
    OptionsStore::SetOptionString(OPTION_LAST_PASS, L"");
    OptionsStore::SetOptionNumber(OPTION_LAST_FIREWALL_BYPASS, server.firewallBypass);
    // The folder belongs to the previous server, so it must not survive a connect to another one.
    OptionsStore::SetOptionString(OPTION_LAST_PATH, L"");
    OptionsStore::SetOptionNumber(OPTION_LAST_TYPE, server.serverType);
    OptionsStore::SetOptionNumber(OPTION_LAST_TRANSFER_MODE, server.transferMode);
}

// Makes the server the one to reconnect to, even if the command only waits or is refused. True
// means queued, accepted or already connected. The retry count starts again at 0, giving the new
// server its full number of retries.
bool CCommandQueue::Connect(const ServerRecord& server) {
    m_nRetry = 0;
    StoreLastServer(server);
    m_pLastPath.reset();
    m_pLastServer = std::make_unique<ServerRecord>(server);
    CommandRecord command = MakeCommand(FTE_CMD_CONNECT);
    command.server = server;
    if (!m_pending.empty()) {
        m_pending.push_back(std::move(command));
        return true;
    }
    if (!m_pApi)
        return false;
    const int answer = m_pApi->Connect(server);
    if (answer == FTE_ACCEPTED) {
        m_retryServers.AddOrRefresh(server);
        m_pending.push_back(std::move(command));
        ShowConnecting(server, false);
        return true;
    }
    // Connected at once: no reply will come, so nothing is put in the list, where it would block
    // the commands after it.
    if (answer == FTE_OK) {
        SetTitle(kRemoteServiceTitle + FormatWithLabel(IDS_CONNECTED_TO, ServerLabel(server)));
        return true;
    }
    return false;
}

// Without force, a listing that may use the cache is offered to the engine at once, and one that
// may not is refused while other commands are pending. With force the listing waits its turn
// behind them. False means that nothing was issued or queued.
bool CCommandQueue::ListCommand(CommandRecord command, bool force) {
    if (!m_pApi)
        return false;
    command.id = FTE_CMD_LIST;
    if ((command.number & FTE_LIST_USE_CACHE) && !force) {
        // Behind pending commands only the cache may answer; the server is busy.
        if (!m_pending.empty())
            command.number |= FTE_LIST_CACHE_ONLY;
        const int answer = m_pApi->Command(command);
        if (answer == FTE_OK)
            return true;
        if (answer == FTE_ACCEPTED) {
            m_pending.push_back(std::move(command));
            return true;
        }
        return false;
    }
    if (!m_pending.empty()) {
        if (!force)
            return false;
        m_pending.push_back(std::move(command));
        return true;
    }
    const int answer = m_pApi->Command(command);
    if (answer == FTE_ACCEPTED)
        m_pending.push_back(std::move(command));
    return answer == FTE_ACCEPTED || answer == FTE_OK;
}

bool CCommandQueue::List(int mode, bool force) {
    CommandRecord c;
    c.number = mode;
    return ListCommand(std::move(c), force);
}

bool CCommandQueue::ListPath(const CServerPath& folder, int mode, bool force) {
    CommandRecord c;
    c.number = mode;
    c.path = folder;
    return ListCommand(std::move(c), force);
}

bool CCommandQueue::ListSubFolder(const CServerPath& folder, const std::wstring& subdir, int mode,
                                  bool force) {
    CommandRecord c;
    c.number = mode;
    c.path = folder;
    c.text1 = subdir;
    return ListCommand(std::move(c), force);
}

// Anything pending makes the command wait, which keeps commands in the order they were given. An
// immediate FTE_OK counts as success but is not listed, as no reply would take it off again.
bool CCommandQueue::Simple(const CommandRecord& command) {
    if (!m_pending.empty()) {
        m_pending.push_back(command);
        return true;
    }
    if (!m_pApi)
        return false;
    const int answer = m_pApi->Command(command);
    if (answer == FTE_ACCEPTED)
        m_pending.push_back(command);
    return answer == FTE_ACCEPTED || answer == FTE_OK;
}

bool CCommandQueue::FileTransfer(const TransferFileRecord& transfer) {
    CommandRecord command = MakeCommand(FTE_CMD_FILETRANSFER);
    command.transfer = transfer;
    if (!m_pending.empty()) {
        m_pending.push_back(std::move(command));
        return true;
    }
    if (!m_pApi)
        return false;
    ServerRecord current;
    if (IsConnected() && m_pApi->GetCurrentServer(current) == FTE_OK) {
        // The engine is on another server. When the disconnect is accepted, the connect finds the
        // list in use and queues itself, giving disconnect, connect, transfer in that order.
        if (current != transfer.server) {
            Disconnect();
            if (!Connect(transfer.server))
                return false;
            m_pending.push_back(std::move(command));
            return true;
        }
        const int answer = m_pApi->FileTransfer(transfer);
        if (answer == FTE_ACCEPTED)
            m_pending.push_back(std::move(command));
        return answer == FTE_ACCEPTED || answer == FTE_OK;
    }
    if (!Connect(transfer.server))
        return false;
    m_pending.push_back(std::move(command));
    return true;
}

bool CCommandQueue::Delete(const std::wstring& name, const CServerPath& folder) {
    CommandRecord c = MakeCommand(FTE_CMD_DELETE);
    c.text1 = name;
    c.path = folder;
    return Simple(c);
}

bool CCommandQueue::RemoveDir(const std::wstring& name, const CServerPath& folder) {
    CommandRecord c = MakeCommand(FTE_CMD_REMOVEDIR);
    c.text1 = name;
    c.path = folder;
    return Simple(c);
}

bool CCommandQueue::MakeDir(const CServerPath& folder) {
    CommandRecord c = MakeCommand(FTE_CMD_MAKEDIR);
    c.path = folder;
    return Simple(c);
}

bool CCommandQueue::Rename(const std::wstring& oldName, const std::wstring& newName,
                           const CServerPath& folder, const CServerPath& targetFolder) {
    CommandRecord c = MakeCommand(FTE_CMD_RENAME);
    c.text1 = oldName;
    c.text2 = newName;
    c.path = folder;
    c.targetPath = targetFolder;
    return Simple(c);
}

bool CCommandQueue::Disconnect() {
    // With commands pending the disconnect is queued even if there is no connection now, since one
    // of them may still make one.
    if (m_pending.empty() && !IsConnected())
        return true;
    return Simple(MakeCommand(FTE_CMD_DISCONNECT));
}

// Gives up everything. A positive m_nRetry means that the front connect waits for a retry and the
// engine has nothing to cancel; otherwise the engine is asked to stop the running command, which
// stays listed until its reply comes.
void CCommandQueue::Cancel() {
    bool askedEngine = false;
    if (m_nRetry < 1) {
        if (m_pApi)
            m_pApi->Cancel();
        askedEngine = true;
    } else {
        m_nRetry = 0;
    }
    if (m_pending.empty())
        return;
    CommandRecord first = std::move(m_pending.front());
    m_pending.pop_front();
    // The waiting commands move to a local list because the handlers called below may add new
    // commands to m_pending during the loop. The clear() is needed since a moved-from deque has no
    // guaranteed content.
    std::deque<CommandRecord> dropped = std::move(m_pending);
    m_pending.clear();
    // The running command ends with its own reply, which counts as cancelled even when it was on its
    // way already: a connect given up is not retried. A retry that was only due ends here.
    if (askedEngine) {
        // Put back before the handlers run, so that what they issue queues behind the running
        // command instead of going to a busy engine.
        m_pending.push_back(std::move(first));
        m_bHeadCancelled = true;
    }
    for (const CommandRecord& c : dropped) {
        if (c.id == FTE_CMD_FILETRANSFER)
            m_transfers->TransferFinished(FTE_ERROR | FTE_CANCELLED, -1);
        else if (c.id == FTE_CMD_LIST)
            m_list->ListFinished(false, c.path, c.text1);
        else if (c.id == FTE_CMD_DELETE || c.id == FTE_CMD_REMOVEDIR)
            m_list->RemovalFinished(c.id, c.text1, c.path, FTE_ERROR | FTE_CANCELLED);
    }
}

// Cancels one transfer and leaves the other commands alone. A transfer at the front is stopped
// through the engine and reported when its reply arrives; otherwise the first one waiting is taken
// out and reported here.
void CCommandQueue::CancelTransfer() {
    if (m_pending.empty())
        return;
    if (m_pending.front().id == FTE_CMD_FILETRANSFER) {
        if (m_nRetry < 1 && m_pApi)
            m_pApi->Cancel();
        return;
    }
    for (auto it = m_pending.begin() + 1; it != m_pending.end(); ++it) {
        if (it->id == FTE_CMD_FILETRANSFER) {
            // Erased before the handler is called, because the handler may change the list and
            // invalidate the iterator; hence also the return straight after.
            m_pending.erase(it);
            m_transfers->TransferFinished(FTE_ERROR | FTE_CANCELLED, -1);
            return;
        }
    }
}

// Sends commands from the front until the engine accepts one, whose reply will continue the drain.
// Any other answer is final, so that command is removed and the next one is tried.
void CCommandQueue::IssuePending() {
    while (!m_pending.empty() && m_pApi) {
        CommandRecord& head = m_pending.front();
        const int answer = m_pApi->Command(head);
        if (answer == FTE_ACCEPTED) {
            if (head.id == FTE_CMD_CONNECT) {
                m_retryServers.AddOrRefresh(head.server);
                ShowConnecting(head.server, true);
            }
            return;
        }
        // Moved out before the pop, since head refers into the list and the handlers below still
        // need its path and name.
        CommandRecord gone = std::move(head);
        m_pending.pop_front();
        if (gone.id == FTE_CMD_LIST) {
            m_list->ListFinished(answer == FTE_OK, gone.path, gone.text1);
        } else if (gone.id == FTE_CMD_FILETRANSFER) {
            // A refused transfer must not end the drain: nothing would ever issue what waits behind it.
            m_transfers->TransferFinished(FTE_ERROR, -1);
        } else if (gone.id == FTE_CMD_DELETE || gone.id == FTE_CMD_REMOVEDIR) {
            m_list->RemovalFinished(gone.id, gone.text1, gone.path, answer == FTE_OK ? FTE_OK : FTE_ERROR);
        }
    }
}

// Bits outside this set do not end a command, so such a reply is ignored. A commandId of 0 belongs
// to no command and matters only as a lost connection.
void CCommandQueue::OnEngineReply(int resultBits, int commandId) {
    if (!(resultBits & (FTE_OK | FTE_ERROR | FTE_CANCELLED | FTE_CONNECTION_LOST)))
        return;
    if (commandId == 0) {
        // The connection went while nothing ran: reconnect to the last server and list its folder.
        if (!(resultBits & FTE_CONNECTION_LOST) || !m_pending.empty())
            return;
        // abs() continues the count whichever sign it has: after the first retry it is -1, and the
        // next failure makes it 2.
        m_nRetry = std::abs(m_nRetry) + 1;
        if (m_nRetry > kMaxConnectRetries)
            return;
        ServerRecord server;
        CServerPath folder;
        if (!GetLastServer(server, folder))
            return;
        CommandRecord connect = MakeCommand(FTE_CMD_CONNECT);
        connect.server = server;
        m_pending.push_front(std::move(connect));  // issued by the next retry tick
        // The connect must already be in the list. With force set, the listing then queues behind
        // it; with an empty list it would go to the engine while there is no connection.
        ListPath(folder, FTE_LIST_USE_CACHE, true);
        return;
    }
    // Only the running command's own reply ends it; a late or foreign reply leaves the list alone.
    if (m_pending.empty() || m_pending.front().id != commandId)
        return;
    CommandRecord done = std::move(m_pending.front());
    m_pending.pop_front();
    // The mark is cleared by the reply it was meant for, so it cannot cancel the next command.
    if (std::exchange(m_bHeadCancelled, false))
        resultBits |= FTE_CANCELLED;
    // A command that the handlers below issue into an empty list goes to the engine at once and runs:
    // it must not be issued a second time by the drain.
    const bool nothingWaited = m_pending.empty();
    switch (done.id) {
        case FTE_CMD_FILETRANSFER: {
            const size_t before = m_pending.size();
            m_transfers->TransferFinished(resultBits, -1);
            if (m_pending.size() > before)
                return;
            break;
        }
        case FTE_CMD_CONNECT:
            // A critical error is not retried. Clearing the password also makes GetLastServer
            // fail, so a later connection loss does not reconnect with it.
            if (resultBits & FTE_CRITICAL_ERROR) {
                if (m_pLastServer && m_pLastServer->dontSavePassword)
                    m_pLastServer->password.clear();
            } else if (!(resultBits & (FTE_OK | FTE_CANCELLED))) {
                m_nRetry = std::abs(m_nRetry) + 1;
                if (m_nRetry <= kMaxConnectRetries) {
                    m_pending.push_front(std::move(done));  // the retry tick issues it again
                    return;
                }
            }
            if (resultBits & FTE_OK)
                ShowConnected(done.server);
            break;
        case FTE_CMD_LIST:
            // Compared for equality, not by bit: a listing that ended well but carries the
            // cancelled bit as well is reported as failed.
            m_list->ListFinished(resultBits == FTE_OK, done.path, done.text1);
            break;
        case FTE_CMD_DELETE:
        case FTE_CMD_REMOVEDIR:
            m_list->RemovalFinished(done.id, done.text1, done.path, resultBits);
            break;
        default:
            break;
    }
    if (nothingWaited && !m_pending.empty())
        return;
    IssuePending();
    if (m_pending.empty()) {
        m_transfers->StartProcessing(m_transfers->GetProcessMode());
        // Runs only if StartProcessing started nothing, so transfers go first. A finished listing
        // does not ask for another, or entries that stay unsure would cause listings without end.
        if (m_pending.empty() && done.id != FTE_CMD_LIST && m_list->HasUnsureEntries())
            List(FTE_LIST_USE_CACHE | FTE_LIST_EXACT, false);
    }
}

// Negative values fail the first test, so ticks during a running attempt do not issue the connect
// twice.
void CCommandQueue::OnRetryTimer() {
    if (m_nRetry < 1 || m_nRetry > kMaxConnectRetries)
        return;
    if (m_pending.empty()) {
        // The connect that was due has gone, so the retry is dropped.
        m_nRetry = 0;
        return;
    }
    CommandRecord& head = m_pending.front();
    if (head.id != FTE_CMD_CONNECT || m_retryServers.WasTriedRecently(head.server))
        return;
    // Marks the attempt as running: 2 becomes -2, and if it fails OnEngineReply counts on to 3.
    // The sign must change before the engine is called.
    m_nRetry = -m_nRetry;
    const int answer = m_pApi ? m_pApi->Connect(head.server) : FTE_NOT_INITIALIZED;
    if (answer == FTE_ACCEPTED) {
        m_retryServers.AddOrRefresh(head.server);
        return;
    }
    // Connected at once (no reply follows) or refused: either way the connect is done with.
    if (answer == FTE_OK)
        ShowConnected(head.server);
    m_pending.pop_front();
    IssuePending();
}

// The server of this session comes first; the stored options serve only until Connect has been
// called. Both outputs stay untouched when the result is false, which is also the case without a
// password.
bool CCommandQueue::GetLastServer(ServerRecord& server, CServerPath& folder) const {
    ServerRecord s;
    if (m_pLastServer) {
        s = *m_pLastServer;
    } else {
        s.host = OptionsStore::GetOptionString(OPTION_LAST_HOST);
        s.port = OptionsStore::GetOptionNumber(OPTION_LAST_PORT);
        s.user = OptionsStore::GetOptionString(OPTION_LAST_USER);
        s.firewallBypass = OptionsStore::GetOptionNumber(OPTION_LAST_FIREWALL_BYPASS);
        s.serverType = OptionsStore::GetOptionNumber(OPTION_LAST_TYPE);
        s.name = OptionsStore::GetOptionString(OPTION_LAST_NAME);
        s.password = m_owner->FileServerPassword();
        if (s.host.empty() || s.port < 1 || s.port > 65535)
            return false;
    }
    if (s.password.empty())
        return false;
    CServerPath path;
    if (m_pLastPath) {
        path = *m_pLastPath;
    } else if (!path.SetSafePath(OptionsStore::GetOptionString(OPTION_LAST_PATH))) {
        // A stored path that cannot be parsed is no failure; the result is then an empty path.
        path = CServerPath();
    }
    s.transferMode = 0;
    server = std::move(s);
    folder = std::move(path);
    return true;
}

// Remembers the folder that a reconnect will list. Connect clears it, so it must be set again
// after each new connection.
void CCommandQueue::SetCurrentPath(const CServerPath& folder) {
    m_pLastPath = std::make_unique<CServerPath>(folder);
}
