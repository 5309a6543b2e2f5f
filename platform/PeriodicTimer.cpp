#include "platform/PeriodicTimer.h"
#include "platform/PeriodicSchedule.h"

#include <chrono>
#include <condition_variable>
#include <thread>

namespace platform {

// Shared by the timer object and its thread, so that the thread can finish a
// callback safely even when that callback stopped or destroyed the timer.
struct PeriodicTimer::State {
    std::mutex mutex;
    std::condition_variable wake;
    bool stopRequested = false;
    std::chrono::milliseconds period{0};
    Callback callback;
    std::thread thread;
};

namespace {

void runTicks(const std::shared_ptr<PeriodicTimer::State>& state) {
    using Clock = std::chrono::steady_clock;
    auto due = Clock::now() + state->period;
    for (;;) {
        {
            std::unique_lock lock(state->mutex);
            if (state->wake.wait_until(lock, due, [&] { return state->stopRequested; })) {
                return;
            }
        }
        state->callback();
        due = nextTickDue(due, Clock::now(), state->period);
    }
}

} // namespace

std::chrono::steady_clock::time_point nextTickDue(std::chrono::steady_clock::time_point due,
                                                  std::chrono::steady_clock::time_point now,
                                                  std::chrono::milliseconds period) {
    due += period;
    if (due <= now) {
        // Overran: skip to the next tick still ahead, keeping the phase.
        const auto behind = (now - due) / period + 1;
        due += behind * period;
    }
    return due;
}

PeriodicTimer::~PeriodicTimer() {
    stop();
    // Still here only when the timer's own callback destroys it: let the
    // thread finish that callback on its own.
    if (state_) {
        state_->thread.detach();
    }
}

bool PeriodicTimer::start(std::uint32_t periodMs, Callback callback) {
    if (periodMs == 0 || !callback) {
        return false;
    }
    stop();
    auto state = std::make_shared<State>();
    state->period = std::chrono::milliseconds(periodMs);
    state->callback = std::move(callback);
    std::lock_guard lock(mutex_);
    if (state_) {
        // Restarted from its own callback (or by two threads at once): the
        // old thread must end after its current callback.
        {
            std::lock_guard stateLock(state_->mutex);
            state_->stopRequested = true;
        }
        state_->wake.notify_all();
        state_->thread.detach();
    }
    // Published under the lock, so a callback that stops the timer at once
    // finds its thread.
    state->thread = std::thread(runTicks, state);
    state_ = std::move(state);
    return true;
}

void PeriodicTimer::stop() {
    std::shared_ptr<State> state;
    {
        std::lock_guard lock(mutex_);
        if (!state_) {
            return;
        }
        {
            std::lock_guard stateLock(state_->mutex);
            state_->stopRequested = true;
        }
        state_->wake.notify_all();
        if (state_->thread.get_id() == std::this_thread::get_id()) {
            // Called from the callback: the thread cannot wait for itself. A
            // later stop() from another thread still waits for it to end.
            return;
        }
        state = std::move(state_);
    }
    state->thread.join();
}

bool PeriodicTimer::isRunning() const {
    std::lock_guard lock(mutex_);
    if (!state_) {
        return false;
    }
    std::lock_guard stateLock(state_->mutex);
    return !state_->stopRequested;
}

} // namespace platform
