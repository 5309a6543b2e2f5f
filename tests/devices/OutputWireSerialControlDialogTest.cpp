// The output-wire link's control dialog on the offscreen platform: built from
// the brick's template, its buttons drive the link on device-sim's sensor and
// its fields show the published link state, ticks and the log.
#include "SerialFixture.h"

#include "devices/OutputWireSerialComponent.h"
#include "devices/OutputWireSerialControlDialog.h"
#include "platform/ui/DialogBuilder.h"
#include "sim/DeviceSimProcess.h"
#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <QListWidget>
#include <QPushButton>

using namespace devicestest;
using Dialog = OutputWireSerialControlDialog;

namespace {

// The COM number the simulator's pty is mapped to; the port field is expected to show it as "9".
constexpr int com = 9;

// Each test gets a fresh device-sim sensor, a link on its pty with a strobe period of 500, and the
// link's own control dialog built over that link.
class LinkDialog : public SerialStation {
protected:
    void SetUp() override {
        SerialStation::SetUp();
        // "--answer-after 1" with "wake=ack" makes the sensor let the first pattern pass
        // unanswered and acknowledge the next one, so both tests can wait for "Sensor answered".
        sim = std::make_unique<DeviceSimProcess>(std::vector<std::string>{
            "--kind", "ows-sensor", "--port", "pty", "--answer-after", "1", "--set", "wake=ack"});
        ASSERT_FALSE(sim->ptyPath().empty()) << sim->announce();
        mapPort(com, sim->ptyPath());
        configure(component, "\"COMPort\"=" + dword(com) + "\n\"StrobeRateOverride\"=" + dword(500) + "\n");
        component.init();
        ASSERT_EQ(component.isOK(), 1);
        // From here the fixture owns the dialog the link hands out; a null or non-dialog result
        // stops the test before makeDialog.
        dialog.reset(dynamic_cast<Dialog*>(component.getControlDialog()));
        ASSERT_NE(dialog, nullptr);
        dialog->makeDialog(nullptr, &component);
    }
    void TearDown() override {
        // The dialog is destroyed before the link it was built on is shut down, and the simulator
        // is stopped last.
        dialog.reset();
        component.shutDown();
        sim->stop();
        SerialStation::TearDown();
    }

    // A missing control fails the test without stopping it and reads as an empty string, so
    // comparisons with expected text still fail.
    std::string text(int control) {
        QWidget* widget = platform::ui::findControl(*dialog, control);
        EXPECT_NE(widget, nullptr) << control;
        return widget != nullptr ? platform::ui::controlText(*widget) : std::string();
    }
    void press(int control) {
        // The ASSERT inside this void helper leaves only the helper, not the test.
        auto* button = platform::ui::findControlAs<QPushButton>(*dialog, control);
        ASSERT_NE(button, nullptr) << control;
        button->click();
    }
    // Lets the refresh timer run until `control` shows `wanted`.
    bool shows(int control, const std::string& wanted) {
        // Gives up after 20 s and returns false, which the callers assert on.
        return uitest::waitUntil([&] { return text(control) == wanted; }, 20000);
    }

    std::unique_ptr<DeviceSimProcess> sim;
    OutputWireSerialComponent component;
    std::unique_ptr<Dialog> dialog;
};

TEST_F(LinkDialog, PumpButtonsWakeTheSensorAndTheFieldsFollowTheLink) {
    EXPECT_EQ(text(Dialog::portEdit), "9");
    EXPECT_EQ(text(Dialog::linkStateEdit), "No link");
    EXPECT_EQ(text(Dialog::ticksEdit), "0");
    dialog->gainingFocus();

    press(Dialog::wakeUpTextPumpButton);
    // The result field names the command the button sent, 19 for the wake-up text pump.
    EXPECT_EQ(text(Dialog::resultEdit), "Command 19: done");
    ASSERT_TRUE(shows(Dialog::linkStateEdit, "Sensor answered")) << text(Dialog::linkStateEdit);
    // The stop that follows an answer has already put the tick count back to 0.
    EXPECT_EQ(text(Dialog::ticksEdit), "0");

    auto* log = platform::ui::findControlAs<QListWidget>(*dialog, Dialog::logList);
    ASSERT_NE(log, nullptr);
    // The "?" check byte appears in the log once the link check after the answer has run.
    ASSERT_TRUE(
        uitest::waitUntil([&] { return !log->findItems("COM9:TX->[3F]", Qt::MatchExactly).isEmpty(); }));

    press(Dialog::checkLinkButton);
    EXPECT_EQ(text(Dialog::resultEdit), "Command 14: done");

    press(Dialog::stopPumpButton);
    EXPECT_EQ(text(Dialog::resultEdit), "Command 13: done");
    // Stopping the pump shows "No link" at once, without waiting for a refresh.
    EXPECT_EQ(text(Dialog::linkStateEdit), "No link");
    dialog->losingFocus();
}

TEST_F(LinkDialog, SilentTicksShowAndAMalformedPortIsRefused) {
    dialog->gainingFocus();
    // The sensor is asleep for one pattern: the first byte pattern goes unanswered.
    press(Dialog::singleBytePumpButton);
    ASSERT_TRUE(shows(Dialog::linkStateEdit, "Sensor answered"));

    QWidget* port = platform::ui::findControl(*dialog, Dialog::portEdit);
    ASSERT_NE(port, nullptr);
    platform::ui::setControlText(*port, "nine");
    press(Dialog::setPortButton);
    // "nine" is not a number, so command 5 fails and the link stays on COM9.
    EXPECT_EQ(text(Dialog::resultEdit), "Command 5: failed");
    EXPECT_EQ(component.getPortNumber(), com);

    press(Dialog::applyBaudButton);
    EXPECT_EQ(text(Dialog::resultEdit), "Command 18: done");
    dialog->losingFocus();
}

} // namespace
