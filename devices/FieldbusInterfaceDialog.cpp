// The fieldbus sensor components' control dialog: one class, one table row
// per component kind.
#include "devices/FieldbusInterfaceDialog.h"

#include "core/BaseComponent.h"
#include "devices/DeviceResources.h"
#include "platform/Numbers.h"
#include "platform/Report.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMetaObject>
#include <QPushButton>

#include <cstdio>

// A row of the table the dialog runs from. A command of 0 means the kind has no such command, and
// the button or step that would send it does nothing.
struct FieldbusDialogKind {
    const char* templateName;
    std::vector<std::pair<const char*, int>> parameters; // list text, command
    int resetCommand;
    int passwordCommand;
    int pumpCommand;                                  // 0: the pump only switches the dialog's display
    bool pollPosition;                                // the refresh timer sends command 4 itself
    bool pollAlways;                                  // ... whether the pump is on or not
    double displayDivisor;                            // data value 0 is shown divided by this
    std::vector<std::pair<int, const char*>> onOpen;  // commands sent when the dialog opens
    std::vector<std::pair<int, const char*>> onClose; // and when it closes
};

namespace {

constexpr const char* passwordText = "1"; // any text: the component writes the unlock value

// EtherNet/IP offers six parameters, reset 18 and password 19. It has no pump command, so the pump
// button only turns on polling: while the pump is on, each tick sends command 4 and shows data
// value 0 unchanged.
const FieldbusDialogKind etherNetIPKind{
    "OSTRELTESTCOMMONCOMPS_DLG_ETHERNETIP_INTERFACE",
    {{"Firmware Version", 6},
     {"Serial Number", 8},
     {"Magnet Reading", 4},
     {"Linearity Table Size", 36},
     {"Linearity Table Factor", 37},
     {"Linearity Table Offset", 35}},
    18,
    19,
    0,
    true,
    false,
    1.0,
    {},
    {},
};

// POWERLINK switches the component's pump with command 24 ("startdatapump"/"stopdatapump").
// Opening sends 24 "starttimer" and then 40 "makeroute", and closing sends 24 "stoptimer". The
// refresh tick only shows data value 0 and sends no command of its own.
const FieldbusDialogKind powerlinkKind{
    "OSTRELTESTCOMMONCOMPS_DLG_POWERLINK_INTERFACE",
    {{"Firmware Version", 12}, {"Serial Number", 14}},
    25,
    26,
    24,
    false,
    false,
    1.0,
    {{24, "starttimer"}, {40, "makeroute"}},
    {{24, "stoptimer"}},
};

// The position comes in thousandths and the component divides once; the
// display divides again, as the operators' procedures expect.
const FieldbusDialogKind profinetKind{
    "OSTRELTESTCOMMONCOMPS_DLG_PROFINET_INTERFACE",
    {{"Magnet Position", 4}},
    0,
    0,
    0,
    true,
    true,
    1000.0,
    {},
    {},
};

// Any Kind other than etherNetIP or powerlink, profinet included, gets the PROFINET row.
const FieldbusDialogKind& kindRow(FieldbusInterfaceDialog::Kind kind) {
    switch (kind) {
    case FieldbusInterfaceDialog::Kind::etherNetIP:
        return etherNetIPKind;
    case FieldbusInterfaceDialog::Kind::powerlink:
        return powerlinkKind;
    case FieldbusInterfaceDialog::Kind::profinet:
        break;
    }
    return profinetKind;
}

} // namespace

// kind_ refers to one of the namespace-scope rows, which live until the program ends.
FieldbusInterfaceDialog::FieldbusInterfaceDialog(Kind kind) : kind_(kindRow(kind)) {}

// close() sends the onClose commands if done() has not already sent them. The join keeps the
// connect thread, which uses this and component_, from running after the dialog is gone.
FieldbusInterfaceDialog::~FieldbusInterfaceDialog() {
    close();
    if (connectThread_.joinable()) {
        connectThread_.join();
    }
}

