/*
 * Tests of platform::ui::Window's message and timer handling, run against subclasses that record
 * what reaches their overridden handlers. Posted messages must be handled later, on the
 * application's main thread, and in each sender's order. A send must return the handler's value,
 * and a send from another thread must wait until the UI thread has handled it. Messages still
 * queued when a window is destroyed must be dropped. Timers are keyed by id and can be restarted
 * or killed. Results that arrive only through the event loop are awaited with uitest::waitUntil,
 * which keeps processing events while it polls.
 */
#include "platform/ui/Window.h"

#include "ui/UiTestSupport.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// A window that records what reaches its handlers.
class RecordingWindow : public platform::ui::Window {
public:
    // One handled message, with whether the handler ran on the thread that owns qApp.
    struct Received {
        std::uint32_t message;
        std::uintptr_t wParam;
        std::intptr_t lParam;
        bool onUiThread;
    };

    // Returns a copy taken under the lock, so a test can read it while the UI thread may still be
    // appending.
    std::vector<Received> messages() const {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    // Unlike messages_, the ticks are not guarded by the mutex.
    std::vector<unsigned> ticks;
    // Optional hook run after each tick is recorded; AHandlerMayKillItsOwnTimer uses it to act
    // from inside the timer handler.
    std::function<void(unsigned)> onTick;

protected:
    std::intptr_t onMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override {
        std::lock_guard lock(mutex_);
        messages_.push_back({message, wParam, lParam, QThread::currentThread() == qApp->thread()});
        // The answer is ten times wParam, so the send tests can see the handler's own result come
        // back: wParam 4 gives 40, and 7 gives 70.
        return static_cast<std::intptr_t>(wParam) * 10;
    }
    void onTimer(unsigned id) override {
        ticks.push_back(id);
        if (onTick) {
            onTick(id);
        }
    }

private:
    // Mutable so that the const messages() can lock it.
    mutable std::mutex mutex_;
    std::vector<Received> messages_;
};

TEST(WindowMessages, PostedMessagesArriveLaterAndInOrder) {
    RecordingWindow window;
    for (std::uintptr_t i = 0; i < 5; ++i) {
        EXPECT_TRUE(window.post(0x465, i, -static_cast<std::intptr_t>(i)));
    }
    // Nothing has processed events yet, so a post that ran its handler at once would already show
    // here.
    EXPECT_TRUE(window.messages().empty()) << "a post must not run the handler at once";
    ASSERT_TRUE(uitest::waitUntil([&] { return window.messages().size() == 5; }));
    const auto received = window.messages();
    for (std::uintptr_t i = 0; i < 5; ++i) {
        EXPECT_EQ(received[i].message, 0x465u);
        EXPECT_EQ(received[i].wParam, i);
        EXPECT_EQ(received[i].lParam, -static_cast<std::intptr_t>(i));
        EXPECT_TRUE(received[i].onUiThread);
    }
}

// Four threads post 200 messages each. The message id 0x400 + t names the sender, and wParam
// counts up within that sender.
TEST(WindowMessages, PostsFromSeveralThreadsAllArriveOnTheUiThreadInEachSendersOrder) {
    RecordingWindow window;
    constexpr int threads = 4;
    constexpr int perThread = 200;
    std::vector<std::thread> senders;
    for (int t = 0; t < threads; ++t) {
        senders.emplace_back([&window, t] {
            for (int i = 0; i < perThread; ++i) {
                window.post(0x400 + t, static_cast<std::uintptr_t>(i), 0);
            }
        });
    }
    for (auto& sender : senders) {
        sender.join();
    }
    ASSERT_TRUE(uitest::waitUntil([&] { return window.messages().size() == threads * perThread; }));
    std::vector<std::uintptr_t> next(threads, 0);
    for (const auto& m : window.messages()) {
        const int t = static_cast<int>(m.message) - 0x400;
        ASSERT_GE(t, 0);
        ASSERT_LT(t, threads);
        // Messages from different senders may interleave freely, but next[t] requires each
        // sender's own 0, 1, 2, ... sequence with no gap.
        EXPECT_EQ(m.wParam, next[t]++) << "out of order from thread " << t;
        EXPECT_TRUE(m.onUiThread);
    }
}

TEST(WindowMessages, SendRunsTheHandlerAtOnceOnTheUiThread) {
    RecordingWindow window;
    // Called from the UI thread, so the handler's result (4 * 10) comes back without any event
    // processing.
    EXPECT_EQ(window.send(0x467, 4, 0), 40);
    ASSERT_EQ(window.messages().size(), 1u);
    EXPECT_TRUE(window.messages()[0].onUiThread);
}

TEST(WindowMessages, SendFromAnotherThreadWaitsForTheUiThreadsAnswer) {
    RecordingWindow window;
    // The send must not overtake this earlier post, so two messages are expected, with 0x464
    // first.
    window.post(0x464, 1, 0); // queued before the send: must be handled first
    std::atomic<bool> returned{false};
    std::intptr_t answer = 0;
    std::thread sender([&] {
        answer = window.send(0x467, 7, 0);
        returned = true;
    });
    // The sender cannot finish while the UI thread processes nothing.
    QThread::msleep(50);
    // After 50 ms with no events processed on this thread, the sender must still be blocked inside
    // send.
    EXPECT_FALSE(returned.load());
    // waitUntil processes events, which lets the UI thread handle the queued post and then the
    // send.
    ASSERT_TRUE(uitest::waitUntil([&] { return returned.load(); }));
    sender.join();
    EXPECT_EQ(answer, 70);
    const auto received = window.messages();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].message, 0x464u);
    EXPECT_EQ(received[1].message, 0x467u);
    EXPECT_TRUE(received[1].onUiThread);
}

