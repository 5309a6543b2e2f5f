#pragma once
// Window messages to "the application's main window": posted (queued, in
// order, delivered on the UI thread) or sent (the caller waits for the answer).
#include <cstdint>
#include <deque>
#include <mutex>
#include <condition_variable>

namespace platform {

struct WindowMessage {
    std::uint32_t message = 0;
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;
};

class MessageTarget {
public:
    virtual ~MessageTarget() = default;
    // Queues the message; false when it could not be queued.
    virtual bool post(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) = 0;
    // Delivers the message and returns the handler's answer.
    virtual std::intptr_t send(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) = 0;
};

// The application's main window; none (nullptr) in a headless program.
MessageTarget* mainWindow();
MessageTarget* setMainWindow(MessageTarget* target);

// A target that records posted messages for tests to inspect; `send` records
// too and answers with the value set by setSendAnswer (default 0).
class QueueMessageTarget : public MessageTarget {
public:
    bool post(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override;
    std::intptr_t send(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override;

    void setSendAnswer(std::intptr_t answer);
    // Takes the oldest message; waits up to timeoutMs for one. False when none came.
    bool take(WindowMessage& out, int timeoutMs = 0);
    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<WindowMessage> queue_;
    std::intptr_t sendAnswer_ = 0;
};

} // namespace platform
