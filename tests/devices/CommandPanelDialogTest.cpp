// The control dialogs of the motion controllers and position readers on the
// offscreen platform: what their buttons send (with the text typed into their
// fields), the values shown after a press, a busy component that is never
// waited for, and each class handing out its own dialog built from its template.
#include "devices/CommandPanelDialog.h"
#include "devices/BaseStandardOverlay.h"
#include "devices/DistoLaser.h"
#include "devices/HP10885Laser.h"
#include "devices/NIEncoderStandard.h"
#include "devices/NIMotionController.h"
#include "devices/NewportESPMotionController.h"
#include "devices/OptodyneLDDM3SerialDevice.h"
#include "devices/USB4D.h"
#include "devices/USDigitalPCI4EQuadratureCard.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace {

// A component that keeps what it was sent and answers with a value it sets.
class Recorder : public BaseComponent {
public:
    // Sixteen values to match getDataCount; valueMap[0] is the value the dialogs display after a
    // press.
    Recorder() { valueMap = std::make_unique<double[]>(16); }
    // Records the command and text under the component's lock, sets value 0 to command + 0.25
    // (command 8 gives 8.25, shown as "8.2500") and always answers 1.
    int executeCommand(int command, const std::string& text) override {
        // The busy test depends on this lock: a press made while another thread holds it must
        // never reach this method.
        std::lock_guard lock(lockComponent());
        sent.emplace_back(command, text);
        valueMap[0] = command + 0.25;
        return 1;
    }
    int getDataCount() override { return 16; }
    // Commands in the order they arrived; each press is expected to add exactly one.
    std::vector<std::pair<int, std::string>> sent;
};

// One button press: how to build the dialog, which field to type into and what to type, which
// button to click, what the component must receive, and which label must then show which text.
struct PressCase {
    const char* what;
    std::function<CommandPanelDialog*()> make;
    int field; // 0: none
    const char* typed;
    int button;
    int command;
    const char* text; // what the component receives
    int display;      // shows value 0 afterwards
    const char* shown;
};

// The cases show that typed text is trimmed (" 12.5 " arrives as "12.5"), that some buttons send a
// fixed text without any field (home sends "1"), and that some send an empty text. Displays show
// value 0 with four decimals, except the Disto distance, which shows one ("1.2" for 1.25).
TEST(CommandPanels, ButtonsSendTheirCommandWithTheTypedText) {
    using M = MotionControlDialog;
    using S = StandardControlDialog;
    using D = DistoLaserControlDialog;
    using O = OptodyneLDDM3SerialDeviceControlDialog;
    using U = USB40D_ControlDialog;
    const PressCase cases[] = {
        {"move to", [] { return new M(); }, M::distanceField, " 12.5 ", M::moveToButton, 8, "12.5",
         M::positionDisplay, "8.2500"},
        {"move by", [] { return new M(); }, M::distanceField, "-3", M::moveByButton, 9, "-3",
         M::positionDisplay, "9.2500"},
        {"velocity", [] { return new M(); }, M::velocityField, "4", M::velocityButton, 12, "4",
         M::positionDisplay, "12.2500"},
        {"home with the fine approach", [] { return new M(); }, 0, "", M::homeButton, 11, "1",
         M::positionDisplay, "11.2500"},
        {"jog reverse", [] { return new M(); }, 0, "", M::jogReverseButton, 6, "", M::positionDisplay,
         "6.2500"},
        {"preset", [] { return new S(); }, S::presetField, "100", S::presetButton, 6, "100",
         S::positionDisplay, "6.2500"},
        {"zero", [] { return new S(); }, 0, "", S::zeroButton, 5, "", S::positionDisplay, "5.2500"},
        {"pipe length", [] { return new D(); }, D::fittingField, "150", D::pipeButton, 1, "150",
         D::distanceDisplay, "1.2"},
        {"laser preset", [] { return new O(); }, O::presetField, "7", O::presetButton, 6, "7",
         O::positionDisplay, "6.2500"},
        {"A/D", [] { return new U(); }, 0, "", U::a2dButton, 28, "", U::positionDisplay, "28.2500"},
    };
    for (const PressCase& c : cases) {
        SCOPED_TRACE(c.what);
        Recorder component;
        // makeDialog with no parent and the component builds the controls and binds them to the
        // component; no control can be found before it runs.
        std::unique_ptr<CommandPanelDialog> dialog(c.make());
        dialog->makeDialog(nullptr, &component);
        // Typing must happen before the click, because the button reads its field at the moment it
        // is pressed.
        if (c.field != 0) {
            auto* field = platform::ui::findControlAs<QLineEdit>(*dialog, c.field);
            ASSERT_NE(field, nullptr);
            field->setText(c.typed);
        }
        auto* button = platform::ui::findControlAs<QPushButton>(*dialog, c.button);
        ASSERT_NE(button, nullptr);
        button->click();
        // ASSERT so that sent[0] is never read from an empty vector.
        ASSERT_EQ(component.sent.size(), 1u);
        EXPECT_EQ(component.sent[0].first, c.command);
        EXPECT_EQ(component.sent[0].second, c.text);
        // Reports the command and the component's answer, e.g. "Command 8 answered 1".
        EXPECT_EQ(dialog->lastOutcome(), "Command " + std::to_string(c.command) + " answered 1");
        // The label is read right after click() returns, so the press updates the display before
        // it returns.
        EXPECT_EQ(platform::ui::findControlAs<QLabel>(*dialog, c.display)->text().toStdString(), c.shown);
    }
}

