#include "platform/MessageTarget.h"

#include <atomic>
#include <chrono>

namespace platform {

namespace {
std::atomic<MessageTarget*> currentMainWindow{nullptr};
} // namespace

MessageTarget* mainWindow() {
    return currentMainWindow.load();
}

MessageTarget* setMainWindow(MessageTarget* target) {
    return currentMainWindow.exchange(target);
}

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
