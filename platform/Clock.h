#pragma once
// Time source for code that waits: retries, settle times, time-outs. Tests
// install a FakeClock so that waits of many seconds run in microseconds.
#include <cstdint>
#include <mutex>

namespace platform {

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds on a steady clock (the tick count).
    virtual std::uint64_t nowMs() = 0;
    virtual void sleepMs(std::uint32_t ms) = 0;
};

// The clock in force: the system's steady clock unless a test replaced it.
Clock& clock();
// Installs `c` (nullptr restores the system clock); returns the previous one.
Clock* setClock(Clock* c);

// A clock that only moves when asked to; sleeping advances it at once.
class FakeClock : public Clock {
public:
    std::uint64_t nowMs() override;
    void sleepMs(std::uint32_t ms) override;
    void advance(std::uint64_t ms);
    std::uint64_t totalSlept() const;

private:
    mutable std::mutex mutex_;
    std::uint64_t now_ = 1000;
    std::uint64_t slept_ = 0;
};

// Installs a clock for the lifetime of a scope.
class ScopedClock {
public:
    explicit ScopedClock(Clock& c) : previous_(setClock(&c)) {}
    ~ScopedClock() { setClock(previous_); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    Clock* previous_;
};

} // namespace platform
