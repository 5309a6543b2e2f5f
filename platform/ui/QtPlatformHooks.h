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
// another thread the caller blocks until the operator has closed the box, so
// the UI thread must not be waiting for that thread meanwhile. Without an
// application object the text goes to standard error.
void showReportBox(const std::string& text);

} // namespace platform::ui
