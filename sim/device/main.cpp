// device-sim: simulated station devices (one program, a table of
// personalities) on a pseudo-terminal, a serial device or a TCP port.
#include "platform/ToolOutput.h"
#include "sim/device/DevicePersonality.h"
#include "sim/device/DeviceSession.h"

#include <csignal>
#include <cstring>
#include <iostream>
#include <string>

namespace {

// Runs one simulated device. main parses the options into a PersonalityContext and FaultOptions,
// looks the kind up in the personalities table and opens the journal if one is asked for. It then
// builds the personality, opens the session on the chosen port and prints the announce line. The
// session runs until SIGINT or SIGTERM sets stopSignal, and then the personality gets to finish.
// Option errors exit with 2 and the usage text; failures after parsing exit with 1.
std::atomic<bool> stopSignal{false};

// The handler only stores to the atomic flag that session.run is given.
extern "C" void onSignal(int) {
    stopSignal = true;
}

// The kinds list is built from the personalities table, so each entry appears with its summary.
std::string usage() {
    std::string text =
        "usage: device-sim --kind KIND [options]\n"
        "  --port pty|DEVICE|tcp[:[HOST:]PORT]  where to serve (default pty; tcp listens on\n"
        "                       loopback and a free port unless told); the first line of the\n"
        "                       output says where: \"PTY path\", \"TCP host:port\" or \"DEVICE path\"\n"
        "  --script FILE        the device's description (for the GPIB kinds: a rules file)\n"
        "  --state FILE         a file the device keeps its state in\n"
        "  --journal FILE       append one JSON line per event\n"
        "  --set NAME=VALUE     a setting of the kind; repeatable\n"
        "  --drop PERCENT       leave this share of answers unsent\n"
        "  --corrupt PERCENT    change one byte in this share of answers\n"
        "  --delay MS           send every answer this much later\n"
        "  --seed N             seed of the drop and corrupt decisions (default 1)\n"
        "  --baud N             send answers no faster than N bit/s (10 bits a byte)\n"
        "  --answer-after N     output-wire kinds: stay silent for N wake-up patterns\n"
        "kinds:\n";
    for (const devicesim::PersonalityEntry& entry : devicesim::personalities()) {
        text += std::string("  ") + entry.kind + ": " + entry.summary + "\n";
    }
    return text;
}

// Exit code 2 marks a usage error, against 1 for failures once the options are accepted.
int fail(const std::string& text) {
    std::cerr << "device-sim: " << text << "\n" << usage();
    return 2;
}

// The whole text must be a number within [low, high]. "50%" fails because stod uses only 2 of its
// 3 characters. stod's exceptions, for text without a number or out of range, become false.
bool parseNumber(const std::string& text, double low, double high, double& value) {
    try {
        std::size_t used = 0;
        value = std::stod(text, &used);
        return used == text.size() && value >= low && value <= high;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

int main(int argc, char** argv) {
    platform::prepareToolOutput();
    std::string kind;
    std::string port = "pty";
    std::string journalPath;
    devicesim::PersonalityContext context;
    devicesim::FaultOptions faults;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Every option but --help and -h takes a value, so even a known option fails here when it
        // comes last without one.
        const bool hasValue = i + 1 < argc;
        double number = 0;
        if (arg == "--help" || arg == "-h") {
            std::cout << usage();
            return platform::finishToolOutput("device-sim", 0);
        }
        if (!hasValue) {
            return fail("unknown or incomplete option " + arg);
        }
        const std::string value = argv[++i];
        if (arg == "--kind") {
            kind = value;
        } else if (arg == "--port") {
            port = value;
        } else if (arg == "--script") {
            context.scriptPath = value;
        } else if (arg == "--state") {
            context.statePath = value;
        } else if (arg == "--journal") {
            journalPath = value;
        } else if (arg == "--set") {
            // The split is at the first '=', so "idn=A=B" sets idn to "A=B". An empty name is
            // refused, and a repeated name keeps its last value.
            const std::size_t equals = value.find('=');
            if (equals == std::string::npos || equals == 0) {
                return fail("--set needs NAME=VALUE");
            }
            context.settings[value.substr(0, equals)] = value.substr(equals + 1);
        } else if (arg == "--drop" || arg == "--corrupt") {
            if (!parseNumber(value, 0, 100, number)) {
                return fail(arg + " needs a percentage 0 to 100");
            }
            (arg == "--drop" ? faults.dropPercent : faults.corruptPercent) = number;
        } else if (arg == "--delay") {
            // The round-trip cast refuses fractions: 2.5 fails and 250 passes.
            if (!parseNumber(value, 0, 60000, number) || number != static_cast<unsigned>(number)) {
                return fail("--delay needs whole milliseconds 0 to 60000");
            }
            faults.delayMs = static_cast<unsigned>(number);
        } else if (arg == "--baud") {
            if (!parseNumber(value, 1, 4000000, number) || number != static_cast<std::uint32_t>(number)) {
                return fail("--baud needs a whole number 1 to 4000000");
            }
            faults.baud = static_cast<std::uint32_t>(number);
        } else if (arg == "--answer-after") {
            context.settings["answer-after"] = value; // the kind checks it
        } else if (arg == "--seed") {
            if (!parseNumber(value, 0, 4294967295.0, number) ||
                number != static_cast<std::uint32_t>(number)) {
                return fail("--seed needs a whole number 0 to 4294967295");
            }
            faults.seed = static_cast<std::uint32_t>(number);
        } else {
            return fail("unknown option " + arg);
        }
    }
    const devicesim::PersonalityEntry* entry = devicesim::findPersonality(kind);
    if (entry == nullptr) {
        // A missing --kind gets its own message.
        return fail(kind.empty() ? "--kind is missing" : "no kind \"" + kind + "\"");
    }

    devicesim::DeviceJournal journal;
    std::string error;
    // The journal opens only when --journal is given. It is attached to the context before make,
    // so the personality can record into it.
    if (!journalPath.empty() && !journal.open(journalPath, error)) {
        std::cerr << "device-sim: " << error << "\n";
        return 1;
    }
    context.journal = &journal;
    std::unique_ptr<devicesim::DevicePersonality> personality = entry->make(context, error);
    if (personality == nullptr) {
        std::cerr << "device-sim: " << error << "\n";
        return 1;
    }
    devicesim::DeviceSession session(*personality, journal, faults);
    std::string announce;
    if (!session.open(port, entry->serial, announce, error)) {
        std::cerr << "device-sim: " << error << "\n";
        return 1;
    }
    // The line a caller waits for: without it nobody can reach us.
    if (!(std::cout << announce << std::endl)) {
        std::cerr << "device-sim: cannot write the output: " << std::strerror(errno) << "\n";
        return 1;
    }

    // The handlers are installed only after the announce line; sa_flags stays 0 from the value
    // initialization.
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN); // a client gone away is seen by the write, not by a signal

    journal.record("start", gpibsim::JsonLine().add("kind", kind).add("port", announce));
    session.run(stopSignal);
    // finish runs after the session stops and can still turn the exit code into 1.
    if (!personality->finish(error)) {
        std::cerr << "device-sim: " << error << "\n";
        return 1;
    }
    return platform::finishToolOutput("device-sim", 0);
}
