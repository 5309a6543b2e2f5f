#pragma once
// Relay switch unit on GPIB with plug-in relay cards, addressed by slot, bank
// and relay; closes and opens the relays of the database's relay lists.
#include "electronics/BaseGPIBComponent.h"

class HPMatrix : public BaseGPIBComponent {
public:
    HPMatrix();

    // Opens the device, resets it and identifies it (host message 1023).
    void init() override;
    // 4 reset, 5 report closed relays, 6 close, 7 open, 8 display text.
    int executeCommand(int command, const std::string& text) override;
    BaseDialog* getControlDialog() override;

private:
    int switchRelay(int command, const std::string& name);
    int reportClosed();
};
