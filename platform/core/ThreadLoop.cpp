/*
 * Runs one thread's work in rounds: RunOnce waits in epoll_wait, then serves ready descriptors,
 * the queue, triggered events and due timers, in that order. Other threads reach the loop through
 * the queue and the set of triggered events, both under m_mutex, and write to an eventfd that ends
 * the wait. Timers and watches have no lock, so they must stay on the loop thread. Callbacks run
 * with m_mutex released and may therefore post or trigger again. A quit is itself a queue item:
 * what was queued earlier is handled first, and the round ends there.
 */
#include "platform/core/ThreadLoop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace {
// Set by RunOnce rather than by the constructor, so Current() is null on a thread until its loop
// has begun a round.
thread_local ThreadLoop* t_current = nullptr;

// Key of the wake descriptor in epoll data; watches use keys from 1 up.
constexpr std::uint64_t kWakeKey = 0;

unsigned ToEpoll(unsigned events) {
    unsigned e = 0;
    // EPOLLRDHUP is asked for only together with reading. The wait is level-triggered, so a peer's
    // half-close would otherwise keep waking a loop that does not want to read.
    if (events & ThreadLoop::kRead)
        e |= EPOLLIN | EPOLLRDHUP;
    if (events & ThreadLoop::kWrite)
        e |= EPOLLOUT;
    return e;
}

unsigned FromEpoll(unsigned e) {
    unsigned events = 0;
    if (e & (EPOLLIN | EPOLLPRI))
        events |= ThreadLoop::kRead;
    if (e & EPOLLOUT)
        events |= ThreadLoop::kWrite;
    if (e & EPOLLERR)
        events |= ThreadLoop::kError;
    if (e & (EPOLLHUP | EPOLLRDHUP))
        events |= ThreadLoop::kHangup;
    return events;
}
}  // namespace

ThreadLoop::ThreadLoop() : m_clock(std::make_shared<SteadyLoopClock>()) {
    m_epoll = epoll_create1(EPOLL_CLOEXEC);
    m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_epoll >= 0 && m_wakeFd >= 0) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = kWakeKey;
        epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wakeFd, &ev);
    }
}

ThreadLoop::~ThreadLoop() {
    // Comes before the descriptors are closed, because a post still in flight would queue an item
    // and write to m_wakeFd.
    Detach();
    if (t_current == this)
        t_current = nullptr;
    std::lock_guard<std::mutex> lock(m_mutex);  // waits for a poster still waking us
    if (m_wakeFd >= 0)
        close(m_wakeFd);
    if (m_epoll >= 0)
        close(m_epoll);
}

ThreadLoop* ThreadLoop::Current() {
    return t_current;
}

bool ThreadLoop::PostThreadMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    return ::PostMessage(this, msg, wParam, lParam);
}

void ThreadLoop::Enqueue(PostedMessage&& message) {
    Item item;
    item.message = std::move(message);
    PushItem(std::move(item));
}

bool ThreadLoop::Invoke(std::function<void()> task, const void* source) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Checked under the same lock that queues the item, so a task is either ahead of the quit
        // item or refused, never behind it.
        if (m_closed)
            return false;
        Item item;
        item.task = std::move(task);
        item.source = source;
        m_queue.push_back(std::move(item));
        Wake();
    }
    return true;
}

void ThreadLoop::PushItem(Item item) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queue.push_back(std::move(item));
    Wake();
}

void ThreadLoop::PostQuit(int exitCode) {
    // Detach first: it waits for posts in flight, so every post that succeeded is queued before quit.
    Detach();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A second quit is ignored, so the exit code of the first one stands.
        if (m_closed)
            return;
        m_closed = true;
        Item item;
        item.quit = true;
        item.exitCode = exitCode;
        m_queue.push_back(std::move(item));
        // Still under the lock: once it is released the loop may end and the object go.
        Wake();
    }
}

bool ThreadLoop::QuitPosted() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_closed;
}

void ThreadLoop::Wake() {
    std::uint64_t one = 1;
    if (m_wakeFd >= 0) {
        ssize_t n = write(m_wakeFd, &one, sizeof one);
        (void)n;  // a full counter already means "wake"
    }
}

void ThreadLoop::TriggerEvent(EventId id) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // An unknown or removed id is dropped here. m_triggered is a set, so three triggers before
        // the next round leave one entry and cause one callback.
        if (!m_events.count(id))
            return;
        m_triggered.insert(id);
        Wake();
    }
}

