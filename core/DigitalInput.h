#pragma once
// A named digital signal of the station ("DigitalInput%d"): a start button,
// a foot switch, a door contact. Sampled through its component's command and
// value, judged as an edge or a level, optionally latched until reset.
#include "core/CObject.h"

#include <string>

class BaseComponent;

class DigitalInput : public CObject {
public:
    // How a sample changes the state.
    enum TransitionType { risingEdge = 0, fallingEdge = 1, levelHigh = 2, levelLow = 3 };

    // Reads "DigitalInput<number>"; a missing key leaves the input disabled.
    void readConfig(int number);
    // Samples the input (unless latched at 1) and returns the state. An edge
    // keeps the state at 1 until reset; the first sample after reset never
    // makes an edge.
    int getState();
    // State 0, no previous sample.
    void reset();
    void getDescription(std::string& out) const { out = description; }

private:
    int enabled = 0;
    int state = 0;
    int latch = 1;
    int previousValue = -1;
    int command = -1;
    int transitionType = risingEdge;
    int checkType = 0;
    int dataIndex = -1;
    int mask = 0;
    std::string commandData;
    std::string description;
    BaseComponent* component = nullptr; // not owned
};
