#pragma once
// The RTD Calibration tab (factory mode): reads and writes the RTD
// calibration factor (EEPROM field 58) and calculates the factor that makes
// the transmitter's temperature reading equal a target temperature.
#include "app/BaseFoundationHARTPage.h"
#include "app/SteppedProgressBar.h"

#include <QLineEdit>
#include <QPushButton>

#include <cstdint>
#include <string>

class FoundationHARTCalcRTDPage : public BaseFoundationHARTPage {
public:
    static constexpr const char* templateName = "ZMF_DLG_FF_OS_VOLCALCS";
    static constexpr int factorEditId = 1018;
    static constexpr int targetEditId = 1083;
    static constexpr int calculateButtonId = 1084;
    static constexpr int readButtonId = 1085;
    static constexpr int writeButtonId = 1086;
    static constexpr int progressBarId = 1088;
    static constexpr std::uint8_t rtdFactorField = 58;
    // The two factors the calculation measures the temperature at.
    static constexpr float firstFactor = 0.0f;
    static constexpr float secondFactor = 0.05f;
    static constexpr int readingAttempts = 5;
    static constexpr unsigned readingPauseMs = 1000;

    static constexpr const char* readErrorText = "Error reading RTD Calibration Factor";
    static constexpr const char* writeErrorText = "Error writing RTD Calibration Factor";
    static constexpr const char* notWrittenText = "Nothing was written to the EEPROM: ";
    static constexpr const char* notCalculatedText = "The RTD calibration factor was not calculated: ";

    explicit FoundationHARTCalcRTDPage(int factoryMode);
    ~FoundationHARTCalcRTDPage() override;

    void createWindow(QWidget* parent, BaseCommunicator* communicator) override;
    // Empties both edits.
    void activate() override;
    // Changes nothing: Apply runs writeValues on this tab.
    void commitPage() override;
    // The Write button: stores the factor shown.
    void writeValues() override;
    // The Read button.
    void readFactor();
    // The Calculate button. Shows the factor; the transmitter keeps the one
    // it had, until the user writes the new one.
    void calculateFactor();

    QPushButton readButton;
    QPushButton writeButton;
    QPushButton calculateButton;
    QLineEdit targetEdit;
    QLineEdit factorEdit;
    SteppedProgressBar progressBar;

protected:
    void doDataExchange(platform::ui::ControlBinder& dx) override;
    void onInitDialog() override;

private:
    // Writes `factor` to field 58 with the integer value read with it.
    bool writeFactor(int intValue, float factor);
    // The temperature after the transmitter settled: up to five readings a
    // second apart, the first that is not exactly 0. False when a reading failed.
    bool settledTemperature(float& temperature);
    // Gives the transmitter its own factor back and tells the user why the
    // calculation stopped.
    void abandonCalculation(int savedInt, float savedFactor, const std::string& why);
};
