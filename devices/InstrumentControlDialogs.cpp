// The thin control dialogs over the instruments' commands.
#include "devices/InstrumentControlDialogs.h"

#include "core/BaseComponent.h"
#include "devices/DeviceResources.h"
#include "platform/Numbers.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

using Action = InstrumentPanelDialog::Action;

// Each entry pairs a button's control id with the command it sends. With no fixed text, a button
// sends the text field's contents.
constexpr Action scopeActions[] = {
    {1010, 4}, {1011, 5}, {1012, 6}, {1013, 7}, {1014, 16}, {1015, 14}, {1016, 18},
};
constexpr Action matrixActions[] = {
    {1010, 4}, {1011, 5}, {1012, 6}, {1013, 7}, {1014, 8},
};
// Every relay button sends command 12 with its own fixed text, so these buttons never read the
// text field.
constexpr Action relayActions[] = {
    {1010, 12, "1:1"}, {1011, 12, "1:0"}, {1012, 12, "2:1"},
    {1013, 12, "2:0"}, {1014, 12, "3:1"}, {1015, 12, "3:0"},
};
// Command 0 takes the measurement whose result is shown as value 0, because this dialog is built
// with showsValue true.
constexpr Action counterActions[] = {
    {1010, 4},
    {1011, 5},
    {1012, 6},
    {1013, 0},
};

} // namespace

// The span is stored, not copied. The tables above have static storage, so they outlive every
// dialog.
InstrumentPanelDialog::InstrumentPanelDialog(const char* templateName, std::span<const Action> actions,
                                             bool showsValue)
    : templateName_(templateName), actions_(actions), showsValue_(showsValue) {}

void InstrumentPanelDialog::makeDialog(QWidget* parent, CObject* owner) {
    instrument_ = dynamic_cast<BaseComponent*>(owner);
    if (instrument_ == nullptr) {
        return;
    }
    setParent(parent, windowFlags());
    if (!stationdevices::buildDeviceDialog(*this, templateName_, platform::ui::ControlBinder())) {
        return;
    }
    // A table entry whose button is missing from the template is skipped, and the others still
    // work.
    for (const Action& action : actions_) {
        if (auto* button = platform::ui::findControlAs<QPushButton>(*this, action.control)) {
            const int control = action.control;
            // Only the control id is captured. press looks the action up again in the table.
            connect(button, &QPushButton::clicked, this, [this, control] { press(control); });
        }
    }
}

std::string InstrumentPanelDialog::press(int control) {
    const Action* action = nullptr;
    // The loop doesn't stop at the first match, so if two entries share a control id, the last one
    // is used.
    for (const Action& a : actions_) {
        if (a.control == control) {
            action = &a;
        }
    }
    if (action == nullptr || instrument_ == nullptr) {
        return {};
    }
    std::string text;
    // A fixed text wins over the field. If there is no fixed text and no field, an empty text is
    // sent.
    if (action->text != nullptr) {
        text = action->text;
    } else if (auto* field = platform::ui::findControlAs<QLineEdit>(*this, textField)) {
        text = field->text().trimmed().toStdString();
    }
    std::string status;
    {
        // The lock lives only in this block, so it is released before the status line is updated.
        const auto lock = instrument_->tryLockComponent();
        if (!lock.owns_lock()) {
            status = "The instrument is busy; try again";
        } else {
            const int result = instrument_->executeCommand(action->command, text);
            status = platform::formatC("Command %d '%s': %s", action->command, text.c_str(),
                                       result == 1 ? "done" : "failed");
            if (result == 1 && showsValue_) {
                // Value 0 is appended with nine significant digits, giving for example "Command 14
                // '1': done, value 0.000123".
                status += platform::formatC(", value %.9g", instrument_->getDataDouble(0));
            }
        }
    }
    // Without a status line in the template the text is still returned, which is how tests read
    // the outcome.
    if (auto* line = platform::ui::findControlAs<QLabel>(*this, statusLine)) {
        line->setText(QString::fromStdString(status));
    }
    return status;
}

OscilloscopeControlDialog::OscilloscopeControlDialog()
    : InstrumentPanelDialog("OSTRELTESTCOMMONCOMPS_DLG_OSCILLOSCOPE_CONTROL", scopeActions, true) {}

MatrixControlDialog::MatrixControlDialog()
    : InstrumentPanelDialog("OSTRELTESTCOMMONCOMPS_DLG_MATRIX_CONTROL", matrixActions, false) {}

SerialRelayControlDialog::SerialRelayControlDialog()
    : InstrumentPanelDialog("OSTRELTESTCOMMONCOMPS_DLG_SERIALRELAY_CONTROL", relayActions, false) {}

CounterControlDialog::CounterControlDialog()
    : InstrumentPanelDialog("OSTRELTESTCOMMONCOMPS_DLG_COUNTER_CONTROL", counterActions, true) {}
