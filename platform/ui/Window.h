#pragma once
// The message and timer side of a window: what a class derived from a Qt
// widget adds to receive posted window messages and window timers by id.
// Posted messages become events on the thread that made the window (the UI
// thread) and arrive in order; sent messages are handled synchronously.
#include "platform/MessageTarget.h"

#include <cstdint>
#include <map>
#include <memory>

namespace platform::ui {

class Window : public platform::MessageTarget {
public:
    Window();
    ~Window() override;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Callable from any thread. False when there is no application object to
    // deliver through. Messages still queued when the window goes are dropped.
    bool post(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override;
    // On the window's thread the handler runs at once; from another thread the
    // caller blocks until the window's thread has run it (so that thread must
    // be processing events, not waiting for the caller).
    std::intptr_t send(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override;

    // Window timers, used from the window's thread. Starting an id that runs
    // already restarts it with the new interval. Intervals below 10 ms are
    // raised to 10 ms, the shortest a window timer runs at.
    void setWindowTimer(unsigned id, unsigned intervalMs);
    // False when no timer with that id runs.
    bool killWindowTimer(unsigned id);
    bool hasWindowTimer(unsigned id) const;

protected:
    // Handles one posted or sent message; the answer goes back to `send`.
    virtual std::intptr_t onMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);
    virtual void onTimer(unsigned id);

private:
    class Relay;
    friend class Relay;
    std::unique_ptr<Relay> relay_;
    std::map<unsigned, int> timers_; // window timer id -> Qt timer id
};

} // namespace platform::ui
