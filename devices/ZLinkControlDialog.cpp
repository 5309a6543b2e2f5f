// The wireless Modbus I/O module's control dialog.
#include "devices/ZLinkControlDialog.h"

#include "core/BaseComponent.h"
#include "devices/DeviceResources.h"
#include "platform/Numbers.h"
#include "platform/Report.h"
#include "platform/ui/DialogUnits.h"

#include <QCheckBox>

ZLinkControlDialog::ZLinkControlDialog(BaseComponent* component) : component_(component) {}

void ZLinkControlDialog::doDataExchange(platform::ui::ControlBinder& dx) {
    BaseDialog::doDataExchange(dx);
    // The base call fills the translation map first; box i is then bound to control 1001 + i, so
    // the array order matches the ids 1001..1008.
    for (int i = 0; i < inputBoxCount; ++i) {
        dx.bind(firstInputBox + i, inputBoxes[static_cast<std::size_t>(i)]);
    }
}

void ZLinkControlDialog::makeDialog(QWidget* parent, CObject* owner) {
    // An owner that is not a BaseComponent keeps the component given to the constructor, which may
    // be null; refresh and sendOutput then do nothing.
    if (auto* component = dynamic_cast<BaseComponent*>(owner)) {
        component_ = component;
    }
    if (parent != nullptr) {
        setParent(parent, Qt::Dialog);
    }
    std::string error;
    const auto dialogTemplate = stationdevices::deviceDialogTemplate(templateName, error);
    // Without a template the error is reported and no output check box gets connected.
    if (!dialogTemplate) {
        platform::report(error);
        return;
    }
    if (!createFromTemplate(*dialogTemplate)) {
        return;
    }
    if (QWidget* voltage = platform::ui::findControl(*this, voltageDisplay)) {
        voltage->setFont(platform::ui::dialogFont("Arial", 18));
    }
    const int checks[] = {firstOutputCheck, secondOutputCheck};
    // The lambda captures the loop index, so clicking control 1009 sends "0:1" or "0:0" through
    // command 6, and control 1010 sends "1:1" or "1:0".
    for (int output = 0; output < 2; ++output) {
        if (auto* box = platform::ui::findControlAs<QCheckBox>(*this, checks[output])) {
            connect(box, &QCheckBox::clicked, this,
                    [this, output](bool checked) { sendOutput(output, checked); });
        }
    }
}

void ZLinkControlDialog::gainingFocus() {
    // The timer runs only between gaining and losing focus, so a hidden dialog sends no commands.
    setWindowTimer(refreshTimer, refreshMs);
}

void ZLinkControlDialog::losingFocus() {
    killWindowTimer(refreshTimer);
}

void ZLinkControlDialog::onTimer(unsigned id) {
    if (id == refreshTimer) {
        refresh();
    }
}

void ZLinkControlDialog::refresh() {
    if (component_ == nullptr) {
        return;
    }
    // A command of the test thread is running: skip this tick rather than wait for the radio.
    auto lock = component_->tryLockComponent();
    if (!lock.owns_lock()) {
        return;
    }
    if (component_->executeCommand(11, "") == 1) {
        // One decimal, so 12.34 volts shows as "12.3"; the label is rewritten only when that text
        // changes.
        const std::string text = platform::formatC("%01.01f", component_->getDataDouble(20));
        if (text != voltageText) {
            voltageText = text;
            if (QWidget* voltage = platform::ui::findControl(*this, voltageDisplay)) {
                platform::ui::setControlText(*voltage, text);
            }
        }
    }
    // A failed voltage read does not skip the inputs, but a failed input read leaves the boxes and
    // firstTick unchanged, so the next good read still paints every box.
    if (component_->executeCommand(4, "") != 1) {
        return;
    }
    for (int i = 0; i < inputBoxCount; ++i) {
        const auto index = static_cast<std::size_t>(i);
        const double value = component_->getDataDouble(4 + i);
        if (!firstTick && value == shown[index]) {
            continue;
        }
        shown[index] = value;
        // Only exactly 1.0 is red; 0.0 and any other value, such as -1.0 for an index outside the
        // component's values, is green.
        inputBoxes[index].backColor(value == 1.0 ? colorRed : colorGreen);
        ++recolours[index];
    }
    firstTick = false;
}

void ZLinkControlDialog::sendOutput(int output, bool checked) {
    if (component_ == nullptr) {
        return;
    }
    // The command's result is ignored, so the check box keeps its new state even when the write
    // failed.
    component_->executeCommand(6, platform::formatC("%d:%d", output, checked ? 1 : 0));
}
