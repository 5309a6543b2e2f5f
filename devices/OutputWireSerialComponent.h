#pragma once
// The output-wire link to the sensor's ASIC electronics: pump modes 12 (one
// byte 0x80), 15 (the PWM pattern) and 19 (the wake-up text), their stop
// commands 13, 16 and 20, the link checks 14, 17 and 21, command 18 (the
// standard mode again) and command 5 (another port, opened at once).
// "SpecialInit" = 1 lets the first init() succeed without the port.
#include "devices/OutputWireLink.h"

class OutputWireSerialComponent : public OutputWireLink {
public:
    // The values of the link and "SpecialInit".
    void readConfig(Registry* key) override;
    void init() override;
    int executeCommand(int command, const std::string& text) override;
    BaseDialog* getControlDialog() override;

    int getSpecialInit() const { return specialInit; }

private:
    int specialInit = 0;
};
