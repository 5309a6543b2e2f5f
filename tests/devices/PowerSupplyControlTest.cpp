// The power supply control: what its buttons send to a supply on the stand-in
// GPIB driver, that it never waits while another thread uses the supply, and
// the thin dialog over it on the offscreen platform.
#include "devices/Agilent6700PowerSupply.h"
#include "devices/AgilentE364XPowerSupply.h"
#include "devices/PowerSupplyControlDialog.h"
#include "devices/PowerSupplyController.h"
#include "electronics/GpibFixture.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gmock/gmock.h>

#include <future>
#include <thread>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using Outcome = PowerSupplyController::Outcome;

// The pad 5 device answers the current query first with "+1.25E-02" and then with "ERR", so the
// tests expect one measurement that succeeds and a second that fails. The pad 6 device reports two
// channels and answers any channel model or serial query that starts with the listed text.
const char* const bench = R"({"devices":[
  {"pad":5,"rules":[{"match":"*IDN?","answer":"SIM,E3646A,0,1.0\n"},
                    {"match":"MEAS:SCAL:CURR:DC?","answer":["+1.25E-02\n","ERR\n"]}]},
  {"pad":6,"rules":[{"match":"*IDN?","answer":"SIM,N6700B,0,1.0\n"},{"match":"SYST:CHAN:COUN?","answer":"+2\n"},
                    {"prefix":"SYST:CHAN:MOD?","answer":"N6752A\n"},{"prefix":"SYST:CHAN:SER?","answer":"MY1\n"}]}]})";