// If owner is not a BaseComponent, the dialog stays empty: no buttons are wired and no timer runs.
// component_ stays null, so close() and onTimer() do nothing.
void FieldbusInterfaceDialog::makeDialog(QWidget* parent, CObject* owner) {
    component_ = dynamic_cast<BaseComponent*>(owner);
    if (component_ == nullptr) {
        return;
    }
    setParent(parent, windowFlags());
    // If the template fails to build, the method returns before any button is wired, any onOpen
    // command is sent or the timer is started.
    if (!stationdevices::buildDeviceDialog(*this, kind_.templateName, platform::ui::ControlBinder())) {
        return;
    }
    // The list is filled in table order, so its current row indexes kind_.parameters directly in
    // read() and write().
    if (auto* list = platform::ui::findControlAs<QListWidget>(*this, parameterList)) {
        list->clear();
        for (const auto& [text, command] : kind_.parameters) {
            list->addItem(QString::fromLatin1(text));
        }
        list->setCurrentRow(0);
    }
    // Wires one button to one action and silently skips buttons the template does not have.
    auto button = [this](int id, auto action) {
        if (auto* b = platform::ui::findControlAs<QPushButton>(*this, id)) {
            connect(b, &QPushButton::clicked, this, action);
        }
    };
    button(readButton, [this] { read(); });
    button(writeButton, [this] { write(); });
    button(resetButton, [this] {
        if (kind_.resetCommand != 0) {
            component_->executeCommand(kind_.resetCommand, "reset");
        }
    });
    button(passwordButton, [this] { password(); });
    button(connectButton, [this] { connectSensor(); });
    button(pumpButton, [this] { togglePump(); });
    // The onOpen commands go out before the refresh timer starts, so for POWERLINK the component's
    // timer and route are set up before the first tick.
    for (const auto& [command, text] : kind_.onOpen) {
        component_->executeCommand(command, text);
    }
    setWindowTimer(refreshTimer, refreshMs);
}

// Sends the selected parameter's command with empty text, then takes the answer from serialRead().
// Only a return of 1 counts as success; any other return reports an error.
void FieldbusInterfaceDialog::read() {
    auto* list = platform::ui::findControlAs<QListWidget>(*this, parameterList);
    auto* field = platform::ui::findControlAs<QLineEdit>(*this, valueField);
    if (list == nullptr || field == nullptr || list->currentRow() < 0) {
        return;
    }
    // The field is cleared first, so a failed read never leaves the previous value on show.
    field->clear();
    const int command = kind_.parameters[static_cast<std::size_t>(list->currentRow())].second;
    component_->executeCommand(command, "");
    // The buffer is zero-filled, so the text ends at the first unwritten byte.
    char text[32] = {};
    if (component_->serialRead(reinterpret_cast<std::uint8_t*>(text), sizeof text) == 1) {
        field->setText(QString::fromLatin1(text));
    } else {
        platform::report("Error Reading Data");
    }
}

// Writes only values above zero. The component gets the parsed number re-formatted with
// std::to_string, not the raw entry, and a return of 1 counts as success.
void FieldbusInterfaceDialog::write() {
    auto* list = platform::ui::findControlAs<QListWidget>(*this, parameterList);
    auto* field = platform::ui::findControlAs<QLineEdit>(*this, valueField);
    if (list == nullptr || field == nullptr || list->currentRow() < 0) {
        return;
    }
    const std::string entry = field->text().trimmed().toStdString();
    if (entry.empty()) {
        platform::report("Entry Required");
        return;
    }
    const long value = platform::parseLeadingLong(entry);
    if (value <= 0) {
        platform::report("Value must be greater than Zero.");
        return;
    }
    const int command = kind_.parameters[static_cast<std::size_t>(list->currentRow())].second;
    platform::report(component_->executeCommand(command, std::to_string(value)) == 1 ? "Send was Successful."
                                                                                     : "Error sending data!");
}

// For kinds with no password command (PROFINET), the button does nothing.
void FieldbusInterfaceDialog::password() {
    if (kind_.passwordCommand == 0) {
        return;
    }
    platform::report(component_->executeCommand(kind_.passwordCommand, passwordText) == 1
                         ? "Command was Successful."
                         : "Error sending password!");
}

