#pragma once
// The current shunt of a station meter: currents measured as the voltage
// across a known resistor that a station relay (a DigitalOutputActuator)
// switches into the circuit. Shared by the GPIB and the USB meter.
#include "core/DigitalOutputActuator.h"

#include <optional>
#include <string>

class Registry;

class MultimeterShunt {
public:
    // "ShuntResistorMode" [0]; with mode 1 also "CurrentShunt" [1.0] and
    // "CurrentShuntDOIndex" [-1].
    void readConfig(Registry* key);
    // Checks the resistance and sets up the relay output. Nothing when the
    // shunt can be used (or is not), else why not: a shunt of 0 ohms or less
    // would divide every reading by zero or turn its sign.
    std::optional<std::string> configure();
    // The values readConfig reads, for programs without a registry key.
    void setConfig(int shuntMode, double ohms, int relayOutput) {
        mode = shuntMode;
        shunt = ohms;
        outputIndex = relayOutput;
    }

    // ShuntResistorMode 1: readings in current modes are volts across the shunt.
    bool inUse() const { return mode == 1; }
    double ohms() const { return shunt; }
    // Switches the relay in (1) or out (0) when the shunt is in use and a
    // relay output is configured (index 0 or above; without one the shunt is
    // wired in for good). 1 on success or when nothing is to be switched;
    // otherwise 0 and `failure` says which output did not switch.
    int switchRelay(int state, std::string& failure);

private:
    int mode = 0;
    double shunt = 1.0;
    int outputIndex = -1;
    DigitalOutputActuator relay;
};
