// The thin control dialogs of the counter, the matrices and the relay board
// on the offscreen platform: each button sends its command to a real
// instrument (the stand-in GPIB driver, a pseudo-terminal) and shows the
// outcome; a busy instrument is left alone.
#include "SerialFixture.h"
#include "devices/HPMatrix.h"
#include "devices/InstrumentControlDialogs.h"
#include "devices/SerialRelayDLPI0R4.h"
#include "devices/StanfordCounter.h"
#include "electronics/GpibFixture.h"

#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace {

// Sets the inherited enabled flag to 1 in the constructor, before the test calls init.
template <class Instrument> class Enabled : public Instrument {
public:
    Enabled() { this->enabled = 1; }
};

// The texts written to `pad`, in order.
std::vector<std::string> writes(const GpibStandIn& standIn, int pad) {
    // Both filters must match. The trailing comma after the address keeps pad 3 from also matching
    // pad 30 and above.
    std::vector<std::string> out;
    for (const std::string& line :
         standIn.lines({R"("call":"ibwrt")", "\"pad\":" + std::to_string(pad) + ","})) {
        // The data text runs from "data":" up to ","hex", so this relies on the hex field
        // following the data field.
        const std::size_t start = line.find(R"("data":")") + 8;
        out.push_back(line.substr(start, line.find(R"(","hex")", start) - start));
    }
    return out;
}

class InstrumentDialogs : public ::testing::Test {
protected:
    // The counter at address 3 identifies and answers "MEAS? 0" with 2.5E-06. The matrix at
    // address 9 only identifies.
    void SetUp() override {
        standIn.load(R"({"devices":[{"pad":3,"rules":[{"match":"*IDN?","answer":"SIM,SR620\n"},
            {"match":"MEAS? 0","answer":"2.5E-06\n"}]},
            {"pad":9,"rules":[{"match":"*IDN?","answer":"SIM,3499A\n"}]}]})");
    }

    ScopedEnv library{"OSTREL_GPIB_LIBRARY", GPIB_SIM_LIBRARY};
    ScopedEnv noBoardTable{"OSTREL_GPIBCONF", "/nonexistent/gpib.conf"};
    ScopedEnv board0{"OSTREL_GPIB0", nullptr};
    GpibStandIn standIn;
};

TEST_F(InstrumentDialogs, CounterButtonsSendTheirCommandsAndShowTheMeasurement) {
    Enabled<StanfordCounter> counter;
    counter.setGpibConfig(0, 3, 9, 0, 260);
    counter.init();
    ASSERT_EQ(counter.isOK(), 1);
    std::unique_ptr<BaseDialog> dialog(counter.getControlDialog());
    ASSERT_NE(dynamic_cast<CounterControlDialog*>(dialog.get()), nullptr);
    dialog->makeDialog(nullptr, &counter);
    auto& panel = static_cast<InstrumentPanelDialog&>(*dialog);

    const std::size_t before = writes(standIn, 3).size();
    // press returns the same text the dialog puts on its status line, which the next lines read
    // back from the QLabel.
    EXPECT_EQ(panel.press(1013), "Command 0 '': done, value 2.5e-06");
    auto* status = platform::ui::findControlAs<QLabel>(panel, InstrumentPanelDialog::statusLine);
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->text().toStdString(), "Command 0 '': done, value 2.5e-06");
    // Button 1010 runs command 4, which writes *RST and GENA 0. Its message still reports the
    // value 2.5e-06.
    EXPECT_EQ(panel.press(1010), "Command 4 '': done, value 2.5e-06");
    const std::vector<std::string> sent = writes(standIn, 3);
    // Exactly three writes follow the two presses, in order: the measurement query and then the
    // two reset writes.
    ASSERT_EQ(sent.size(), before + 3);
    EXPECT_EQ(sent[before], "MEAS? 0");
    EXPECT_EQ(sent[before + 1], "*RST");
    EXPECT_EQ(sent[before + 2], "GENA 0");
}

