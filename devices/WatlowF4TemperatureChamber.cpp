/*
 * Drives a GPIB temperature chamber controller through a two-row command table. Command 0 sends
 * "R? 100,1" and stores the answer in value 0 with scale 0.1; command 4 writes "W 300,%d" with its
 * argument under factor 10. init and executeCommand hold the component lock for their whole run,
 * and executeCommand reaches the table only after the component base accepts the command with 1.
 */
#include "devices/WatlowF4TemperatureChamber.h"

#include "core/HostStrings.h"
#include "platform/Numbers.h"

namespace {

using instrument::Argument;
using instrument::CommandRow;

constexpr CommandRow commands[] = {
    {.command = 0, .query = "R? 100,1", .valueIndex = 0, .scale = 0.1},
    {.command = 4, .write = "W 300,%d", .argument = Argument::Number, .factor = 10.0},
};

// Trimmed of blanks at both ends and cleared of line feeds.
std::string cleaned(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c != '\n' && c != '\r') {
            out += c;
        }
    }
    // Line ends were dropped first, so "  F4 \r\n" trims to "F4", and a text of only blanks gives
    // an empty string.
    const std::size_t first = out.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    return out.substr(first, out.find_last_not_of(" \t") - first + 1);
}

} // namespace

WatlowF4TemperatureChamber::WatlowF4TemperatureChamber() {
    className = "WatlowF4TemperatureChamber";
    valueMap = std::make_unique<double[]>(1);
}

void WatlowF4TemperatureChamber::init() {
    std::lock_guard lock(lockComponent());
    BaseGPIBComponent::init();
    if (okState == 0) {
        return;
    }
    std::string identification;
    std::string state;
    // The steps short-circuit: a failed "C 1" sends no identification query, and any failure
    // leaves okState 0 with no message.
    okState =
        gpibWrite("C 1") == 1 && query("*IDN?", identification) == 1 && query("R? 0,1", state) == 1 ? 1 : 0;
    if (okState == 1) {
        putMsg(formatHostMessage(1050, cleaned(identification), pad) + " : " + cleaned(state));
    }
}

int WatlowF4TemperatureChamber::executeCommand(int command, const std::string& text) {
    std::lock_guard lock(lockComponent());
    if (BaseComponent::executeCommand(command, text) != 1) {
        return 0;
    }
    if (command == 0) {
        valueMap[0] = 0.0; // a failed reading shows no stale temperature
    }
    const CommandRow* row = instrument::findRow(commands, command);
    // A command absent from the table, such as 1, still returns 1 once the base has handled it.
    return row == nullptr ? 1 : runRow(*row, text, valueMap.get());
}
