/*
 * Reads and writes which transmitter variable each of PV, SV and TV carries, along with the length
 * and temperature units, through the HART communicator. onInitDialog fills the five combos from
 * the code tables. activate empties the combos and reads the setup, and showSlot turns each slot's
 * code into combo selections. commitPage writes only once all five combos have a selection, and
 * writeOutputSetup derives each slot's units from the kind of variable it carries. A stepped
 * progress bar advances once per slot during a read or write.
 */
#include "app/FoundationHARTOutputSetupUnitsPage.h"

#include "app/AppResources.h"
#include "app/OutputSetupCodes.h"
#include "hart/FoundationHARTCommunicator.h"
#include "hart/HartCodes.h"
#include "platform/Clock.h"
#include "platform/Report.h"

namespace {

constexpr int barStep = 25;
// Gives the event loop 300 ms to handle pending messages, such as drawing the emptied combos,
// before the read.
constexpr unsigned pumpBeforeReadMs = 300;
// How long the full bar stays visible after a successful read before it is hidden.
constexpr unsigned showFullBarMs = 200;

// Selects the entry carrying `data`; an unknown code leaves the combo as it was.
void selectData(ComboBox& combo, int data) {
    // findData gives -1 for a code that no entry carries, so such a code changes nothing.
    const int index = combo.findData(data);
    if (index >= 0) {
        combo.setCurrentIndex(index);
    }
}

} // namespace

FoundationHARTOutputSetupUnitsPage::FoundationHARTOutputSetupUnitsPage(int factoryMode)
    : BaseFoundationHARTPage(factoryMode) {}

FoundationHARTOutputSetupUnitsPage::~FoundationHARTOutputSetupUnitsPage() = default;

void FoundationHARTOutputSetupUnitsPage::createWindow(QWidget* parent, BaseCommunicator* newCommunicator) {
    BaseFoundationHARTPage::createWindow(parent, newCommunicator);
    createFromTemplate(templateName, parent);
}

void FoundationHARTOutputSetupUnitsPage::doDataExchange(platform::ui::ControlBinder& dx) {
    BaseFoundationHARTPage::doDataExchange(dx);
    dx.bind(pvComboId, pvCombo);
    dx.bind(svComboId, svCombo);
    dx.bind(tvComboId, tvCombo);
    dx.bind(lengthUnitsComboId, lengthUnitsCombo);
    dx.bind(temperatureUnitsComboId, temperatureUnitsCombo);
    dx.bind(progressBarId, progressBar);
}

void FoundationHARTOutputSetupUnitsPage::onInitDialog() {
    BaseFoundationHARTPage::onInitDialog();
    fillCodeCombo(temperatureUnitsCombo, temperatureUnitEntries());
    fillCodeCombo(lengthUnitsCombo, lengthUnitEntries());
    for (ComboBox* combo : {&pvCombo, &svCombo, &tvCombo}) {
        fillCodeCombo(*combo, variableEntries());
    }
}

void FoundationHARTOutputSetupUnitsPage::activate() {
    postBusy(1);
    clearStatusText();
    // Clearing first means a failed read leaves every combo empty rather than showing stale
    // values; validateSelections then refuses a commit until the user picks all five.
    for (ComboBox* combo : {&temperatureUnitsCombo, &lengthUnitsCombo, &pvCombo, &svCombo, &tvCombo}) {
        combo->setCurrentIndex(-1);
    }
    repaint();
    pumpMessagesFor(pumpBeforeReadMs);
    readOutputSetup();
    update();
    postBusy(0);
}

void FoundationHARTOutputSetupUnitsPage::stepAndRepaint() {
    progressBar.stepIt();
    repaint();
}

void FoundationHARTOutputSetupUnitsPage::showSlot(ComboBox& slotCombo, std::uint8_t code,
                                                  std::uint8_t units) {
    switch (code) {
    case HartCodes::levelFloat1:
    case HartCodes::levelFloat2:
        // Both levels are written with the length units, so both show them.
        selectData(slotCombo, code);
        selectData(lengthUnitsCombo, units);
        break;
    case HartCodes::temperature:
        selectData(slotCombo, code);
        selectData(temperatureUnitsCombo, units);
        break;
    case HartCodes::volumeFloat1:
    case HartCodes::volumeFloat2:
    case HartCodes::noVariable:
        selectData(slotCombo, code);
        break;
    default:
        break; // not a variable this program knows: no selection
    }
}

