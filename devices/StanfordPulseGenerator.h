#pragma once
// Digital delay generator on GPIB: start and stop pulses with a configured
// delay between them (`StartStopDelay`, seconds), for checking a sensor's
// timing chain against a known interval.
#include "electronics/BaseGPIBComponent.h"

#include <string>

class StanfordPulseGenerator : public BaseGPIBComponent {
public:
    StanfordPulseGenerator();

    // Base values, then "StartStopDelay" [0].
    void readConfig(Registry* key) override;
    // Opens the device, resets it ("CL"), asks "IS" and reports the answer
    // (host message 1034); each step only after the previous succeeded.
    void init() override;
    // 4 reset, 5-8 delays, 9 trigger rate, 10-12 trigger modes, 13-15 pulse
    // pairs with StartStopDelay, 16 single shot.
    int executeCommand(int command, const std::string& text) override;

    double getStartStopDelay() const { return startStopDelay; }

    // A delay in seconds as the instrument takes it: six decimals ("%f")
    // when that is exact, else as many decimals as the value needs, so a
    // delay below a microsecond is never written as 0.000000.
    static std::string formatDelay(double seconds);

private:
    int pulsePair(int command);

    double startStopDelay = 0.0;
};
