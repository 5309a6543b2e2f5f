#pragma once
// Reference thermometer of the DP251 kind on GPIB: the measured temperature
// as value 0 (the instrument's unit).
//
// Its answer starts with a sign character that is dropped: only a '-' in the
// second place makes the value negative, so an answer "-12.5" reads as +12.5.
// Stations rely on this reading; it is kept as the instrument was always read.
#include "electronics/BaseGPIBComponent.h"

class OmegaDP251DigitalThermometer : public BaseGPIBComponent {
public:
    OmegaDP251DigitalThermometer();

    // Opens the device, waits 10 s for it, then "R1", "U0" and "P0"; the OK
    // state is the last write's; host message 1059 (class name) on success.
    void init() override;
    // 0 read the temperature into value 0.
    int executeCommand(int command, const std::string& text) override;
    int getDataCount() override { return 1; }

    // The temperature in an answer, or nothing for an answer that holds none.
    static std::optional<double> readingOf(const std::string& answer);
};
