#pragma once
// The main window's stand-in in tests: posted and sent window messages queue
// up for the test to take and inspect.
#include "platform/MessageTarget.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

namespace platform {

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
