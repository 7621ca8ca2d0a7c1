/*
 * Runs the engine's worker thread and the connections that live on it. Callers on other threads
 * leave their requests as messages on the thread's loop; OnThreadMessage takes them up there and
 * hands them to the current connection, and results go back to the owner window as posted replies.
 * State that both sides read, such as the busy flag, the working directory and the current
 * command, is guarded by m_lock. A started object belongs to its thread: ThreadMain deletes it
 * after the loop ends and then signals EngineThreadEnd, so a caller that wants to wait needs its
 * own reference to that record.
 */
#include "transfer/engine/MainThread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <system_error>
#include <thread>

#include "platform/core/TextUtil.h"
#include "transfer/engine/ControlSocket.h"
#include "transfer/engine/FtpControlSocket.h"
#include "transfer/engine/SFtpControlSocket.h"

namespace {
// Never destroyed, as the rest of the engine's process-wide state.
std::mutex& FactoryLock() {
    static auto* m = new std::mutex;
    return *m;
}
CMainThread::ConnectionFactory& FtpFactory() {
    static auto* f = new CMainThread::ConnectionFactory;
    return *f;
}
CMainThread::ConnectionFactory& SftpFactory() {
    static auto* f = new CMainThread::ConnectionFactory;
    return *f;
}
}  // namespace

// False means the time ran out first. The predicate also covers a thread that ended before the
// call, which returns true at once, and wakeups without a cause.
bool EngineThreadEnd::Wait(int ms) {
    std::unique_lock<std::mutex> lock(mutex);
    return cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return ended; });
}

// Reaches only threads whose InitInstance runs afterwards, since each thread copies the factories
// once. An empty function brings the real connection back.
void CMainThread::SetConnectionFactories(ConnectionFactory ftp, ConnectionFactory sftp) {
    std::lock_guard<std::mutex> lock(FactoryLock());
    FtpFactory() = std::move(ftp);
    SftpFactory() = std::move(sftp);
}

CMainThread::CMainThread() : m_end(std::make_shared<EngineThreadEnd>()) {}

CMainThread::~CMainThread() = default;

// With suspended set, the object comes back without a thread, and the caller either starts it with
// Resume or frees it with DeleteUnstarted. Otherwise null means that no thread could be created
// and the object is already gone. The priority is stored before Resume because ThreadMain reads it
// first thing.
CMainThread* CMainThread::CreateMainThread(int priority, bool suspended) {
    auto* thread = new CMainThread;
    thread->m_priority = priority;
    if (!suspended && !thread->Resume()) {
        delete thread;
        return nullptr;
    }
    return thread;
}

// Returns only after ThreadMain has built the connections and installed the message handler, so a
// command sent right after it finds both in place. A second call does nothing and returns true.
bool CMainThread::Resume() {
    if (m_threadCreated)
        return true;
    try {
        std::thread(&CMainThread::ThreadMain, this).detach();
    } catch (const std::system_error&) {
        return false;  // no thread: the object is still the caller's to delete
    }
    m_threadCreated = true;
    std::unique_lock<std::mutex> lock(m_startMutex);
    m_startCv.wait(lock, [this] { return m_started; });
    return true;
}

// Does nothing once a thread exists, because ThreadMain then does the deleting; a second delete
// here would free the object twice.
void CMainThread::DeleteUnstarted() {
    if (!m_threadCreated)
        delete this;
}

void CMainThread::ThreadMain() {
    if (m_priority != 0) {
        // Only this thread: Linux keeps a nice value per thread.
        setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), m_priority);
    }
    {
        // m_lock is a plain mutex and stays held for the whole of InitInstance, so a connection's
        // constructor or a factory that called GetOption, SetBusy or another locking method of
        // this object would deadlock.
        std::lock_guard<std::mutex> lock(m_lock);
        InitInstance();
    }
    m_loop.SetMessageHandler([this](UINT msg, WPARAM w, LPARAM l) { OnThreadMessage(msg, w, l); });
    {
        std::lock_guard<std::mutex> lock(m_startMutex);
        m_started = true;
    }
    m_startCv.notify_all();
    m_loop.Run();
    ExitInstance();
    // m_end dies with the object, so a local reference keeps the record alive past the delete. The
    // flag is raised only after the delete: when Wait returns true, the destructor has finished.
    std::shared_ptr<EngineThreadEnd> end = m_end;
    delete this;
    {
        std::lock_guard<std::mutex> lock(end->mutex);
        end->ended = true;
    }
    end->cv.notify_all();
}

