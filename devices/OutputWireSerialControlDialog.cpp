// The output-wire link's control dialog.
#include "devices/OutputWireSerialControlDialog.h"

#include "core/BaseComponent.h"
#include "devices/DeviceResources.h"
#include "platform/Numbers.h"
#include "platform/Report.h"
#include "platform/ui/QtText.h"

#include <QListWidget>
#include <QPushButton>

#include <cmath>

namespace {

// Pairs a template button id with the command number it sends.
struct ButtonCommand {
    int control;
    int command;
};

// Buttons and the command each sends (the port button sends the edit's text).
constexpr ButtonCommand buttonCommands[] = {
    {OutputWireSerialControlDialog::setPortButton, 5},
    {OutputWireSerialControlDialog::singleBytePumpButton, 12},
    {OutputWireSerialControlDialog::pwmPumpButton, 15},
    {OutputWireSerialControlDialog::wakeUpTextPumpButton, 19},
    {OutputWireSerialControlDialog::stopPumpButton, 13},
    {OutputWireSerialControlDialog::checkLinkButton, 14},
    {OutputWireSerialControlDialog::checkPwmLinkButton, 17},
    {OutputWireSerialControlDialog::applyBaudButton, 18},
};

} // namespace

OutputWireSerialControlDialog::OutputWireSerialControlDialog() = default;

// A missing template is reported and leaves the dialog empty, and a button missing from the
// template is skipped. An owner that is not a BaseComponent still gets the widgets, but no command
// or value reaches it.
void OutputWireSerialControlDialog::makeDialog(QWidget* parent, CObject* owner) {
    component_ = dynamic_cast<BaseComponent*>(owner);
    if (parent != nullptr) {
        setParent(parent, Qt::Dialog);
    }
    std::string error;
    const auto dialogTemplate = stationdevices::deviceDialogTemplate(templateName, error);
    if (!dialogTemplate) {
        platform::report(error);
        return;
    }
    if (!createFromTemplate(*dialogTemplate)) {
        return;
    }
    for (const ButtonCommand& entry : buttonCommands) {
        auto* button = platform::ui::findControlAs<QPushButton>(*this, entry.control);
        if (button == nullptr) {
            continue;
        }
        const int command = entry.command;
        // Each button captures its own `command` by value. Only command 5 reads the port edit, at
        // click time; the others send empty text.
        connect(button, &QPushButton::clicked, this, [this, command] {
            std::string text;
            if (command == 5) {
                if (QWidget* edit = platform::ui::findControl(*this, portEdit)) {
                    text = platform::ui::controlText(*edit);
                }
            }
            runCommand(command, text);
        });
    }
    // Seeds the port edit with published value 0, rounded, so 3.0 shows "3".
    if (QWidget* edit = platform::ui::findControl(*this, portEdit);
        edit != nullptr && component_ != nullptr) {
        platform::ui::setControlText(
            *edit, platform::formatC("%d", static_cast<int>(std::lround(component_->getDataDouble(0)))));
    }
    update();
}

void OutputWireSerialControlDialog::gainingFocus() {
    // The refresh runs every 100 ms only while the dialog has focus.
    setWindowTimer(refreshTimer, 100);
}

void OutputWireSerialControlDialog::losingFocus() {
    killWindowTimer(refreshTimer);
}

void OutputWireSerialControlDialog::onTimer(unsigned id) {
    if (id == refreshTimer) {
        update();
    }
}

// Rounds the published state to the nearest integer and maps it as OutputWireLink's LinkState
// does, from 0 (idle) to 3 (silent); any other value gives "Unknown".
std::string OutputWireSerialControlDialog::linkStateText(double state) {
    switch (static_cast<int>(std::lround(state))) {
    case 0:
        return "No link";
    case 1:
        return "Pumping";
    case 2:
        return "Sensor answered";
    case 3:
        return "No answer";
    default:
        return "Unknown";
    }
}

void OutputWireSerialControlDialog::update() {
    if (component_ == nullptr) {
        return;
    }
    if (QWidget* edit = platform::ui::findControl(*this, linkStateEdit)) {
        platform::ui::setControlText(*edit, linkStateText(component_->getDataDouble(1)));
    }
    if (QWidget* edit = platform::ui::findControl(*this, ticksEdit)) {
        // "%.0f" shows the tick count without decimals.
        platform::ui::setControlText(*edit, platform::formatC("%.0f", component_->getDataDouble(2)));
    }
    if (auto* list = platform::ui::findControlAs<QListWidget>(*this, logList)) {
        const CStringArray log = component_->getComLog();
        if (log.size() < logShown_) {
            list->clear(); // the log was reset
            logShown_ = 0;
        }
        for (std::size_t i = logShown_; i < log.size(); ++i) {
            list->addItem(platform::ui::toQString(log[i]));
        }
        logShown_ = log.size();
        if (list->count() > 0) {
            list->scrollToBottom();
        }
    }
}

void OutputWireSerialControlDialog::runCommand(int command, const std::string& text) {
    if (component_ == nullptr) {
        return;
    }
    // Runs on the UI thread and waits for the component's result. Result 1 shows as done, and
    // anything else as failed.
    const int result = component_->executeCommand(command, text);
    if (QWidget* edit = platform::ui::findControl(*this, resultEdit)) {
        platform::ui::setControlText(
            *edit, platform::formatC("Command %d: %s", command, result == 1 ? "done" : "failed"));
    }
    update();
}
