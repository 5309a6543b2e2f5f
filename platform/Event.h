#pragma once
// Thread meeting points: an auto-reset event, a wait for the first of several
// events, and a critical section. Waits use the real steady clock (they are
// synchronisation between threads, not waits for a device to settle).
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

// Time-out value of the waits meaning "no limit".
inline constexpr std::uint32_t InfiniteWait = 0xFFFFFFFFu;
// Result of waitForAny when the time-out passed with no event set.
inline constexpr int WaitTimedOut = -1;

// An auto-reset event: set() leaves it signalled until exactly one wait
// consumes it; setting an already set event has no further effect. Setting
// before anyone waits is not lost.
class Event {
public:
    explicit Event(bool initiallySet = false);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void set();
    void reset();
    // True (and the event reset) when it was or became set within timeoutMs.
    bool wait(std::uint32_t timeoutMs = InfiniteWait);

    struct State;

private:
    std::shared_ptr<State> state_;
    friend int waitForAny(const std::vector<Event*>& events, std::uint32_t timeoutMs);
};

// Waits until one of `events` is set and returns its index; when several are
// set the lowest index wins and only that event is reset. WaitTimedOut when
// the time-out passed. No event may be destroyed while a wait on it runs.
int waitForAny(const std::vector<Event*>& events, std::uint32_t timeoutMs = InfiniteWait);
int waitForAny(std::initializer_list<Event*> events, std::uint32_t timeoutMs = InfiniteWait);

// A lock for shared state. Re-entrant for the owning thread, as code written
// against critical sections may enter one it already holds. Works with
// std::lock_guard / std::unique_lock.
class CriticalSection {
public:
    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }
    bool try_lock() { return mutex_.try_lock(); }

    void enter() { lock(); }
    void leave() { unlock(); }

private:
    std::recursive_mutex mutex_;
};

using CriticalSectionLock = std::lock_guard<CriticalSection>;

} // namespace platform
