#pragma once
// A periodic timer on a thread of its own: calls back every `periodMs` on a
// fixed-rate schedule (tick k is due at start + k x period, so late ticks do
// not push the later ones back). Ticks missed while a callback overran are
// dropped, not delivered in a burst.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace platform {

class PeriodicTimer {
public:
    using Callback = std::function<void()>;

    PeriodicTimer() = default;
    // Stops the timer (see stop()).
    ~PeriodicTimer();
    PeriodicTimer(const PeriodicTimer&) = delete;
    PeriodicTimer& operator=(const PeriodicTimer&) = delete;

    // Starts ticking (a running timer is stopped first). False for a period of 0.
    bool start(std::uint32_t periodMs, Callback callback);
    // Ends the ticks. From another thread it waits for a running callback to
    // return, so no callback runs after stop() returns. From inside the
    // callback it only marks the timer stopped; the callback finishes and
    // the thread ends on its own.
    void stop();
    bool isRunning() const;

    struct State;

private:
    mutable std::mutex mutex_;
    std::shared_ptr<State> state_;
};

} // namespace platform
