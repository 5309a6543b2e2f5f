#pragma once
// The Output tab: which transmitter variable the PV, SV and TV carry, and the
// temperature and length units of those variables.
#include "app/BaseFoundationHARTPage.h"
#include "app/ComboBox.h"
#include "app/SteppedProgressBar.h"

#include <cstdint>

class FoundationHARTOutputSetupUnitsPage : public BaseFoundationHARTPage {
public:
    static constexpr const char* templateName = "ZMF_DLG_FF_OS_UNITS";
    static constexpr int temperatureUnitsComboId = 1045;
    static constexpr int lengthUnitsComboId = 1047;
    static constexpr int pvComboId = 1049;
    static constexpr int svComboId = 1051;
    static constexpr int tvComboId = 1053;
    static constexpr int progressBarId = 1078;
    static constexpr unsigned entryRequiredStringId = 149;

    static constexpr const char* readErrorText = "Error reading parameters from sensor";
    static constexpr const char* volumeUnsupportedText =
        "Error!  Volume measurement is currently unsupported!";
    static constexpr const char* writtenText = "Values written successfully!";
    static constexpr const char* writeFailedText = "Write Failed!";

    explicit FoundationHARTOutputSetupUnitsPage(int factoryMode);
    ~FoundationHARTOutputSetupUnitsPage() override;

    void createWindow(QWidget* parent, BaseCommunicator* communicator) override;
    // Reads the current setup from the transmitter into the combos.
    void activate() override;
    // Checks that every combo has a selection, then writes the setup.
    void commitPage() override;

    // 1 when all five combos have a selection; otherwise says so and gives 0.
    int validateSelections();
    void readOutputSetup();
    void writeOutputSetup();

    ComboBox pvCombo;
    ComboBox svCombo;
    ComboBox tvCombo;
    ComboBox lengthUnitsCombo;
    ComboBox temperatureUnitsCombo;
    SteppedProgressBar progressBar;

protected:
    void doDataExchange(platform::ui::ControlBinder& dx) override;
    void onInitDialog() override;

private:
    // Shows the slot's variable; a level or the temperature also selects its units.
    void showSlot(ComboBox& slotCombo, std::uint8_t code, std::uint8_t units);
    void stepAndRepaint();
};
