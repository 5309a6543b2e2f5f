#pragma once
// Oscilloscope of the TDS kind on GPIB: set-ups, memories, signed byte
// waveforms into the data block, measurements and the horizontal delay. A
// scope silent at its address is looked for once at `SecondaryPAD`.
#include "devices/BaseOscilloscope.h"

class TektronixTDSOscilloscope : public BaseOscilloscope {
public:
    TektronixTDSOscilloscope();

    // Base values, then "SecondaryPAD" [-1: none].
    void readConfig(Registry* key) override;
    // Opens the device and asks its identity; when that fails and a second
    // address is configured, the device is reopened there and asked again.
    // Then reset and host message 1022.
    void init() override;
    // 4 reset, 5/6 set-up file, 7 store, 14 capture (channel number), 16
    // recall, 17 "file:memory", 18 measurement, 19/20 horizontal delay.
    int executeCommand(int command, const std::string& text) override;
    // Value 0 the last measurement, value 1 the points of the last capture.
    int getDataCount() override { return 2; }

protected:
    const char* recallForm() const override { return "*RCL %s;*WAI"; }

private:
    int capture(const std::string& channel);

    int secondaryPad = -1;
};
