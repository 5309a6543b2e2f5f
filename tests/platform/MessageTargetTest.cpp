#include "platform/MessageTarget.h"
#include "support/QueueMessageTarget.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using platform::QueueMessageTarget;
using platform::WindowMessage;

TEST(MainWindow, IsNoneInAHeadlessProgramAndCanBeInstalledAndRemoved) {
    // The slot starts empty, so no earlier test may leave a window installed.
    EXPECT_EQ(platform::mainWindow(), nullptr);
    QueueMessageTarget target;
    EXPECT_EQ(platform::setMainWindow(&target), nullptr);
    EXPECT_EQ(platform::mainWindow(), &target);
    EXPECT_EQ(platform::setMainWindow(nullptr), &target);
    EXPECT_EQ(platform::mainWindow(), nullptr);
}

TEST(QueueMessageTarget, KeepsEachSendersOrderAcrossThreads) {
    QueueMessageTarget target;
    constexpr int senders = 4;
    constexpr int perSender = 250;
    std::vector<std::thread> threads;
    for (int s = 0; s < senders; ++s) {
        threads.emplace_back([&, s] {
            for (int i = 0; i < perSender; ++i) {
                // wParam carries the sender index and lParam that sender's running count. Threads
                // interleave freely, so only each sender's own sequence can be checked, using
                // next[] per sender.
                target.post(1079, static_cast<std::uintptr_t>(s), i);
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    // 4 senders times 250 posts: every post must be in the queue, with none lost to the concurrent
    // pushes.
    ASSERT_EQ(target.size(), static_cast<std::size_t>(senders * perSender));
    std::vector<std::intptr_t> next(senders, 0);
    WindowMessage m;
    while (target.take(m)) {
        ASSERT_EQ(m.message, 1079u);
        ASSERT_LT(m.wParam, static_cast<std::uintptr_t>(senders));
        EXPECT_EQ(m.lParam, next[m.wParam]) << "sender " << m.wParam << " out of order";
        ++next[m.wParam];
    }
    for (int s = 0; s < senders; ++s) {
        EXPECT_EQ(next[s], perSender);
    }
}

TEST(QueueMessageTarget, TakeWaitsForAMessagePostedLater) {
    QueueMessageTarget target;
    WindowMessage m;
    // A zero wait on an empty queue returns false at once instead of blocking.
    EXPECT_FALSE(target.take(m, 0));
    std::thread poster([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        target.post(1081, 7, -3);
    });
    // The poster sleeps 30 ms first, so take has to block until the post arrives; 5000 ms only
    // bounds a hang.
    ASSERT_TRUE(target.take(m, 5000));
    poster.join();
    EXPECT_EQ(m.message, 1081u);
    EXPECT_EQ(m.wParam, 7u);
    EXPECT_EQ(m.lParam, -3);
}

TEST(QueueMessageTarget, SendAnswersAndIsRecordedInOrderWithPosts) {
    QueueMessageTarget target;
    // Before setSendAnswer a send answers 0. Each send is also queued, which is why 1080 shows up
    // twice around the post in the order seen below.
    EXPECT_EQ(target.send(1080, 0, 0), 0);
    target.setSendAnswer(42);
    target.post(1083, 1, 2);
    EXPECT_EQ(target.send(1080, 3, 4), 42);
    WindowMessage m;
    std::vector<std::uint32_t> seen;
    while (target.take(m)) {
        seen.push_back(m.message);
    }
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{1080, 1083, 1080}));
}