void ThreadLoop::SetMessageHandler(MessageHandler handler) {
    m_handler = std::move(handler);
}

void ThreadLoop::SetClock(std::shared_ptr<LoopClock> clock) {
    // A null clock is ignored, which keeps m_clock valid for the timer code that dereferences it
    // unchecked. Due times already computed are not converted to the new clock.
    if (clock)
        m_clock = std::move(clock);
}

ThreadLoop::TimerId ThreadLoop::SetTimer(unsigned intervalMs, std::function<void()> callback) {
    TimerId id = m_nextTimer++;
    // Zero is skipped when the counter wraps, since callers are promised a non-zero id.
    if (m_nextTimer == 0)
        m_nextTimer = 1;
    m_timers[id] =
        Timer{intervalMs, m_clock->Now() + std::chrono::milliseconds(intervalMs), std::move(callback)};
    return id;
}

void ThreadLoop::KillTimer(TimerId id) {
    m_timers.erase(id);
}

bool ThreadLoop::HasTimer(TimerId id) const {
    return m_timers.count(id) != 0;
}

unsigned ThreadLoop::TimerInterval(TimerId id) const {
    auto it = m_timers.find(id);
    return it == m_timers.end() ? 0 : it->second.intervalMs;
}

bool ThreadLoop::WatchFd(int fd, unsigned events, FdCallback callback) {
    if (fd < 0 || m_epoll < 0)
        return false;
    auto it = m_watches.find(fd);
    epoll_event ev{};
    ev.events = ToEpoll(events);
    if (it != m_watches.end()) {
        // The key stays the same when a watch is replaced, so events already fetched for this
        // descriptor go to the new callback.
        ev.data.u64 = it->second.key;
        // The kernel is asked only when the interest really changes.
        if (it->second.events != events && epoll_ctl(m_epoll, EPOLL_CTL_MOD, fd, &ev) != 0)
            return false;
        it->second.events = events;
        it->second.callback = std::move(callback);
        return true;
    }
    // Epoll data carries this key instead of the descriptor number. If fd 7 is unwatched and then
    // watched again within one batch, events fetched under the old key match no watch and are
    // dropped.
    std::uint64_t key = m_nextWatchKey++;
    ev.data.u64 = key;
    if (epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &ev) != 0)
        return false;
    m_watches[fd] = Watch{key, events, std::move(callback)};
    return true;
}

bool ThreadLoop::ModifyFd(int fd, unsigned events) {
    auto it = m_watches.find(fd);
    if (it == m_watches.end())
        return false;
    epoll_event ev{};
    ev.events = ToEpoll(events);
    ev.data.u64 = it->second.key;
    if (it->second.events != events && epoll_ctl(m_epoll, EPOLL_CTL_MOD, fd, &ev) != 0)
        return false;
    it->second.events = events;
    return true;
}

void ThreadLoop::UnwatchFd(int fd) {
    auto it = m_watches.find(fd);
    if (it == m_watches.end())
        return;
    epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);  // fails harmlessly when fd was closed already
    m_watches.erase(it);
}

bool ThreadLoop::IsWatching(int fd) const {
    return m_watches.count(fd) != 0;
}

ThreadLoop::EventId ThreadLoop::AddEvent(std::function<void()> callback) {
    std::lock_guard<std::mutex> lock(m_mutex);
    EventId id = m_nextEvent++;
    m_events[id] = std::move(callback);
    return id;
}

void ThreadLoop::RemoveEvent(EventId id) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.erase(id);
    m_triggered.erase(id);
}

int ThreadLoop::Run() {
    while (RunOnce(-1)) {
    }
    return m_exitCode;
}

// Turns the nearest due time into an epoll timeout. A negative limitMs means no limit, and an
// overdue timer gives 0.
int ThreadLoop::NextTimerTimeoutMs(int limitMs) const {
    if (m_timers.empty())
        return limitMs;
    auto now = m_clock->Now();
    auto nearest = m_timers.begin()->second.due;
    for (const auto& [id, t] : m_timers)
        if (t.due < nearest)
            nearest = t.due;
    // Rounded up so that the wait does not end before the timer is due: 2.3 ms left becomes 3,
    // whereas 2 would wake the loop early and make it wait again.
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(nearest - now).count();
    if (ms < 0)
        ms = 0;
    if (limitMs >= 0 && ms > limitMs)
        return limitMs;
    return static_cast<int>(ms > 0x7FFFFFFF ? 0x7FFFFFFF : ms);
}

