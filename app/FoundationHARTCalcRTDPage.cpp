/*
 * Drives the RTD calibration tab through the HART communicator. Read and Write move field 58
 * between the transmitter and factorEdit. Calculate first checks that the TV carries the
 * temperature and saves the current factor. It then writes two test factors, reads the settled TV
 * after each, and fits a line through the readings. Finally it puts the saved factor back and only
 * displays the result. Every path that writes a test factor either restores the saved one or
 * reports that it could not.
 */
#include "app/FoundationHARTCalcRTDPage.h"

#include "app/EepromValueText.h"
#include "hart/FoundationHARTCommunicator.h"
#include "hart/HartCodes.h"
#include "platform/Clock.h"
#include "platform/Numbers.h"
#include "platform/Report.h"
#include "platform/ui/QtText.h"

namespace {

constexpr int singleBarStep = 100;
constexpr int writeBarStep = 50;
constexpr int calculateBarStep = 12;
// Pause, in milliseconds, that leaves a finished progress bar visible before it is hidden.
constexpr unsigned showFullBarMs = 200;
// The dynamic variable the calculation reads: the TV.
constexpr int tvPosition = 2;

// Five decimals: 0.1 is shown as "0.10000", the same form readFactor and calculateFactor put into
// factorEdit.
std::string fiveDecimals(float value) {
    return platform::formatC("%0.5f", static_cast<double>(value));
}

} // namespace

FoundationHARTCalcRTDPage::FoundationHARTCalcRTDPage(int factoryMode) : BaseFoundationHARTPage(factoryMode) {}

FoundationHARTCalcRTDPage::~FoundationHARTCalcRTDPage() = default;

void FoundationHARTCalcRTDPage::createWindow(QWidget* parent, BaseCommunicator* newCommunicator) {
    BaseFoundationHARTPage::createWindow(parent, newCommunicator);
    createFromTemplate(templateName, parent);
}

void FoundationHARTCalcRTDPage::doDataExchange(platform::ui::ControlBinder& dx) {
    BaseFoundationHARTPage::doDataExchange(dx);
    dx.bind(readButtonId, readButton);
    dx.bind(writeButtonId, writeButton);
    dx.bind(calculateButtonId, calculateButton);
    dx.bind(targetEditId, targetEdit);
    dx.bind(factorEditId, factorEdit);
    dx.bind(progressBarId, progressBar);
}

void FoundationHARTCalcRTDPage::onInitDialog() {
    BaseFoundationHARTPage::onInitDialog();
    QObject::connect(&readButton, &QPushButton::clicked, this, [this] { readFactor(); });
    QObject::connect(&writeButton, &QPushButton::clicked, this, [this] { writeValues(); });
    QObject::connect(&calculateButton, &QPushButton::clicked, this, [this] { calculateFactor(); });
}

void FoundationHARTCalcRTDPage::activate() {
    postBusy(1);
    clearStatusText();
    targetEdit.clear();
    factorEdit.clear();
    postBusy(0);
}

void FoundationHARTCalcRTDPage::commitPage() {
    postBusy(1);
    clearStatusText();
    postBusy(0);
}

void FoundationHARTCalcRTDPage::readFactor() {
    progressBar.start(singleBarStep);
    int intValue = 0;
    float factor = 0.0f;
    const int result = hartCommunicator != nullptr
                           ? hartCommunicator->readEepromField(rtdFactorField, &intValue, &factor)
                           : 0;
    // Any result other than 1, including the 0 used when there is no communicator, counts as a
    // failed read; factorEdit then keeps whatever it showed.
    if (result != 1) {
        reportFailure(readErrorText);
    } else {
        factorEdit.setText(platform::ui::toQString(fiveDecimals(factor)));
        progressBar.stepIt();
        platform::clock().sleepMs(showFullBarMs);
    }
    progressBar.hide();
}

bool FoundationHARTCalcRTDPage::writeFactor(int intValue, float factor) {
    return hartCommunicator != nullptr &&
           hartCommunicator->writeEepromField(rtdFactorField, intValue, factor) == 1;
}

void FoundationHARTCalcRTDPage::writeValues() {
    // The factor is the transmitter's calibration: an empty or mistyped field
    // is refused rather than written as 0.
    const std::string text = platform::ui::fromQString(factorEdit.text());
    float factor = 0.0f;
    // The text is parsed before the progress bar starts, so a refused value leaves the bar
    // untouched and the transmitter unwritten.
    if (!parseFloatText(text, factor)) {
        platform::report(std::string(notWrittenText) +
                         (text.find_first_not_of(" \t") == std::string::npos
                              ? std::string("the RTD calibration factor is empty.")
                              : "\"" + text + "\" is not a number."));
        return;
    }
    progressBar.start(writeBarStep);
    progressBar.stepIt();
    // The integer part of the field is sent as 0 here; only calculateFactor passes the integer
    // value it read.
    const bool written = writeFactor(0, factor);
    progressBar.stepIt();
    if (!written) {
        reportFailure(writeErrorText);
    } else {
        platform::clock().sleepMs(showFullBarMs);
    }
    progressBar.hide();
}

