#include "platform/Report.h"

#include <cstdio>
#include <mutex>

namespace platform {
namespace {
std::mutex sinkMutex;
ReportSink currentSink;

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

} // namespace platform
