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

} // namespace platform
