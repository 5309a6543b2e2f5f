#pragma once
// What a communicator shares with its communications thread: the events the
// thread waits on, the notification target and the code of the last signal.
// The thread holds this block, not the communicator, so a thread that did not
// end in time can be let go without touching anything that is destroyed.
#include "platform/MessageTarget.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {
class Event;
}

class CommunicatorThreadContext {
public:
    static constexpr std::size_t primaryEventIndex = 0;
    static constexpr std::size_t secondaryEventIndex = 1;
    static constexpr std::size_t stopEventIndex = 2;

    using EventList = std::vector<std::shared_ptr<platform::Event>>;

    void setEvents(EventList events);
    EventList events() const;
    // Null when the list has no event at that position.
    std::shared_ptr<platform::Event> event(std::size_t index) const;

    void setNotifyTarget(platform::MessageTarget* target, unsigned message);
    platform::MessageTarget* notifyTarget(unsigned& message) const;
    // Posts the notification message to the target, if there is one and the
    // communicator still listens; false otherwise.
    bool postNotification(std::uintptr_t wParam, std::intptr_t lParam);

    void setLastCode(int code) { lastCode_.store(code); }
    int lastCode() const { return lastCode_.load(); }

    // The communicator lets go of the thread: no notification is posted from
    // the moment this returns.
    void abandon();

    // Called by the thread as its last act.
    void markFinished(int exitCode);
    // Waits up to timeoutMs for markFinished; true when it happened.
    bool waitFinished(unsigned timeoutMs);
    int exitCode() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable finishedChanged_;
    EventList events_;
    platform::MessageTarget* notifyTarget_ = nullptr;
    unsigned notifyMessage_ = 0;
    bool abandoned_ = false;
    bool finished_ = false;
    int exitCode_ = 0;
    std::atomic<int> lastCode_{-1};
};
