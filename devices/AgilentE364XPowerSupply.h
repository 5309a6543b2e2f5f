#pragma once
// Bench supply of the E364x kind on GPIB: voltage, current limit, output and
// the measured output current (value 0, milliamperes) for the test profiles.
#include "electronics/BaseGPIBComponent.h"

class AgilentE364XPowerSupply : public BaseGPIBComponent {
public:
    AgilentE364XPowerSupply();

    // Opens the device, resets it (command 4) and identifies it (host
    // message 1000); the OK state is the identification's result.
    void init() override;
    // 0 measure, 4 reset, 6 volts, 7 milliamperes, 8 output "1"/"0".
    int executeCommand(int command, const std::string& text) override;
    int getDataCount() override { return 1; }
    BaseDialog* getControlDialog() override;
};