// Counts handled messages through a reference, so the count can be read after the window is gone.
class CountingWindow : public platform::ui::Window {
public:
    explicit CountingWindow(int& handled) : handled_(handled) {}

protected:
    std::intptr_t onMessage(std::uint32_t, std::uintptr_t, std::intptr_t) override {
        ++handled_;
        return 0;
    }

private:
    int& handled_;
};

// Two posts are queued, and then the window is destroyed before any events are processed.
TEST(WindowMessages, MessagesStillQueuedWhenTheWindowGoesAreDropped) {
    int handled = 0;
    auto window = std::make_unique<CountingWindow>(handled);
    window->post(1, 2, 3);
    window->post(1, 2, 3);
    window.reset();
    // Delivering posted events and processing the queue would run a late handler, so a zero count
    // shows that both messages were dropped.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(handled, 0);
}

// Timers 3 and 9 each tick every 10 ms. After each has fired twice, 3 is killed. Killing it again
// or killing an unknown id must return false. Over the next 100 ms only 9 may tick.
TEST(WindowTimers, FireWithTheirIdUntilKilled) {
    RecordingWindow window;
    window.setWindowTimer(3, 10);
    window.setWindowTimer(9, 10);
    EXPECT_TRUE(window.hasWindowTimer(3));
    ASSERT_TRUE(uitest::waitUntil([&] {
        return std::count(window.ticks.begin(), window.ticks.end(), 3u) >= 2 &&
               std::count(window.ticks.begin(), window.ticks.end(), 9u) >= 2;
    }));
    EXPECT_TRUE(window.killWindowTimer(3));
    EXPECT_FALSE(window.hasWindowTimer(3));
    EXPECT_FALSE(window.killWindowTimer(3)) << "already gone";
    EXPECT_FALSE(window.killWindowTimer(77)) << "never started";
    window.ticks.clear();
    QTest::qWait(100);
    EXPECT_EQ(std::count(window.ticks.begin(), window.ticks.end(), 3u), 0);
    EXPECT_GT(std::count(window.ticks.begin(), window.ticks.end(), 9u), 0);
}

// Id 1 is first set to an hour, then set again to 10 ms. Three ticks within five seconds are only
// possible if the second call replaced the first interval.
TEST(WindowTimers, StartingARunningIdRestartsItWithTheNewInterval) {
    RecordingWindow window;
    window.setWindowTimer(1, 60 * 60 * 1000);
    window.setWindowTimer(1, 10);
    ASSERT_TRUE(uitest::waitUntil([&] { return window.ticks.size() >= 3; }, 5000))
        << "the hour-long interval must have been replaced";
    EXPECT_TRUE(std::all_of(window.ticks.begin(), window.ticks.end(), [](unsigned id) { return id == 1; }));
}

// The handler kills its own timer on the first tick. After a further 80 ms at a 10 ms interval,
// there must still be exactly one tick.
TEST(WindowTimers, AHandlerMayKillItsOwnTimer) {
    RecordingWindow window;
    window.onTick = [&window](unsigned id) { window.killWindowTimer(id); };
    window.setWindowTimer(5, 10);
    ASSERT_TRUE(uitest::waitUntil([&] { return !window.ticks.empty(); }));
    QTest::qWait(80);
    EXPECT_EQ(window.ticks.size(), 1u);
    EXPECT_FALSE(window.hasWindowTimer(5));
}

} // namespace
