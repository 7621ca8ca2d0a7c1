// CSFtpIpc: the channel between one SFTP connection and its helper program: two shared message
// blocks (engine to helper, helper to engine), each handed over by a pair of manual-reset events, a
// reader thread that copies the helper's messages out of their block, and a hidden window that brings
// every copy onto the engine thread. The block layout and the event protocol are in SFtpProtocol.h.
#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/core/IpcObjects.h"
#include "platform/core/ThreadLoop.h"
#include "platform/core/WindowMessage.h"
#include "transfer/engine/SFtpProtocol.h"

// What the channel calls on its connection, always on the engine thread.
class CSFtpIpcOwner {
  public:
    virtual ~CSFtpIpcOwner() = default;
    // One message of the helper; payload holds length bytes.
    virtual void ProcessHelperMessage(std::uint32_t id, int length, const unsigned char* payload) = 0;
    // 1 the helper ended, 2 waiting failed, 3 invalid data.
    virtual void OnClientError(int code) = 0;
    // A status text by string-table id (error kind).
    virtual void ShowChannelStatus(UINT id) = 0;
    // A log line naming a command sent to the helper.
    virtual void LogChannelCommand(const std::wstring& line) = 0;
};

class CSFtpIpc;

// The hidden window: a message target whose messages are handled on the engine thread's loop.
class CSFtpIpcHelperWindow : public MessageTarget {
  public:
    CSFtpIpcHelperWindow(CSFtpIpc* channel, ThreadLoop* loop);
    ~CSFtpIpcHelperWindow() override;

    // The window procedure (engine thread): WM_USER a message copy, WM_USER+1 and +2 channel errors.
    LRESULT WindowProc(PostedMessage& message);
    // Handles what is queued, now (engine thread).
    void Drain();

  protected:
    void Enqueue(PostedMessage&& message) override;

  private:
    CSFtpIpc* m_channel;
    ThreadLoop* m_loop;
    ThreadLoop::EventId m_event = 0;
    std::mutex m_mutex;
    std::deque<PostedMessage> m_queue;
    std::shared_ptr<bool> m_alive;
};

class CSFtpIpc {
  public:
    // A message copied out of the helper's block: the header as the helper wrote it, and the payload.
    struct Message {
        std::uint32_t id = 0;
        std::int32_t length = 0;
        std::unique_ptr<unsigned char[]> payload;  // kMaxPayload bytes
    };

    explicit CSFtpIpc(CSFtpIpcOwner* owner);
    // Stops the reader thread (stop event, join) and frees everything. The helper process is not
    // touched: it belongs to the connection.
    ~CSFtpIpc();
    CSFtpIpc(const CSFtpIpc&) = delete;
    CSFtpIpc& operator=(const CSFtpIpc&) = delete;

    // Creates the hidden window on loop and the shared objects; false when anything fails.
    bool Init(ThreadLoop* loop);
    // The seven descriptors to hand to the helper, in command-line order.
    std::vector<int> GetHandles() const;
    // The seven numbers the helper finds them under, "%u %u %u %u %u %u %u".
    std::string GetHandleString() const;
    // Waits at most 5000 ms for the helper's first ready signal or its end; true when ready, and then
    // starts the reader thread.
    bool AttachHelperProcess(const ChildProcess* helper);

    // Hands one message to the helper and waits until it has taken it; false (status 5145 or 5147)
    // when it ended or did not answer in time. Payloads above kMaxPayload are refused.
    bool Send(std::uint32_t id, int length, const void* payload);
    // A text in the system code page with its NUL; no text: an empty payload.
    bool SendText(std::uint32_t id, const std::wstring* text);
    // Two-step send: the payload area of the engine-to-helper block (null, with the status posted,
    // when the helper is not ready), then the header and the hand-over.
    unsigned char* GetSendBuffer();
    bool CommitSend(std::uint32_t id, int length);

    // When the helper has ended after its last words (fatal or closed), hands them to the connection
    // now, ahead of whatever else failed because of its end; true when it did. The channel may be
    // gone when this returns.
    bool DeliverLastWords();

    // Engine thread: called by the hidden window.
    void OnWindowMessage(std::unique_ptr<Message> message);
    void OnWindowError(int code) { m_owner->OnClientError(code); }

    // Messages copied so far (tests look at the reader's work).
    static std::uint64_t CopiedForTests();

  private:
    bool WaitHelperReady();
    bool WaitTaken(std::uint32_t id);
    void ReaderThread();
    void LogCommand(std::uint32_t id, int length, const unsigned char* payload);

    CSFtpIpcOwner* m_owner;
    std::unique_ptr<CSFtpIpcHelperWindow> m_window;
    SharedBlock m_helperToEngine;
    ManualEvent m_helperToEngineReady;
    ManualEvent m_helperToEngineFree;
    SharedBlock m_engineToHelper;
    ManualEvent m_engineToHelperReady;
    ManualEvent m_helperReady;
    LivenessPipe m_engineAlive;
    ManualEvent m_stop;
    int m_helperFd = -1;
    std::atomic<bool> m_lastWords{false};
    std::thread m_reader;
};
