#pragma once
// The operator's window onto a power supply: channel, voltage and current
// limit, output on and off, and a current reading. A thin layer of widgets
// over PowerSupplyController, which holds what the buttons do.
#include "devices/PowerSupplyController.h"
#include "dialogs/BaseDialog.h"

#include <memory>

class BaseComponent;

class PowerSupplyControlDialog : public BaseDialog {
public:
    // Control ids of the template "OSTRELTESTCOMMONCOMPS_DLG_POWERSUPPLY_CONTROL".
    enum Control {
        channelList = 1001,
        voltageField = 1002,
        currentField = 1003,
        setButton = 1004,
        outputOnButton = 1005,
        outputOffButton = 1006,
        measureButton = 1007,
        currentDisplay = 1008,
        statusLine = 1009,
    };

    PowerSupplyControlDialog();
    ~PowerSupplyControlDialog() override;

    // Builds the dialog from its template for the supply `owner` (a component).
    void makeDialog(QWidget* parent, CObject* owner) override;

private:
    void show(PowerSupplyController::Outcome outcome);

    std::unique_ptr<PowerSupplyController> controller;
};
