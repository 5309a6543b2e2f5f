#pragma once
// hartctl: the transmitter's settings from a shell, through the same
// communicator as the setup program. Arguments are checked completely before
// anything is sent; a value that is refused leaves the transmitter untouched.
#include <atomic>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

class FoundationHARTCommunicator;

namespace hartctl {

class Output;

enum ExitCode {
    exitSuccess = 0,
    exitDeviceFailure = 1, // the transmitter did not answer or refused a command
    exitUsage = 2,         // bad command line or a value that is refused; nothing sent
    exitConfiguration = 3  // no HART link or COM port configured, or --port unusable
};

class Hartctl {
public:
    // `interrupted` ends `values --watch` (set from a signal handler).
    explicit Hartctl(const std::atomic<bool>& interrupted);
    ~Hartctl();

    // Runs one command line (without the program name); the exit status.
    int run(const std::vector<std::string>& args);

    static const char* usage();

private:
    using Action = std::function<int(FoundationHARTCommunicator&, const Output&)>;

    // One command: its name, its arguments and help line as the usage shows
    // them, whether it is the writing one of a pair, whether it talks to one
    // connected transmitter (false: it works on the loop itself and is given
    // the communicator unconnected), and how its arguments become an Action.
    struct Command {
        const char* name;
        const char* arguments;
        const char* help;
        bool write;
        bool connects;
        Action (*plan)(Hartctl& tool, const Command& command, const std::vector<std::string>& args,
                       std::string& error);
    };
    static std::span<const Command> commands();
    // `action`, or empty with `error` set when `args` is not empty.
    static Action noArguments(const Command& command, const std::vector<std::string>& args,
                              std::string& error, Action action);

    // Checks a command's arguments and returns what it will do once connected;
    // empty with `error` set when the arguments are refused.
    Action plan(const std::string& command, const std::vector<std::string>& args, std::string& error);
    Action planSetConfig(const std::vector<std::string>& args, std::string& error);
    Action planSetAssignments(const std::vector<std::string>& args, std::string& error);
    Action planRange(const std::vector<std::string>& args, bool write, std::string& error);
    Action planOffset(const std::vector<std::string>& args, bool write, std::string& error);
    Action planEeprom(const std::vector<std::string>& args, bool write, std::string& error);
    Action planValues(const std::vector<std::string>& args, std::string& error);
    Action planScan(const std::vector<std::string>& args, std::string& error);
    Action planBackup(const std::vector<std::string>& args, std::string& error);
    // restore (`write`) or diff.
    Action planRestore(const std::vector<std::string>& args, bool write, std::string& error);

    // The configured port when no --port was given; false with a message when
    // component 17 or its port is missing.
    bool checkConfiguredPort(std::string& portText, int& comNumber, std::string& error);
    // How `values` runs: once, or every `intervalMs` (0: back to back, as fast
    // as the wire allows), with each reading also logged to `csvPath`.
    struct WatchPlan {
        bool watch = false;
        unsigned intervalMs = 1000;
        std::string csvPath;
    };
    int watchValues(FoundationHARTCommunicator& communicator, const Output& output, const WatchPlan& plan);

    const std::atomic<bool>& interrupted_;
    int comNumber_ = 0; // the port of this run, once it is known
};

} // namespace hartctl