// Connecting waits up to 30 s: off the UI thread, with the buttons disabled.
void FieldbusInterfaceDialog::connectSensor() {
    // A second click while a connect is still running is ignored.
    if (connecting()) {
        return;
    }
    // A finished earlier thread must be joined before a new one is assigned, because assigning to
    // a joinable std::thread calls std::terminate.
    if (connectThread_.joinable()) {
        connectThread_.join();
    }
    platform::report(
        "We need to wait 10 seconds for the sensor to initialize the DHCP Address, please wait 10 "
        "seconds\rafter you see the DHCP message on the left message pane. then close this window.");
    // The buttons stay disabled until the worker queues their re-enabling.
    setButtonsEnabled(false);
    connectDone_ = false;
    // Runs command 33 twice, "disconnect" then "connect", and ignores both results. connectDone_
    // is set before the re-enable is queued, so connecting() is already false when the buttons
    // come back.
    connectThread_ = std::thread([this] {
        component_->executeCommand(33, "disconnect");
        component_->executeCommand(33, "connect");
        connectDone_ = true;
        // With Qt::QueuedConnection the lambda runs on the dialog's own thread, so the widgets are
        // only touched there.
        QMetaObject::invokeMethod(
            this, [this] { setButtonsEnabled(true); }, Qt::QueuedConnection);
    });
}

// pumpOn_ flips even when the kind has no pump command; for those kinds it only gates polling and
// the display in onTimer().
void FieldbusInterfaceDialog::togglePump() {
    pumpOn_ = !pumpOn_;
    if (kind_.pumpCommand != 0) {
        component_->executeCommand(kind_.pumpCommand, pumpOn_ ? "startdatapump" : "stopdatapump");
    }
    if (auto* b = platform::ui::findControlAs<QPushButton>(*this, pumpButton)) {
        b->setText(pumpOn_ ? QStringLiteral("Stop Data Pump") : QStringLiteral("Start Data Pump"));
    }
}

void FieldbusInterfaceDialog::setButtonsEnabled(bool enabled) {
    for (int id : {readButton, writeButton, resetButton, passwordButton, connectButton, pumpButton}) {
        if (auto* b = platform::ui::findControlAs<QPushButton>(*this, id)) {
            b->setEnabled(enabled);
        }
    }
}

// Runs on each 100 ms tick. Nothing happens while the pump is off, unless the kind polls always
// (PROFINET).
void FieldbusInterfaceDialog::onTimer(unsigned id) {
    if (id != refreshTimer || component_ == nullptr || (!pumpOn_ && !kind_.pollAlways)) {
        return;
    }
    // A command that is running (a connect) keeps the component: skip the tick.
    const auto lock = component_->tryLockComponent();
    if (!lock.owns_lock()) {
        return;
    }
    // For polling kinds, command 4 refreshes data value 0 before it is shown.
    if (kind_.pollPosition) {
        component_->executeCommand(4, "");
    }
    char text[32];
    // Example for PROFINET: a data value of 1234.0 divided by 1000 shows as "1.234".
    std::snprintf(text, sizeof text, "%0.3f", component_->getDataDouble(0) / kind_.displayDivisor);
    if (auto* display = platform::ui::findControlAs<QLabel>(*this, positionDisplay)) {
        display->setText(QString::fromLatin1(text));
    }
}

// closed_ makes the timer stop and the onClose commands happen once, whether done() or the
// destructor comes first.
void FieldbusInterfaceDialog::close() {
    if (closed_ || component_ == nullptr) {
        return;
    }
    closed_ = true;
    killWindowTimer(refreshTimer);
    for (const auto& [command, text] : kind_.onClose) {
        component_->executeCommand(command, text);
    }
}

// The timer is stopped and the onClose commands are sent before the base class finishes the
// dialog.
void FieldbusInterfaceDialog::done(int result) {
    close();
    BaseDialog::done(result);
}
