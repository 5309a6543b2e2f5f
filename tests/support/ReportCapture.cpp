// The tests' capture list for reports to the operator.
#include "support/ReportCapture.h"

#include <mutex>

namespace platform {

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
