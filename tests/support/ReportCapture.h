#pragma once
// Collects the reports made to the operator while a test runs, in place of
// the message box or standard error.
#include "platform/Report.h"

#include <memory>
#include <string>
#include <vector>

namespace platform {

// Collects every report made while it lives; restores the previous sink after.
class ReportCapture {
public:
    ReportCapture();
    ~ReportCapture();
    ReportCapture(const ReportCapture&) = delete;
    ReportCapture& operator=(const ReportCapture&) = delete;

    std::vector<std::string> messages() const;
    void clear();

private:
    struct State;
    std::shared_ptr<State> state_;
    ReportSink previous_;
};

} // namespace platform
