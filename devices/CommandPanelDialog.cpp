// Control dialogs as tables of command buttons and value fields.
#include "devices/CommandPanelDialog.h"

#include "core/BaseComponent.h"
#include "devices/DeviceResources.h"
#include "platform/Numbers.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

// The layout is copied, but its spans still point at the constant tables below, so those tables
// must outlive every dialog.
CommandPanelDialog::CommandPanelDialog(const PanelLayout& panel) : layout(panel) {}

CommandPanelDialog::~CommandPanelDialog() = default;

void CommandPanelDialog::makeDialog(QWidget* parent, CObject* owner) {
    // An owner that is not a BaseComponent leaves `component` null and the dialog unbuilt. No
    // button is then wired, so `press` can never reach the null pointer, and `showValues` checks
    // for null itself.
    component = dynamic_cast<BaseComponent*>(owner);
    if (component == nullptr) {
        return;
    }
    setParent(parent, windowFlags());
    // If the template fails, the failure has already been reported to the operator; the buttons
    // stay unwired and no values are shown.
    if (!stationdevices::buildDeviceDialog(*this, layout.templateName, platform::ui::ControlBinder())) {
        return;
    }
    for (const PanelButton& button : layout.buttons) {
        if (auto* b = platform::ui::findControlAs<QPushButton>(*this, button.id)) {
            // The lambda keeps a reference to the table row, which stays valid because the row
            // lives in a constant table. A row whose control id the template lacks simply gets no
            // handler.
            connect(b, &QPushButton::clicked, this, [this, &button] { press(button); });
        }
    }
    showValues();
}

void CommandPanelDialog::update() {
    showValues();
}

void CommandPanelDialog::press(const PanelButton& button) {
    std::string text = button.text;
    // A `textField` of 0 sends the fixed text, as the home button does with "1". A field id whose
    // control is missing also falls back to the fixed text, which is empty for every field-reading
    // row.
    if (button.textField != 0) {
        if (auto* field = platform::ui::findControlAs<QLineEdit>(*this, button.textField)) {
            text = field->text().trimmed().toStdString();
        }
    }
    {
        // A command of the station's own is running: say so rather than wait for the device.
        auto lock = component->tryLockComponent();
        // `tryLockComponent` gives no lock while the component is busy, so no command is sent and
        // only the busy text is recorded.
        if (!lock.owns_lock()) {
            outcome = "The device is busy; try again";
        } else {
            const int result = component->executeCommand(button.command, text);
            // For example, the preset command answered with 0 reads "Command 6 answered 0". The
            // inner block releases the lock here, before `showValues` tries to take it again.
            outcome = platform::formatC("Command %d answered %d", button.command, result);
        }
    }
    // The outcome is kept even when the template has no status line, so `lastOutcome` still
    // reports it.
    if (auto* status = platform::ui::findControlAs<QLabel>(*this, layout.statusLine)) {
        status->setText(QString::fromStdString(outcome));
    }
    showValues();
}

void CommandPanelDialog::showValues() {
    if (component == nullptr) {
        return;
    }
    auto lock = component->tryLockComponent();
    // A busy component leaves the fields as they were rather than blocking the user interface; the
    // next `update` or press tries again.
    if (!lock.owns_lock()) {
        return;
    }
    for (const PanelValue& value : layout.values) {
        if (auto* label = platform::ui::findControlAs<QLabel>(*this, value.id)) {
            // Each value is printed as a double with its row's format: 12.5 under the default
            // "%.4f" shows "12.5000", and 1.0 under "%.0f" shows "1".
            label->setText(QString::fromStdString(
                platform::formatC(value.format, component->getDataDouble(value.index))));
        }
    }
}

