#pragma once
// Climatic chamber run by a 2800 controller on GPIB: set point, start, stop
// and the measured temperature (value 0, the controller's unit).
#include "electronics/BaseGPIBComponent.h"

class Thermotron2800TemperatureChamber : public BaseGPIBComponent {
public:
    Thermotron2800TemperatureChamber();

    // Opens the device, waits 3 s for the controller, stops the chamber
    // (command 6); host message 1050 (class name) when that succeeded.
    void init() override;
    // 0 read, 4 set point (text as given), 5 start, 6 stop.
    int executeCommand(int command, const std::string& text) override;
    int getDataCount() override { return 1; }
};
