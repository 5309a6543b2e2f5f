/*
 * Runs the factory EEPROM tab: one combo lists the named EEPROM fields, with each entry's address
 * as its item data, and one edit holds a value. Read asks the communicator for the selected field
 * and shows the value as a float or an integer, depending on the field's kind. Write turns the
 * typed text into a field record through eepromValueFromText and sends it only if nothing was
 * refused. Both share a one-step progress bar.
 */
#include "app/FoundationHARTOutputSetupEEPROMPage.h"

#include "app/EepromValueText.h"
#include "hart/EepromFields.h"
#include "hart/FoundationHARTCommunicator.h"
#include "platform/Clock.h"
#include "platform/Numbers.h"
#include "platform/Report.h"
#include "platform/ui/QtText.h"

namespace {

// One step of 100 fills the bar after a successful read or write.
constexpr int barStep = 100;
constexpr unsigned showFullBarMs = 200;
// The field code sent when no field is selected.
constexpr int noField = 255;

} // namespace

FoundationHARTOutputSetupEEPROMPage::FoundationHARTOutputSetupEEPROMPage(int factoryMode)
    : BaseFoundationHARTPage(factoryMode) {}

FoundationHARTOutputSetupEEPROMPage::~FoundationHARTOutputSetupEEPROMPage() = default;

void FoundationHARTOutputSetupEEPROMPage::createWindow(QWidget* parent, BaseCommunicator* newCommunicator) {
    BaseFoundationHARTPage::createWindow(parent, newCommunicator);
    createFromTemplate(templateName, parent);
}

void FoundationHARTOutputSetupEEPROMPage::doDataExchange(platform::ui::ControlBinder& dx) {
    BaseFoundationHARTPage::doDataExchange(dx);
    dx.bind(fieldComboId, fieldCombo);
    dx.bind(dataEditId, dataEdit);
    dx.bind(progressBarId, progressBar);
    dx.bind(writeButtonId, writeButton);
    dx.bind(readButtonId, readButton);
}

void FoundationHARTOutputSetupEEPROMPage::onInitDialog() {
    BaseFoundationHARTPage::onInitDialog();
    // Each entry's item data is its EEPROM address, which is what getSelectedData later returns.
    for (const EepromFieldInfo& field : EepromFields::all()) {
        fieldCombo.addItem(std::string(field.name), field.address);
    }
    // No field is selected at first, so a write before the user picks one is refused.
    fieldCombo.setCurrentIndex(-1);
    QObject::connect(&readButton, &QPushButton::clicked, this, [this] { readValue(); });
    QObject::connect(&writeButton, &QPushButton::clicked, this, [this] { writeValues(); });
}

void FoundationHARTOutputSetupEEPROMPage::activate() {
    postBusy(1);
    clearStatusText();
    fieldCombo.setCurrentIndex(-1);
    postBusy(0);
}

void FoundationHARTOutputSetupEEPROMPage::commitPage() {
    postBusy(1);
    clearStatusText();
    postBusy(0);
}

void FoundationHARTOutputSetupEEPROMPage::readValue() {
    progressBar.start(barStep);
    const int selected = fieldCombo.getSelectedData();
    // A negative selection, meaning no entry chosen, is sent as field code 255.
    const auto field = static_cast<std::uint8_t>(selected < 0 ? noField : selected);
    int intValue = 0;
    float floatValue = 0.0f;
    const int result =
        hartCommunicator != nullptr ? hartCommunicator->readEepromField(field, &intValue, &floatValue) : 0;
    if (result != 1) {
        reportFailure(readErrorText);
    } else {
        // The edit is filled only for a field found in EepromFields; floats show five decimals, so
        // 1.5 becomes "1.50000", and integers show as "%d".
        if (const EepromFieldInfo* info = EepromFields::find(field)) {
            const std::string text = info->kind == EepromValueKind::floating
                                         ? platform::formatC("%0.5f", static_cast<double>(floatValue))
                                         : platform::formatC("%d", intValue);
            dataEdit.setText(platform::ui::toQString(text));
        }
        progressBar.stepIt();
        platform::clock().sleepMs(showFullBarMs);
    }
    progressBar.hide();
}

void FoundationHARTOutputSetupEEPROMPage::writeValues() {
    // The EEPROM holds the transmitter's calibration: a value is written only
    // when it is exactly what the user typed, for a field the user chose.
    const EepromFieldInfo* info = EepromFields::find(fieldCombo.getSelectedData());
    // find returns null when there is no selection or the address is unknown, and nothing is sent.
    if (info == nullptr) {
        platform::report(std::string(notWrittenText) + "no EEPROM field is selected.");
        return;
    }
    EepromFieldRecord record;
    const std::string refused =
        eepromValueFromText(*info, platform::ui::fromQString(dataEdit.text()), record);
    if (!refused.empty()) {
        platform::report(notWrittenText + refused + ".");
        return;
    }
    // The bar starts only after both checks have passed, so a refused value never shows progress.
    progressBar.start(barStep);
    const int result =
        hartCommunicator != nullptr
            ? hartCommunicator->writeEepromField(record.field, record.intValue, record.floatValue)
            : 0;
    if (result != 1) {
        reportFailure(writeErrorText);
    } else {
        progressBar.stepIt();
        platform::clock().sleepMs(showFullBarMs);
    }
    progressBar.hide();
}