// The texts of the writes to `pad`, leaving out the first `skip`.
std::vector<std::string> writes(const GpibStandIn& standIn, int pad, std::size_t skip = 0) {
    // Matches driver log lines of ibwrt calls whose pad field is `pad` followed by a comma. The
    // comma keeps pad 5 from also matching a pad such as 56.
    std::vector<std::string> out;
    const std::vector<std::string> lines =
        standIn.lines({R"("call":"ibwrt")", "\"pad\":" + std::to_string(pad) + ","});
    for (std::size_t i = skip; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        // `"data":"` is 8 characters long, so `start` lands on the first character of the written
        // text, which runs up to the following `","hex"`.
        const std::size_t start = line.find(R"("data":")") + 8;
        out.push_back(line.substr(start, line.find(R"(","hex")", start) - start));
    }
    return out;
}

// A supply as the test manager makes it: enabled, so a failed start shows.
template <class Supply> class Enabled : public Supply {
public:
    // `this->` is needed because `enabled` is a member of a dependent base class, which plain
    // lookup inside the template would not find.
    Enabled() { this->enabled = 1; }
};

template <class Supply> std::unique_ptr<Supply> openSupply(int pad) {
    std::unique_ptr<Supply> supply = std::make_unique<Enabled<Supply>>();
    supply->setGpibConfig(0, pad, 9, 0, 260);
    // init already talks to the device, which is why every test counts the writes made so far and
    // leaves them out of its expectations.
    supply->init();
    return supply;
}

class PowerSupplyControlTest : public ::testing::Test {
protected:
    // Members are built before SetUp runs, so the variables naming the simulator library and the
    // missing board table are already set when the bench is loaded.
    void SetUp() override { standIn.load(bench); }

    ScopedEnv library{"OSTREL_GPIB_LIBRARY", GPIB_SIM_LIBRARY};
    ScopedEnv noBoardTable{"OSTREL_GPIBCONF", "/nonexistent/gpib.conf"};
    ScopedEnv board0{"OSTREL_GPIB0", nullptr};
    GpibStandIn standIn;
};

TEST_F(PowerSupplyControlTest, ButtonsSendTheSupplysCommands) {
    auto supply = openSupply<AgilentE364XPowerSupply>(5);
    ASSERT_EQ(supply->isOK(), 1);
    // `startUp` is the number of writes made by init. Passing it as `skip` leaves only the
    // commands the buttons send.
    const std::size_t startUp = writes(standIn, 5).size();
    PowerSupplyController control(*supply);

    // With either field empty, nothing at all is written and the result is Skipped rather than
    // Failed.
    EXPECT_EQ(control.setVoltageAndLimit("5.0", ""), Outcome::Skipped);
    EXPECT_EQ(control.setVoltageAndLimit("", "250"), Outcome::Skipped);
    // The limit is typed in thousandths: "250" goes out as "CURR 0.250" on this series and "100"
    // as "SOUR:CURR 0.100000" on the other, while the voltage text is sent as typed.
    EXPECT_EQ(control.setVoltageAndLimit("5.0", "250"), Outcome::Done);
    // Text with a semicolon is refused before anything is written, so the expected write list has
    // neither a VOLT nor a CURR entry for this call.
    EXPECT_EQ(control.setVoltageAndLimit("5;*RST", "250"), Outcome::Failed) << "the limit is not sent either";
    EXPECT_EQ(control.switchOutput(true), Outcome::Done);
    EXPECT_EQ(control.switchOutput(false), Outcome::Done);
    EXPECT_EQ(control.measure(), Outcome::Done);
    // The reading is shown in thousandths of the answer: +1.25E-02 becomes "12.5".
    EXPECT_EQ(control.reading(), "12.5");
    EXPECT_EQ(control.measure(), Outcome::Failed);
    EXPECT_EQ(control.reading(), "") << "a failed measurement shows nothing, not the last reading";
    EXPECT_THAT(writes(standIn, 5, startUp),
                ElementsAre("VOLT 5.0", "CURR 0.250", "OUTP:STAT 1", "OUTP:STAT 0", "MEAS:SCAL:CURR:DC?",
                            "MEAS:SCAL:CURR:DC?"));
}

TEST_F(PowerSupplyControlTest, TheChannelListSelectsTheOutputOfLaterCommands) {
    auto supply = openSupply<Agilent6700PowerSupply>(6);
    ASSERT_EQ(supply->isOK(), 1);
    const std::size_t startUp = writes(standIn, 6).size();
    PowerSupplyController control(*supply);
    // Selecting a channel writes nothing itself; it adds ",(@2)" to the commands that follow.
    EXPECT_EQ(control.selectChannel(2), Outcome::Done);
    EXPECT_EQ(control.setVoltageAndLimit("3.3", "100"), Outcome::Done);
    // Channel 4 fails because the mainframe answered "+2" to SYST:CHAN:COUN?.
    EXPECT_EQ(control.selectChannel(4), Outcome::Failed) << "the mainframe has two outputs";
    EXPECT_THAT(writes(standIn, 6, startUp), ElementsAre("SOUR:VOLT 3.3,(@2)", "SOUR:CURR 0.100000,(@2)"));
}

TEST_F(PowerSupplyControlTest, ABusySupplyIsSkippedWithoutWaiting) {
    auto supply = openSupply<AgilentE364XPowerSupply>(5);
    ASSERT_EQ(supply->isOK(), 1);
    const std::size_t startUp = writes(standIn, 5).size();
    PowerSupplyController control(*supply);
    // This first measurement sets the reading to "12.5", so the test can show that the skipped
    // calls below leave it unchanged.
    ASSERT_EQ(control.measure(), Outcome::Done);

    // Another thread is in the middle of a command.
    std::promise<void> holding;
    std::promise<void> release;
    // The thread holds the supply's component lock until `release` is set.
    std::thread other([&] {
        std::lock_guard lock(supply->lockComponent());
        holding.set_value();
        release.get_future().wait();
    });
    // Waiting on `holding` makes sure the lock is taken before the calls below run.
    holding.get_future().wait();
    // Each call must return Busy at once: `release` is only set after these calls, so a call that
    // waited for the lock would never return.
    EXPECT_EQ(control.selectChannel(1), Outcome::Busy);
    EXPECT_EQ(control.setVoltageAndLimit("5", "100"), Outcome::Busy);
    EXPECT_EQ(control.switchOutput(true), Outcome::Busy);
    EXPECT_EQ(control.measure(), Outcome::Busy);
    EXPECT_EQ(control.reading(), "12.5") << "a skipped tick leaves the display alone";
    release.set_value();
    // The thread is joined before the log is read, so the lock is free again for the call at the
    // end.
    other.join();
    EXPECT_THAT(writes(standIn, 5, startUp), ElementsAre("MEAS:SCAL:CURR:DC?")) << "nothing sent while busy";
    EXPECT_EQ(control.switchOutput(true), Outcome::Done);
}

TEST_F(PowerSupplyControlTest, TheDialogDrivesTheSupplyThroughItsControls) {
    auto supply = openSupply<AgilentE364XPowerSupply>(5);
    ASSERT_EQ(supply->isOK(), 1);
    const std::size_t startUp = writes(standIn, 5).size();
    // The dialog is owned here and destroyed before `supply`, since locals are destroyed in
    // reverse order.
    std::unique_ptr<BaseDialog> dialog(supply->getControlDialog());
    ASSERT_NE(dialog, nullptr);
    dialog->makeDialog(nullptr, supply.get());
    using Ids = PowerSupplyControlDialog;
    auto* channels = platform::ui::findControlAs<QComboBox>(*dialog, Ids::channelList);
    auto* volts = platform::ui::findControlAs<QLineEdit>(*dialog, Ids::voltageField);
    auto* current = platform::ui::findControlAs<QLineEdit>(*dialog, Ids::currentField);
    auto* display = platform::ui::findControlAs<QLabel>(*dialog, Ids::currentDisplay);
    ASSERT_TRUE(channels != nullptr && volts != nullptr && current != nullptr && display != nullptr);
    EXPECT_EQ(channels->count(), 4);
    EXPECT_EQ(channels->itemText(0), "1");

    // The field texts are written straight into the widgets; only the button clicks run the
    // dialog's handlers.
    volts->setText("12");
    current->setText("250");
    platform::ui::findControlAs<QPushButton>(*dialog, Ids::setButton)->click();
    platform::ui::findControlAs<QPushButton>(*dialog, Ids::outputOnButton)->click();
    platform::ui::findControlAs<QPushButton>(*dialog, Ids::measureButton)->click();
    EXPECT_EQ(display->text(), "12.5");
    platform::ui::findControlAs<QPushButton>(*dialog, Ids::measureButton)->click();
    // The second answer is "ERR", so the display is emptied and the status line carries the
    // failure.
    EXPECT_EQ(display->text(), "") << "cleared, and the failure shown";
    EXPECT_NE(platform::ui::findControlAs<QLabel>(*dialog, Ids::statusLine)->text(), "");
    EXPECT_THAT(writes(standIn, 5, startUp), ElementsAre("VOLT 12", "CURR 0.250", "OUTP:STAT 1",
                                                         "MEAS:SCAL:CURR:DC?", "MEAS:SCAL:CURR:DC?"));
}

} // namespace
