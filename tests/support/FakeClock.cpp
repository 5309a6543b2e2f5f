// The tests' clock that moves only when told.
#include "support/FakeClock.h"

namespace platform {

std::uint64_t FakeClock::nowMs() {
    std::lock_guard lock(mutex_);
    return now_;
}

void FakeClock::sleepMs(std::uint32_t ms) {
    std::lock_guard lock(mutex_);
    now_ += ms;
    slept_ += ms;
}

void FakeClock::advance(std::uint64_t ms) {
    std::lock_guard lock(mutex_);
    now_ += ms;
}

std::uint64_t FakeClock::totalSlept() const {
    std::lock_guard lock(mutex_);
    return slept_;
}

} // namespace platform
