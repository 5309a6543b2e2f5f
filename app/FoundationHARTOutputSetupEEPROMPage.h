#pragma once
// The EEPROM tab (factory mode): reads and writes one named field of the
// transmitter's EEPROM as a single number.
#include "app/BaseFoundationHARTPage.h"
#include "app/ComboBox.h"
#include "app/SteppedProgressBar.h"

#include <QLineEdit>
#include <QPushButton>

class FoundationHARTOutputSetupEEPROMPage : public BaseFoundationHARTPage {
public:
    static constexpr const char* templateName = "ZMF_DLG_FF_OS_TCF";
    static constexpr int fieldComboId = 1033;
    static constexpr int dataEditId = 1035;
    static constexpr int readButtonId = 1080;
    static constexpr int writeButtonId = 1081;
    static constexpr int progressBarId = 1082;

    static constexpr const char* readErrorText = "Error reading EEPROM!";
    static constexpr const char* writeErrorText = "Error writing EEPROM!";
    // Start of the message when a typed value is refused before anything is sent.
    static constexpr const char* notWrittenText = "Nothing was written to the EEPROM: ";

    explicit FoundationHARTOutputSetupEEPROMPage(int factoryMode);
    ~FoundationHARTOutputSetupEEPROMPage() override;

    void createWindow(QWidget* parent, BaseCommunicator* communicator) override;
    // Clears the field selection; the data edit keeps its text.
    void activate() override;
    // Changes nothing: Apply runs writeValues on this tab.
    void commitPage() override;
    // The Write button.
    void writeValues() override;
    // The Read button.
    void readValue();

    ComboBox fieldCombo;
    QLineEdit dataEdit;
    SteppedProgressBar progressBar;
    QPushButton writeButton;
    QPushButton readButton;

protected:
    void doDataExchange(platform::ui::ControlBinder& dx) override;
    void onInitDialog() override;
};