void CMainThread::InitInstance() {
    // Ticks once a second. The callback looks up m_pControlSocket each time, so it follows a
    // switch between the two connections.
    m_nTimerID = m_loop.SetTimer(1000, [this] {
        if (m_pControlSocket)
            m_pControlSocket->OnTimer();
    });
    m_pDirectoryCache = std::make_unique<CDirectoryCache>();
    m_pPostKeepAliveCommand.reset();
    ConnectionFactory ftp, sftp;
    {
        // The factories are copied out and called after the lock is released, so a factory may
        // itself call SetConnectionFactories. One that returns null leaves that connection out,
        // and RunCommand then answers its commands with an error.
        std::lock_guard<std::mutex> lock(FactoryLock());
        ftp = FtpFactory();
        sftp = SftpFactory();
    }
    // The real connections are there unless a test says otherwise.
    m_pFtpControlSocket = ftp ? ftp(this) : std::make_unique<CFtpControlSocket>(this);
    m_pSFtpControlSocket = sftp ? sftp(this) : std::make_unique<CSFtpControlSocket>(this);
    m_pControlSocket = m_pFtpControlSocket.get();
    if (m_pFtpControlSocket)
        m_pFtpControlSocket->InitLog(this);
    if (m_pSFtpControlSocket)
        m_pSFtpControlSocket->InitLog(this);
}

// The current pointer is cleared under m_lock first, so GetCurrentServer on another thread sees
// null and not a dying connection. The connections are destroyed with the lock released, which
// lets their destructors call locking methods, and before the directory cache.
void CMainThread::ExitInstance() {
    m_loop.KillTimer(m_nTimerID);
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_pControlSocket = nullptr;
    }
    m_pFtpControlSocket.reset();
    m_pSFtpControlSocket.reset();
    m_pDirectoryCache.reset();
}

// Ignored without a reply once Quit has been called. The record is posted while m_lock is held, so
// the worker's GetCurrentCommand or SetBusy waits until m_currentCommand matches the command it
// has just received. If posting fails, the busy flag is taken back.
void CMainThread::Command(const CommandRecord& command) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_bQuit)
        return;
    m_bBusy = true;
    if (!PostThreadRecord<CommandRecord>(FTE_THREAD_COMMAND, std::make_unique<CommandRecord>(command))) {
        m_bBusy = false;
        return;
    }
    m_currentCommand = command;
}

// Leaves m_bBusy alone, unlike Command. m_currentCommand becomes an empty record that carries only
// the disconnect id.
bool CMainThread::Disconnect() {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_bQuit || !PostThreadMessage(FTE_THREAD_DISCONNECT, 0))
        return false;
    m_currentCommand = CommandRecord();
    m_currentCommand.id = FTE_CMD_DISCONNECT;
    return true;
}

// m_bQuit is set under the lock that Command and Disconnect take for their check, so neither can
// post after it. A running command gets its cancel message before the loop is told to quit.
void CMainThread::Quit() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_bQuit = true;
        if (m_bBusy)
            m_loop.PostThreadMessage(m_nInternalMessageID, FTE_THREAD_CANCEL, 1);
    }
    m_loop.PostQuit();
}

bool CMainThread::PostThreadMessage(int code, LPARAM data) {
    return m_loop.PostThreadMessage(m_nInternalMessageID, static_cast<WPARAM>(code), data);
}

bool CMainThread::PostReply(int type, int value, LPARAM lParam) const {
    return PostMessage(m_hOwnerWnd, m_nReplyMessageID, FteReplyWParam(type, value), lParam);
}

bool CMainThread::IsConnected() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_bConnected;
}

void CMainThread::SetConnected(bool connected) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_bConnected = connected;
}

