/*
 * Drives a multi-output supply over GPIB, addressing the selected output with "(@n)" suffixes, or,
 * with agilent3643Mode set, with the same commands and no channel lists. init sets the output
 * count and selection back to 1. Outside that mode, askOutputs then learns how many outputs there
 * are, reports each one's model and serial number and may switch the display to all meters.
 * Command 5 picks the output that measuring, volts and current address, while switching the output
 * state (8) covers every output at once. measure fills value 0 with milliamperes and value 1 with
 * the constant-current flag.
 */
#include "devices/Agilent6700PowerSupply.h"

#include "core/HostStrings.h"
#include "core/Registry.h"
#include "devices/PowerSupplyControlDialog.h"
#include "platform/Numbers.h"

#include <algorithm>
#include <cmath>

namespace {

using instrument::Argument;

// A mainframe holds at most four outputs.
constexpr int mostOutputs = 4;
// Operation condition register: the bit of constant-current operation.
constexpr long constantCurrentBit = 2;

// Removes every CR and LF wherever it stands, so each answer fits inside the one-line host message
// 1039.
std::string withoutLineFeeds(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c != '\n' && c != '\r') {
            out += c;
        }
    }
    return out;
}

} // namespace

Agilent6700PowerSupply::Agilent6700PowerSupply() {
    className = "Agilent6700PowerSupply";
    valueMap = std::make_unique<double[]>(2);
}

void Agilent6700PowerSupply::readConfig(Registry* key) {
    BaseGPIBComponent::readConfig(key);
    if (key == nullptr) {
        return;
    }
    showAllMetersAtStartup = key->getValueInt("ShowAllMetersAtStartup", 1, 1);
    agilent3643Mode = key->getValueInt("Agilent3643Mode", 0, 1);
}

void Agilent6700PowerSupply::init() {
    std::lock_guard lock(lockComponent());
    // These are reset before identification, so a failed start or 3643 mode leaves one output with
    // output 1 selected.
    outputCount = 1;
    channel = 1;
    std::string identification;
    // askOutputs overwrites okState only when start-up succeeded and the mode is multi-output;
    // otherwise okState keeps what startAndIdentify left.
    if (startAndIdentify(1000, identification) == 1 && agilent3643Mode != 1) {
        okState = askOutputs();
    }
}

int Agilent6700PowerSupply::askOutputs() {
    double count = 0.0;
    if (queryNumber("SYST:CHAN:COUN?", count) == 0) {
        return 0;
    }
    // A count of 0 or 5 is refused, and init then marks the component not OK. A fractional answer
    // such as 2.5 passes and is truncated to 2 below.
    if (count < 1.0 || count > mostOutputs) {
        putMsg(platform::formatC("%s at GPIB address %d reports %g outputs; 1 to %d are possible",
                                 className.c_str(), pad, count, mostOutputs));
        return 0;
    }
    outputCount = static_cast<int>(count);
    for (int n = 1; n <= outputCount; ++n) {
        std::string model;
        std::string serial;
        if (query(platform::formatC("SYST:CHAN:MOD? (@%d)", n), model) == 0 ||
            query(platform::formatC("SYST:CHAN:SER? (@%d)", n), serial) == 0) {
            return 0;
        }
        putMsg(formatHostMessage(1039, n, withoutLineFeeds(model), withoutLineFeeds(serial)));
    }
    // The meter view write is the last step, and its result becomes askOutputs' result. A
    // single-output mainframe keeps its display.
    if (outputCount > 1 && showAllMetersAtStartup == 1) {
        return gpibWrite("DISP:WIND:VIEW METER4");
    }
    return 1;
}

int Agilent6700PowerSupply::measure() {
    const bool single = agilent3643Mode == 1;
    double current = 0.0;
    double condition = 0.0;
    // The current is asked with a scale of 1000, so an answer of 0.0125 is stored as 12.5 (mA).
    if (queryNumber(single ? std::string(":MEAS:SCAL:CURR:DC?")
                           : platform::formatC(":MEAS:SCAL:CURR:DC? (@%d)", channel),
                    current, 1000.0) == 0 ||
        queryNumber(single ? std::string("STAT:OPER:COND?")
                           : platform::formatC("STAT:OPER:COND? (@%d)", channel),
                    condition) == 0) {
        return 0;
    }
    valueMap[0] = current;
    // The condition answer is truncated to an integer and tested against the constant-current bit.
    // For example, 3 (binary 11) gives 1.0 and 1 gives 0.0.
    valueMap[1] = (static_cast<long>(std::trunc(condition)) & constantCurrentBit) != 0 ? 1.0 : 0.0;
    return 1;
}

int Agilent6700PowerSupply::executeCommand(int command, const std::string& text) {
    std::lock_guard lock(lockComponent());
    if (BaseComponent::executeCommand(command, text) != 1) {
        return 0;
    }
    const bool single = agilent3643Mode == 1;
    switch (command) {
    case 0:
        return measure();
    case 4:
        // After *RST, command 5 selects output 1 again, so the reset's result is that selection's
        // result.
        return gpibWrite("*RST") == 1 ? executeCommand(5, "1") : 0;
    case 5: {
        // A parsed value below 1 becomes 1. In 3643 mode no upper limit is checked, since no
        // channel list is sent.
        const int wanted = std::max(1, platform::parseLeadingInt(text));
        if (!single && wanted > outputCount) {
            putMsg(platform::formatC("%s at GPIB address %d has %d output(s); output %d cannot be selected",
                                     className.c_str(), pad, outputCount, wanted));
            return 0;
        }
        channel = wanted;
        return 1;
    }
    case 6:
        if (!instrument::acceptArgument(*this, 6, Argument::NumericText, text)) {
            return 0;
        }
        return gpibWrite(single ? "SOUR:VOLT " + text
                                : "SOUR:VOLT " + text + platform::formatC(",(@%d)", channel));
    case 7: {
        if (!instrument::acceptArgument(*this, 7, Argument::Number, text)) {
            return 0;
        }
        // The text is in milliamperes: "250" is sent as SOUR:CURR 0.250000, six decimals from %f.
        const double amperes = platform::parseLeadingDouble(text) / 1000.0;
        return gpibWrite(single ? platform::formatC("SOUR:CURR %f", amperes)
                                : platform::formatC("SOUR:CURR %f,(@%d)", amperes, channel));
    }
    case 8:
        if (!instrument::acceptArgument(*this, 8, Argument::Text, text)) {
            return 0;
        }
        if (single) {
            return gpibWrite("OUTP:STAT " + text);
        }
        // Every output is switched together: with 3 outputs the suffix is ",(@1:3)", with one it
        // is ",(@1)".
        return gpibWrite(outputCount > 1 ? "OUTP:STAT " + text + platform::formatC(",(@1:%d)", outputCount)
                                         : "OUTP:STAT " + text + ",(@1)");
    case 9:
        if (single) {
            return 1;
        }
        // Any text other than "1" selects the single-meter view.
        return gpibWrite(text == "1" ? "DISP:WIND:VIEW METER4" : "DISP:WIND:VIEW METER1");
    default:
        return 1;
    }
}

BaseDialog* Agilent6700PowerSupply::getControlDialog() {
    return new PowerSupplyControlDialog();
}
