#pragma once
// Programming target of the one-output electronics: both internal channels
// carry the same set points; start and span in millimetres, the output's
// start and end values in output units.
#include "devices/OWSTargetXVDO.h"

class OWSTargetLVDO : public OWSTargetXVDO {
public:
    OWSTargetLVDO();

    int libraryTypeLoaded() override;
    void reset() override;
    // Start and span in millimetres; a span above 2540.0 mm selects the
    // long-range timing constants.
    int setDisplacementSetpoints(double startMm, double spanMm) override;
    int getDisplacementSetpoints(double& startMm, double& spanMm) override;
    int setAnalogSetpoints(double start, double end) override;
    int getAnalogSetpoints(double& start, double& end) override;
    int calculateAnalog() override;
    int correct(double measuredStart, double measuredEnd) override;
};
