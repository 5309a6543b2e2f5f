// The meter and counter control dialogs on the offscreen platform: their
// buttons send the instrument's commands to the stand-in GPIB driver, show
// value 0, and skip a press while another thread uses the instrument.
#include "devices/HPCounter.h"
#include "devices/HPCounterControlDialog.h"
#include "devices/HPMultimeter.h"
#include "devices/MultimeterControlDialog.h"
#include "electronics/GpibFixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gmock/gmock.h>

#include <future>
#include <thread>

using ::testing::ElementsAre;

namespace {

const char* const bench = R"({"devices":[
  {"pad":22,"rules":[{"match":"*IDN?","answer":"SIM,34410A,0,2.35\n"},{"match":"ROUT:TERM?","answer":"FRON\n"},
                     {"match":"READ?","answer":["+1.25E+00\n","ERR\n"]},
                     {"match":"CALC:AVER:MIN?","answer":"+1.0E+00\n"},{"match":"CALC:AVER:MAX?","answer":"+2.0E+00\n"}]},
  {"pad":3,"rules":[{"match":"*IDN?","answer":"SIM,53131A,0,3944\n"},{"match":"READ?","answer":"+4.0E+03\n"},
                    {"prefix":"MEAS:VOLT:PTP?","answer":"+3.3E+00\n"}]}]})";

