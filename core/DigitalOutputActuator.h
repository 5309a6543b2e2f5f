#pragma once
// A named digital output of the station ("DigitalOutput%d"): a solenoid or a
// clamp on one line of an output card, switched or pulsed.
#include "core/CObject.h"

#include <string>

class BaseComponent;

class DigitalOutputActuator : public CObject {
public:
    // How long a pulse stays on when "WaitAfterActuate" is not configured.
    static constexpr int defaultPulseMs = 1000;

    // Reads "DigitalOutput<number>"; a missing key leaves the output disabled.
    void readConfig(int number);
    // Switches the line ("bit:state"); a pulse output switches it on, waits
    // and switches it off again without changing the recorded state. 1 on
    // success, 0 when disabled, else the component's failing result.
    int setState(int newState);
    // The last state set (pulses do not change it).
    int getState() const { return state; }
    void getDescription(std::string& out) const { out = description; }

private:
    int enabled = 0;
    int pulse = 0;
    int state = 0;
    int command = 0;
    int bit = 0;
    int waitAfterActuateMs = -1; // -1: no wait
    std::string description;
    BaseComponent* component = nullptr; // not owned
};
