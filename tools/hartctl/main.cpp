// hartctl: the transmitter's settings from a shell or a script.
#include "platform/Report.h"
#include "platform/ToolOutput.h"
#include "tools/hartctl/Hartctl.h"
#include "tools/hartctl/PortOverride.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::atomic<bool> interrupted{false};

// The first interrupt asks for a clean end (a watch loop stops, the private
// configuration is removed on the way out). A second one, or a hang-up, ends
// the program at once, removing that configuration first.
extern "C" void onSignal(int number) {
    if (number != SIGHUP && !interrupted.exchange(true)) {
        return;
    }
    hartctl::PortOverride::removeNow();
    ::signal(number, SIG_DFL);
    ::raise(number);
}

} // namespace

int main(int argc, char** argv) {
    // Messages that the setup program shows in a box go to standard error here.
    platform::setReportSink([](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); });
    // A reader that goes away (`| head`) makes writes fail instead of killing us.
    platform::prepareToolOutput();
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (int number : {SIGINT, SIGTERM, SIGHUP}) {
        sigaddset(&action.sa_mask, number);
    }
    for (int number : {SIGINT, SIGTERM, SIGHUP}) {
        ::sigaction(number, &action, nullptr);
    }
    const std::vector<std::string> args(argv + 1, argv + argc);
    int status = 0;
    {
        hartctl::Hartctl tool(interrupted);
        status = tool.run(args);
    }
    return platform::finishToolOutput("hartctl", status);
}
