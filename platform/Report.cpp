/*
 * Reports go to the installed sink, or to standard error when none is set. The sink is copied
 * under its mutex and called after the lock is released, so a sink that calls report or
 * setReportSink does not deadlock. A count of live UiThreadWait objects, guarded by answerMutex,
 * releases waitForReportAnswer. reportAnswered wakes that wait so it checks its condition again.
 */
#include "platform/Report.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace platform {
namespace {
std::mutex sinkMutex;
ReportSink currentSink;

std::mutex answerMutex;
std::condition_variable answerChanged;
int uiThreadWaits = 0; // guarded by answerMutex

void reportToStderr(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}
} // namespace

void report(const std::string& text) {
    ReportSink sink;
    {
        std::lock_guard lock(sinkMutex);
        sink = currentSink;
    }
    if (sink) {
        sink(text);
    } else {
        reportToStderr(text);
    }
}

ReportSink setReportSink(ReportSink sink) {
    std::lock_guard lock(sinkMutex);
    ReportSink previous = std::move(currentSink);
    currentSink = std::move(sink);
    return previous;
}

UiThreadWait::UiThreadWait() {
    {
        std::lock_guard lock(answerMutex);
        ++uiThreadWaits;
    }
    // Wakes any waitForReportAnswer at once, so a reporting thread stops holding up the UI thread
    // that now waits for it.
    answerChanged.notify_all();
}

UiThreadWait::~UiThreadWait() {
    std::lock_guard lock(answerMutex);
    --uiThreadWaits;
}

bool waitForReportAnswer(const std::function<bool()>& answered) {
    std::unique_lock lock(answerMutex);
    answerChanged.wait(lock, [&] { return answered() || uiThreadWaits > 0; });
    // Checked again so that a wake caused only by a UI-thread wait returns false.
    return answered();
}

void reportAnswered() {
    {
        // Taken so that a waiter between its check and its sleep cannot miss this.
        std::lock_guard lock(answerMutex);
    }
    answerChanged.notify_all();
}

} // namespace platform