TEST_F(InstrumentDialogs, MatrixButtonsTakeTheRelayFromTheFieldAndSkipABusyMatrix) {
    Enabled<HPMatrix> matrix;
    matrix.setGpibConfig(0, 9, 9, 0, 260);
    matrix.init();
    ASSERT_EQ(matrix.isOK(), 1);
    std::unique_ptr<BaseDialog> dialog(matrix.getControlDialog());
    ASSERT_NE(dynamic_cast<MatrixControlDialog*>(dialog.get()), nullptr);
    dialog->makeDialog(nullptr, &matrix);
    auto& panel = static_cast<InstrumentPanelDialog&>(*dialog);
    auto* field = platform::ui::findControlAs<QLineEdit>(panel, InstrumentPanelDialog::textField);
    ASSERT_NE(field, nullptr);

    // The surrounding spaces are trimmed before the text becomes the command argument, so the
    // message shows '5-7'.
    field->setText(" 5-7 ");
    EXPECT_EQ(panel.press(1012), "Command 6 '5-7': done");
    field->setText("57");
    // The relay text "57" makes command 7 fail, and the status text reports it.
    EXPECT_EQ(panel.press(1013), "Command 7 '57': failed");
    EXPECT_EQ(writes(standIn, 9).back(), "ROUT:CLOS (@217)");

    // Another thread runs a command on the matrix meanwhile.
    std::promise<void> holding;
    std::promise<void> release;
    // The promise pair orders the threads. holding is set once the component lock is taken, and
    // the lock is kept until release is set after the press.
    std::thread user([&] {
        std::lock_guard lock(matrix.lockComponent());
        holding.set_value();
        release.get_future().wait();
    });
    holding.get_future().wait();
    const std::size_t before = writes(standIn, 9).size();
    field->setText("0-3");
    // The press finds the lock taken and returns the busy message instead of waiting. The
    // unchanged write count below shows nothing reached the matrix.
    EXPECT_EQ(panel.press(1012), "The instrument is busy; try again");
    release.set_value();
    user.join();
    EXPECT_EQ(writes(standIn, 9).size(), before);
}

// SerialStation supplies mapPort and configure for serial components.
class RelayBoardDialog : public devicestest::SerialStation {};

TEST_F(RelayBoardDialog, EachButtonSwitchesItsRelay) {
    devicestest::PtyFarEnd farEnd;
    ASSERT_FALSE(farEnd.slavePath().empty());
    // COM port 6 is mapped to the pseudo-terminal, so the relay board's serial traffic arrives at
    // farEnd.
    mapPort(6, farEnd.slavePath());
    // The board answers the start-up check.
    std::thread board([&] {
        std::string got;
        for (int wait = 0; wait < 200 && got.find('\'') == std::string::npos; ++wait) {
            got += farEnd.receive(50, 100);
        }
        farEnd.send("R");
    });
    Enabled<SerialRelayDLPI0R4> relays;
    configure(relays, "\"COMPort\"=" + devicestest::dword(6) + "\n");
    relays.init();
    // The thread is joined before isOK is read, so the start-up exchange has finished either way.
    board.join();
    ASSERT_EQ(relays.isOK(), 1) << ::testing::PrintToString(devicestest::messagesOf(relays));
    std::unique_ptr<BaseDialog> dialog(relays.getControlDialog());
    ASSERT_NE(dynamic_cast<SerialRelayControlDialog*>(dialog.get()), nullptr);
    dialog->makeDialog(nullptr, &relays);
    auto& panel = static_cast<InstrumentPanelDialog&>(*dialog);

    // Each of the six buttons is expected to send exactly one byte to the board.
    const std::pair<int, const char*> buttons[] = {{1010, "E"}, {1011, "3"}, {1012, "W"},
                                                   {1013, "2"}, {1014, "Q"}, {1015, "1"}};
    for (const auto& [control, byte] : buttons) {
        SCOPED_TRACE(control);
        // rfind with position 0 is a prefix test: every button runs command 12, whatever its
        // argument.
        EXPECT_EQ(panel.press(control).rfind("Command 12 '", 0), 0u);
        EXPECT_EQ(farEnd.receive(100, 2000), byte);
    }
}

} // namespace
