#include <gtest/gtest.h>

#include <thread>

#include "platform/core/WindowMessage.h"

TEST(WindowMessage, RegisteredNamesAreStable) {
    UINT a = RegisterWindowMessage(L"VelkorKmTransferReplyMessage{3B7C91D4-52A6-4E0F-8C1D-6A94E2F07B35}");
    UINT b = RegisterWindowMessage(L"Other");
    EXPECT_GE(a, 0xC000u);
    EXPECT_NE(a, b);
    EXPECT_EQ(a, RegisterWindowMessage(L"VelkorKmTransferReplyMessage{3B7C91D4-52A6-4E0F-8C1D-6A94E2F07B35}"));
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
