// The tests' queue of window messages.
#include "support/QueueMessageTarget.h"

#include <chrono>

namespace platform {

// Always returns true. The notify comes after the lock is released, so a taker woken by it can
// take the mutex at once instead of blocking on it.
bool QueueMessageTarget::post(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(WindowMessage{message, wParam, lParam});
    }
    arrived_.notify_all();
    return true;
}

std::intptr_t QueueMessageTarget::send(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
    std::intptr_t answer;
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(WindowMessage{message, wParam, lParam});
        // The answer is read under the same lock as the push, so each send returns the answer that
        // was set when its message was recorded.
        answer = sendAnswer_;
    }
    arrived_.notify_all();
    return answer;
}

void QueueMessageTarget::setSendAnswer(std::intptr_t answer) {
    std::lock_guard lock(mutex_);
    sendAnswer_ = answer;
}

bool QueueMessageTarget::take(WindowMessage& out, int timeoutMs) {
    std::unique_lock lock(mutex_);
    // With a timeout of zero or less there is no wait, only a check of the queue. The predicate
    // returns at once when a message is already queued and ignores spurious wakeups.
    if (timeoutMs > 0) {
        arrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !queue_.empty(); });
    }
    if (queue_.empty()) {
        return false;
    }
    out = queue_.front();
    queue_.pop_front();
    return true;
}

std::size_t QueueMessageTarget::size() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

} // namespace platform
