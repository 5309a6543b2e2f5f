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
    // The first interrupt ends a watch loop cleanly; the handler then goes
    // back to the default, so a second one ends a long connect at once.
    struct sigaction action {};
    action.sa_handler = onSignal;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    const std::vector<std::string> args(argv + 1, argv + argc);
    hartctl::Hartctl tool(interrupted);
    return tool.run(args);
}
