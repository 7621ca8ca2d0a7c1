// Window messages between threads: targets that any thread can post (msg, wParam, lParam) to,
// FIFO per target, and the process-wide table of registered message names.
#pragma once
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

#include "platform/core/WinTypes.h"

// Something that receives posted messages. Construction makes it reachable by PostMessage,
// destruction (or Detach) makes further posts fail, as posting to a destroyed window does.
class MessageTarget {
public:
    MessageTarget();
    virtual ~MessageTarget();
    MessageTarget(const MessageTarget&) = delete;
    MessageTarget& operator=(const MessageTarget&) = delete;

    // Stops accepting posts; derived destructors call it before their members go away.
    void Detach();

protected:
    friend bool PostMessage(MessageTarget*, UINT, WPARAM, LPARAM);
    // Called under the target table's lock from the posting thread: must only queue, never block.
    virtual void Enqueue(UINT msg, WPARAM wParam, LPARAM lParam) = 0;
};

using HWND = MessageTarget*;

// Queues the message at the target. False when the target is null or gone; then whatever the
// message carries still belongs to the caller.
bool PostMessage(MessageTarget* target, UINT msg, WPARAM wParam, LPARAM lParam);

// Whether the target still accepts posts.
bool IsWindow(MessageTarget* target);

// Process-wide name -> id table; the same name always gives the same id, ids start at 0xC000.
UINT RegisterWindowMessage(const std::wstring& name);

struct PostedMessage {
    UINT msg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

// A headless target: posted messages wait in a queue until taken. Used by engine threads' owners
// without a window and by tests.
class MessageQueueTarget : public MessageTarget {
public:
    ~MessageQueueTarget() override;
    // Takes the oldest message, waiting at most timeoutMs; false on time-out.
    bool Take(PostedMessage& out, int timeoutMs);
    // Takes the oldest message with the given id, leaving others queued.
    bool TakeMessage(UINT msg, PostedMessage& out, int timeoutMs);
    size_t Pending() const;

protected:
    void Enqueue(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<PostedMessage> m_queue;
};
