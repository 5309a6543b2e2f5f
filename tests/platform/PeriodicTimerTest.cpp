#include "platform/PeriodicTimer.h"
#include "platform/Event.h"
#include "platform/PeriodicSchedule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using platform::Event;
using platform::PeriodicTimer;
using namespace std::chrono_literals;

TEST(PeriodicTimer, TicksAtRoughlyItsPeriod) {
    PeriodicTimer timer;
    std::atomic<int> ticks{0};
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(timer.start(20, [&] { ++ticks; }));
    EXPECT_TRUE(timer.isRunning());
    std::this_thread::sleep_for(500ms);
    timer.stop();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // 25 expected. Never more than the time allowed (a sleep may overrun on a
    // loaded machine, so measure it), and a loose lower bound.
    EXPECT_GE(ticks.load(), 8);
    EXPECT_LE(ticks.load(), static_cast<int>(elapsed / 20ms) + 1);
}

// Ticks are due at start + k x period: time spent in the callback must not
// push later ticks back, and ticks missed by an overrun are dropped on the
// same phase. The schedule is run on made-up times, so a loaded machine
// cannot blur it.
TEST(PeriodicTimer, CallbackTimeDoesNotAccumulateAsDrift) {
    using TimePoint = std::chrono::steady_clock::time_point;
    const TimePoint start{std::chrono::seconds(100)};
    const auto period = 20ms;
    const struct {
        const char* what;
        std::chrono::milliseconds callbackTakes; // from the tick's due time to its return
        std::chrono::milliseconds nextAfterStart;
    } cases[] = {
        {"a quick callback", 1ms, 40ms},        {"most of a period", 12ms, 40ms},
        {"just under a period", 19ms, 40ms},    {"exactly a period: that tick is gone", 20ms, 60ms},
        {"two and a half periods", 50ms, 80ms},
    };
    for (const auto& c : cases) {
        const TimePoint first = start + period;
        EXPECT_EQ(platform::nextTickDue(first, first + c.callbackTakes, period) - start, c.nextAfterStart)
            << c.what;
    }
    // Twenty ticks, each callback taking 12 ms of its 20: tick k is still
    // due at start + k x 20 ms, where waiting a period after each callback
    // would have drifted by 12 ms a tick.
    TimePoint due = start + period;
    for (int k = 2; k <= 20; ++k) {
        due = platform::nextTickDue(due, due + 12ms, period);
        ASSERT_EQ(due - start, k * period) << "tick " << k;
    }
}

// The running timer keeps to that schedule: no tick comes early.
TEST(PeriodicTimer, NoTickComesBeforeItsTime) {
    PeriodicTimer timer;
    std::mutex mutex;
    std::vector<std::chrono::steady_clock::time_point> times;
    Event enough;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(timer.start(20, [&] {
        std::lock_guard lock(mutex);
        times.push_back(std::chrono::steady_clock::now());
        if (times.size() == 5) {
            enough.set();
        }
        std::this_thread::sleep_for(12ms);
    }));
    ASSERT_TRUE(enough.wait(20000));
    timer.stop();
    std::lock_guard lock(mutex);
    for (std::size_t k = 0; k < 5; ++k) {
        EXPECT_GE(times[k] - start, static_cast<long>(k + 1) * 20ms) << "tick " << k + 1;
    }
}

TEST(PeriodicTimer, StopFromAnotherThreadWaitsForTheRunningCallbackAndEndsTheTicks) {
    PeriodicTimer timer;
    std::atomic<bool> inCallback{false};
    std::atomic<int> ticks{0};
    Event entered;
    ASSERT_TRUE(timer.start(10, [&] {
        inCallback = true;
        ++ticks;
        entered.set();
        std::this_thread::sleep_for(50ms);
        inCallback = false;
    }));
    ASSERT_TRUE(entered.wait(5000));
    timer.stop();
    EXPECT_FALSE(inCallback.load());
    EXPECT_FALSE(timer.isRunning());
    const int afterStop = ticks.load();
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(ticks.load(), afterStop);
}

TEST(PeriodicTimer, StopFromInsideItsCallbackEndsTheTicksWithoutDeadlock) {
    PeriodicTimer timer;
    std::atomic<int> ticks{0};
    Event stopped;
    ASSERT_TRUE(timer.start(5, [&] {
        if (++ticks == 3) {
            timer.stop();
            stopped.set();
        }
    }));
    ASSERT_TRUE(stopped.wait(5000));
    EXPECT_FALSE(timer.isRunning());
    std::this_thread::sleep_for(40ms);
    EXPECT_EQ(ticks.load(), 3);
}

TEST(PeriodicTimer, MayBeDestroyedByItsOwnCallback) {
    auto timer = std::make_unique<PeriodicTimer>();
    std::atomic<int> ticks{0};
    Event destroyed;
    ASSERT_TRUE(timer->start(5, [&] {
        ++ticks;
        timer.reset();
        destroyed.set();
    }));
    ASSERT_TRUE(destroyed.wait(5000));
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(ticks.load(), 1);
    EXPECT_EQ(timer, nullptr);
}

TEST(PeriodicTimer, RestartReplacesTheCallbackAndZeroPeriodIsRefused) {
    PeriodicTimer timer;
    EXPECT_FALSE(timer.start(0, [] {}));
    EXPECT_FALSE(timer.isRunning());
    std::atomic<int> first{0}, second{0};
    ASSERT_TRUE(timer.start(5, [&] { ++first; }));
    std::this_thread::sleep_for(30ms);
    ASSERT_TRUE(timer.start(5, [&] { ++second; }));
    const int firstAtRestart = first.load();
    std::this_thread::sleep_for(40ms);
    timer.stop();
    EXPECT_EQ(first.load(), firstAtRestart);
    EXPECT_GT(second.load(), 0);
}
