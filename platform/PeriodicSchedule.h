#pragma once
// The fixed-rate schedule of PeriodicTimer, apart from its thread, so that it
// can be checked on made-up times.
#include <chrono>

namespace platform {

// When the tick after the one due at `due` falls, seen at `now` (when that
// tick's callback returned): one period on, or, when that has passed
// already, the next tick still ahead on the same phase (missed ticks are
// dropped, not delivered in a burst).
std::chrono::steady_clock::time_point nextTickDue(std::chrono::steady_clock::time_point due,
                                                  std::chrono::steady_clock::time_point now,
                                                  std::chrono::milliseconds period);

} // namespace platform
