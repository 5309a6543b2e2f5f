// hartctl: the transmitter's settings from a shell or a script.
#include "platform/Report.h"
#include "tools/hartctl/Hartctl.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::atomic<bool> interrupted{false};

extern "C" void onSignal(int) {
    interrupted = true;
}

} // namespace

int main(int argc, char** argv) {
    // Messages that the setup program shows in a box go to standard error here.
    platform::setReportSink([](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); });
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    const std::vector<std::string> args(argv + 1, argv + argc);
    hartctl::Hartctl tool(interrupted);
    return tool.run(args);
}
