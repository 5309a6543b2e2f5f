/*
 * Drives a single-output bench supply over GPIB purely from the command table. executeCommand
 * looks up the command's row and lets runRow send its query or its formatted write, and a command
 * without a row succeeds doing nothing. The measured current is stored in value 0, scaled to
 * milliamperes.
 */
#include "devices/AgilentE364XPowerSupply.h"

#include "devices/PowerSupplyControlDialog.h"

namespace {

using instrument::Argument;
using instrument::CommandRow;

constexpr CommandRow commands[] = {
    {.command = 0, .query = "MEAS:SCAL:CURR:DC?", .valueIndex = 0, .scale = 1000.0},
    {.command = 4, .write = "*RST"},
    {.command = 6, .write = "VOLT %s", .argument = Argument::NumericText},
    {.command = 7, .write = "CURR %01.03f", .argument = Argument::Number, .factor = 0.001},
    {.command = 8, .write = "OUTP:STAT %s", .argument = Argument::Text},
};

} // namespace

AgilentE364XPowerSupply::AgilentE364XPowerSupply() {
    className = "AgilentE364XPowerSupply";
    valueMap = std::make_unique<double[]>(1);
}

void AgilentE364XPowerSupply::init() {
    std::lock_guard lock(lockComponent());
    std::string identification;
    startAndIdentify(1000, identification);
}

int AgilentE364XPowerSupply::executeCommand(int command, const std::string& text) {
    std::lock_guard lock(lockComponent());
    if (BaseComponent::executeCommand(command, text) != 1) {
        return 0;
    }
    const CommandRow* row = instrument::findRow(commands, command);
    return row == nullptr ? 1 : runRow(*row, text, valueMap.get());
}

BaseDialog* AgilentE364XPowerSupply::getControlDialog() {
    return new PowerSupplyControlDialog();
}
