#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/WindowMessage.h"
#include "tests/support/SelfRun.h"

namespace {

// The child run of this program posts and registers a name from an exit handler that was set up
// before the message tables first came into being, so it runs after their static destructors: what
// a detached thread (the login-error thread, say) does when it is late while the program ends.
const char* const kLateChild = "VK_TEST_LATE_POST_CHILD";
UINT g_firstName = 0;
MessageQueueTarget* g_lateTarget = nullptr;

void PostAfterStaticDestructors() {
    const bool ok = RegisterWindowMessage(L"VelkorKmLateName") != g_firstName &&
                    RegisterWindowMessage(L"VelkorKmFirstName") == g_firstName &&
                    PostMessage(g_lateTarget, 0x485, 1, 2);
    _exit(ok ? 3 : 4);
}

[[maybe_unused]] const bool g_lateChildRun = [] {
    if (!std::getenv(kLateChild))
        return false;
    std::atexit(PostAfterStaticDestructors);
    g_firstName = RegisterWindowMessage(L"VelkorKmFirstName");
    g_lateTarget = new MessageQueueTarget;  // never deleted: still a target when the handler runs
    std::exit(0);
}();

}  // namespace

TEST(WindowMessage, RegisteredNamesAreStable) {
    UINT a = RegisterWindowMessage(L"VelkorKmTransferReplyMessage{3B7C91D4-52A6-4E0F-8C1D-6A94E2F07B35}");
    UINT b = RegisterWindowMessage(L"Other");
    EXPECT_GE(a, 0xC000u);
    EXPECT_NE(a, b);
    EXPECT_EQ(a,
              RegisterWindowMessage(L"VelkorKmTransferReplyMessage{3B7C91D4-52A6-4E0F-8C1D-6A94E2F07B35}"));
    EXPECT_EQ(MAKEWPARAM(0x1234, 0x8), 0x81234u);
    EXPECT_EQ(HIWORD(MAKEWPARAM(1, 6)), 6);
    EXPECT_EQ(LOWORD(MAKEWPARAM(1, 6)), 1);
}

TEST(WindowMessage, PostsFromManyThreadsArriveInOrderPerThread) {
    MessageQueueTarget target;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i) ASSERT_TRUE(PostMessage(&target, 0x485, t, i));
        });
    for (auto& th : threads) th.join();
    int last[4] = {-1, -1, -1, -1};
    PostedMessage m;
    int count = 0;
    while (target.Take(m, 0)) {
        EXPECT_GT(m.lParam, last[m.wParam]);
        last[m.wParam] = static_cast<int>(m.lParam);
        ++count;
    }
    EXPECT_EQ(count, 400);
}

TEST(WindowMessage, PostToGoneTargetFails) {
    MessageQueueTarget* t = new MessageQueueTarget;
    EXPECT_TRUE(IsWindow(t));
    delete t;
    EXPECT_FALSE(PostMessage(t, 1, 0, 0));
    EXPECT_FALSE(PostMessage(nullptr, 1, 0, 0));
}

TEST(WindowMessage, PostsAndNamesStillWorkWhileTheProcessExits) {
    EXPECT_EQ(vktest::RunSelfWith({std::string(kLateChild) + "=1"}), 3);
}