void ThreadLoop::DrainWakeFd() {
    std::uint64_t count;
    // One read returns the whole counter and resets it, so three wakes are cleared at once. The
    // next read fails on the non-blocking descriptor and ends the loop.
    while (read(m_wakeFd, &count, sizeof count) > 0) {
    }
}

bool ThreadLoop::RunOnce(int timeoutMs) {
    if (m_quitHandled)
        return false;
    t_current = this;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Pending work turns the wait into a mere poll. Work that arrives after this check writes
        // to the eventfd, which ends the wait, so it cannot be slept through.
        if (!m_queue.empty() || !m_triggered.empty())
            timeoutMs = 0;
    }
    epoll_event ready[64];
    // At most 64 descriptors are fetched in a round; others that are ready stay so and are
    // reported by a later wait.
    int n = epoll_wait(m_epoll, ready, 64, NextTimerTimeoutMs(timeoutMs));
    if (n < 0 && errno != EINTR)
        n = 0;
    // Copy first: callbacks may watch and unwatch descriptors while we go through the batch.
    std::vector<std::pair<std::uint64_t, unsigned>> batch;
    for (int i = 0; i < n; ++i) {
        std::uint64_t key = ready[i].data.u64;
        unsigned events = ready[i].events;
        // Drained before the queue, events and timers are looked at. A Wake during the rest of the
        // round then leaves the eventfd readable, and the next wait returns at once.
        if (key == kWakeKey)
            DrainWakeFd();
        else
            batch.emplace_back(key, events);
    }
    for (const auto& [key, e] : batch) {
        for (auto& [fd, watch] : m_watches) {
            if (watch.key != key)
                continue;
            FdCallback cb = watch.callback;  // the callback may unwatch itself
            int watchedFd = fd;
            unsigned events = FromEpoll(e);
            if (cb)
                cb(watchedFd, events);
            // Leaving the loop here is required as well as quick: the callback may have erased
            // this entry, which would make the iterator invalid.
            break;
        }
    }
    if (!HandleQueue())
        return false;
    HandleEvents();
    HandleTimers();
    // Read again because a callback may have called RunOnce itself and handled the quit in that
    // inner round.
    return !m_quitHandled;
}

bool ThreadLoop::HandleQueue() {
    // Only what is queued now: items posted by handlers wait for the next round.
    size_t budget;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        budget = m_queue.size();
    }
    while (budget--) {
        Item item;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The queue can hold less than was counted when a task ran RunOnce itself and took
            // items from it.
            if (m_queue.empty())
                break;
            item = std::move(m_queue.front());
            m_queue.pop_front();
        }
        if (item.quit) {
            m_quitHandled = true;
            m_exitCode = item.exitCode;
            return false;
        }
        if (item.task)
            item.task();
        else
            DeliverPosted(item.message, m_handler);
    }
    return true;
}

void ThreadLoop::HandleEvents() {
    std::set<EventId> fired;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Taking the whole set first means that an event triggered by one of these callbacks waits
        // for the next round instead of prolonging this one.
        fired.swap(m_triggered);
    }
    for (EventId id : fired) {
        std::function<void()> cb;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto it = m_events.find(id);
            // An earlier callback of this round may have removed the event; RemoveEvent cannot
            // reach the local set.
            if (it == m_events.end())
                continue;
            cb = it->second;
        }
        if (cb)
            cb();
    }
}

void ThreadLoop::HandleTimers() {
    auto now = m_clock->Now();
    // Ids are collected first because callbacks may add or erase timers, which would disturb a
    // walk over the map. A timer added by a callback waits for a later round.
    std::vector<TimerId> due;
    for (const auto& [id, t] : m_timers)
        if (t.due <= now)
            due.push_back(id);
    for (TimerId id : due) {
        auto it = m_timers.find(id);
        if (it == m_timers.end())
            continue;  // killed by an earlier callback
        // Counted from now, not from the old due time: a 100 ms timer due at 1000 but handled at
        // 1350 is next due at 1450, with one callback for the whole gap. Set before the callback,
        // which may erase the entry.
        it->second.due = now + std::chrono::milliseconds(it->second.intervalMs);
        std::function<void()> cb = it->second.callback;
        if (cb)
            cb();
    }
}

bool ThreadLoop::HasQueuedItems(const void* ignoredSource) const {
    std::lock_guard lock(m_mutex);
    if (!ignoredSource)
        return !m_queue.empty();
    for (const Item& item : m_queue)
        if (item.source != ignoredSource)
            return true;
    return false;
}
