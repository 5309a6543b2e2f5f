/*
 * Builds the power supply window from its template and wires each widget to a
 * PowerSupplyController call, then shows the outcome in the status line. The controller exists
 * only once makeDialog has built the template, and every button and the channel list act through
 * it. show() turns each Outcome into operator text, and the measure button also copies the
 * controller's reading into the current display.
 */
#include "devices/PowerSupplyControlDialog.h"

#include "core/BaseComponent.h"
#include "devices/DeviceResources.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {
constexpr const char* templateName = "OSTRELTESTCOMMONCOMPS_DLG_POWERSUPPLY_CONTROL";
} // namespace

PowerSupplyControlDialog::PowerSupplyControlDialog() = default;
PowerSupplyControlDialog::~PowerSupplyControlDialog() = default;

void PowerSupplyControlDialog::makeDialog(QWidget* parent, CObject* owner) {
    auto* supply = dynamic_cast<BaseComponent*>(owner);
    // An owner that is not a component leaves the dialog unbuilt.
    if (supply == nullptr) {
        return;
    }
    setParent(parent, windowFlags());
    if (!stationdevices::buildDeviceDialog(*this, templateName, platform::ui::ControlBinder())) {
        return;
    }
    controller = std::make_unique<PowerSupplyController>(*supply);
    if (auto* channels = platform::ui::findControlAs<QComboBox>(*this, channelList)) {
        channels->clear();
        // The list offers channels 1 to 4. The activated index starts at 0, so the second entry
        // selects channel 2.
        for (int n = 1; n <= 4; ++n) {
            channels->addItem(QString::number(n));
        }
        connect(channels, &QComboBox::activated, this,
                [this](int index) { show(controller->selectChannel(index + 1)); });
    }
    auto button = [this](int id, auto action) {
        if (auto* b = platform::ui::findControlAs<QPushButton>(*this, id)) {
            connect(b, &QPushButton::clicked, this, action);
        }
    };
    button(setButton, [this] {
        auto* volts = platform::ui::findControlAs<QLineEdit>(*this, voltageField);
        auto* current = platform::ui::findControlAs<QLineEdit>(*this, currentField);
        // Both fields are trimmed before they are sent, so a field holding only spaces counts as
        // empty and gives Skipped.
        if (volts != nullptr && current != nullptr) {
            show(controller->setVoltageAndLimit(volts->text().trimmed().toStdString(),
                                                current->text().trimmed().toStdString()));
        }
    });
    button(outputOnButton, [this] { show(controller->switchOutput(true)); });
    button(outputOffButton, [this] { show(controller->switchOutput(false)); });
    button(measureButton, [this] {
        const PowerSupplyController::Outcome outcome = controller->measure();
        // The display is refreshed after any attempt that reached the supply, so a failed
        // measurement shows the reading the controller cleared. A busy supply leaves the last
        // reading shown.
        if (outcome != PowerSupplyController::Outcome::Busy) {
            if (auto* display = platform::ui::findControlAs<QLabel>(*this, currentDisplay)) {
                display->setText(QString::fromStdString(controller->reading()));
            }
        }
        show(outcome);
    });
}

void PowerSupplyControlDialog::show(PowerSupplyController::Outcome outcome) {
    auto* status = platform::ui::findControlAs<QLabel>(*this, statusLine);
    if (status == nullptr) {
        return;
    }
    switch (outcome) {
    case PowerSupplyController::Outcome::Done:
        // A command that succeeded clears the status line.
        status->setText(QString());
        break;
    case PowerSupplyController::Outcome::Failed:
        status->setText(QStringLiteral("The supply did not take the command"));
        break;
    case PowerSupplyController::Outcome::Busy:
        status->setText(QStringLiteral("The supply is busy; try again"));
        break;
    case PowerSupplyController::Outcome::Skipped:
        status->setText(QStringLiteral("Enter both the voltage and the current limit"));
        break;
    }
}
