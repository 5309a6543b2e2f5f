#include "platform/Report.h"

#include <cstdio>
#include <memory>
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

struct ReportCapture::State {
    mutable std::mutex mutex;
    std::vector<std::string> messages;
};

ReportCapture::ReportCapture() : state_(std::make_shared<State>()) {
    // The sink shares the state: a report already on its way from another
    // thread when the capture ends still writes into live memory.
    std::shared_ptr<State> state = state_;
    previous_ = setReportSink([state](const std::string& text) {
        std::lock_guard lock(state->mutex);
        state->messages.push_back(text);
    });
}

ReportCapture::~ReportCapture() {
    setReportSink(std::move(previous_));
}

std::vector<std::string> ReportCapture::messages() const {
    std::lock_guard lock(state_->mutex);
    return state_->messages;
}

void ReportCapture::clear() {
    std::lock_guard lock(state_->mutex);
    state_->messages.clear();
}

} // namespace platform
