/*
 * Drives a DC supply over GPIB with text commands. Command 6 sets the voltage with VSET, 7 sets
 * the current limit with ISET, and 8 switches the output. After the GPIB base opens the device,
 * init sends 0 V and output off, and the component counts as OK only if both writes succeed. The
 * current limit can be configured to arrive in milliamperes; it is converted to amperes and
 * range-checked before anything is sent.
 */
#include "devices/SorensenDCS4025PowerSupply.h"

#include "core/Registry.h"
#include "platform/Numbers.h"

namespace {
using instrument::Argument;
} // namespace

SorensenDCS4025PowerSupply::SorensenDCS4025PowerSupply() {
    className = "SorensenDCS4025PowerSupply";
    // One slot in the value map.
    valueMap = std::make_unique<double[]>(1);
}

void SorensenDCS4025PowerSupply::readConfig(Registry* key) {
    BaseGPIBComponent::readConfig(key);
    if (key == nullptr) {
        return;
    }
    // Set to 1, this makes command 7 read its number as milliamperes instead of amperes.
    currentLimitInMilliamps = key->getValueInt("CurrentLimitInMilliamps", 0, 1);
}

void SorensenDCS4025PowerSupply::init() {
    std::lock_guard lock(lockComponent());
    BaseGPIBComponent::init();
    if (okState == 0) {
        return;
    }
    okState = executeCommand(6, "0") == 1 && executeCommand(8, "0") == 1 ? 1 : 0;
}

int SorensenDCS4025PowerSupply::executeCommand(int command, const std::string& text) {
    std::lock_guard lock(lockComponent());
    if (BaseComponent::executeCommand(command, text) != 1) {
        return 0;
    }
    switch (command) {
    case 6:
        if (!instrument::acceptArgument(*this, 6, Argument::Number, text)) {
            return 0;
        }
        return gpibWrite(platform::formatC("VSET %f", platform::parseLeadingDouble(text)));
    case 7: {
        if (!instrument::acceptArgument(*this, 7, Argument::Number, text)) {
            return 0;
        }
        // For example, with CurrentLimitInMilliamps 1 the text "2500" becomes 2.5 A. That value is
        // then checked against 0 to ratedAmperes, and only a value in that range is sent.
        double amperes = platform::parseLeadingDouble(text);
        if (currentLimitInMilliamps == 1) {
            amperes /= 1000.0;
        }
        if (amperes < 0.0 || amperes > ratedAmperes) {
            putMsg(
                platform::formatC("Command 7 to %s not sent: a current limit of %g A is outside the supply's "
                                  "0 to %g A (CurrentLimitInMilliamps is %d)",
                                  portWhere().c_str(), amperes, ratedAmperes, currentLimitInMilliamps));
            return 0;
        }
        return gpibWrite(platform::formatC("ISET %f", amperes));
    }
    case 8:
        // The output goes on only when the text's leading number equals 1, so "1" and "1.0" switch
        // it on while "2" or text with no number switch it off.
        return gpibWrite(platform::parseLeadingDouble(text) == 1.0 ? "OUT ON" : "OUT OFF");
    default:
        return 0;
    }
}
