#pragma once
// Debug trace for developers, off unless OSTREL_TRACE is set in the
// environment (to 1, or to a file path to append to instead of stderr).
#include <string>

namespace platform {

bool traceEnabled();
void trace(const std::string& text);

} // namespace platform
