// transmitter-sim: the level transmitter as a HART slave on a pseudo-terminal
// (or a serial device), for technicians without a transmitter and for tests.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "platform/ToolOutput.h"
#include "sim/transmitter/SlaveSession.h"
#include "sim/transmitter/TransmitterModel.h"

namespace {

// Set only by onSignal on SIGINT or SIGTERM; session.run is given it and returns once it holds,
// after which main saves the state.
std::atomic<bool> stopSignal{false};

extern "C" void onSignal(int) {
    stopSignal = true;
}

const char* const usageText =
    "usage: transmitter-sim [options]\n"
    "  --device PATH        serve on a serial device instead of a new pseudo-terminal\n"
    "  --poll-address N     polling address 0 to 63 (default 0)\n"
    "  --also-at N          another transmitter on the same loop (multidrop) at polling\n"
    "                       address N, its device id one more than the previous one; repeatable\n"
    "  --pace               real 1200 bit/s timing of every character\n"
    "  --turnaround MS      pause before an answer when paced (default 20)\n"
    "  --answer-from N      ignore the first N-1 connect attempts (command 0)\n"
    "  --drop PERCENT       leave this share of answers unsent\n"
    "  --corrupt PERCENT    damage one byte in this share of answers\n"
    "  --seed N             seed of the drop and corrupt decisions (default 1)\n"
    "  --state FILE         load at start if present, save after each write and at exit\n"
    "  --log                one line per command received on stderr (\"cmd 3\")\n"
    "  --refuse CMD=CODE[:once]  answer command CMD with response code CODE (an error\n"
    "                       refuses it, a warning does it); repeatable\n"
    "  --burst MS           burst mode: a command 3 burst frame after every MS of quiet\n"
    "  --min-preambles N    do not hear requests with fewer than N preambles (2 to 20)\n";

// "CMD=CODE" or "CMD=CODE:once", both numbers 0 to 255 (CODE up to 127).
bool parseRefusal(const std::string& text, SlaveRefusal& refusal) {
    // Splits at the first '=' and takes an optional ":once" suffix off the code. "3=16:once" sets
    // command 3, code 16 and once; "3=200" fails because codes stop at 127, and "3=16:twice" fails
    // on its suffix.
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos)
        return false;
    std::string code = text.substr(equals + 1);
    const std::size_t colon = code.find(':');
    if (colon != std::string::npos) {
        if (code.substr(colon + 1) != "once")
            return false;
        refusal.once = true;
        code.resize(colon);
    }
    // At most three digits and nothing else, so stoul can neither throw nor overflow; out is
    // written before the range test, but a false result makes the caller give up on the refusal.
    const auto whole = [](const std::string& digits, unsigned high, std::uint8_t& out) {
        if (digits.empty() || digits.size() > 3 ||
            digits.find_first_not_of("0123456789") != std::string::npos)
            return false;
        const unsigned value = static_cast<unsigned>(std::stoul(digits));
        out = static_cast<std::uint8_t>(value);
        return value <= high;
    };
    return whole(text.substr(0, equals), 255, refusal.command) && whole(code, 127, refusal.responseCode);
}

// stod skips leading blanks and reads forms such as 1e3; used must reach the end, so "20ms" fails,
// and a NaN fails both comparisons. Text that stod cannot read makes it throw, which counts as a
// failure.
bool parseNumber(const std::string& text, double low, double high, double& value) {
    try {
        std::size_t used = 0;
        value = std::stod(text, &used);
        return used == text.size() && value >= low && value <= high;
    } catch (const std::exception&) {
        return false;
    }
}

