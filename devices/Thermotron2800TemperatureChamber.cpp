/*
 * Drives a temperature chamber controller over GPIB through a table of fixed strings. init opens
 * the device, waits for the controller, then stops the chamber and reports success by class name;
 * executeCommand lets the base class vet every command and then runs the matching row, filling
 * value 0 on a read.
 */
#include "devices/Thermotron2800TemperatureChamber.h"

#include "core/HostStrings.h"
#include "platform/Clock.h"

namespace {

using instrument::Argument;
using instrument::CommandRow;

// The controller takes commands this long after it was opened.
constexpr std::uint32_t startUpMs = 3000;

// Each string carries its own newline; command 4 puts the caller's text in place of %s.
constexpr CommandRow commands[] = {
    {.command = 0, .query = "D1V\n", .valueIndex = 0},
    {.command = 4, .write = "LTS%s\n", .argument = Argument::NumericText},
    {.command = 5, .write = "RM\n"},
    {.command = 6, .write = "S\n"},
};

} // namespace

Thermotron2800TemperatureChamber::Thermotron2800TemperatureChamber() {
    className = "Thermotron2800TemperatureChamber";
    valueMap = std::make_unique<double[]>(1);
}

void Thermotron2800TemperatureChamber::init() {
    std::lock_guard lock(lockComponent());
    BaseGPIBComponent::init();
    if (okState == 0) {
        return;
    }
    platform::clock().sleepMs(startUpMs);
    okState = executeCommand(6, "");
    if (okState == 1) {
        // The message's text has room for an address this controller does not give.
        putMsg(formatHostMessage(1050, className));
    }
}

int Thermotron2800TemperatureChamber::executeCommand(int command, const std::string& text) {
    std::lock_guard lock(lockComponent());
    if (BaseComponent::executeCommand(command, text) != 1) {
        return 0;
    }
    const CommandRow* row = instrument::findRow(commands, command);
    return row == nullptr ? 1 : runRow(*row, text, valueMap.get());
}
