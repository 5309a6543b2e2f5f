// gpibctl: one GPIB operation from the command line, on the station's own
// GPIB component (the board table decides library or "++" controller).
#include "electronics/BaseGPIBComponent.h"
#include "platform/ToolOutput.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

namespace {

const char* const usage =
    "usage: gpibctl [--board N] --pad A [--timeout CODE] [--eos N] [--read-length N] COMMAND\n"
    "  write TEXT       send TEXT (no line end is added)\n"
    "  query TEXT       send TEXT, then print the answer\n"
    "  read             print what the instrument sends\n"
    "  clear            device clear\n"
    "  trigger          group execute trigger\n"
    "  send-file FILE   send each line of FILE (\"//\" lines are comments)\n"
    "  --board N        GPIB board 0 to 15 (default 0; see gpib.conf)\n"
    "  --pad A          primary address 0 to 30\n"
    "  --timeout CODE   time-out code 0 to 17 (default 13: 10 s; 11: 1 s, 12: 3 s)\n"
    "  --eos N          end-of-string setting, decimal or 0x hex (default 0)\n"
    "  --read-length N  largest answer in bytes (default 65536)\n"
    "An answer goes to standard output, followed by a line end unless it ends with one;\n"
    "messages go to standard error. Exit status 0 on success, 1 on failure, 2 for a wrong command line.\n";

// Every command-line mistake ends here, before the bus is touched: the reason and the full usage
// go to standard error, and the status is 2, as the usage text promises.
int fail(const std::string& text) {
    std::cerr << "gpibctl: " << text << "\n" << usage;
    return 2;
}

// A whole number from `low` to `high`, decimal or "0x" hex.
bool wholeNumber(const std::string& text, long low, long high, int& out) {
    // Only "0x" or "0X" followed by at least one digit selects hex. Plain "0x" stays decimal text
    // and is refused by the digit check. For example, "0x1F" gives the digits "1F", base 16 and
    // value 31.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    // Signs, spaces and more than 8 digits are refused before stol is called. The range check
    // after it decides the rest: "--pad 31" parses, but it is outside 0 to 30 and is rejected.
    if (digits.empty() || digits.size() > 8 ||
        digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") != std::string::npos) {
        return false;
    }
    const long value = std::stol(digits, nullptr, hex ? 16 : 10);
    // out is written before the range test, but main returns through fail on a false result, so an
    // out-of-range value is never used.
    out = static_cast<int>(value);
    return value >= low && value <= high;
}

class GpibctlComponent : public BaseGPIBComponent {
public:
    // The name and enabled flag are set at construction, before main calls setGpibConfig and init.
    GpibctlComponent() {
        className = "gpibctl";
        enabled = 1;
    }
    // Every waiting message to standard error.
    void printMessages() {
        CStringArray messages;
        // main calls this after init and again after the operation, so connect messages print
        // before the messages of the operation itself.
        getMessages(&messages);
        for (const std::string& m : messages) {
            std::cerr << m << "\n";
        }
    }
};

// A numeric option: its name, range and where its value goes.
struct NumberOption {
    const char* name;
    long low;
    long high;
    int* target;
};

} // namespace

int main(int argc, char** argv) {
    platform::prepareToolOutput();
    int board = 0;
    int pad = -1;
    int timeoutCode = 13;
    int eos = 0;
    int readLength = 65536;
    std::string command;
    std::string argument;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // hasValue guards each read of argv[i + 1], both for an option's value and for a command's
        // text.
        const bool hasValue = i + 1 < argc;
        if (arg == "--help" || arg == "-h") {
            std::cout << usage;
            return platform::finishToolOutput("gpibctl", 0);
        }
        // Any argument starting with "--" consumes the next argument as its value, even an unknown
        // option. The unknown option is then rejected with that value in the message.
        if (arg.rfind("--", 0) == 0) {
            if (!hasValue) {
                return fail("incomplete option " + arg);
            }
            const std::string value = argv[++i];
            // The table is rebuilt for each option so that it can hold pointers to main's locals.
            // --read-length accepts 1 byte up to 64 MiB, and --eos accepts a 16-bit value.
            const NumberOption options[] = {{"--board", 0, 15, &board},
                                            {"--pad", 0, 30, &pad},
                                            {"--timeout", 0, 17, &timeoutCode},
                                            {"--eos", 0, 0xffff, &eos},
                                            {"--read-length", 1, 64 * 1024 * 1024, &readLength}};
            const auto option = std::find_if(std::begin(options), std::end(options),
                                             [&arg](const NumberOption& o) { return arg == o.name; });
            if (option == std::end(options) ||
                !wholeNumber(value, option->low, option->high, *option->target)) {
                return fail("unknown option or value out of range: " + arg + " " + value);
            }
            continue;
        }
        // A second bare word is refused, for example "gpibctl --pad 5 read read". The text of
        // write, query and send-file has already been consumed, so it is not counted as a second
        // command.
        if (!command.empty()) {
            return fail("one command at a time: " + arg);
        }
        command = arg;
        const bool takesText = command == "write" || command == "query" || command == "send-file";
        if (takesText) {
            if (!hasValue) {
                return fail(command + " needs its text");
            }
            argument = argv[++i];
        } else if (command != "read" && command != "clear" && command != "trigger") {
            return fail("unknown command " + command);
        }
    }
    // pad starts at -1 to mean "not given"; wholeNumber only lets values from 0 to 30 through.
    if (pad < 0) {
        return fail("--pad is missing");
    }
    if (command.empty()) {
        return fail("no command");
    }

    GpibctlComponent gpib;
    gpib.setGpibConfig(board, pad, timeoutCode, eos, readLength);
    gpib.init();
    // An isOK of 0 means init failed. Its messages give the reason, and the status is 1, not 2,
    // because the command line itself was valid; shutDown is not called on this path.
    if (gpib.isOK() == 0) {
        gpib.printMessages();
        return 1;
    }
    gpib.printMessages();
    int result = 0;
    std::string answer;
    if (command == "write") {
        result = gpib.gpibWrite(argument);
    } else if (command == "query") {
        // query reads only when the write returned 1. A failed write leaves result at 0 and the
        // answer empty.
        result = gpib.gpibWrite(argument) == 1 ? gpib.gpibRead(answer) : 0;
    } else if (command == "read") {
        result = gpib.gpibRead(answer);
    } else if (command == "clear") {
        result = gpib.gpibClear();
    } else if (command == "trigger") {
        result = gpib.gpibTrigger();
    } else {
        result = gpib.sendCommandFile(argument);
    }
    gpib.printMessages();
    // The answer is printed after the messages, and only for a query or read that returned 1.
    // std::cout.write sends its exact bytes, so a NUL byte inside the answer is not cut off.
    if (result == 1 && (command == "query" || command == "read")) {
        std::cout.write(answer.data(), static_cast<std::streamsize>(answer.size()));
        if (answer.empty() || answer.back() != '\n') {
            std::cout << '\n';
        }
    }
    gpib.shutDown();
    // Any result other than 1 becomes exit status 1, as the usage text states.
    return platform::finishToolOutput("gpibctl", result == 1 ? 0 : 1);
}
