#pragma once
// The one way the framework shows a message to the operator: a modal box with
// an OK button in a GUI program, standard error in a headless one, a capture
// list in tests (tests/support). Callable from any thread; the installed sink is responsible
// for getting onto the UI thread.
#include <functional>
#include <string>

namespace platform {

using ReportSink = std::function<void(const std::string& text)>;

// Shows `text` through the current sink (standard error when none is set).
void report(const std::string& text);

// Installs a sink and returns the previous one; an empty sink restores the
// standard-error default.
ReportSink setReportSink(ReportSink sink);

// Marks the time the UI thread waits for another thread (a worker it is
// ending). A sink that makes a reporting thread wait for the operator's answer
// lets it go on while such a wait runs, and shows the report once the UI
// thread is free again; otherwise the two threads would wait for each other.
class UiThreadWait {
public:
    UiThreadWait();
    ~UiThreadWait();
    UiThreadWait(const UiThreadWait&) = delete;
    UiThreadWait& operator=(const UiThreadWait&) = delete;
};

// For sinks that hold the reporting thread until the operator has answered:
// waits until `answered()` holds (checked again after reportAnswered()) or the
// UI thread waits for another thread. True when it was answered.
bool waitForReportAnswer(const std::function<bool()>& answered);
// Wakes waitForReportAnswer to check its condition again.
void reportAnswered();

} // namespace platform
