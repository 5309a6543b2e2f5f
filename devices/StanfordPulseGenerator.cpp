// Digital delay generator on GPIB: delays, trigger modes and the start-stop
// pulse pairs as tables.
#include "devices/StanfordPulseGenerator.h"

#include "core/HostStrings.h"
#include "core/Registry.h"

#include <array>
#include <charconv>
#include <cmath>
#include <vector>

namespace {

using instrument::Argument;
using instrument::CommandRow;

// Rows for the commands that need no logic of their own; a row with NumericText has the caller's
// text put in place of its %s. Commands 10 and 13 to 15 are dealt with in executeCommand before
// this table is searched, and a command found nowhere answers 1 without writing.
constexpr CommandRow commands[] = {
    {.command = 4, .write = "CL"},
    {.command = 5, .write = "DT 2,1,%s", .argument = Argument::NumericText},
    {.command = 6, .write = "DT 3,2,%s", .argument = Argument::NumericText},
    {.command = 7, .write = "DT 5,2,%s", .argument = Argument::NumericText},
    {.command = 8, .write = "DT 6,5,%s", .argument = Argument::NumericText},
    {.command = 9, .write = "TR 0,%s", .argument = Argument::NumericText},
    {.command = 11, .write = "TM 1"},
    {.command = 12, .write = "TM 2"},
    {.command = 16, .write = "SS"},
};

// The pulse pairs: "%f" stands for StartStopDelay. Commands 13 and 14 reset first.
struct PulsePair {
    // The executeCommand number this list answers to.
    int command;
    // Whether command 4 must succeed before any string of the list is written.
    bool resetFirst;
    // Written in order; a "%f" is replaced by formatDelay's text, not by printf.
    std::vector<const char*> strings;
};

const std::array<PulsePair, 3> pulsePairs{{
    {13, true, {"DT 2,1,0.000000100", "DT 3,2,0.0000015", "DT 5,2,%f", "DT 6,5,0.0000015"}},
    {14, true, {"DT 2,1,0.0000001", "DT 3,2,0.0000015"}},
    {15, false, {"DT 5,1,0.000000100", "DT 6,5,%f", "TM 1", "TL 2.5"}},
}};

// Fixed notation with the given number of decimals; an empty string when the text does not fit the
// buffer.
std::string fixed(double value, int decimals) {
    std::array<char, 400> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                            std::chars_format::fixed, decimals);
    return error == std::errc() ? std::string(buffer.data(), end) : std::string();
}

// Reads fixed notation only; text that does not parse leaves 0.0.
double parsed(const std::string& text) {
    double value = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    return value;
}

} // namespace

StanfordPulseGenerator::StanfordPulseGenerator() {
    className = "StanfordPulseGenerator";
}

void StanfordPulseGenerator::readConfig(Registry* key) {
    BaseGPIBComponent::readConfig(key);
    if (key != nullptr) {
        startStopDelay = key->getValueDouble("StartStopDelay", 0.0, 1);
    }
}

std::string StanfordPulseGenerator::formatDelay(double seconds) {
    // A NaN or infinite delay is written as zero, "0.000000".
    if (!std::isfinite(seconds)) {
        return fixed(0.0, 6);
    }
    // The fewest decimals (at least six) that give the value back; a double
    // needs at most 17 significant digits, so the loop ends for any delay.
    for (int decimals = 6; decimals < 340; ++decimals) {
        // For 5e-7, six decimals give a text that reads back as another value, so seven decimals,
        // "0.0000005", is returned.
        std::string text = fixed(seconds, decimals);
        if (parsed(text) == seconds) {
            return text;
        }
    }
    return fixed(seconds, 6);
}

void StanfordPulseGenerator::init() {
    std::lock_guard lock(lockComponent());
    BaseGPIBComponent::init();
    if (okState == 0) {
        return;
    }
    // Command 4 is the "CL" row; "IS" is sent only after a good reset.
    okState = executeCommand(4, "");
    if (okState == 0) {
        return;
    }
    std::string answer;
    okState = query("IS", answer);
    if (okState == 0) {
        return;
    }
    // Line ends are stripped from the answer so host message 1034 shows it on one line.
    std::erase_if(answer, [](char c) { return c == '\r' || c == '\n'; });
    putMsg(formatHostMessage(1034, pad, answer));
}

int StanfordPulseGenerator::pulsePair(int command) {
    for (const PulsePair& pair : pulsePairs) {
        if (pair.command != command) {
            continue;
        }
        // Commands 13 and 14 end here with 0 when the reset fails, writing none of their strings.
        if (pair.resetFirst && executeCommand(4, "") == 0) {
            return 0;
        }
        std::vector<std::string> strings;
        for (const char* form : pair.strings) {
            const std::string text = form;
            const auto at = text.find("%f");
            strings.push_back(at == std::string::npos
                                  ? text
                                  : text.substr(0, at) + formatDelay(startStopDelay) + text.substr(at + 2));
        }
        // Every list stops at its first failing write, whose 0 is the result.
        return writeSequence(strings);
    }
    // Not reached from executeCommand, which calls this only for 13 to 15.
    return 1;
}

int StanfordPulseGenerator::executeCommand(int command, const std::string& text) {
    std::lock_guard lock(lockComponent());
    if (BaseComponent::executeCommand(command, text) != 1) {
        return 0;
    }
    if (command == 10) {
        // Text "1" writes "TM 0"; any other text, empty included, writes "TM 2", the same string
        // as command 12.
        return gpibWrite(text == "1" ? "TM 0" : "TM 2");
    }
    if (command >= 13 && command <= 15) {
        return pulsePair(command);
    }
    const CommandRow* row = instrument::findRow(commands, command);
    return row == nullptr ? 1 : runRow(*row, text, nullptr);
}