bool CMainThread::IsBusy() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_bBusy;
}

void CMainThread::SetBusy(bool busy) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_bBusy = busy;
}

// Without a connection it returns false and leaves out untouched, even if m_CurrentPath still
// holds a path.
bool CMainThread::GetWorkingDir(CServerPath& out) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_bConnected)
        return false;
    out = m_CurrentPath;
    return true;
}

void CMainThread::SetWorkingDir(const CServerPath& dir) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_CurrentPath = dir;
}

bool CMainThread::GetCurrentServer(ServerRecord& out) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_bConnected || !m_pControlSocket)
        return false;
    out = m_currentServer;
    return true;
}

void CMainThread::NoteCurrentServer(const ServerRecord& server) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_currentServer = server;
}

// An option that was never set reads as 0, so a caller can't tell it from one set to 0.
int CMainThread::GetOption(int option) {
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_Options.find(option);
    return it == m_Options.end() ? 0 : it->second;
}

void CMainThread::SetOption(int option, int value) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_Options[option] = value;
}

bool CMainThread::GetLastListing(DirectoryListing& out) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_pWorkingDir)
        return false;
    out = *m_pWorkingDir;
    return true;
}

bool CMainThread::GetLastListingFolder(CServerPath& out) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_pWorkingDir)
        return false;
    out = m_pWorkingDir->folder;
    return true;
}

// Null only forgets the stored listing and sends no reply. Otherwise two copies are made: one kept
// for GetLastListing, one for the owner window, which stays valid when the next listing replaces
// the first. The reply is posted after the lock is released.
void CMainThread::SetDirectoryListing(const DirectoryListing* listing) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!listing) {
            m_pWorkingDir.reset();
            return;
        }
        m_pWorkingDir = std::make_unique<DirectoryListing>(*listing);
    }
    PostReplyRecord<DirectoryListing>(FTE_REPLY_LISTING, 0, std::make_unique<DirectoryListing>(*listing));
}

std::int64_t CMainThread::GetAsyncRequestID() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_nAsyncRequestID;
}

// Taking a new number also makes earlier requests stale: if request 4 is open and this returns 5,
// an answer that still carries 4 is dropped in OnThreadMessage.
std::int64_t CMainThread::GetNextAsyncRequestID() {
    std::lock_guard<std::mutex> lock(m_lock);
    return ++m_nAsyncRequestID;
}

CommandRecord CMainThread::GetCurrentCommand() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_currentCommand;
}

// True when there is no current connection or when it is one of the two this object owns; false
// means the pointer refers to something else.
bool CMainThread::CurrentConnectionIsSound() {
    std::lock_guard<std::mutex> lock(m_lock);
    return !m_pControlSocket || m_pControlSocket == m_pFtpControlSocket.get() ||
           m_pControlSocket == m_pSFtpControlSocket.get();
}