namespace {

using S = StandardControlDialog;
// Each row lists control, command, fixed text and text field; the preset button sends whatever
// text is in the preset field.
constexpr PanelButton standardButtons[] = {
    {S::readButton, 0}, {S::statusButton, 4}, {S::zeroButton, 5}, {S::presetButton, 6, "", S::presetField}};
constexpr PanelValue standardValues[] = {{S::positionDisplay, 0}, {S::statusDisplay, 1, "%.0f"}};

using M = MotionControlDialog;
// Move-to and move-by both read the one distance field and differ only in the command they send (8
// or 9).
constexpr PanelButton motionButtons[] = {
    {M::jogForwardButton, 5},
    {M::jogReverseButton, 6},
    {M::stopButton, 4},
    {M::moveToButton, 8, "", M::distanceField},
    {M::moveByButton, 9, "", M::distanceField},
    {M::velocityButton, 12, "", M::velocityField},
    {M::homeButton, 11, "1"},
    {M::waitButton, 13},
    {M::readButton, 0},
    {M::limitsButton, 10},
    {M::zeroButton, 7},
};
// Indices are the component's data slots; the limit and home flags use "%.0f" so they show whole
// numbers.
constexpr PanelValue motionValues[] = {{M::positionDisplay, 0},
                                       {M::forwardLimitDisplay, 1, "%.0f"},
                                       {M::reverseLimitDisplay, 2, "%.0f"},
                                       {M::homeDisplay, 5, "%.0f"},
                                       {M::homedDisplay, 14, "%.0f"}};

using O = OptodyneLDDM3SerialDeviceControlDialog;
constexpr PanelButton optodyneButtons[] = {
    {O::readButton, 0}, {O::readyButton, 4}, {O::zeroButton, 5}, {O::presetButton, 6, "", O::presetField}};
constexpr PanelValue optodyneValues[] = {{O::positionDisplay, 0}};

using D = DistoLaserControlDialog;
constexpr PanelButton distoButtons[] = {{D::measureButton, 0}, {D::pipeButton, 1, "", D::fittingField}};
constexpr PanelValue distoValues[] = {{D::distanceDisplay, 0, "%.1f"}};

using U = USB40D_ControlDialog;
// The USB panel's buttons skip 1002, which is why its enum starts zero at 1003.
constexpr PanelButton usbButtons[] = {
    {U::readButton, 0},    {U::zeroButton, 5},     {U::presetButton, 6, "", U::presetField},
    {U::inputsButton, 11}, {U::outputsButton, 20}, {U::encoder1Button, 26},
    {U::a2dButton, 28}};
// Index 1 shows the second encoder's count with the default four decimals.
constexpr PanelValue usbValues[] = {{U::positionDisplay, 0},
                                    {U::secondDisplay, 1},
                                    {U::inputDisplay, 2, "0x%02.0f"},
                                    {U::outputDisplay, 3, "%.0f"},
                                    {U::a2dDisplay, 4, "%.3f V"}};

using L = USB40D_LaserSignalStrength;
constexpr PanelButton laserButtons[] = {{L::readButton, 28}};
constexpr PanelValue laserValues[] = {{L::signalDisplay, 4, "%.3f V"}};

} // namespace

// Inside this constructor, `statusLine` is the class's own enum value, 1020; the motion panel gets
// 1040 the same way.
StandardControlDialog::StandardControlDialog()
    : CommandPanelDialog(
          {"OSTRELTESTCOMMONCOMPS_DLG_STANDARD_CONTROL", standardButtons, standardValues, statusLine}) {}

MotionControlDialog::MotionControlDialog()
    : CommandPanelDialog(
          {"OSTRELTESTCOMMONCOMPS_DLG_MOTION_CONTROL", motionButtons, motionValues, statusLine}) {}

OptodyneLDDM3SerialDeviceControlDialog::OptodyneLDDM3SerialDeviceControlDialog()
    : CommandPanelDialog(
          {"OSTRELTESTCOMMONCOMPS_DLG_OPTODYNE", optodyneButtons, optodyneValues, statusLine}) {}

DistoLaserControlDialog::DistoLaserControlDialog()
    : CommandPanelDialog({"OSTRELTESTCOMMONCOMPS_DLG_DISTOLASER", distoButtons, distoValues, statusLine}) {}

USB40D_ControlDialog::USB40D_ControlDialog()
    : CommandPanelDialog({"OSTRELTESTCOMMONCOMPS_DLG_USB40D_CONTROL", usbButtons, usbValues, statusLine}) {}

USB40D_LaserSignalStrength::USB40D_LaserSignalStrength()
    : CommandPanelDialog({"OSTRELTESTCOMMONCOMPS_DLG_USB40D_LASER", laserButtons, laserValues, statusLine}) {}
