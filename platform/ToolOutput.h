#pragma once
// Checked output for the command-line programs: a write that fails (full
// disk, file size limit, a reader that went away) must end in a non-zero exit
// and a message, never in a half-written file reported as success.
#include <string>
#include <string_view>

namespace platform {

// Called first in main: a closed pipe (SIGPIPE) or the file size limit
// (SIGXFSZ) then makes a write fail with an error instead of killing the
// program, so it can clean up and say so.
void prepareToolOutput();

// True while everything written to standard output so far has gone out.
bool toolOutputOk();

// Flushes and closes standard output. Returns `status`, or 1 when the output
// failed (after "<program>: cannot write the output: <reason>" on standard
// error; nothing is said when the reader simply went away).
int finishToolOutput(const char* program, int status);

// A JSON string literal of `text` (quotes, backslashes and control bytes
// escaped; other bytes as they are), for the tools' --json output.
std::string jsonString(std::string_view text);

} // namespace platform
