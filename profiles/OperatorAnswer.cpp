// Posting a question to the operator and waiting for the UI thread's answer.
#include "profiles/OperatorAnswer.h"

#include "platform/Clock.h"
#include "platform/MessageTarget.h"

#include <mutex>
#include <utility>

namespace {

constexpr std::uint32_t kPollMs = 100;

std::mutex checkMutex;
StopRequestCheck stopCheck;

bool stopRequested() {
    StopRequestCheck check;
    {
        std::lock_guard lock(checkMutex);
        check = stopCheck;
    }
    return check && check();
}

} // namespace

StopRequestCheck setStopRequestCheck(StopRequestCheck check) {
    std::lock_guard lock(checkMutex);
    return std::exchange(stopCheck, std::move(check));
}

int askOperator(std::atomic<int>& answer, std::uint32_t message, std::uintptr_t wParam,
                std::intptr_t lParam) {
    answer.store(kNoAnswerYet);
    platform::MessageTarget* window = platform::mainWindow();
    if (window == nullptr || !window->post(message, wParam, lParam)) {
        return kNoAnswerYet;
    }
    for (;;) {
        int value = answer.load();
        if (value != kNoAnswerYet) {
            return value;
        }
        if (stopRequested() || platform::mainWindow() != window) {
            return kNoAnswerYet;
        }
        platform::clock().sleepMs(kPollMs);
    }
}