std::vector<std::string> writes(const GpibStandIn& standIn, int pad, std::size_t skip) {
    std::vector<std::string> out;
    const std::vector<std::string> lines =
        standIn.lines({R"("call":"ibwrt")", "\"pad\":" + std::to_string(pad) + ","});
    for (std::size_t i = skip; i < lines.size(); ++i) {
        // The 8 skips past the eight characters of `"data":"`, and the payload runs up to the
        // `","hex` that follows it.
        const std::size_t start = lines[i].find(R"("data":")") + 8;
        out.push_back(lines[i].substr(start, lines[i].find(R"(","hex")", start) - start));
    }
    return out;
}

// Sets the inherited `enabled` field to 1 on construction, before `open` configures and
// initialises the instrument.
template <class Instrument> class Enabled : public Instrument {
public:
    Enabled() { this->enabled = 1; }
};

// Returns the instrument after `setGpibConfig` and `init` on board 0 at the given pad; each test
// checks `isOK` before using it.
template <class Instrument> std::unique_ptr<Instrument> open(int pad) {
    std::unique_ptr<Instrument> instrument = std::make_unique<Enabled<Instrument>>();
    instrument->setGpibConfig(0, pad, 9, 0, 260);
    instrument->init();
    return instrument;
}

class MeterCounterDialogTest : public ::testing::Test {
protected:
    // The ScopedEnv members are constructed before SetUp runs, so the environment is already in
    // place when a test opens an instrument.
    void SetUp() override { standIn.load(bench); }

    // An ASSERT here returns only from this helper, so the calling test goes on after a missing
    // button.
    void click(QWidget& dialog, int id) {
        auto* button = platform::ui::findControlAs<QPushButton>(dialog, id);
        ASSERT_NE(button, nullptr) << "button " << id;
        button->click();
    }
    // No null check: a missing label crashes the test instead of failing it.
    QString label(QWidget& dialog, int id) { return platform::ui::findControlAs<QLabel>(dialog, id)->text(); }

    // These select the simulated GPIB library, a board table path that does not exist, and a null
    // value for OSTREL_GPIB0.
    ScopedEnv library{"OSTREL_GPIB_LIBRARY", GPIB_SIM_LIBRARY};
    ScopedEnv noBoardTable{"OSTREL_GPIBCONF", "/nonexistent/gpib.conf"};
    ScopedEnv board0{"OSTREL_GPIB0", nullptr};
    GpibStandIn standIn;
};

TEST_F(MeterCounterDialogTest, MeterButtonsSendTheMetersCommandsAndShowTheReading) {
    auto meter = open<HPMultimeter>(22);
    ASSERT_EQ(meter->isOK(), 1);
    // Commands sent while the meter initialised are counted here and left out of the comparison
    // below.
    const std::size_t startUp = writes(standIn, 22, 0).size();
    std::unique_ptr<BaseDialog> dialog(meter->getControlDialog());
    ASSERT_NE(dialog, nullptr);
    dialog->makeDialog(nullptr, meter.get());
    using D = MultimeterControlDialog;

    // The meter reports mode 2 after the AC volts press.
    click(*dialog, D::acVoltsButton);
    EXPECT_EQ(meter->getMode(), 2);
    click(*dialog, D::readButton);
    // The first READ? answer, +1.25E+00, is shown as "1.25".
    EXPECT_EQ(label(*dialog, D::valueDisplay), "1.25");
    EXPECT_EQ(label(*dialog, D::statusLine), "");
    click(*dialog, D::readButton);
    // The second READ? gets the rule's next answer, ERR.
    EXPECT_EQ(label(*dialog, D::valueDisplay), "") << "a failed reading shows nothing";
    EXPECT_NE(label(*dialog, D::statusLine), "");
    click(*dialog, D::rippleButton);
    // The two CALC:AVER queries answer 1.0 and 2.0, and the display shows 1.5.
    EXPECT_EQ(label(*dialog, D::valueDisplay), "1.5");
    click(*dialog, D::displayOffButton);
    // Every write after start-up, in order; the two READ? entries come from the two read presses.
    EXPECT_THAT(writes(standIn, 22, startUp),
                ElementsAre("*CLS", "*RST", "VOLT:DC:ZERO:AUTO 0", "CONF:VOLT:AC 1.0,0.00001", "SAMP:COUN 1",
                            "VOLT:AC:BAND 200", "CALC:FUNC AVER", "CALC:STAT 1", "READ?", "READ?",
                            "CALC:AVER:MIN?", "CALC:AVER:MAX?", "DISP:WIND1:STAT OFF", "DISP:WIND2:TEXT ''"));
}

TEST_F(MeterCounterDialogTest, CounterButtonsSendSetUpsLevelsAndMeasure) {
    auto counter = open<HPCounter>(3);
    ASSERT_EQ(counter->isOK(), 1);
    const std::size_t startUp = writes(standIn, 3, 0).size();
    std::unique_ptr<BaseDialog> dialog(counter->getControlDialog());
    ASSERT_NE(dialog, nullptr);
    dialog->makeDialog(nullptr, counter.get());
    using D = HPCounterControlDialog;

    // The spaces around 1.5 do not reach the instrument: the command below carries "1.5" alone.
    platform::ui::findControlAs<QLineEdit>(*dialog, D::levelField)->setText(" 1.5 ");
    click(*dialog, D::level2Button);
    click(*dialog, D::measureButton);
    // "+4.0E+03" is shown as "4000".
    EXPECT_EQ(label(*dialog, D::valueDisplay), "4000");
    click(*dialog, D::peakToPeakButton);
    EXPECT_EQ(label(*dialog, D::valueDisplay), "3.3");
    EXPECT_EQ(counter->getMode(), HPCounter::voltage);
    // Only three commands follow start-up: one for the level press, READ? for measure, and the
    // peak-to-peak query.
    EXPECT_THAT(writes(standIn, 3, startUp), ElementsAre(":EVEN2:LEV 1.5", "READ?", "MEAS:VOLT:PTP?"));
    auto* startStop = platform::ui::findControlAs<QPushButton>(*dialog, D::startStopButton);
    ASSERT_NE(startStop, nullptr);
    EXPECT_EQ(startStop->text(), "Setup For Start-Stop");
}

TEST_F(MeterCounterDialogTest, ABusyInstrumentIsSkippedWithoutWaiting) {
    auto meter = open<HPMultimeter>(22);
    ASSERT_EQ(meter->isOK(), 1);
    const std::size_t startUp = writes(standIn, 22, 0).size();
    std::unique_ptr<BaseDialog> dialog(meter->getControlDialog());
    dialog->makeDialog(nullptr, meter.get());
    using D = MultimeterControlDialog;

    // `holding` tells the test that the other thread holds the component lock; `release` lets that
    // thread give it up.
    std::promise<void> holding;
    std::promise<void> release;
    std::thread other([&] {
        std::lock_guard lock(meter->lockComponent());
        holding.set_value();
        release.get_future().wait();
    });
    // The test waits until the lock is surely held, so the press below meets a busy instrument.
    holding.get_future().wait();
    // The press has to return at once: `release` is only set after it, so a press that waited for
    // the lock would never return.
    click(*dialog, D::readButton);
    EXPECT_EQ(label(*dialog, D::statusLine), "The instrument is busy; try again");
    release.set_value();
    other.join();
    // Checked after the join, when the lock is free again: the skipped press sent nothing at all.
    EXPECT_TRUE(writes(standIn, 22, startUp).empty()) << "nothing sent while busy";
    click(*dialog, D::readButton);
    EXPECT_EQ(label(*dialog, D::valueDisplay), "1.25");
}

} // namespace
