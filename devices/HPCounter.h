#pragma once
// GPIB universal counter of the station: time interval between two edges,
// positive and negative pulse widths, frequency, start-stop interval and the
// minimum, maximum or peak-to-peak voltage of input 1. Two command dialects:
// the 5313x counters and, with Use53220A, the 53220A.
#include "electronics/BaseGPIBComponent.h"

#include <string>

class HPCounter : public BaseGPIBComponent {
public:
    enum Mode {
        timeInterval = 0,
        pulseWidthExternal = 1,
        pulseWidthImmediate = 2,
        frequency = 3,
        voltage = 4,
        startStop = 5,
        afterReset = 6,
    };

    HPCounter();

    // Base values, then NumAverages [1], UseGET [0], UseFW3413Meas [0], Use53220A [0].
    void readConfig(Registry* key) override;
    // Opens the device, resets it (command 4), identifies it (host message
    // 1021). Any failure leaves the component not OK.
    void init() override;
    // 0 measure, 1 averages, 4 reset, 5-9/19 set-ups, 10 display, 11/12
    // levels, 13/14 filters, 15 continuous, 16-18 voltage of input 1.
    int executeCommand(int command, const std::string& text) override;
    int getDataCount() override { return 1; }
    BaseDialog* getControlDialog() override;

    int getMode() const { return mode; }
    int isSingleShot() const { return singleShot; }
    int getNumAverages() const { return numAverages; }

private:
    int reset();
    int setUp(int command);
    int measure();
    int startReading();
    int readingNumber(double& value);
    int inputVoltage(int command, const std::string& text);

    int numAverages = 1;
    int useGET = 0;
    int useFW3413Meas = 0;
    int use53220A = 0;

    int mode = afterReset;
    int singleShot = 1;
    // The last set-up made the group-execute trigger perform a reading.
    bool triggerReads = false;
    // The fallback from the trigger has been reported since that set-up.
    bool triggerFallbackSaid = false;
};
