// The current shunt and its relay.
#include "devices/MultimeterShunt.h"

#include "core/Registry.h"
#include "platform/Numbers.h"

void MultimeterShunt::readConfig(Registry* key) {
    if (key == nullptr) {
        return;
    }
    // A mode other than 1 leaves the shunt and relay index as they were.
    mode = key->getValueInt("ShuntResistorMode", 0, 1);
    if (mode == 1) {
        shunt = key->getValueDouble("CurrentShunt", 1.0, 1);
        outputIndex = key->getValueInt("CurrentShuntDOIndex", -1, 1);
    }
}

std::optional<std::string> MultimeterShunt::configure() {
    if (mode != 1) {
        return std::nullopt;
    }
    // Written as a negated comparison so a NaN resistance is refused too, not only 0 or below.
    if (!(shunt > 0.0)) {
        return platform::formatC("CurrentShunt %g ohm cannot carry a current measurement: it must be above 0",
                                 shunt);
    }
    // Without an output index no relay is set up and switchRelay later switches nothing.
    if (outputIndex >= 0) {
        relay.readConfig(outputIndex);
    }
    return std::nullopt;
}

int MultimeterShunt::switchRelay(int state, std::string& failure) {
    if (mode != 1 || outputIndex < 0) {
        return 1;
    }
    // Only a setState result of exactly 1 counts as switched; any other value builds the failure
    // text, e.g. "DigitalOutput3 did not switch on".
    if (relay.setState(state) == 1) {
        return 1;
    }
    failure =
        platform::formatC("The current shunt relay DigitalOutput%d did not switch %s: is its output card "
                          "enabled and set up before the meter?",
                          outputIndex, state == 1 ? "on" : "off");
    return 0;
}
