// Window messages between threads: targets that any thread can post (msg, wParam, lParam) to,
// FIFO per target, and the process-wide table of registered message names.
#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/core/WinTypes.h"

// Something that receives posted messages. Construction makes it reachable by PostMessage,
// destruction (or Detach) makes further posts fail, as posting to a destroyed window does.
struct PostedMessage;

class MessageTarget {
  public:
    MessageTarget();
    virtual ~MessageTarget();
    MessageTarget(const MessageTarget&) = delete;
    MessageTarget& operator=(const MessageTarget&) = delete;

    // Stops accepting posts; derived destructors call it before their members go away.
    void Detach();

  protected:
    friend bool PostPostedMessage(MessageTarget*, PostedMessage&&);
    // Called under the target table's lock from the posting thread: must only queue, never block.
    // The entry keeps the record it carries until delivered, or frees it when it is dropped.
    virtual void Enqueue(PostedMessage&& message) = 0;
};

using HWND = MessageTarget*;

// Queues the message at the target. False when the target is null or gone; then whatever the
// message carries still belongs to the caller.
bool PostMessage(MessageTarget* target, UINT msg, WPARAM wParam, LPARAM lParam);

// Whether the target still accepts posts.
bool IsWindow(MessageTarget* target);

// Process-wide name -> id table; the same name always gives the same id, ids start at 0xC000.
UINT RegisterWindowMessage(const std::wstring& name);

// Ownership of the heap record a posted message carries in its lParam. Whoever holds it frees the
// record, through the type it was posted as, unless the record has been taken.
class PostedRecord {
  public:
    PostedRecord() = default;
    template <class T>
    explicit PostedRecord(std::unique_ptr<T> record)
        : m_record(record.release()),
          m_delete([](void* p) { delete static_cast<T*>(p); }),
          m_type(TypeTag<T>()) {}
    PostedRecord(PostedRecord&& other) noexcept { *this = std::move(other); }
    PostedRecord& operator=(PostedRecord&& other) noexcept;
    ~PostedRecord() { Reset(); }

    // The record as it travels in lParam (0 without one).
    LPARAM Value() const { return reinterpret_cast<LPARAM>(m_record); }
    explicit operator bool() const { return m_record != nullptr; }
    // Takes the record when it was posted as T; null (and the record kept) otherwise.
    template <class T>
    std::unique_ptr<T> Take() {
        if (!m_record || m_type != TypeTag<T>())
            return nullptr;
        m_delete = nullptr;
        m_type = nullptr;
        return std::unique_ptr<T>(static_cast<T*>(std::exchange(m_record, nullptr)));
    }
    void Reset();

    // One address per record type, the same in every translation unit.
    template <class T>
    static const void* TypeTag() {
        static const char tag = 0;
        return &tag;
    }

  private:
    void* m_record = nullptr;
    void (*m_delete)(void*) = nullptr;
    const void* m_type = nullptr;
};

// One posted message; move-only, since it may own the record of its lParam.
struct PostedMessage {
    UINT msg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    PostedRecord record;  // lParam's record when the message was posted with PostRecord

    // Takes the record as T (the type it was posted as); null without one or for another type.
    template <class T>
    std::unique_ptr<T> Adopt() {
        if (!record || record.Value() != lParam)
            return nullptr;
        return record.template Take<T>();
    }
};

// Queues a built message (the other forms end here). False when the target is null or gone; the
// record it carries is then freed with it.
bool PostPostedMessage(MessageTarget* target, PostedMessage&& message);

// Posts a heap record in lParam, owned by the queue entry until the receiver adopts it with
// AdoptPosted<T>; freed exactly once in every other case: the post fails, the receiver does not
// adopt it, or the message is still queued when its target ends. Post polymorphic records as the
// base type the receiver adopts (PostRecord<Base>(..., std::move(derived))). A null record posts 0.
template <class T>
bool PostRecord(MessageTarget* target, UINT msg, WPARAM wParam,
                std::unique_ptr<std::type_identity_t<T>> record) {
    PostedMessage m;
    m.msg = msg;
    m.wParam = wParam;
    m.lParam = reinterpret_cast<LPARAM>(record.get());
    if (record)
        m.record = PostedRecord(std::move(record));
    return PostPostedMessage(target, std::move(m));
}

// Runs handler for a message taken from a queue, on this thread. While it runs, AdoptPosted takes the
// message's record; what the handler leaves is freed when it returns. Deliveries nest (a handler
// that runs a modal loop delivers further messages inside its own).
void DeliverPosted(PostedMessage& message, const std::function<void(UINT, WPARAM, LPARAM)>& handler);

namespace posted_detail {
PostedMessage* CurrentDelivery();
}

// Inside a delivery: the record that the message being handled carries in lParam, as the T it was
// posted as. Null when lParam is no record of that delivery (a plain value, another type, a record
// already adopted, or a call outside any delivery), so a forged or repeated lParam is never freed.
template <class T>
std::unique_ptr<T> AdoptPosted(LPARAM lParam) {
    PostedMessage* m = posted_detail::CurrentDelivery();
    if (!m || !lParam || m->lParam != lParam)
        return nullptr;
    return m->Adopt<T>();
}

// A headless target: posted messages wait in a queue until taken. Used by engine threads' owners
// without a window and by tests.
class MessageQueueTarget : public MessageTarget {
  public:
    ~MessageQueueTarget() override;
    // Takes the oldest message, waiting at most timeoutMs; false on time-out.
    // The taken message owns its record: Adopt it, or it is freed with the message.
    bool Take(PostedMessage& out, int timeoutMs);
    // Takes the oldest message with the given id, leaving others queued.
    bool TakeMessage(UINT msg, PostedMessage& out, int timeoutMs);
    size_t Pending() const;

  protected:
    void Enqueue(PostedMessage&& message) override;

  private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<PostedMessage> m_queue;
};
