#include "app/FoundationHARTOutputSetupCalibratePage.h"

#include "app/OutputSetupCodes.h"
#include "hart/FoundationHARTCommunicator.h"
#include "hart/HartCodes.h"
#include "platform/Clock.h"
#include "platform/Numbers.h"
#include "platform/ui/QtText.h"

#include <iterator>

namespace {

constexpr int allGroupsBarStep = 20;
constexpr int singleGroupBarStep = 100;
constexpr unsigned pumpBeforeReadMs = 300;
constexpr unsigned showFullBarMs = 200;

struct ButtonAction {
    int id;
    int group;
    bool write;
};

// The template's ten buttons, in the order of the page's `buttons` member.
constexpr ButtonAction buttonTable[] = {
    {1064, FoundationHARTOutputSetupCalibratePage::level1Range, false},
    {1065, FoundationHARTOutputSetupCalibratePage::level1Range, true},
    {1066, FoundationHARTOutputSetupCalibratePage::level1Offset, false},
    {1067, FoundationHARTOutputSetupCalibratePage::level1Offset, true},
    {1068, FoundationHARTOutputSetupCalibratePage::level2Offset, false},
    {1069, FoundationHARTOutputSetupCalibratePage::level2Offset, true},
    {1070, FoundationHARTOutputSetupCalibratePage::level2Range, false},
    {1071, FoundationHARTOutputSetupCalibratePage::level2Range, true},
    {1072, FoundationHARTOutputSetupCalibratePage::temperatureRange, false},
    {1073, FoundationHARTOutputSetupCalibratePage::temperatureRange, true},
};
static_assert(std::size(buttonTable) ==
              std::tuple_size_v<decltype(FoundationHARTOutputSetupCalibratePage::buttons)>);

std::string twoDecimals(float value) {
    return platform::formatC("%0.2f", static_cast<double>(value));
}

float typedValue(const QLineEdit& edit) {
    // The C rules: text that does not start with a number gives 0.
    return static_cast<float>(platform::parseLeadingDouble(platform::ui::fromQString(edit.text())));
}

} // namespace

FoundationHARTOutputSetupCalibratePage::FoundationHARTOutputSetupCalibratePage(int factoryMode)
    : BaseFoundationHARTPage(factoryMode) {}

FoundationHARTOutputSetupCalibratePage::~FoundationHARTOutputSetupCalibratePage() = default;

void FoundationHARTOutputSetupCalibratePage::createWindow(QWidget* parent,
                                                          BaseCommunicator* newCommunicator) {
    BaseFoundationHARTPage::createWindow(parent, newCommunicator);
    createFromTemplate(templateName, parent);
}

void FoundationHARTOutputSetupCalibratePage::doDataExchange(platform::ui::ControlBinder& dx) {
    BaseFoundationHARTPage::doDataExchange(dx);
    dx.bind(1052, level1LowerEdit);
    dx.bind(1053, level1UpperEdit);
    dx.bind(1055, level1OffsetEdit);
    dx.bind(1056, level2LowerEdit);
    dx.bind(1057, level2UpperEdit);
    dx.bind(1059, level2OffsetEdit);
    dx.bind(1060, temperatureLowerEdit);
    dx.bind(1061, temperatureUpperEdit);
    dx.bind(1054, level1UnitsCombo);
    dx.bind(1058, level2UnitsCombo);
    dx.bind(1062, temperatureUnitsCombo);
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        dx.bind(buttonTable[i].id, buttons[i]);
    }
    dx.bind(progressBarId, progressBar);
}

void FoundationHARTOutputSetupCalibratePage::onInitDialog() {
    BaseFoundationHARTPage::onInitDialog();
    fillCodeCombo(level1UnitsCombo, lengthUnitEntries());
    fillCodeCombo(level2UnitsCombo, lengthUnitEntries());
    fillCodeCombo(temperatureUnitsCombo, temperatureUnitEntries());
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const ButtonAction action = buttonTable[i];
        QObject::connect(&buttons[i], &QPushButton::clicked, this,
                         [this, action] { runButton(action.group, action.write); });
    }
}

