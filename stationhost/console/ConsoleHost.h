#pragma once
// The station host on a console: `--headless` (an operator prompt), and the
// subcommands `components`, `profiles` and `run` for unattended use.
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace stationhost {

// Exit statuses of the console.
inline constexpr int exitPassed = 0;       // every result passed (or the command did its job)
inline constexpr int exitFailed = 1;       // a result failed, or the run was stopped
inline constexpr int exitStationError = 2; // configuration, station or usage error

struct ConsoleOptions {
    enum class Command { Headless, Components, Profiles, Run, Help };
    enum class Answer { Unset, Ask, Yes, No };
    Command command = Command::Help;
    std::string profile; // run: a profile number or its description
    std::optional<std::string> serial;
    std::optional<std::string> model;
    bool json = false;
    Answer answer = Answer::Unset;
};

// Reads the arguments after the program name. False with `error` for
// arguments it cannot use.
bool parseConsoleArguments(const std::vector<std::string>& args, ConsoleOptions& options, std::string& error);

// The usage text.
std::string consoleUsage();

// Where the console talks. `terminal` says whether `in` is an operator's
// terminal (questions are asked there only then); `inFd` is polled so that a
// prompt never blocks a stop.
struct ConsoleStreams {
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
    int inFd = 0;
    bool terminal = false;
};

// Runs one console command on the station configured in the environment
// (OSTREL_REGISTRY, OSTREL_BRICK_PATH, OSTREL_DB, ...). Returns the exit status.
int runConsole(const ConsoleOptions& options, ConsoleStreams& streams);

// Ctrl+C and SIGTERM: the first one stops a running test through the test
// manager and the console shuts the station down in order.
void installConsoleSignalHandlers();
// For tests and the signal handler: asks the console to stop.
void requestConsoleStop();

// main() of the console side: parses, installs the handlers, runs.
int consoleMain(const std::vector<std::string>& args);

} // namespace stationhost
