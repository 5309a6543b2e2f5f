#pragma once
// A clock for tests: it only moves when asked to, and sleeping advances it at
// once, so waits of many seconds run in microseconds. Install it with
// platform::ScopedClock.
#include "platform/Clock.h"

#include <cstdint>
#include <mutex>

namespace platform {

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

} // namespace platform
