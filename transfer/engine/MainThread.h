// CMainThread: the worker thread of one CTransferApi. It owns the engine's FTP and SFTP control
// connections (one of them current) and runs the ThreadLoop on which all their socket events, timers
// and commands are handled. The user-interface thread reads its state through the locked accessors.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "platform/core/ThreadLoop.h"
#include "transfer/engine/ApiLog.h"
#include "transfer/engine/DirectoryCache.h"
#include "transfer/engine/EngineMessages.h"
#include "transfer/engine/EngineRecords.h"

class CControlSocket;

// What a stopping engine thread tells the object that waits for it.
struct EngineThreadEnd {
    std::mutex mutex;
    std::condition_variable cv;
    bool ended = false;
    // Waits at most ms; true when the thread has ended.
    bool Wait(int ms);
};

class CMainThread : public CApiLog {
  public:
    // Replaces how a new engine thread makes its two control connections (tests). A null factory
    // restores the real connection of its kind; a factory that makes none leaves that kind without
    // one, and its commands end with an error.
    using ConnectionFactory = std::function<std::unique_ptr<CControlSocket>(CMainThread* owner)>;
    static void SetConnectionFactories(ConnectionFactory ftp, ConnectionFactory sftp);

    // Creates the object and its thread (not started when suspended). Priority: a nice offset
    // (positive: below normal). Null when the thread cannot be made.
    static CMainThread* CreateMainThread(int priority, bool suspended);
    // Starts a suspended thread and waits until its set-up is done; false when no thread can start.
    bool Resume();
    // Frees an object whose thread never started (a started one frees itself when it ends).
    void DeleteUnstarted();

    // Owner, reply and thread message ids; set before Resume.
    HWND m_hOwnerWnd = nullptr;
    UINT m_nReplyMessageID = 0;
    UINT m_nInternalMessageID = 0;

    // --- any thread ---
    // Hands a command to the thread (busy set first); nothing once Quit was called.
    void Command(const CommandRecord& command);
    // Hands a disconnect to the thread; it becomes the current command, so its done reply names it.
    bool Disconnect();
    // Stops the thread: cancels a running operation, then ends the loop. The object deletes itself.
    void Quit();
    // Posts a thread message with a code and data; false when the thread no longer takes any.
    bool PostThreadMessage(int code, LPARAM data);
    // Posts a thread message carrying a record (a command, an answered question); the record is freed
    // when the thread no longer takes messages or ends before handling it.
    template <class T>
    bool PostThreadRecord(int code, std::unique_ptr<std::type_identity_t<T>> record) {
        return PostRecord<T>(&m_loop, m_nInternalMessageID, static_cast<WPARAM>(code), std::move(record));
    }
    // Shared with whoever waits for the thread to end.
    std::shared_ptr<EngineThreadEnd> EndSignal() const { return m_end; }

    bool IsConnected();
    void SetConnected(bool connected);
    bool IsBusy();
    void SetBusy(bool busy);
    // False, nothing copied, when not connected.
    bool GetWorkingDir(CServerPath& out);
    void SetWorkingDir(const CServerPath& dir);
    bool GetCurrentServer(ServerRecord& out);
    // The current connection's server changed (engine thread).
    void NoteCurrentServer(const ServerRecord& server);
    int GetOption(int option);
    void SetOption(int option, int value);
    bool GetLastListing(DirectoryListing& out);
    bool GetLastListingFolder(CServerPath& out);
    // Null frees the last listing; otherwise keeps a copy and posts another to the owner.
    void SetDirectoryListing(const DirectoryListing* listing);
    std::int64_t GetAsyncRequestID();
    // Engine thread only.
    std::int64_t GetNextAsyncRequestID();
    CommandRecord GetCurrentCommand();
    // Whether the current connection is none or one of the two; for CTransferApi::IsValid.
    bool CurrentConnectionIsSound();

    // Posts a reply without a record to the owner window; false when the owner is gone.
    bool PostReply(int type, int value, LPARAM lParam) const;
    // Posts a reply with its record, which the owner adopts as T (PostRecord); false when the owner
    // is gone, and the record is then freed.
    template <class T>
    bool PostReplyRecord(int type, int value, std::unique_ptr<std::type_identity_t<T>> record) const {
        return PostRecord<T>(m_hOwnerWnd, m_nReplyMessageID, FteReplyWParam(type, value), std::move(record));
    }

    // The thread's loop (engine thread: sockets and timers of the connections register here). Tests may
    // give it a ManualLoopClock between CreateMainThread(suspended) and Resume.
    ThreadLoop& Loop() { return m_loop; }

  private:
    CMainThread();
    ~CMainThread() override;
    void ThreadMain();
    void InitInstance();
    void ExitInstance();
    void OnThreadMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    void RunCommand(std::unique_ptr<CommandRecord> command);

    std::mutex m_lock;  // guards the fields the accessors touch
    CommandRecord m_currentCommand;
    std::unique_ptr<CDirectoryCache> m_pDirectoryCache;
    bool m_bConnected = false;
    bool m_bBusy = false;
    CControlSocket* m_pControlSocket = nullptr;
    std::unique_ptr<CControlSocket> m_pFtpControlSocket;
    std::unique_ptr<CControlSocket> m_pSFtpControlSocket;
    std::int64_t m_nAsyncRequestID = 0;
    std::unique_ptr<DirectoryListing> m_pWorkingDir;  // last listing
    std::map<int, int> m_Options;
    bool m_bQuit = false;
    std::unique_ptr<CommandRecord> m_pPostKeepAliveCommand;  // pending command
    CServerPath m_CurrentPath;                               // working folder
    ServerRecord m_currentServer;                            // copy of the current connection's
    ThreadLoop::TimerId m_nTimerID = 0;

    int m_priority = 0;
    ThreadLoop m_loop;
    std::shared_ptr<EngineThreadEnd> m_end;
    std::mutex m_startMutex;
    std::condition_variable m_startCv;
    bool m_started = false;
    bool m_threadCreated = false;
};
