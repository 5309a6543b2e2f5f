// Posting a question to the operator and waiting for the UI thread's answer.
#include "profiles/OperatorAnswer.h"

#include "platform/Clock.h"
#include "platform/MessageTarget.h"

#include <mutex>
#include <utility>

namespace {

std::mutex checkMutex;
StopRequestCheck stopCheck;

bool stopRequested() {
    // The function is copied under the lock and called outside it, so a check that itself calls
    // setStopRequestCheck cannot deadlock on checkMutex.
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
    // The previous check is handed back so that a caller can restore it when done.
    return std::exchange(stopCheck, std::move(check));
}

int askOperator(std::atomic<int>& answer, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam,
                std::uint32_t pollMs) {
    // Resetting before posting keeps an answer left over from an earlier question from ending this
    // wait.
    answer.store(noAnswerYet);
    platform::MessageTarget* window = platform::mainWindow();
    if (window == nullptr || !window->post(message, wParam, lParam)) {
        return noAnswerYet;
    }
    for (;;) {
        int value = answer.load();
        if (value != noAnswerYet) {
            return value;
        }
        // Comparing against the window posted to ends the wait when the main window is gone or has
        // been replaced.
        if (stopRequested() || platform::mainWindow() != window) {
            return noAnswerYet;
        }
        platform::clock().sleepMs(pollMs);
    }
}