// Precondition: hartCommunicator is non-null; calculateFactor checks this before calling.
bool FoundationHARTCalcRTDPage::settledTemperature(float& temperature) {
    temperature = 0.0f;
    for (int attempt = 0; attempt < readingAttempts; ++attempt) {
        platform::clock().sleepMs(readingPauseMs);
        const auto value = static_cast<float>(hartCommunicator->readDynamicValue(tvPosition));
        if (hartCommunicator->lastDynamicReadResult() != 1) {
            return false;
        }
        temperature = value;
        // An exactly-zero reading is taken as not yet settled. If all readingAttempts readings are
        // 0, the result is 0 and the function still returns true.
        if (temperature != 0.0f) {
            break;
        }
    }
    return true;
}

void FoundationHARTCalcRTDPage::abandonCalculation(int savedInt, float savedFactor, const std::string& why) {
    std::string text = notCalculatedText + why;
    // The restore is attempted on every abandon, and a failed restore is added to the same message
    // so the user learns the factor may be left at a test value.
    if (!writeFactor(savedInt, savedFactor)) {
        text += " The transmitter's own factor " + fiveDecimals(savedFactor) +
                " could not be written back; check the RTD calibration factor before going on.";
    }
    platform::report(text);
    progressBar.hide();
}

void FoundationHARTCalcRTDPage::calculateFactor() {
    const std::string targetText = platform::ui::fromQString(targetEdit.text());
    float target = 0.0f;
    if (!parseFloatText(targetText, target)) {
        platform::report(std::string(notCalculatedText) + "\"" + targetText +
                         "\" is not a target temperature.");
        return;
    }
    if (hartCommunicator == nullptr) {
        reportFailure(readErrorText);
        return;
    }
    // The bar is started only after the target has parsed and a communicator exists, so those two
    // early returns need no hide.
    progressBar.start(calculateBarStep);

    // The reading must be the temperature, and the communicator must know
    // which variable the TV carries to pick it out of the dynamic values.
    std::uint8_t codes[3] = {0, 0, 0};
    std::uint8_t units[3] = {0, 0, 0};
    const std::string unreadable =
        std::string(notCalculatedText) + "the variable assignments could not be read.";
    // readVariableSetup fills the three variable codes in order; index tvPosition (2) holds the
    // code of the TV.
    if (hartCommunicator->readVariableSetup(&codes[0], &codes[1], &codes[2], &units[0], &units[1],
                                            &units[2]) != 1) {
        reportFailure(unreadable);
        progressBar.hide();
        return;
    }
    if (codes[tvPosition] != HartCodes::temperature) {
        platform::report(std::string(notCalculatedText) +
                         "the TV does not carry the temperature. Assign \"Temperature\" to the TV on the "
                         "Output tab first.");
        progressBar.hide();
        return;
    }
    // The checks above change nothing on the transmitter, so failing here needs no restore.
    if (hartCommunicator->readVariableAssignments() != 1) {
        reportFailure(unreadable);
        progressBar.hide();
        return;
    }

    int savedInt = 0;
    float savedFactor = 0.0f;
    // The saved integer and float are what every later writeFactor sends back, so a failed read
    // must stop before any test factor is written.
    if (hartCommunicator->readEepromField(rtdFactorField, &savedInt, &savedFactor) != 1) {
        // Nothing was changed, and a factor that was not read is never written back.
        reportFailure(readErrorText);
        progressBar.hide();
        return;
    }
    progressBar.stepIt();

    float readings[2] = {0.0f, 0.0f};
    const float factors[2] = {firstFactor, secondFactor};
    // For each test factor: write it, wait for the reading to settle, and store it. A failure in
    // either step restores the saved factor through abandonCalculation.
    for (int i = 0; i < 2; ++i) {
        if (!writeFactor(savedInt, factors[i])) {
            abandonCalculation(savedInt, savedFactor, "the test factor could not be written.");
            return;
        }
        progressBar.stepIt();
        if (!settledTemperature(readings[i])) {
            abandonCalculation(savedInt, savedFactor, "the temperature could not be read.");
            return;
        }
        progressBar.stepIt();
    }

    // The reading is taken to be linear in the factor.
    float factor = 0.0f;
    // Example: readings 20.0 at factor 0 and 25.0 at factor 0.05 give slope (25 − 20) / 0.05 =
    // 100. A target of 30 then gives (30 − 20) / 100 = 0.1. Because firstFactor is 0, this offset
    // is also the factor itself.
    const float slope = (readings[1] - readings[0]) / (secondFactor - firstFactor);
    progressBar.stepIt();
    // A zero slope means the factor did not move the reading; the factor then stays 0 and is shown
    // as "0.00000".
    if (slope != 0.0f) {
        factor = (target - readings[0]) / slope;
    }
    progressBar.stepIt();
    // If restoring fails, the user is told, but the calculated factor is still shown below.
    if (!writeFactor(savedInt, savedFactor)) {
        platform::report(std::string(writeErrorText) + ": the transmitter's own factor " +
                         fiveDecimals(savedFactor) + " could not be written back.");
    }
    progressBar.stepIt();
    factorEdit.setText(platform::ui::toQString(fiveDecimals(factor)));
    // The bar is forced to its maximum so it appears full however far the individual steps got.
    progressBar.setValue(progressBar.maximum());
    platform::clock().sleepMs(showFullBarMs);
    progressBar.hide();
}
