/*
 * A block of state shared by a communicator and its thread. One mutex guards the event list, the
 * notification target and the finished flag. The communicator sets the target and calls abandon
 * when it stops listening. The thread posts through postNotification and ends with markFinished,
 * which waitFinished waits for. lastCode is a separate atomic.
 */
#include "hart/CommunicatorThreadContext.h"

#include "platform/Event.h"

#include <chrono>

void CommunicatorThreadContext::setEvents(EventList events) {
    std::lock_guard lock(mutex_);
    events_ = std::move(events);
}

// Returns a copy of the list, so the caller's events stay alive even if setEvents replaces it
// meanwhile.
CommunicatorThreadContext::EventList CommunicatorThreadContext::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::shared_ptr<platform::Event> CommunicatorThreadContext::event(std::size_t index) const {
    std::lock_guard lock(mutex_);
    return index < events_.size() ? events_[index] : nullptr;
}

void CommunicatorThreadContext::setNotifyTarget(platform::MessageTarget* target, unsigned message) {
    std::lock_guard lock(mutex_);
    notifyTarget_ = target;
    notifyMessage_ = message;
}

// The target and its message are read under one lock, so they always belong to the same
// setNotifyTarget call.
platform::MessageTarget* CommunicatorThreadContext::notifyTarget(unsigned& message) const {
    std::lock_guard lock(mutex_);
    message = notifyMessage_;
    return notifyTarget_;
}

bool CommunicatorThreadContext::postNotification(std::uintptr_t wParam, std::intptr_t lParam) {
    // Posting under the lock: once setNotifyTarget or abandon has returned, the
    // old target is never used again, so its owner may destroy it.
    std::lock_guard lock(mutex_);
    if (abandoned_ || notifyTarget_ == nullptr) {
        return false;
    }
    return notifyTarget_->post(notifyMessage_, wParam, lParam);
}

// Nothing clears abandoned_, so a later setNotifyTarget still posts nothing.
void CommunicatorThreadContext::abandon() {
    std::lock_guard lock(mutex_);
    abandoned_ = true;
    notifyTarget_ = nullptr;
}

void CommunicatorThreadContext::markFinished(int exitCode) {
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
        exitCode_ = exitCode;
    }
    // Notified after the lock is released. waitFinished's predicate also catches a markFinished
    // that came before the wait or between spurious wakeups.
    finishedChanged_.notify_all();
}

bool CommunicatorThreadContext::waitFinished(unsigned timeoutMs) {
    std::unique_lock lock(mutex_);
    return finishedChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                     [this] { return finished_; });
}

int CommunicatorThreadContext::exitCode() const {
    std::lock_guard lock(mutex_);
    return exitCode_;
}
