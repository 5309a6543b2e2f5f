#pragma once
// The operator's window onto a multimeter: the measuring set-ups, a reading,
// the ripple (averaged minimum and maximum) and the display switch.
#include "devices/InstrumentCommandDialog.h"

class MultimeterControlDialog : public InstrumentCommandDialog {
public:
    // Control ids of the template "OSTRELTESTCOMMONCOMPS_DLG_MULTIMETER_CONTROL".
    enum Control {
        dcVoltsButton = 1001,
        dcCurrentButton = 1002,
        acVoltsButton = 1003,
        acCurrentButton = 1004,
        resistanceButton = 1005,
        readButton = 1006,
        rippleButton = 1007,
        displayOnButton = 1008,
        displayOffButton = 1009,
        resetButton = 1010,
        valueDisplay = 1011,
        statusLine = 1012,
    };

    void makeDialog(QWidget* parent, CObject* owner) override;
};
