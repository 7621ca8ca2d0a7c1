// ThreadLoop: the message loop of a worker thread, on epoll. One loop serves one thread (the one
// that calls Run) and delivers, all on that thread: posted thread messages and tasks (FIFO, woken by
// an eventfd), timers, readiness of watched file descriptors, and triggered events. Any thread may
// post, invoke, trigger or quit; everything else belongs to the loop thread.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "platform/core/WindowMessage.h"

// Time source of a loop's timers. Tests use ManualLoopClock and move time by hand.
class LoopClock {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;
    virtual ~LoopClock() = default;
    virtual TimePoint Now() const = 0;
};

class SteadyLoopClock : public LoopClock {
  public:
    TimePoint Now() const override { return std::chrono::steady_clock::now(); }
};

// A clock that only moves when told. After Advance, wake the loop (ThreadLoop::Wake) so it looks at
// its timers again.
class ManualLoopClock : public LoopClock {
  public:
    TimePoint Now() const override { return TimePoint(std::chrono::nanoseconds(m_ns.load())); }
    void Advance(std::chrono::milliseconds ms) { m_ns += std::chrono::nanoseconds(ms).count(); }

  private:
    std::atomic<std::int64_t> m_ns{1'000'000'000};
};

class ThreadLoop : public MessageTarget {
  public:
    // Readiness bits of a watched descriptor.
    enum : unsigned { kRead = 1, kWrite = 2, kError = 4, kHangup = 8 };
    using MessageHandler = std::function<void(UINT msg, WPARAM wParam, LPARAM lParam)>;
    using FdCallback = std::function<void(int fd, unsigned events)>;
    using TimerId = unsigned;
    using EventId = unsigned;

    ThreadLoop();
    ~ThreadLoop() override;
    ThreadLoop(const ThreadLoop&) = delete;
    ThreadLoop& operator=(const ThreadLoop&) = delete;

    // The loop running on the calling thread, or null.
    static ThreadLoop* Current();

    // --- any thread ---
    // Queues a thread message; false once the loop has been told to quit (the caller then still owns
    // whatever lParam carries). The same as PostMessage(loop, ...). Records go with PostRecord; the
    // handler adopts them with AdoptPosted, and those still queued when the loop ends are freed.
    bool PostThreadMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    // Queues a task to run on the loop thread, in order with the messages; false after quit. source:
    // the socket whose event the task delivers (HasQueuedItems can leave those out), else null.
    bool Invoke(std::function<void()> task, const void* source = nullptr);
    // Ends Run once everything queued before it has been handled; later posts fail.
    void PostQuit(int exitCode = 0);
    bool QuitPosted() const;
    // Whether messages or tasks wait in the queue (long loops on the loop thread yield to them);
    // the events of ignoredSource itself do not count.
    bool HasQueuedItems(const void* ignoredSource = nullptr) const;
    // Makes the loop look at its queue, events and timers again.
    void Wake();
    // Sets an event made by AddEvent: its callback runs once on the loop thread, however often it
    // was triggered meanwhile.
    void TriggerEvent(EventId id);

    // --- loop thread (or before Run starts) ---
    void SetMessageHandler(MessageHandler handler);
    void SetClock(std::shared_ptr<LoopClock> clock);
    const LoopClock& Clock() const { return *m_clock; }

    // Periodic timer; the callback runs on the loop thread once per interval at most (missed
    // intervals are not made up). Returns a non-zero id.
    TimerId SetTimer(unsigned intervalMs, std::function<void()> callback);
    void KillTimer(TimerId id);
    bool HasTimer(TimerId id) const;
    // Interval of a timer in ms, 0 when there is none.
    unsigned TimerInterval(TimerId id) const;

    // Watches fd (level-triggered) for kRead and/or kWrite; calling it again for the same fd replaces
    // the interest and the callback. kError/kHangup are always reported. False when epoll refuses fd.
    bool WatchFd(int fd, unsigned events, FdCallback callback);
    // Changes the interest of a watched fd (0: report errors and hang-up only).
    bool ModifyFd(int fd, unsigned events);
    // Stops watching; no callback for fd runs after this returns, even for events already fetched.
    void UnwatchFd(int fd);
    bool IsWatching(int fd) const;

    EventId AddEvent(std::function<void()> callback);
    void RemoveEvent(EventId id);

    // Runs until PostQuit; returns its exit code. Binds the loop to the calling thread.
    int Run();
    // One round: waits at most timeoutMs (-1 without limit, bounded by the next timer) and handles
    // what is ready. False once the quit has been handled.
    bool RunOnce(int timeoutMs);

  protected:
    void Enqueue(PostedMessage&& message) override;

  private:
    struct Item {
        PostedMessage message;
        std::function<void()> task;
        const void* source = nullptr;
        bool quit = false;
        int exitCode = 0;
    };
    struct Timer {
        unsigned intervalMs;
        LoopClock::TimePoint due;
        std::function<void()> callback;
    };
    struct Watch {
        std::uint64_t key;
        unsigned events;
        FdCallback callback;
    };

    void PushItem(Item item);
    void DrainWakeFd();
    bool HandleQueue();
    void HandleEvents();
    void HandleTimers();
    int NextTimerTimeoutMs(int limitMs) const;

    int m_epoll = -1;
    int m_wakeFd = -1;
    std::shared_ptr<LoopClock> m_clock;
    MessageHandler m_handler;

    mutable std::mutex m_mutex;  // guards m_queue, m_closed, m_triggered, m_events
    std::deque<Item> m_queue;
    bool m_closed = false;
    std::set<EventId> m_triggered;
    std::map<EventId, std::function<void()>> m_events;
    EventId m_nextEvent = 1;

    std::map<TimerId, Timer> m_timers;
    TimerId m_nextTimer = 1;
    std::map<int, Watch> m_watches;
    std::uint64_t m_nextWatchKey = 1;
    bool m_quitHandled = false;
    int m_exitCode = 0;
};
