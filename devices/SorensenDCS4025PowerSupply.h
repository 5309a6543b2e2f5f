#pragma once
// DCS40-25 supply on GPIB (40 V, 25 A): voltage, current limit and output
// only; it measures nothing. The limit is written in amperes as given unless
// CurrentLimitInMilliamps is set; a limit beyond the 25 A rating is refused,
// since a profile that sends milliamperes would otherwise ask for hundreds of
// amperes and leave the sensor unprotected.
#include "electronics/BaseGPIBComponent.h"

class SorensenDCS4025PowerSupply : public BaseGPIBComponent {
public:
    SorensenDCS4025PowerSupply();

    // Base values, then "CurrentLimitInMilliamps" [0] (silent).
    void readConfig(Registry* key) override;
    // Opens the device, then 0 V and output off; the OK state is theirs.
    void init() override;
    // 6 volts, 7 current limit, 8 output "1" on, else off; every other command 0.
    int executeCommand(int command, const std::string& text) override;
    int getDataCount() override { return 1; }

    // The supply's current rating in amperes.
    static constexpr double ratedAmperes = 25.0;

private:
    int currentLimitInMilliamps = 0;
};
