#pragma once
// A wait the station application can show: ticks every 100 ms on a timer
// thread, posts the progress to the main window (message 1079, code 3: the
// wait time at the start, the elapsed time on each tick, -1 at the end) and
// is done once the wait time has passed. The wait is quantised to the tick:
// 250 ms is done after the third tick.
//
// Threads: the ticks run on the timer's thread; elapsed, done and the running
// mark are guarded by a mutex against the caller. No tick runs after stop()
// (or the destructor) returns.
#include "core/CObject.h"
#include "platform/PeriodicTimer.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

class WaitTimer : public CObject {
public:
    static constexpr std::uint32_t tickMs = 100;
    // Code of message 1079 for the wait's progress.
    static constexpr std::uintptr_t progressCode = 3;

    WaitTimer() = default;
    ~WaitTimer() override;
    WaitTimer(const WaitTimer&) = delete;
    WaitTimer& operator=(const WaitTimer&) = delete;

    void setWaitTime(std::uint32_t milliseconds);
    // Starts the wait (a running one is stopped first); 1 on success, 0 with
    // the reason for getMessage (host message 58) when no timer could start.
    int start();
    // Ends a running wait early (posting the end, -1).
    void stop();
    int done();
    // Milliseconds elapsed, in steps of 100.
    std::uint32_t getTicks();
    void getMessage(std::string& out);

protected:
    // Starts the periodic ticks; false with `error` (an errno value) when it
    // cannot. Replaced only by tests of the failure.
    virtual bool startTicks(std::uint32_t periodMs, std::function<void()> tick, int& error);

private:
    void tick();

    platform::PeriodicTimer timer;
    std::mutex mutex; // guards everything below
    std::uint32_t waitTime = 0;
    std::uint32_t elapsed = 0;
    int isDone = 0;
    bool running = false;
    std::string message;
};
