/*
 * Checks platform::Event and waitForAny, plus the reentrant CriticalSection. An Event is
 * auto-reset: one successful wait consumes a set, and repeated sets before a wait collapse into
 * one. waitForAny returns the lowest index among the set events and clears only that one, or
 * WaitTimedOut once the timeout has run out. Two-thread tests check that a set wakes a wait
 * already blocked, that one set frees exactly one of two waiters, and that rapid hand-overs lose
 * no wake-up.
 */
#include "platform/Event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using platform::Event;
using platform::waitForAny;
using platform::WaitTimedOut;

TEST(Event, WaitForAnyTakesTheLowestSetIndexAndResetsOnlyThatOne) {
    Event e0, e1, e2;
    e2.set();
    e1.set();
    // e2 and e1 are both set, so the first call returns index 1 and clears only e1; e2 stays set
    // for the second call, and the third finds nothing set and returns WaitTimedOut at once
    // because the timeout is 0.
    EXPECT_EQ(waitForAny({&e0, &e1, &e2}, 0), 1);
    EXPECT_EQ(waitForAny({&e0, &e1, &e2}, 0), 2);
    EXPECT_EQ(waitForAny({&e0, &e1, &e2}, 0), WaitTimedOut);
}

TEST(Event, TimesOutWhenNothingIsSetAndNotBefore) {
    Event a, b;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(waitForAny({&a, &b}, 40), WaitTimedOut);
    // The time-out may not come early: at least the full 40 ms must have passed.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));
    // A wait of 0 only polls, and a has stayed clear through the timed-out waitForAny.
    EXPECT_FALSE(a.wait(0));
}

TEST(Event, AutoResetCountsRepeatedSetsOnce) {
    Event e;
    e.set();
    // The second set lands on an event that is already set, so only one wait succeeds.
    e.set();
    EXPECT_TRUE(e.wait(0));
    EXPECT_FALSE(e.wait(0));
}

TEST(Event, SetBeforeWaitIsNotLost) {
    Event initially(true);
    EXPECT_TRUE(initially.wait(0));
    Event later;
    later.set();
    EXPECT_TRUE(later.wait(platform::InfiniteWait));
    later.set();
    // reset drops the pending set, so the next poll fails.
    later.reset();
    EXPECT_FALSE(later.wait(0));
}

TEST(Event, ASetWakesAnInfiniteWaitOnAnotherThread) {
    Event quit, work;
    std::atomic<int> result{-2};
    std::thread waiter([&] { result = waitForAny({&quit, &work}); });
    // The pause gives the waiter time to block first, so the set has to wake a wait already in
    // progress.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    work.set();
    waiter.join();
    // Index 1 is work; quit was never set.
    EXPECT_EQ(result.load(), 1);
}

TEST(Event, OneSetReleasesExactlyOneOfTwoWaiters) {
    Event e;
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; ++i) {
        waiters.emplace_back([&] {
            // The 300 ms bound lets the waiter that is not released time out instead of hanging
            // the join.
            if (e.wait(300)) {
                ++released;
            }
        });
    }
    e.set();
    for (auto& t : waiters) {
        t.join();
    }
    EXPECT_EQ(released.load(), 1);
}

// A ping-pong over two threads: a wake-up lost between the check and the wait
// shows as a time-out.
TEST(Event, NoWakeUpIsLostUnderRapidHandOver) {
    Event quit, work, ack;
    std::atomic<int> handled{0};
    std::thread worker([&] {
        for (;;) {
            // The 5000 ms bound turns a lost wake-up into a time-out rather than a hang; any
            // result other than 1, quit or a time-out, ends the worker.
            const int which = waitForAny({&quit, &work}, 5000);
            if (which != 1) {
                return;
            }
            ++handled;
            ack.set();
        }
    });
    int timeouts = 0;
    for (int i = 0; i < 2000; ++i) {
        work.set();
        // The worker sets ack once per handled work, so each of the 2000 rounds waits for one
        // hand-over before setting work again.
        if (!ack.wait(5000)) {
            ++timeouts;
            break;
        }
    }
    quit.set();
    worker.join();
    EXPECT_EQ(timeouts, 0);
    EXPECT_EQ(handled.load(), 2000);
}

TEST(CriticalSection, IsReentrantForItsOwnerAndExcludesOthers) {
    platform::CriticalSection section;
    platform::CriticalSectionLock outer(section);
    ASSERT_TRUE(section.try_lock()); // the owner may enter again
    section.unlock();
    bool otherGotIn = true;
    // The outer lock is still held here, so try_lock from a thread that does not own the section
    // must fail; outer releases it when the test ends.
    std::thread other([&] { otherGotIn = section.try_lock(); });
    other.join();
    EXPECT_FALSE(otherGotIn);
}
