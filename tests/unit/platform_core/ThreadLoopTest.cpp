/*
 * Exercises the event loop through its sources of work: posted messages, invoked functions,
 * timers, watched descriptors and triggered events. Apart from the first test, which runs the loop
 * on a thread of its own, the tests drive it step by step with RunOnce and look at the counters
 * after each step. Timers follow a manual clock, so their due times are exact and nothing has to
 * sleep.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "platform/core/ThreadLoop.h"

namespace {

using namespace std::chrono_literals;

TEST(ThreadLoop, MessagesFromManyThreadsArriveInOrderAndQuitIsOrderly) {
    ThreadLoop loop;
    std::vector<std::pair<WPARAM, LPARAM>> got;
    loop.SetMessageHandler([&](UINT msg, WPARAM w, LPARAM l) {
        EXPECT_EQ(msg, 0xC123u);
        got.emplace_back(w, l);
    });
    std::vector<std::thread> senders;
    // Sending starts before Run does, so the queue has to accept messages while no thread is
    // running the loop yet.
    for (int t = 0; t < 4; ++t)
        senders.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) ASSERT_TRUE(loop.PostThreadMessage(0xC123, t, i));
        });
    std::thread runner([&] { EXPECT_EQ(loop.Run(), 7); });
    for (auto& s : senders) s.join();
    // The senders are joined by now, so this entry comes behind their 4 * 200 messages and makes
    // the total 801.
    ASSERT_TRUE(loop.Invoke([&] { got.emplace_back(99, 0); }));
    loop.PostQuit(7);
    EXPECT_FALSE(loop.PostThreadMessage(0xC123, 0, 0));  // the caller keeps what it carries
    EXPECT_FALSE(loop.Invoke([] {}));
    EXPECT_FALSE(IsWindow(&loop));
    runner.join();
    ASSERT_EQ(got.size(), 801u);  // everything posted before the quit was handled
    EXPECT_EQ(got.back().first, 99u);
    // Starting at -1 lets the first value, 0, pass the strict comparison.
    LPARAM last[4] = {-1, -1, -1, -1};
    // Stops one short of the end, because the last entry carries 99, which would index far outside
    // last[4].
    for (size_t i = 0; i + 1 < got.size(); ++i) {
        EXPECT_GT(got[i].second, last[got[i].first]);
        last[got[i].first] = got[i].second;
    }
    EXPECT_FALSE(loop.RunOnce(0));
}

TEST(ThreadLoop, TimersFollowTheSettableClock) {
    ThreadLoop loop;
    auto clock = std::make_shared<ManualLoopClock>();
    loop.SetClock(clock);
    int ticks = 0, other = 0;
    auto id = loop.SetTimer(1000, [&] { ++ticks; });
    auto id2 = loop.SetTimer(5000, [&] { ++other; });
    EXPECT_EQ(loop.TimerInterval(id), 1000u);
    loop.RunOnce(0);
    clock->Advance(999ms);
    loop.RunOnce(0);
    EXPECT_EQ(ticks, 0);
    clock->Advance(1ms);
    loop.RunOnce(0);
    EXPECT_EQ(ticks, 1);
    // The clock goes from 1000 to 4500 ms, past the due times 2000, 3000 and 4000, yet ticks rises
    // by one.
    clock->Advance(3500ms);  // missed intervals are not made up
    loop.RunOnce(0);
    EXPECT_EQ(ticks, 2);
    EXPECT_EQ(other, 0);
    clock->Advance(1000ms);
    loop.RunOnce(0);
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(other, 1);
    loop.KillTimer(id);
    EXPECT_FALSE(loop.HasTimer(id));
    // Ten seconds hold two intervals of the 5000 ms timer, which still runs once; the killed timer
    // stays at 3.
    clock->Advance(10000ms);
    loop.RunOnce(0);
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(other, 2);
    EXPECT_TRUE(loop.HasTimer(id2));
}

TEST(ThreadLoop, WatchedDescriptorsReportReadinessOnTheLoopThread) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sv), 0);
    ThreadLoop loop;
    std::vector<unsigned> seen;
    // A fresh socket pair has room to send, so write readiness is reported at once.
    ASSERT_TRUE(loop.WatchFd(sv[0], ThreadLoop::kWrite, [&](int fd, unsigned ev) {
        EXPECT_EQ(fd, sv[0]);
        EXPECT_EQ(ThreadLoop::Current(), &loop);
        seen.push_back(ev);
        loop.ModifyFd(fd, ThreadLoop::kRead);  // writable once is enough
    }));
    loop.RunOnce(1000);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0] & ThreadLoop::kWrite);
    loop.RunOnce(0);
    EXPECT_EQ(seen.size(), 1u);  // nothing to read yet
    ASSERT_EQ(write(sv[1], "x", 1), 1);
    loop.RunOnce(1000);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[1] & ThreadLoop::kRead);
    char c;
    // Takes the byte out first, so that the next report comes from the close and not from unread
    // data. A closed peer also makes a socket readable, hence the test for one bit instead of
    // equality.
    ASSERT_EQ(read(sv[0], &c, 1), 1);
    close(sv[1]);
    loop.RunOnce(1000);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_TRUE(seen[2] & ThreadLoop::kHangup);
    loop.UnwatchFd(sv[0]);
    EXPECT_FALSE(loop.IsWatching(sv[0]));
    loop.RunOnce(0);
    EXPECT_EQ(seen.size(), 3u);
    close(sv[0]);
}

TEST(ThreadLoop, UnwatchInsideABatchSuppressesLaterCallbacks) {
    int a[2], b[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, a), 0);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, b), 0);
    ThreadLoop loop;
    int calls = 0;
    auto cb = [&](int fd, unsigned) {
        ++calls;
        // Both sockets are writable, so one wait can return both. The second callback must then be
        // held back although its event has already been collected.
        loop.UnwatchFd(fd == a[0] ? b[0] : a[0]);  // whichever comes first silences the other
    };
    loop.WatchFd(a[0], ThreadLoop::kWrite, cb);
    loop.WatchFd(b[0], ThreadLoop::kWrite, cb);
    loop.RunOnce(1000);
    EXPECT_EQ(calls, 1);
    for (int fd : {a[0], a[1], b[0], b[1]}) close(fd);
}

TEST(ThreadLoop, TriggeredEventsCoalesceAndWakeTheLoop) {
    ThreadLoop loop;
    int fired = 0;
    auto id = loop.AddEvent([&] { ++fired; });
    std::thread t([&] {
        for (int i = 0; i < 5; ++i) loop.TriggerEvent(id);
    });
    t.join();
    // The thread has been joined, so all five triggers are pending here and merge into one call.
    loop.RunOnce(1000);
    EXPECT_EQ(fired, 1);
    loop.RunOnce(0);
    EXPECT_EQ(fired, 1);
    loop.RemoveEvent(id);
    loop.TriggerEvent(id);
    loop.RunOnce(0);
    EXPECT_EQ(fired, 1);
}

}  // namespace
