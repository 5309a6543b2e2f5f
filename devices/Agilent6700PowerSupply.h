#pragma once
// Multi-output supply mainframe of the 6700 kind on GPIB: outputs addressed
// "(@n)", their number asked at start-up, all switched together. With
// Agilent3643Mode it drives a single-output instrument that takes no channel
// lists. Value 0: measured current of the selected output (mA); value 1: 1.0
// while that output is in constant-current operation.
#include "electronics/BaseGPIBComponent.h"

class Agilent6700PowerSupply : public BaseGPIBComponent {
public:
    Agilent6700PowerSupply();

    // Base values, then "ShowAllMetersAtStartup" [1] and "Agilent3643Mode" [0].
    void readConfig(Registry* key) override;
    // As the E364x, then (not in 3643 mode) the number of outputs and each
    // output's model and serial number (host message 1039); with several
    // outputs and ShowAllMetersAtStartup the display shows all meters. A
    // failed exchange leaves the component not OK.
    void init() override;
    // 0 measure, 4 reset, 5 output (at least 1, at most the outputs), 6 volts,
    // 7 milliamperes, 8 all outputs "1"/"0", 9 meters "1" all, else one.
    int executeCommand(int command, const std::string& text) override;
    int getDataCount() override { return 2; }
    BaseDialog* getControlDialog() override;

    int getOutputCount() const { return outputCount; }
    int getSelectedOutput() const { return channel; }

private:
    int measure();
    int askOutputs();

    int showAllMetersAtStartup = 1;
    int agilent3643Mode = 0;
    int outputCount = 1;
    int channel = 1;
};
