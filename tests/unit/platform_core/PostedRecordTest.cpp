#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "platform/core/ThreadLoop.h"
#include "platform/core/WindowMessage.h"

namespace {

// A record that counts its live copies, so a leak or a second free shows as a wrong count (and the
// second free under AddressSanitizer as an error).
struct Counted {
    static inline std::atomic<int> alive{0};
    int value = 0;
    explicit Counted(int v = 0) : value(v) { ++alive; }
    virtual ~Counted() { --alive; }
};
struct CountedChild : Counted {
    using Counted::Counted;
};
struct Other {
    int x = 0;
};

constexpr UINT kMsg = 0xC321;

TEST(PostedRecord, EveryRecordIsFreedExactlyOnceWhateverBecomesOfItsMessage) {
    {
        // Adopted by the receiver: from then on the receiver's.
        MessageQueueTarget target;
        ASSERT_TRUE(PostRecord<Counted>(&target, kMsg, 1, std::make_unique<Counted>(7)));
        PostedMessage m;
        ASSERT_TRUE(target.Take(m, 0));
        EXPECT_EQ(m.lParam, m.record.Value());
        std::unique_ptr<Counted> mine = m.Adopt<Counted>();
        ASSERT_TRUE(mine);
        EXPECT_EQ(mine->value, 7);
        EXPECT_FALSE(m.Adopt<Counted>());  // taken once only
        EXPECT_EQ(Counted::alive, 1);
    }
    EXPECT_EQ(Counted::alive, 0);
    {
        // Taken but not adopted, adopted as another type, still queued when the target ends.
        MessageQueueTarget target;
        ASSERT_TRUE(PostRecord<Counted>(&target, kMsg, 1, std::make_unique<Counted>()));
        ASSERT_TRUE(PostRecord<Counted>(&target, kMsg, 2, std::make_unique<CountedChild>()));
        ASSERT_TRUE(PostRecord<Counted>(&target, kMsg, 3, std::make_unique<Counted>()));
        PostedMessage m;
        ASSERT_TRUE(target.Take(m, 0));
        ASSERT_TRUE(target.Take(m, 0));  // the first goes with the overwritten message
        EXPECT_EQ(Counted::alive, 2);
        EXPECT_FALSE(m.Adopt<Other>());
        EXPECT_FALSE(m.Adopt<CountedChild>());  // adopted as what it was posted as, the base
        EXPECT_EQ(Counted::alive, 2);
    }
    EXPECT_EQ(Counted::alive, 0);
    // A failed post frees the record at once; a null record posts a plain 0.
    MessageQueueTarget* gone = new MessageQueueTarget;
    delete gone;
    EXPECT_FALSE(PostRecord<Counted>(gone, kMsg, 0, std::make_unique<Counted>()));
    EXPECT_FALSE(PostRecord<Counted>(nullptr, kMsg, 0, std::make_unique<Counted>()));
    EXPECT_EQ(Counted::alive, 0);
    MessageQueueTarget target;
    ASSERT_TRUE(PostRecord<Counted>(&target, kMsg, 0, nullptr));
    PostedMessage m;
    ASSERT_TRUE(target.Take(m, 0));
    EXPECT_EQ(m.lParam, 0);
    EXPECT_FALSE(m.Adopt<Counted>());
}

TEST(PostedRecord, ALoopHandlerAdoptsOrRefusesAndTheLoopFreesWhatIsLeft) {
    auto loop = std::make_unique<ThreadLoop>();
    std::unique_ptr<Counted> kept;
    Counted forged(99);  // a pointer that arrives as a plain value, as a stale or forged lParam would
    int handled = 0;
    loop->SetMessageHandler([&](UINT, WPARAM w, LPARAM l) {
        ++handled;
        if (w == 1)
            kept = AdoptPosted<Counted>(l);
        if (w == 3) {
            EXPECT_FALSE(AdoptPosted<Counted>(l));  // not a record of this delivery: never freed
            EXPECT_FALSE(AdoptPosted<Counted>(l + 8));
        }
        // w == 2: refused; the loop frees it when the handler returns.
    });
    ASSERT_TRUE(PostRecord<Counted>(loop.get(), kMsg, 1, std::make_unique<Counted>(1)));
    ASSERT_TRUE(PostRecord<Counted>(loop.get(), kMsg, 2, std::make_unique<Counted>(2)));
    ASSERT_TRUE(loop->PostThreadMessage(kMsg, 3, reinterpret_cast<LPARAM>(&forged)));
    std::thread runner([&] {
        while (handled < 3 && loop->RunOnce(1000)) {
        }
    });
    runner.join();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->value, 1);
    EXPECT_EQ(Counted::alive, 2);                                              // kept and forged
    EXPECT_FALSE(AdoptPosted<Counted>(reinterpret_cast<LPARAM>(kept.get())));  // outside any delivery
    kept.reset();

    // Queued when the loop is told to quit, and when it goes without running again.
    ASSERT_TRUE(PostRecord<Counted>(loop.get(), kMsg, 4, std::make_unique<Counted>()));
    loop->PostQuit();
    EXPECT_FALSE(PostRecord<Counted>(loop.get(), kMsg, 5, std::make_unique<Counted>()));
    EXPECT_EQ(Counted::alive, 2);
    loop.reset();
    EXPECT_EQ(Counted::alive, 1);
}

TEST(PostedRecord, NestedDeliveriesEachAdoptTheirOwnRecord) {
    ThreadLoop loop;
    std::unique_ptr<Counted> inner, outer;
    loop.SetMessageHandler([&](UINT, WPARAM w, LPARAM l) {
        if (w == 1) {
            // A handler that runs a loop of its own (a modal dialog, say) while it handles its message.
            ASSERT_TRUE(PostRecord<Counted>(&loop, kMsg, 2, std::make_unique<Counted>(2)));
            loop.RunOnce(0);
            outer = AdoptPosted<Counted>(l);
        } else {
            inner = AdoptPosted<Counted>(l);
        }
    });
    ASSERT_TRUE(PostRecord<Counted>(&loop, kMsg, 1, std::make_unique<Counted>(1)));
    loop.RunOnce(0);
    ASSERT_TRUE(inner && outer);
    EXPECT_EQ(inner->value, 2);
    EXPECT_EQ(outer->value, 1);
}

}  // namespace
