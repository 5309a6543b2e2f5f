#pragma once
// Programmable supply of the Instek kind on GPIB: single-output models
// (identification holding "PSM", with a voltage range) and multi-channel
// models addressed ":CHANn:". Value 0: measured current (mA).
#include "electronics/BaseGPIBComponent.h"

class InstekPowerSupply : public BaseGPIBComponent {
public:
    InstekPowerSupply();

    // Base values, then "VoltageRange" [0.0].
    void readConfig(Registry* key) override;
    // As the E364x; a single-output supply then gets "VOLT:RANG P%dV" when
    // VoltageRange is not 0.
    void init() override;
    // 0 measure, 4 reset, 5 channel (at least 1), 6 volts, 7 milliamperes, 8 output.
    int executeCommand(int command, const std::string& text) override;
    int getDataCount() override { return 1; }
    BaseDialog* getControlDialog() override;

    bool isSingleOutput() const { return singleOutput; }

private:
    double voltageRange = 0.0;
    bool singleOutput = false;
    int channel = 1;
};