// While another thread holds the component's lock, the Read button is clicked. The dialog has to
// give up rather than block; otherwise the test would hang, because the lock is only released
// after the click returns.
TEST(CommandPanels, ABusyComponentIsNotWaitedFor) {
    Recorder component;
    StandardControlDialog dialog;
    dialog.makeDialog(nullptr, &component);
    // held signals that the thread has taken the lock; release lets it go.
    std::promise<void> held;
    std::promise<void> release;
    std::thread profile([&] {
        std::lock_guard lock(component.lockComponent());
        held.set_value();
        release.get_future().wait();
    });
    // Waiting until the lock is really held guarantees the click meets a busy component.
    held.get_future().wait();
    platform::ui::findControlAs<QPushButton>(dialog, StandardControlDialog::readButton)->click();
    // This is reached only if the click returned without waiting for the lock.
    release.set_value();
    profile.join();
    EXPECT_TRUE(component.sent.empty());
    EXPECT_EQ(
        platform::ui::findControlAs<QLabel>(dialog, StandardControlDialog::statusLine)->text().toStdString(),
        "The device is busy; try again");

    // Once the lock is free the same button works, and the refused press is not replayed, so
    // exactly one command arrives.
    platform::ui::findControlAs<QPushButton>(dialog, StandardControlDialog::readButton)->click();
    EXPECT_EQ(component.sent.size(), 1u);
}

// A component class, a factory for it, a check of the dialog's dynamic type, and the id of the
// status label its template must create.
struct OwnDialogCase {
    const char* className;
    std::function<BaseComponent*()> make;
    std::function<bool(BaseDialog*)> isExpected;
    int statusLine;
};

// Each class hands out the dialog it is listed with, and its template builds.
TEST(CommandPanels, EachClassHandsOutItsOwnDialog) {
    // Several classes share one dialog type: both motion controllers give MotionControlDialog, and
    // the encoders, the HP laser and the overlay give StandardControlDialog.
    const OwnDialogCase cases[] = {
        {"NewportESPMotionController", [] { return new NewportESPMotionController(); },
         [](BaseDialog* d) { return dynamic_cast<MotionControlDialog*>(d) != nullptr; },
         MotionControlDialog::statusLine},
        {"OptodyneLDDM3SerialDevice", [] { return new OptodyneLDDM3SerialDevice(); },
         [](BaseDialog* d) { return dynamic_cast<OptodyneLDDM3SerialDeviceControlDialog*>(d) != nullptr; },
         OptodyneLDDM3SerialDeviceControlDialog::statusLine},
        {"DistoLaser", [] { return new DistoLaser(); },
         [](BaseDialog* d) { return dynamic_cast<DistoLaserControlDialog*>(d) != nullptr; },
         DistoLaserControlDialog::statusLine},
        {"NIMotionController", [] { return new NIMotionController(); },
         [](BaseDialog* d) { return dynamic_cast<MotionControlDialog*>(d) != nullptr; },
         MotionControlDialog::statusLine},
        {"NIEncoderStandard", [] { return new NIEncoderStandard(); },
         [](BaseDialog* d) { return dynamic_cast<StandardControlDialog*>(d) != nullptr; },
         StandardControlDialog::statusLine},
        {"HP10885Laser", [] { return new HP10885Laser(); },
         [](BaseDialog* d) { return dynamic_cast<StandardControlDialog*>(d) != nullptr; },
         StandardControlDialog::statusLine},
        {"USDigitalPCI4EQuadratureCard", [] { return new USDigitalPCI4EQuadratureCard(); },
         [](BaseDialog* d) { return dynamic_cast<StandardControlDialog*>(d) != nullptr; },
         StandardControlDialog::statusLine},
        {"USB4D", [] { return new USB4D(); },
         [](BaseDialog* d) { return dynamic_cast<USB40D_ControlDialog*>(d) != nullptr; },
         USB40D_ControlDialog::statusLine},
        {"SSIStandardOverlay", [] { return new SSIStandardOverlay(); },
         [](BaseDialog* d) { return dynamic_cast<StandardControlDialog*>(d) != nullptr; },
         StandardControlDialog::statusLine},
    };
    for (const OwnDialogCase& c : cases) {
        SCOPED_TRACE(c.className);
        std::unique_ptr<BaseComponent> component(c.make());
        // The caller owns the dialog that getControlDialog returns, so it is held here and deleted
        // with the case.
        std::unique_ptr<BaseDialog> dialog(component->getControlDialog());
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(c.isExpected(dialog.get()));
        dialog->makeDialog(nullptr, component.get());
        // The status label exists only if the class's template was found and its controls were
        // built.
        EXPECT_NE(platform::ui::findControlAs<QLabel>(*dialog, c.statusLine), nullptr);
    }
}

} // namespace
