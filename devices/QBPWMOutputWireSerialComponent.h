#pragma once
// The output-wire link to the PWM-output electronics: one pump mode (command
// 12 starts the 0xFF 0xFE 0xFD pattern, 13 stops it), command 14 runs the PWM
// link check. No SpecialInit; every command answers the result of its last step.
#include "devices/OutputWireLink.h"

class QBPWMOutputWireSerialComponent : public OutputWireLink {
public:
    int executeCommand(int command, const std::string& text) override;
};
