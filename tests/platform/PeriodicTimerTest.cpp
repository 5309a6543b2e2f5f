#include "platform/PeriodicTimer.h"
#include "platform/Event.h"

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
// push later ticks back.
TEST(PeriodicTimer, CallbackTimeDoesNotAccumulateAsDrift) {
    PeriodicTimer timer;
    std::mutex mutex;
    std::vector<std::chrono::steady_clock::time_point> times;
    Event enough;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(timer.start(20, [&] {
        std::lock_guard lock(mutex);
        times.push_back(std::chrono::steady_clock::now());
        if (times.size() == 20) {
            enough.set();
        }
        std::this_thread::sleep_for(12ms);
    }));
    ASSERT_TRUE(enough.wait(5000));
    timer.stop();
    std::lock_guard lock(mutex);
    // Never early ...
    EXPECT_GE(times[0] - start, 20ms);
    // ... and the typical gap between ticks is the period. A schedule that
    // waits a full period after each callback never gets below 32 ms; the
    // median keeps the check steady on a loaded machine.
    std::vector<std::chrono::steady_clock::duration> gaps;
    for (std::size_t i = 1; i < 20; ++i) {
        gaps.push_back(times[i] - times[i - 1]);
    }
    std::nth_element(gaps.begin(), gaps.begin() + 9, gaps.end());
    EXPECT_LT(gaps[9], 28ms);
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