FoundationHARTOutputSetupCalibratePage::GroupControls
FoundationHARTOutputSetupCalibratePage::controlsOf(int group) {
    switch (group) {
    case level1Range:
        return {HartCodes::levelFloat1, &level1LowerEdit, &level1UpperEdit, &level1UnitsCombo};
    case level2Range:
        return {HartCodes::levelFloat2, &level2LowerEdit, &level2UpperEdit, &level2UnitsCombo};
    case temperatureRange:
        return {HartCodes::temperature, &temperatureLowerEdit, &temperatureUpperEdit, &temperatureUnitsCombo};
    case level1Offset:
        return {HartCodes::levelFloat1, &level1OffsetEdit, nullptr, &level1UnitsCombo};
    default:
        return {HartCodes::levelFloat2, &level2OffsetEdit, nullptr, &level2UnitsCombo};
    }
}

void FoundationHARTOutputSetupCalibratePage::activate() {
    postBusy(1);
    clearStatusText();
    repaint();
    pumpMessagesFor(pumpBeforeReadMs);
    readCalibration(allGroups);
    update();
    postBusy(0);
}

void FoundationHARTOutputSetupCalibratePage::commitPage() {
    writeCalibration(allGroups);
}

void FoundationHARTOutputSetupCalibratePage::readCalibration(int group) {
    if (group != allGroups) {
        readGroup(group);
        return;
    }
    progressBar.start(allGroupsBarStep);
    for (int each = level1Range; each <= level2Offset; ++each) {
        readGroup(each);
        progressBar.stepIt();
    }
    repaint();
    platform::clock().sleepMs(showFullBarMs);
    progressBar.hide();
}

void FoundationHARTOutputSetupCalibratePage::writeCalibration(int group) {
    if (group != allGroups) {
        writeGroup(group);
        return;
    }
    progressBar.start(allGroupsBarStep);
    for (int each = level1Range; each <= level2Offset; ++each) {
        writeGroup(each);
        progressBar.stepIt();
    }
    platform::clock().sleepMs(showFullBarMs);
    progressBar.hide();
}

void FoundationHARTOutputSetupCalibratePage::readGroup(int group) {
    if (group < level1Range || group > level2Offset || hartCommunicator == nullptr) {
        return;
    }
    update();
    const GroupControls controls = controlsOf(group);
    // A failed read sets nothing: the fields keep what they showed, never a
    // value that was not read.
    if (controls.upper != nullptr) {
        float lower = 0.0f;
        float upper = 0.0f;
        std::uint8_t units = 0;
        if (hartCommunicator->readRange(controls.variable, &lower, &upper, &units) == 1) {
            controls.lower->setText(platform::ui::toQString(twoDecimals(lower)));
            controls.upper->setText(platform::ui::toQString(twoDecimals(upper)));
            const int index = controls.units->findData(units);
            if (index >= 0) {
                controls.units->setCurrentIndex(index);
            }
        }
    } else {
        // The offset's units are those of its level's range; the ones read here are not shown.
        std::uint8_t units = 0;
        float offset = 0.0f;
        if (hartCommunicator->readOffset(controls.variable, &units, &offset) == 1) {
            controls.lower->setText(platform::ui::toQString(twoDecimals(offset)));
        }
    }
    repaint();
}

void FoundationHARTOutputSetupCalibratePage::writeGroup(int group) {
    if (group < level1Range || group > level2Offset || hartCommunicator == nullptr) {
        return;
    }
    update();
    const GroupControls controls = controlsOf(group);
    // No selection sends 255, which the transmitter refuses as a units code.
    const auto units = static_cast<std::uint8_t>(controls.units->getSelectedData());
    if (controls.upper != nullptr) {
        hartCommunicator->writeRange(controls.variable, typedValue(*controls.lower),
                                     typedValue(*controls.upper), units);
    } else {
        hartCommunicator->writeOffset(controls.variable, units, typedValue(*controls.lower));
    }
    repaint();
}

void FoundationHARTOutputSetupCalibratePage::runButton(int group, bool write) {
    progressBar.start(singleGroupBarStep);
    if (write) {
        writeCalibration(group);
    } else {
        readCalibration(group);
    }
    repaint();
    platform::clock().sleepMs(showFullBarMs);
    progressBar.hide();
}
