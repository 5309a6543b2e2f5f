#pragma once
// Climatic chamber run by an F4 controller on GPIB: set point and measured
// temperature (value 0, the controller's unit; it answers tenths of a degree).
#include "electronics/BaseGPIBComponent.h"

class WatlowF4TemperatureChamber : public BaseGPIBComponent {
public:
    WatlowF4TemperatureChamber();

    // Opens the device, then "C 1", the identification and "R? 0,1"; every
    // step must succeed. Host message 1050 (identification, address) with
    // " : " and the "R? 0,1" answer.
    void init() override;
    // 0 read the temperature, 4 set point in degrees.
    int executeCommand(int command, const std::string& text) override;
    int getDataCount() override { return 1; }
};
