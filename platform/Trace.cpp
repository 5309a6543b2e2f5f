/*
 * Writes developer trace lines, each flushed at once, to stderr or to a file named by
 * OSTREL_TRACE. The setting is read once, on first use, and a mutex serializes writes.
 */
#include "platform/Trace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace platform {
namespace {
struct TraceTarget {
    bool enabled = false;
    std::FILE* file = nullptr;
    TraceTarget() {
        const char* setting = std::getenv("OSTREL_TRACE");
        if (setting == nullptr || *setting == '\0' || std::strcmp(setting, "0") == 0) {
            return;
        }
        enabled = true;
        if (std::strcmp(setting, "1") != 0) {
            // If the file cannot be opened, file stays null and lines go to stderr.
            file = std::fopen(setting, "a");
        }
    }
};

TraceTarget& target() {
    static TraceTarget instance;
    return instance;
}
std::mutex traceMutex;
} // namespace

bool traceEnabled() {
    return target().enabled;
}

void trace(const std::string& text) {
    TraceTarget& t = target();
    if (!t.enabled) {
        return;
    }
    std::lock_guard lock(traceMutex);
    std::FILE* out = t.file != nullptr ? t.file : stderr;
    std::fprintf(out, "%s\n", text.c_str());
    std::fflush(out);
}

} // namespace platform
