#pragma once
// Time source for code that waits: retries, settle times, time-outs. Tests
// install a fake clock (tests/support) so that waits of many seconds run in microseconds.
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
