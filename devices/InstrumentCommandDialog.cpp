// Buttons that send an instrument's commands, without waiting on a busy one.
#include "devices/InstrumentCommandDialog.h"

#include "core/BaseComponent.h"
#include "devices/DeviceResources.h"
#include "platform/Numbers.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

void InstrumentCommandDialog::makeCommandDialog(QWidget* parent, CObject* owner, const char* templateName,
                                                std::span<const Button> buttons, int valueDisplay,
                                                int statusLine) {
    // If the owner is not a component, the dialog is left unbuilt and no button is connected.
    component = dynamic_cast<BaseComponent*>(owner);
    if (component == nullptr) {
        return;
    }
    valueDisplayId = valueDisplay;
    statusLineId = statusLine;
    setParent(parent, windowFlags());
    if (!stationdevices::buildDeviceDialog(*this, templateName, platform::ui::ControlBinder())) {
        return;
    }
    for (const Button& button : buttons) {
        if (auto* b = platform::ui::findControlAs<QPushButton>(*this, button.controlId)) {
            // The button is captured by value, so the lambda keeps its own copy after the span
            // that held it is gone.
            connect(b, &QPushButton::clicked, this, [this, button] { press(button); });
        }
    }
}

void InstrumentCommandDialog::press(const Button& button) {
    auto* status = platform::ui::findControlAs<QLabel>(*this, statusLineId);
    auto say = [status](const char* text) {
        if (status != nullptr) {
            status->setText(QString::fromUtf8(text));
        }
    };
    if (component == nullptr) {
        return;
    }
    std::string text = button.text;
    // A named field that can't be found leaves the button's fixed text in place.
    if (button.textField >= 0) {
        if (auto* field = platform::ui::findControlAs<QLineEdit>(*this, button.textField)) {
            text = field->text().trimmed().toStdString();
        }
    }
    // Only tries the lock. A command already running on another thread makes this press report
    // busy rather than block the interface.
    auto lock = component->tryLockComponent();
    if (!lock.owns_lock()) {
        say("The instrument is busy; try again");
        return;
    }
    const int result = component->executeCommand(button.command, text);
    lock.unlock();
    if (button.showsValue) {
        if (auto* display = platform::ui::findControlAs<QLabel>(*this, valueDisplayId)) {
            // Value 0 is shown with up to six significant digits, and only after success. A failed
            // command clears the display so that no stale value is left.
            display->setText(
                result == 1 ? QString::fromStdString(platform::formatC("%.6g", component->getDataDouble(0)))
                            : QString());
        }
    }
    // An empty text clears any earlier busy or failure message after a command succeeds.
    say(result == 1 ? "" : "The instrument did not take the command; see its messages");
}
