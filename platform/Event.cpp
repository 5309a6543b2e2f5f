#include "platform/Event.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>

namespace platform {

namespace {

// One thread inside waitForAny: every event it watches pokes it when set.
struct Waiter {
    std::mutex mutex;
    std::condition_variable wake;
    bool poked = false;

    void poke() {
        {
            std::lock_guard lock(mutex);
            poked = true;
        }
        wake.notify_one();
    }
};

using SteadyTime = std::chrono::steady_clock::time_point;

SteadyTime deadlineFor(std::uint32_t timeoutMs) {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
}

} // namespace

struct Event::State {
    std::mutex mutex;
    bool signalled = false;
    std::vector<Waiter*> waiters;

    void watch(Waiter* w) {
        if (std::find(waiters.begin(), waiters.end(), w) == waiters.end()) {
            waiters.push_back(w);
        }
    }
    void unwatch(Waiter* w) { waiters.erase(std::remove(waiters.begin(), waiters.end(), w), waiters.end()); }
};

Event::Event(bool initiallySet) : state_(std::make_shared<State>()) {
    state_->signalled = initiallySet;
}

Event::~Event() = default;

void Event::set() {
    std::lock_guard lock(state_->mutex);
    state_->signalled = true;
    // Every watcher re-checks; only the first to get the lock consumes the event.
    for (Waiter* w : state_->waiters) {
        w->poke();
    }
}

void Event::reset() {
    std::lock_guard lock(state_->mutex);
    state_->signalled = false;
}

bool Event::wait(std::uint32_t timeoutMs) {
    return waitForAny({this}, timeoutMs) == 0;
}

int waitForAny(const std::vector<Event*>& events, std::uint32_t timeoutMs) {
    Waiter waiter;
    const bool limited = timeoutMs != InfiniteWait;
    const SteadyTime deadline = limited ? deadlineFor(timeoutMs) : SteadyTime{};

    // Checks the events in index order and consumes the first one set. With
    // `watch`, each event checked is also told to poke the waiter, so one set
    // after its check is not missed. Holds one event lock at a time.
    auto scan = [&](bool watch) {
        for (std::size_t i = 0; i < events.size(); ++i) {
            Event::State& s = *events[i]->state_;
            std::lock_guard lock(s.mutex);
            if (s.signalled) {
                s.signalled = false;
                return static_cast<int>(i);
            }
            if (watch) {
                s.watch(&waiter);
            }
        }
        return WaitTimedOut;
    };
    // The waiter lives on this stack: no event may keep it after we return.
    auto unwatchAll = [&] {
        for (Event* e : events) {
            std::lock_guard lock(e->state_->mutex);
            e->state_->unwatch(&waiter);
        }
    };

    for (;;) {
        const int found = scan(true);
        if (found != WaitTimedOut) {
            unwatchAll();
            return found;
        }
        std::unique_lock lock(waiter.mutex);
        bool poked = true;
        if (limited) {
            poked = waiter.wake.wait_until(lock, deadline, [&] { return waiter.poked; });
        } else {
            waiter.wake.wait(lock, [&] { return waiter.poked; });
        }
        waiter.poked = false;
        lock.unlock();
        if (!poked) {
            // One last look: an event set right at the deadline still counts.
            const int late = scan(false);
            unwatchAll();
            return late;
        }
    }
}

int waitForAny(std::initializer_list<Event*> events, std::uint32_t timeoutMs) {
    return waitForAny(std::vector<Event*>(events), timeoutMs);
}

} // namespace platform
