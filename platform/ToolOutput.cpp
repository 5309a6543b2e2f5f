// Checked standard output for the command-line programs.
#include "platform/ToolOutput.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace platform {

void prepareToolOutput() {
    // Ignored, these signals let a write to a closed pipe or past the file size limit fail with
    // EPIPE or EFBIG instead.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

bool toolOutputOk() {
    // The stream's error flag is sticky, so one failed write earlier keeps this false.
    return std::ferror(stdout) == 0;
}

int finishToolOutput(const char* program, int status) {
    // A write that failed earlier left its reason in errno; the flush may add its own.
    const int earlier = std::ferror(stdout) != 0 ? errno : 0;
    // Cleared so a flush that sets no errno keeps the earlier reason.
    errno = 0;
    bool ok = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
    int flushErrno = errno != 0 ? errno : earlier;
    // A failing close counts only when the flush succeeded, so the first reason is the one
    // reported.
    if (std::fclose(stdout) != 0 && ok) {
        ok = false;
        flushErrno = errno;
    }
    if (ok) {
        return status;
    }
    // A reader that went away (EPIPE) gets no message, yet a zero status still becomes 1.
    if (flushErrno != EPIPE) {
        std::fprintf(stderr, "%s: cannot write the output: %s\n", program,
                     flushErrno != 0 ? std::strerror(flushErrno) : "write error");
    }
    return status != 0 ? status : 1;
}

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (byte < 0x20) {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(byte));
                out += buffer;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

} // namespace platform
