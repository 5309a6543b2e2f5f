#pragma once
// What a Qt program plugs into the platform layer once its QApplication
// exists: operator reports as modal message boxes, the UI event pump, and the
// C locale for number text.
#include <string>

namespace platform::ui {

// Installs the report sink (showReportBox), the message pump (pumpQtEvents)
// and sets LC_NUMERIC to "C" (Qt adopts the user's locale when the
// application object is made). Requires a QApplication.
void installQtPlatformHooks();
// Puts back the headless defaults (reports to standard error, no pump).
void removeQtPlatformHooks();

// Processes the calling thread's pending events once, without waiting.
// Returns false when the application has been asked to quit (during this call
// or before it, while the main loop has not ended yet). The quit request is
// never consumed here: it stays with the main event loop, which still ends the
// program when control gets back to it.
bool pumpQtEvents();

// A modal box with the text and an OK button, shown on the UI thread. From
// another thread the caller blocks until the operator has closed the box,
// except while the UI thread waits for another thread (platform::UiThreadWait):
// then the caller goes on at once and the box comes up when the UI thread
// serves its events again. Boxes from other threads come one after another,
// in the order reported. Without an application object the text goes to
// standard error; reports still waiting when the hooks are removed go there too.
void showReportBox(const std::string& text);

} // namespace platform::ui
