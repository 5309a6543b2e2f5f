#pragma once
// The operator's window onto a counter: its set-ups, a measurement, the
// input levels and the voltage of input 1.
#include "devices/InstrumentCommandDialog.h"

class HPCounterControlDialog : public InstrumentCommandDialog {
public:
    // Control ids of the template "OSTRELTESTCOMMONCOMPS_DLG_HPCOUNTER_CONTROL".
    enum Control {
        timeIntervalButton = 1001,
        pulseExternalButton = 1002,
        pulseImmediateButton = 1003,
        frequencyButton = 1004,
        startStopButton = 1005,
        negativeWidthButton = 1006,
        measureButton = 1007,
        resetButton = 1008,
        levelField = 1009,
        level1Button = 1010,
        level2Button = 1011,
        peakToPeakButton = 1012,
        valueDisplay = 1013,
        statusLine = 1014,
    };

    void makeDialog(QWidget* parent, CObject* owner) override;
};
