#pragma once
// Programming target of the two-output electronics: two independent output
// channels, charge-pump stages and the hardware control byte at 0x08.
#include "devices/OWSTargetXVDO.h"

class OWSTargetHVDO : public OWSTargetXVDO {
public:
    OWSTargetHVDO();

    void reset() override;
    // Start and span (millimetres) of output 1 and output 2; a span above
    // 2540.0 mm on either selects the long-range timing constants.
    int setDisplacementSetpointsDual(double start1, double span1, double start2, double span2) override;
    int getDisplacementSetpointsDual(double& start1, double& span1, double& start2, double& span2) override;
    int setAnalogSetpointsDual(double start1, double end1, double start2, double end2) override;
    int getAnalogSetpointsDual(double& start1, double& end1, double& start2, double& end2) override;
    int calculateAnalog() override;
    // Corrects output 1 or 2 from its measured start and end outputs.
    int correctDual(double measuredStart, double measuredEnd, int output) override;
    // The shortest usable cycle time (seconds) for the present set points;
    // 0.0 when the output type has no converter.
    double calculateCycletime() override;
    // 1, 2 or 4 stages: codes 0, 2, 3 (host message 1203 otherwise).
    int setChargePumpStages(int stages) override;
    int writeHardwareControlByte() override;

    int chargePumpCode() const { return chargePumpCode_; }

private:
    int chargePumpCode_ = 0;
};
