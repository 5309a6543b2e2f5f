#pragma once
// Control dialog of the wireless Modbus I/O module: eight input boxes (red for
// on, green for off, recoloured only when an input changed), two output check
// boxes and the supply voltage in large print, refreshed by a 333 ms timer.
// It drives the component only through executeCommand and its published values.
#include "dialogs/BaseDialog.h"
#include "dialogs/DialogControls.h"

#include <array>
#include <string>

class BaseComponent;

class ZLinkControlDialog : public BaseDialog {
public:
    static constexpr const char* templateName = "OSTRELTESTCOMMONCOMPS_DLG_ZLINK_MODBUS_CONTROL";
    static constexpr int inputBoxCount = 8;
    enum Control {
        firstInputBox = 1001, // 1001..1008
        firstOutputCheck = 1009,
        secondOutputCheck = 1010,
        voltageDisplay = 1011,
    };
    static constexpr unsigned refreshTimer = 1;
    static constexpr int refreshMs = 333;

    explicit ZLinkControlDialog(BaseComponent* component = nullptr);

    void makeDialog(QWidget* parent, CObject* owner) override;
    // Starts and stops the 333 ms refresh.
    void gainingFocus() override;
    void losingFocus() override;

    // One refresh, as the timer runs it: voltage (command 11), then inputs (command 4).
    void refresh();
    const ColorableTextBox& inputBox(int index) const { return inputBoxes[static_cast<std::size_t>(index)]; }
    // How often each box was recoloured (a box is repainted only on a change).
    int recolourCount(int index) const { return recolours[static_cast<std::size_t>(index)]; }

protected:
    void doDataExchange(platform::ui::ControlBinder& dx) override;
    void onTimer(unsigned id) override;

private:
    void sendOutput(int output, bool checked);

    BaseComponent* component_ = nullptr;
    std::array<ColorableTextBox, inputBoxCount> inputBoxes;
    std::array<double, inputBoxCount> shown{};
    std::array<int, inputBoxCount> recolours{};
    bool firstTick = true; // every box counts as changed on the first tick
    std::string voltageText;
};