void FoundationHARTOutputSetupUnitsPage::readOutputSetup() {
    progressBar.start(barStep);
    std::uint8_t codes[3] = {0, 0, 0};
    std::uint8_t units[3] = {0, 0, 0};
    // Without a communicator the result is 0 and is handled like a failed read.
    const int result = hartCommunicator != nullptr
                           ? hartCommunicator->readVariableSetup(&codes[0], &codes[1], &codes[2], &units[0],
                                                                 &units[1], &units[2])
                           : 0;
    if (result != 1) {
        reportFailure(readErrorText);
        return; // the bar stays shown until the next read or write
    }
    ComboBox* slotCombos[3] = {&pvCombo, &svCombo, &tvCombo};
    // Slot 0 is PV, 1 SV, 2 TV. Slots share the unit combos, so a later slot overwrites an earlier
    // one. For example, PV levelFloat1 with units A and TV levelFloat2 with units B leaves the
    // length combo showing B.
    for (int slot = 0; slot < 3; ++slot) {
        showSlot(*slotCombos[slot], codes[slot], units[slot]);
        stepAndRepaint();
    }
    progressBar.setValue(progressBar.maximum());
    platform::clock().sleepMs(showFullBarMs);
    progressBar.hide();
}

int FoundationHARTOutputSetupUnitsPage::validateSelections() {
    for (const ComboBox* combo : {&temperatureUnitsCombo, &lengthUnitsCombo, &pvCombo, &svCombo, &tvCombo}) {
        // Stops at the first empty combo, checked in the order listed, so the message appears
        // once.
        if (combo->getSelectedData() < 0) {
            std::string text = "An entry is required in all fields on the dialog!";
            loadAppString(entryRequiredStringId, text);
            platform::report(text);
            return 0;
        }
    }
    return 1;
}

void FoundationHARTOutputSetupUnitsPage::commitPage() {
    // A failed check returns before postBusy(1), so there is no busy state left to clear.
    if (validateSelections() != 1) {
        return;
    }
    postBusy(1);
    clearStatusText();
    writeOutputSetup();
}

void FoundationHARTOutputSetupUnitsPage::writeOutputSetup() {
    progressBar.start(barStep);
    // The casts are safe only because validation has already guaranteed item data is not negative.
    std::uint8_t codes[3] = {static_cast<std::uint8_t>(pvCombo.getSelectedData()),
                             static_cast<std::uint8_t>(svCombo.getSelectedData()),
                             static_cast<std::uint8_t>(tvCombo.getSelectedData())};
    std::uint8_t units[3] = {0, 0, 0};
    // For example, PV levelFloat1, SV volumeFloat1 and TV temperature give codes {levelFloat1,
    // noVariable, temperature} and units {length selection, 0, temperature selection}.
    for (int slot = 0; slot < 3; ++slot) {
        switch (codes[slot]) {
        case HartCodes::levelFloat1:
        case HartCodes::levelFloat2:
            units[slot] = static_cast<std::uint8_t>(lengthUnitsCombo.getSelectedData());
            break;
        case HartCodes::temperature:
            units[slot] = static_cast<std::uint8_t>(temperatureUnitsCombo.getSelectedData());
            break;
        case HartCodes::volumeFloat1:
        case HartCodes::volumeFloat2:
            // The message is reported once per volume slot, so two volume slots give two messages,
            // and each of those slots is written as noVariable.
            platform::report(volumeUnsupportedText);
            codes[slot] = HartCodes::noVariable;
            units[slot] = 0;
            break;
        default:
            units[slot] = 0;
            break;
        }
        progressBar.stepIt();
    }
    // The busy state ends here, before the write rather than after it.
    postBusy(0);
    const int result =
        hartCommunicator != nullptr
            ? hartCommunicator->writeVariableSetup(codes[0], codes[1], codes[2], units[0], units[1], units[2])
            : 0;
    progressBar.stepIt();
    if (result == 1) {
        platform::report(writtenText);
    } else {
        reportFailure(writeFailedText);
    }
    // The bar is hidden whether the write succeeded or failed.
    progressBar.hide();
}
