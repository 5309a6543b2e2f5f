/*
 * Gives callers the clock in force: `setClock()` swaps a process-wide atomic pointer, and while it
 * is null `clock()` falls back to a `SystemClock` built on `steady_clock`.
 */
#include "platform/Clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace platform {
namespace {
class SystemClock : public Clock {
public:
    std::uint64_t nowMs() override {
        using namespace std::chrono;
        // Counts from `steady_clock`'s own epoch, so only differences between readings mean
        // anything.
        return static_cast<std::uint64_t>(
            duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    }
    void sleepMs(std::uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

SystemClock systemClock;
std::atomic<Clock*> current{nullptr};
} // namespace

Clock& clock() {
    Clock* c = current.load();
    return c != nullptr ? *c : systemClock;
}

Clock* setClock(Clock* c) {
    return current.exchange(c);
}

} // namespace platform
