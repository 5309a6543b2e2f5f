#pragma once
// Control dialog of the output-wire link: change the port, start and stop the
// wake-up pump in each mode, run the link checks, and watch the published
// link state, the tick count and the communications log. It drives the
// component only through executeCommand and its published values.
#include "dialogs/BaseDialog.h"

#include <string>

class BaseComponent;

class OutputWireSerialControlDialog : public BaseDialog {
public:
    static constexpr const char* templateName = "OSTRELTESTCOMMONCOMPS_DLG_OWS_CONTROL";
    // Control ids of the template.
    enum Control {
        portEdit = 1001,
        setPortButton = 1002,
        singleBytePumpButton = 1003,
        pwmPumpButton = 1004,
        wakeUpTextPumpButton = 1005,
        stopPumpButton = 1006,
        checkLinkButton = 1007,
        checkPwmLinkButton = 1008,
        applyBaudButton = 1009,
        linkStateEdit = 1010,
        ticksEdit = 1011,
        logList = 1012,
        resultEdit = 1013,
    };
    static constexpr unsigned refreshTimer = 1;

    OutputWireSerialControlDialog();

    // Builds the template (from the brick's resources) for `owner`, a component.
    void makeDialog(QWidget* parent, CObject* owner) override;
    // Starts and stops the 100 ms refresh.
    void gainingFocus() override;
    void losingFocus() override;
    // Shows the published values and the log lines that came since the last refresh.
    void update() override;

    // "No link", "Pumping", "Sensor answered", "No answer".
    static std::string linkStateText(double state);

protected:
    void onTimer(unsigned id) override;

private:
    void runCommand(int command, const std::string& text);

    BaseComponent* component_ = nullptr;
    std::size_t logShown_ = 0;
};
