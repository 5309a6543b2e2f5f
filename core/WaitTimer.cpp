// The station's wait timer on a periodic timer thread.
#include "core/WaitTimer.h"

#include "core/HostStrings.h"
#include "core/StationHost.h"
#include "core/StationMessages.h"

#include <cerrno>
#include <system_error>

WaitTimer::~WaitTimer() {
    stop();
}

void WaitTimer::setWaitTime(std::uint32_t milliseconds) {
    std::lock_guard lock(mutex);
    waitTime = milliseconds;
}

bool WaitTimer::startTicks(std::uint32_t periodMs, std::function<void()> tick, int& error) {
    try {
        if (timer.start(periodMs, std::move(tick))) {
            return true;
        }
        error = EINVAL;
    } catch (const std::system_error& failure) {
        error = failure.code().value();
    }
    return false;
}

int WaitTimer::start() {
    stop();
    // The first tick waits for this lock, so the start is posted before it.
    std::lock_guard lock(mutex);
    elapsed = 0;
    isDone = 0;
    int error = 0;
    if (!startTicks(
            tickMs, [this] { tick(); }, error)) {
        message = formatHostMessage(58, static_cast<int>(tickMs), error);
        return 0;
    }
    running = true;
    postToStation(msgProfileEvent, progressCode, static_cast<std::intptr_t>(waitTime));
    return 1;
}

void WaitTimer::tick() {
    std::lock_guard lock(mutex);
    if (!running) {
        return; // stopped while this tick waited for the lock
    }
    elapsed += tickMs;
    if (elapsed < waitTime) {
        postToStation(msgProfileEvent, progressCode, static_cast<std::intptr_t>(elapsed));
        return;
    }
    running = false;
    timer.stop(); // from the tick itself: only marks the timer stopped
    postToStation(msgProfileEvent, progressCode, -1);
    isDone = 1;
}

void WaitTimer::stop() {
    bool wasRunning = false;
    {
        std::lock_guard lock(mutex);
        wasRunning = running;
        running = false;
    }
    // Outside the lock: a tick in progress needs it to finish, and stop()
    // waits for that tick.
    timer.stop();
    if (wasRunning) {
        postToStation(msgProfileEvent, progressCode, -1);
    }
}

int WaitTimer::done() {
    std::lock_guard lock(mutex);
    return isDone;
}

std::uint32_t WaitTimer::getTicks() {
    std::lock_guard lock(mutex);
    return elapsed;
}

void WaitTimer::getMessage(std::string& out) {
    std::lock_guard lock(mutex);
    out = message;
}
