/*
 * Drives an Instek-style programmable supply over GPIB. init resets the model flags, identifies
 * the supply and, when the answer holds "PSM", treats it as a single-output model. executeCommand
 * then builds each command either as a plain SCPI command (single output) or prefixed with
 * ":CHANn:", where n is the channel last chosen by command 5. Reset ends by choosing channel 1
 * again through command 5, so later commands address the first channel.
 */
#include "devices/InstekPowerSupply.h"

#include "core/Registry.h"
#include "devices/PowerSupplyControlDialog.h"
#include "platform/Clock.h"
#include "platform/Numbers.h"

#include <algorithm>

namespace {

using instrument::Argument;

// The supply is busy after a reset.
constexpr std::uint32_t resetSettleMs = 750;

} // namespace

InstekPowerSupply::InstekPowerSupply() {
    className = "InstekPowerSupply";
    valueMap = std::make_unique<double[]>(1);
}

void InstekPowerSupply::readConfig(Registry* key) {
    BaseGPIBComponent::readConfig(key);
    if (key == nullptr) {
        return;
    }
    voltageRange = key->getValueDouble("VoltageRange", 0.0, 1);
}

void InstekPowerSupply::init() {
    std::lock_guard lock(lockComponent());
    // Cleared before identification so that a failed start leaves the multi-channel defaults and
    // channel 1.
    singleOutput = false;
    channel = 1;
    std::string identification;
    if (startAndIdentify(1000, identification) == 0) {
        return;
    }
    singleOutput = identification.find("PSM") != std::string::npos;
    // The range is cast to int, so 30.5 sends "VOLT:RANG P30V"; okState takes the write's result.
    if (singleOutput && voltageRange != 0.0) {
        okState = gpibWrite(platform::formatC("VOLT:RANG P%dV", static_cast<int>(voltageRange)));
    }
}

int InstekPowerSupply::executeCommand(int command, const std::string& text) {
    std::lock_guard lock(lockComponent());
    if (BaseComponent::executeCommand(command, text) != 1) {
        return 0;
    }
    switch (command) {
    case 0:
        // The query is passed a factor of 1000.0, matching the header's milliamperes for value 0.
        return queryNumber(singleOutput ? std::string(":MEAS:CURR?")
                                        : platform::formatC(":CHAN%d:MEAS:CURR?", channel),
                           valueMap[0], 1000.0);
    case 4:
        if (gpibWrite("*RST") == 0) {
            return 0;
        }
        platform::clock().sleepMs(resetSettleMs);
        // Goes back through command 5 so that the channel number after a reset is set the same way
        // as any other.
        return executeCommand(5, "1");
    case 5:
        // A zero, a negative number or a text with no leading number selects channel 1.
        channel = std::max(1, platform::parseLeadingInt(text));
        return 1;
    case 6:
        if (!instrument::acceptArgument(*this, 6, Argument::NumericText, text)) {
            return 0;
        }
        return gpibWrite(singleOutput ? "VOLT " + text : platform::formatC(":CHAN%d:VOLT ", channel) + text);
    case 7: {
        if (!instrument::acceptArgument(*this, 7, Argument::Number, text)) {
            return 0;
        }
        // The text is in milliamperes. For example "250" becomes 0.25, is formatted as "0.250",
        // and on channel 2 is sent as ":CHAN2:CURR 0.250".
        const std::string amperes = platform::formatC("%01.03f", platform::parseLeadingDouble(text) / 1000.0);
        return gpibWrite(singleOutput ? "CURR " + amperes
                                      : platform::formatC(":CHAN%d:CURR ", channel) + amperes);
    }
    case 8:
        if (!instrument::acceptArgument(*this, 8, Argument::Text, text)) {
            return 0;
        }
        return gpibWrite("OUTP:STAT " + text);
    default:
        return 1;
    }
}

BaseDialog* InstekPowerSupply::getControlDialog() {
    return new PowerSupplyControlDialog();
}