// Usage errors end with status 2 and the usage text; failures after the arguments are read return
// 1 instead.
int fail(const std::string& text) {
    std::cerr << "transmitter-sim: " << text << "\n" << usageText;
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    // A closed output makes the write fail (reported) instead of killing the simulator.
    platform::prepareToolOutput();
    SlaveOptions options;
    std::string device;
    // -1 means the option was not given, so the address from the state file, or the model's
    // default, stays.
    int pollAddress = -1;
    std::vector<std::uint8_t> alsoAt; // polling addresses of the further devices on the loop
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Consumes the next argument as a number in low..high and fails when there is none; each
        // caller does its own whole-number check.
        auto value = [&](double low, double high, double& out) {
            if (i + 1 >= argc)
                return false;
            return parseNumber(argv[++i], low, high, out);
        };
        double number = 0;
        if (arg == "--help" || arg == "-h") {
            std::cout << usageText;
            return 0;
        } else if (arg == "--device" && i + 1 < argc) {
            device = argv[++i];
        } else if (arg == "--poll-address") {
            // Whole numbers only: 5.5 is within the range but differs from its int cast, so it is
            // refused.
            if (!value(0, 63, number) || number != static_cast<int>(number))
                return fail("--poll-address needs a whole number 0 to 63");
            pollAddress = static_cast<int>(number);
        } else if (arg == "--also-at") {
            if (!value(0, 63, number) || number != static_cast<int>(number))
                return fail("--also-at needs a whole number 0 to 63");
            alsoAt.push_back(static_cast<std::uint8_t>(number));
        } else if (arg == "--pace") {
            options.pace = true;
        } else if (arg == "--turnaround") {
            if (!value(0, 10000, number))
                return fail("--turnaround needs milliseconds 0 to 10000");
            options.turnaroundMs = static_cast<unsigned>(number);
        } else if (arg == "--answer-from") {
            if (!value(1, 1000000, number) || number != static_cast<unsigned>(number))
                return fail("--answer-from needs a whole number of at least 1");
            options.answerFrom = static_cast<unsigned>(number);
        } else if (arg == "--drop") {
            if (!value(0, 100, options.dropPercent))
                return fail("--drop needs a percentage 0 to 100");
        } else if (arg == "--corrupt") {
            if (!value(0, 100, options.corruptPercent))
                return fail("--corrupt needs a percentage 0 to 100");
        } else if (arg == "--seed") {
            // A double holds every 32-bit integer exactly; a fraction such as 2.7 passes and the
            // cast cuts it to 2.
            if (!value(0, 4294967295.0, number))
                return fail("--seed needs a number 0 to 4294967295");
            options.seed = static_cast<std::uint32_t>(number);
        } else if (arg == "--state" && i + 1 < argc) {
            options.statePath = argv[++i];
        } else if (arg == "--refuse") {
            SlaveRefusal refusal;
            if (i + 1 >= argc || !parseRefusal(argv[++i], refusal))
                return fail("--refuse needs CMD=CODE or CMD=CODE:once (command 0 to 255, code 0 to 127)");
            options.refusals.push_back(refusal);
        } else if (arg == "--burst") {
            if (!value(1, 10000, number) || number != static_cast<unsigned>(number))
                return fail("--burst needs milliseconds 1 to 10000");
            options.burstGapMs = static_cast<unsigned>(number);
        } else if (arg == "--min-preambles") {
            if (!value(2, 20, number) || number != static_cast<unsigned>(number))
                return fail("--min-preambles needs a whole number 2 to 20");
            options.minPreambles = static_cast<unsigned>(number);
        } else if (arg == "--log") {
            // Gives the session standard error as its log stream.
            options.log = &std::cerr;
        } else {
            return fail("unknown or incomplete option " + arg);
        }
    }

    TransmitterModel model;
    std::string error;
    if (!options.statePath.empty()) {
        // A folder or a device would start the simulator empty and fail every save.
        std::error_code ec;
        const auto status = std::filesystem::status(options.statePath, ec);
        if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
            return fail("--state must name a file; \"" + options.statePath + "\" is not one");
    }
    // A missing state file is not an error: the simulator starts from the model's defaults, and
    // the first save creates the file.
    if (!options.statePath.empty() && std::filesystem::exists(options.statePath) &&
        !model.load(options.statePath, error)) {
        // A damaged state file is left as it is for the user to look at.
        std::cerr << "transmitter-sim: cannot load " << options.statePath << ": " << error << "\n";
        return 1;
    }
    // Applied after loading, so --poll-address wins over the address in the file.
    if (pollAddress >= 0)
        model.setPollingAddress(static_cast<std::uint8_t>(pollAddress));

    // Two devices at one polling address would answer command 0 on top of each other.
    std::vector<bool> taken(64, false);
    // The address is at most 63, by --poll-address's check or by the 63 limit on polling_address
    // in the state file, so it always indexes one of the 64 slots.
    taken[model.pollingAddress()] = true;
    for (std::uint8_t address : alsoAt) {
        if (taken[address])
            return fail("two devices at polling address " + std::to_string(address));
        taken[address] = true;
    }
    SlaveSession session(model, options);
    // The further devices: the first one's identity with a unique id of their own, default settings.
    std::vector<std::unique_ptr<TransmitterModel>> others;
    for (std::size_t i = 0; i < alsoAt.size(); ++i) {
        auto other = std::make_unique<TransmitterModel>();
        TransmitterModel::Identity identity = model.identity();
        // The i-th further device gets the first device's id plus i + 1, cut to 24 bits: with id
        // 0xFFFFFE and two further devices, the ids are 0xFFFFFF and 0x000000.
        identity.deviceId = (identity.deviceId + static_cast<std::uint32_t>(i) + 1) & 0xFFFFFF;
        other->setIdentity(identity);
        other->setPollingAddress(alsoAt[i]);
        // Each further device is owned by others; session is handed a reference to it.
        session.addDevice(*other);
        others.push_back(std::move(other));
    }
    if (device.empty()) {
        std::string path;
        if (!session.openPseudoTerminal(path, error)) {
            std::cerr << "transmitter-sim: " << error << "\n";
            return 1;
        }
        // The line a caller waits for: without it nobody can talk to us.
        if (!(std::cout << "PTY " << path << std::endl)) {
            std::cerr << "transmitter-sim: cannot write the output: " << std::strerror(errno) << "\n";
            return 1;
        }
    } else {
        if (!session.openDevice(device, error)) {
            std::cerr << "transmitter-sim: " << error << "\n";
            return 1;
        }
        // Flushed with std::endl, like the PTY line, so a reader on a pipe gets it at once.
        if (!(std::cout << "DEVICE " << device << std::endl)) {
            std::cerr << "transmitter-sim: cannot write the output: " << std::strerror(errno) << "\n";
            return 1;
        }
    }

    // The handlers go in only once the line is open; a signal before this point still ends the
    // process by its default action, with no save.
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    // Blocks serving requests until stopSignal is set.
    session.run(stopSignal);

    // Saved once more at exit, whatever happened during the run.
    if (!options.statePath.empty() && !model.save(options.statePath, error)) {
        std::cerr << "transmitter-sim: cannot save " << options.statePath << ": " << error << "\n";
        return 1;
    }
    return 0;
}
