#pragma once
// Window messages to "the application's main window": posted (queued, in
// order, delivered on the UI thread) or sent (the caller waits for the answer).
#include <cstdint>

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

} // namespace platform
