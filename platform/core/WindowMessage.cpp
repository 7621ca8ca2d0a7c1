/*
 * Carries messages between threads. One process-wide set of live targets, under one lock, decides
 * whether a post is accepted, and the message then moves into the target's own queue. A heap
 * record travels with its message by move, so it has one owner at a time. DeliverPosted publishes
 * the current message in a thread-local pointer, through which the handler can adopt the record.
 */
#include "platform/core/WindowMessage.h"

#include <chrono>
#include <map>
#include <set>
#include <utility>

namespace {
// The tables are never destroyed: a detached thread may still post, or register a message name,
// while the process exits and runs its static destructors.
std::mutex& TargetsLock() {
    static auto* m = new std::mutex;
    return *m;
}
std::set<MessageTarget*>& Targets() {
    static auto* s = new std::set<MessageTarget*>;
    return *s;
}
}  // namespace

MessageTarget::MessageTarget() {
    std::lock_guard<std::mutex> lock(TargetsLock());
    Targets().insert(this);
}

MessageTarget::~MessageTarget() {
    Detach();
}

void MessageTarget::Detach() {
    // A post holds this lock through Enqueue, so Detach waits for one in progress, and afterwards
    // none can reach the target. A second call finds nothing to erase.
    std::lock_guard<std::mutex> lock(TargetsLock());
    Targets().erase(this);
}

bool PostPostedMessage(MessageTarget* target, PostedMessage&& message) {
    if (!target)
        return false;
    // The lock spans both the lookup and Enqueue; released in between, the target could be
    // destroyed before the message is queued.
    std::lock_guard<std::mutex> lock(TargetsLock());
    if (!Targets().count(target))
        return false;
    target->Enqueue(std::move(message));
    return true;
}

bool PostMessage(MessageTarget* target, UINT msg, WPARAM wParam, LPARAM lParam) {
    PostedMessage m;
    m.msg = msg;
    m.wParam = wParam;
    m.lParam = lParam;
    return PostPostedMessage(target, std::move(m));
}

PostedRecord& PostedRecord::operator=(PostedRecord&& other) noexcept {
    // Without this test a self-move would free the record it is meant to keep.
    if (this != &other) {
        Reset();
        m_record = std::exchange(other.m_record, nullptr);
        m_delete = std::exchange(other.m_delete, nullptr);
        m_type = std::exchange(other.m_type, nullptr);
    }
    return *this;
}

void PostedRecord::Reset() {
    if (m_record && m_delete)
        m_delete(m_record);
    m_record = nullptr;
    m_delete = nullptr;
    m_type = nullptr;
}

namespace {
thread_local PostedMessage* t_delivery = nullptr;
}

PostedMessage* posted_detail::CurrentDelivery() {
    return t_delivery;
}

void DeliverPosted(PostedMessage& message, const std::function<void(UINT, WPARAM, LPARAM)>& handler) {
    PostedMessage* outer = std::exchange(t_delivery, &message);
    // A destructor does the clean-up, so it also runs when the handler throws. Restoring the outer
    // message lets an interrupted handler still adopt its own record after a nested delivery.
    struct Restore {
        PostedMessage* outer;
        PostedMessage& message;
        ~Restore() {
            t_delivery = outer;
            message.record.Reset();  // not adopted: the receiver refused it
        }
    } restore{outer, message};
    if (handler)
        handler(message.msg, message.wParam, message.lParam);
}

bool IsWindow(MessageTarget* target) {
    std::lock_guard<std::mutex> lock(TargetsLock());
    return target && Targets().count(target) != 0;
}

UINT RegisterWindowMessage(const std::wstring& name) {
    static auto* m = new std::mutex;
    static auto* ids = new std::map<std::wstring, UINT>;
    std::lock_guard<std::mutex> lock(*m);
    auto it = ids->find(name);
    if (it != ids->end())
        return it->second;
    // Names are never removed, so the table size gives a fresh id: 0xC000 for the first name,
    // 0xC001 for the second.
    UINT id = 0xC000u + static_cast<UINT>(ids->size());
    ids->emplace(name, id);
    return id;
}

MessageQueueTarget::~MessageQueueTarget() {
    // The base destructor would detach too late, when the queue and mutex are already gone.
    Detach();
}

void MessageQueueTarget::Enqueue(PostedMessage&& message) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.push_back(std::move(message));
    }
    // All waiters are woken, because a single wake-up could go to a TakeMessage that waits for
    // another id.
    m_cv.notify_all();
}

bool MessageQueueTarget::Take(PostedMessage& out, int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !m_queue.empty(); }))
        return false;
    out = std::move(m_queue.front());
    m_queue.pop_front();
    return true;
}

bool MessageQueueTarget::TakeMessage(UINT msg, PostedMessage& out, int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The deadline is fixed once, so unrelated messages do not extend the wait: with 500 ms, one
    // arriving after 300 leaves 200.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
            if (it->msg == msg) {
                out = std::move(*it);
                m_queue.erase(it);
                return true;
            }
        }
        if (m_cv.wait_until(lock, deadline) == std::cv_status::timeout) {
            // A match may have been queued between the time-out and regaining the lock, so the
            // queue is searched once more.
            for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
                if (it->msg == msg) {
                    out = std::move(*it);
                    m_queue.erase(it);
                    return true;
                }
            }
            return false;
        }
    }
}

size_t MessageQueueTarget::Pending() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_queue.size();
}
