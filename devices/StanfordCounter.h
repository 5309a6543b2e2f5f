#pragma once
// Time-interval counter on GPIB: measures the interval between a sensor's
// start and stop pulses (value 0, seconds), with two measuring set-ups.
#include "electronics/BaseGPIBComponent.h"

class StanfordCounter : public BaseGPIBComponent {
public:
    StanfordCounter();

    // Opens the device, resets it (command 4) and identifies it (host
    // message 1021); each step only after the previous succeeded.
    void init() override;
    // 0 measure, 4 reset, 5 time-interval set-up, 6 second set-up.
    int executeCommand(int command, const std::string& text) override;
    int getDataCount() override { return 1; }
    BaseDialog* getControlDialog() override;
};
