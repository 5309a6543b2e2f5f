#pragma once
// Oscilloscope of the 6000 kind on GPIB: set-ups, memories and byte
// waveforms captured into the data block in volts.
#include "devices/BaseOscilloscope.h"

class Agilent6000Oscilloscope : public BaseOscilloscope {
public:
    Agilent6000Oscilloscope();

    // Opens the device, resets it and identifies it (host message 1022).
    void init() override;
    // 4 reset, 5/6 set-up file to/from the scope, 7 store, 14 capture
    // (channel), 16 recall, 17 "file:memory".
    int executeCommand(int command, const std::string& text) override;
    int getDataCount() override { return 1; }

private:
    int capture(const std::string& channel);
};