void CMainThread::OnThreadMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg != m_nInternalMessageID)
        return;
    switch (static_cast<int>(wParam)) {
        case FTE_THREAD_CONTINUE:
            if (m_pControlSocket)
                m_pControlSocket->ContinueOperation();
            break;
        case FTE_THREAD_COMMAND: {
            // Ownership is taken before anything else, so the record is freed on whichever path
            // leaves this case.
            std::unique_ptr<CommandRecord> command = AdoptPosted<CommandRecord>(lParam);
            if (!command)
                break;
            // A command the connection can't take yet is parked, with m_bBusy still set, until
            // FTE_THREAD_REPOST posts it again. It then passes this same test once more.
            if (!m_pControlSocket || m_pControlSocket->CanTakeCommand())
                RunCommand(std::move(command));
            else
                m_pPostKeepAliveCommand = std::move(command);  // CTransferApi never sends a second one
            break;
        }
        case FTE_THREAD_TRANSFER_END:
            if (m_pControlSocket)
                m_pControlSocket->TransferEnd(static_cast<int>(lParam));
            break;
        case FTE_THREAD_CANCEL:
            if (m_pControlSocket)
                m_pControlSocket->Cancel(static_cast<int>(lParam));
            break;
        case FTE_THREAD_DISCONNECT:
            if (m_pControlSocket)
                m_pControlSocket->Disconnect();
            break;
        case FTE_THREAD_ASYNC_REPLY: {
            std::unique_ptr<CAsyncRequestData> request = AdoptPosted<CAsyncRequestData>(lParam);
            if (!request) {
                LogMessage(__FILE__, __LINE__, this, FZ_LOG_WARNING, L"Request reply without data");
                break;
            }
            if (request->nRequestID != GetAsyncRequestID()) {
                LogMessage(__FILE__, __LINE__, this, FZ_LOG_INFO, L"Ignoring old request ID");
                break;
            }
            if (request->nRequestType == FTE_ASYNCREQUEST_KEYBOARD_INTERACTIVE && request->nRequestResult) {
                // The answer to a credential question is as secret as a password.
                auto* ki = static_cast<CKeyboardInteractiveRequestData*>(request.get());
                if (ki->data) {
                    // The buffer is ended by force before it is read as a C string; without the
                    // zero, a text that fills it completely would be read past its end. The answer
                    // is registered as a secret before the connection receives it.
                    ki->data[CKeyboardInteractiveRequestData::kBufferSize - 1] = 0;
                    AddSecret(CodePageToWide(ki->data.get()));
                }
            }
            if (m_pControlSocket)
                m_pControlSocket->SetAsyncRequestResult(request->nRequestResult, request.get());
            break;
        }
        case FTE_THREAD_REPOST:
            if (m_pPostKeepAliveCommand)
                PostThreadRecord<CommandRecord>(FTE_THREAD_COMMAND, std::move(m_pPostKeepAliveCommand));
            break;
        default:
            break;
    }
}

// The record lives until this method returns, and the connection gets references into it or copies
// of its parts. Only a connect command chooses the connection; later commands go to the one chosen
// last, which is FTP until the first connect.
void CMainThread::RunCommand(std::unique_ptr<CommandRecord> command) {
    const CommandRecord& c = *command;
    if (c.id == FTE_CMD_CONNECT) {
        AddSecret(c.server.password);
        AddSecret(c.server.account);
        // Has to come before the lock below, since SetWorkingDir takes m_lock itself and the mutex
        // can't be locked twice by one thread. The lock ends with this block, so the connection's
        // methods run without it.
        SetWorkingDir(CServerPath());
        std::lock_guard<std::mutex> lock(m_lock);
        m_pControlSocket =
            (c.server.serverType & SERVER_SFTP) ? m_pSFtpControlSocket.get() : m_pFtpControlSocket.get();
    }
    CControlSocket* socket = m_pControlSocket;
    if (!socket) {
        // No connection of this kind in this build: the command ends at once, as a failure.
        SetBusy(false);
        PostReply(FTE_REPLY_DONE, c.id, FTE_ERROR);
        return;
    }
    switch (c.id) {
        case FTE_CMD_CONNECT:
            socket->Connect(c.server);
            break;
        case FTE_CMD_LIST:
            socket->List(c.path, c.text1, c.number);
            break;
        case FTE_CMD_FILETRANSFER:
            socket->FileTransfer(c.transfer);
            break;
        case FTE_CMD_CUSTOMCOMMAND:
            socket->FtpCommand(c.text1);
            break;
        case FTE_CMD_DELETE:
            socket->Delete(c.text1, c.path);
            break;
        case FTE_CMD_REMOVEDIR:
            socket->RemoveDir(c.text1, c.path);
            break;
        case FTE_CMD_RENAME:
            socket->Rename(c.text1, c.text2, c.path, c.targetPath);
            break;
        case FTE_CMD_MAKEDIR:
            socket->MakeDir(c.path);
            break;
        case FTE_CMD_CHMOD:
            socket->Chmod(c.text1, c.path, c.number);
            break;
        default:
            // Busy is cleared before the reply is posted. In the other order, an owner that
            // answers the reply with a new command could have its fresh busy flag wiped out.
            SetBusy(false);
            PostReply(FTE_REPLY_DONE, c.id, FTE_ERROR);
            break;
    }
}
