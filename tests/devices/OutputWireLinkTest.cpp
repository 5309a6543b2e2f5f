// The output-wire links against device-sim on a pseudo-terminal: the pump
// modes with ACK, NAK and silence after k patterns, link states and ticks,
// the log, SpecialInit, command 5, the latency box, the wire-time pacing
// counted in the simulator's journal, and callers' commands during the pump.
#include "SerialFixture.h"

#include "devices/OutputWireSerialComponent.h"
#include "devices/QBPWMOutputWireSerialComponent.h"
#include "electronics/OutputWireProtocol.h"
#include "platform/Numbers.h"
#include "sim/DeviceSimProcess.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace devicestest;

namespace {

constexpr int com = 9;

// Journal events of one kind, with their time stamps.
std::vector<long> journalTimes(const std::string& path, const std::string& event) {
    std::vector<long> times;
    for (const std::string& line : linesOf(path)) {
        if (line.find("\"event\":\"" + event + "\"") == std::string::npos) {
            continue;
        }
        const std::size_t ms = line.find("\"ms\":");
        times.push_back(ms == std::string::npos ? -1 : std::stol(line.substr(ms + 5)));
    }
    return times;
}

std::size_t journalCount(const std::string& path, const std::string& event) {
    return journalTimes(path, event).size();
}

std::string logLine(const std::string& text) {
    return "COM" + std::to_string(com) + ": " + text;
}

class LinkOnSim : public SerialStation {
protected:
    void TearDown() override {
        if (link) {
            link->shutDown();
        }
        link.reset();
        if (sim) {
            sim->stop();
        }
        SerialStation::TearDown();
    }

    // Starts device-sim of `kind` with `args` and a link of class L on its pty.
    template <class L>
    L& start(const std::string& kind, std::vector<std::string> args, int baud, int period) {
        args.insert(args.begin(), {"--kind", kind, "--port", "pty", "--journal", journal()});
        sim = std::make_unique<DeviceSimProcess>(args);
        EXPECT_FALSE(sim->ptyPath().empty()) << sim->announce();
        mapPort(com, sim->ptyPath());
        auto made = std::make_unique<L>();
        L& ref = *made;
        link = std::move(made);
        configure(*link, "\"COMPort\"=" + dword(com) + "\n\"BaudRate\"=" + dword(baud) +
                             "\n\"StrobeRateOverride\"=" + dword(period) + "\n\"IniFilePath\"=\"" + dir_ +
                             "\"\n");
        link->init();
        EXPECT_EQ(link->isOK(), 1);
        return ref;
    }
    std::string journal() const { return dir_ + "/journal.jsonl"; }
    double state() { return link->getDataDouble(1); }
    double ticks() { return link->getDataDouble(2); }

    std::unique_ptr<DeviceSimProcess> sim;
    std::unique_ptr<OutputWireLink> link;
};

struct WakeCase {
    const char* name;
    const char* kind;
    std::vector<std::string> simArgs;
    int startCommand;
    int silentPatterns;
    int baud;
    double finalState;
    bool checked;      // the link check ran after the answer
    std::string reply; // what the link sent back to the answer ("" for none)
    bool alert;        // host message 1102 shown
};

void PrintTo(const WakeCase& c, std::ostream* out) {
    *out << c.name;
}

class WakeUp : public LinkOnSim, public ::testing::WithParamInterface<WakeCase> {};

TEST_P(WakeUp, AnswersAfterSilentPatternsAndLeavesTheLinkInItsState) {
    const WakeCase& c = GetParam();
    std::vector<std::string> args = c.simArgs;
    args.insert(args.end(), {"--answer-after", std::to_string(c.silentPatterns)});
    auto& component = start<OutputWireSerialComponent>(c.kind, args, c.baud, 500);
    messagesOf(component);

    ASSERT_EQ(component.executeCommand(c.startCommand, ""), 1);
    ASSERT_TRUE(eventually([&] { return component.hasAnswered() == 1; })) << "state " << state();
    EXPECT_EQ(state(), c.finalState);
    EXPECT_EQ(ticks(), 0.0); // the stop that follows an answer resets the count
    EXPECT_FALSE(component.isPumpRunning());

    // The sensor stayed silent for k patterns and answered the next one.
    EXPECT_EQ(journalCount(journal(), "pattern"), static_cast<std::size_t>(c.silentPatterns + 1));
    EXPECT_EQ(journalCount(journal(), "wake"), 1u);

    const CStringArray log = component.getComLog();
    EXPECT_EQ(log.front(), logLine(formatHostMessage(1136)));
    EXPECT_TRUE(contains(log, logLine(formatHostMessage(1140))));
    EXPECT_TRUE(contains(log, logLine(formatHostMessage(1137))));
    std::string patternLine = "COM9:TX->";
    if (c.startCommand == 12) {
        patternLine += "[80]";
    } else if (c.startCommand == 19) {
        for (char ch : outputwire::wakeUpText) {
            patternLine += platform::formatC("[%02X]", static_cast<unsigned char>(ch));
        }
    }
    if (c.startCommand != 15) {
        EXPECT_GE(countLines(log, patternLine), c.silentPatterns + 1);
    }
    EXPECT_EQ(contains(log, "COM9:TX->" + c.reply), !c.reply.empty() && c.reply != "none");
    EXPECT_EQ(contains(log, "COM9:TX->[3F]"), c.checked);
    EXPECT_EQ(journalCount(journal(), "check"), c.checked ? 1u : 0u);

    ASSERT_TRUE(eventually([&] { return reports.messages().size() == (c.alert ? 1u : 0u); }, 3000))
        << ::testing::PrintToString(reports.messages());
    EXPECT_EQ(component.latencyAlertsAllowed(), c.alert ? 0 : 1);
    if (c.alert) {
        EXPECT_EQ(reports.messages()[0], formatHostMessage(1102));
    }
    if (c.finalState == 2.0 && c.checked) {
        // Asked again later (the serial ASIC object's "is it there").
        EXPECT_EQ(component.executeCommand(c.startCommand == 15 ? 17 : 14, ""), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, WakeUp,
    ::testing::Values(
        WakeCase{"byte_ack", "ows-sensor", {"--set", "wake=ack"}, 12, 2, 600, 2.0, true, "[06]", false},
        WakeCase{"text_ack", "ows-sensor", {"--set", "wake=ack"}, 19, 1, 600, 2.0, true, "[06]", false},
        WakeCase{"byte_nak", "ows-sensor", {"--set", "wake=nak"}, 12, 2, 600, 2.0, false, "", false},
        WakeCase{"text_nak", "ows-sensor", {"--set", "wake=nak"}, 19, 0, 600, 2.0, false, "", false},
        WakeCase{"byte_ack_check_fails",
                 "ows-sensor",
                 {"--set", "check=fail"},
                 12,
                 0,
                 600,
                 0.0,
                 true,
                 "[06]",
                 true},
        WakeCase{"pwm_answer", "ows-pwm", {"--set", "answer=fe"}, 15, 1, 9600, 2.0, true, "[04]", false},
        WakeCase{
            "pwm_check_fails", "ows-pwm", {"--set", "check=fail"}, 15, 0, 9600, 0.0, true, "[04]", true}),
    [](const ::testing::TestParamInfo<WakeCase>& info) { return std::string(info.param.name); });

TEST_F(LinkOnSim, SilentSensorKeepsThePumpTickingUntilStopped) {
    auto& component = start<OutputWireSerialComponent>("ows-sensor", {"--set", "wake=none"}, 600, 50);
    ASSERT_EQ(component.executeCommand(19, ""), 1);
    EXPECT_EQ(state(), 1.0); // mode 19 publishes "pumping" at once
    // 11 bytes at 600 bit/s are 183 ms on the wire: several ticks per pattern.
    ASSERT_TRUE(eventually([&] { return journalCount(journal(), "pattern") >= 3; }));
    EXPECT_GE(ticks(), 4.0);
    EXPECT_EQ(state(), 3.0);
    EXPECT_TRUE(component.isPumpRunning());
    EXPECT_EQ(component.hasAnswered(), 0);
    EXPECT_EQ(component.executeCommand(14, ""), 0); // nothing answered: no check
    messagesOf(component);

    EXPECT_EQ(component.executeCommand(20, ""), 1);
    EXPECT_FALSE(component.isPumpRunning());
    EXPECT_EQ(state(), 0.0);
    EXPECT_EQ(ticks(), 0.0);
    EXPECT_EQ(journalCount(journal(), "wake"), 0u);

    // Stopping an idle pump: the same reset and log line, no timer message.
    component.resetComLog();
    EXPECT_EQ(component.executeCommand(13, ""), 1);
    EXPECT_EQ(component.getComLog(), CStringArray{logLine(formatHostMessage(1137))});
    EXPECT_EQ(messagesOf(component), CStringArray{});
}

TEST_F(LinkOnSim, PwmPatternAt600BaudIsNeverQueuedFasterThanTheWireCarriesIt) {
    auto& component =
        start<OutputWireSerialComponent>("ows-pwm", {"--set", "answer=none", "--baud", "600"}, 600, 40);
    ASSERT_EQ(component.executeCommand(15, ""), 1);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_EQ(component.executeCommand(16, ""), 1);
    // 120 bytes of 10 bits at 600 bit/s: 2 s on the wire. The simulator
    // stamps each whole pattern as it arrives; a queuing pump would have sent
    // one every 40 ms.
    const std::vector<long> times = journalTimes(journal(), "pattern");
    ASSERT_GE(times.size(), 1u);
    for (std::size_t i = 1; i < times.size(); ++i) {
        EXPECT_GE(times[i] - times[i - 1], 1500) << "pattern " << i;
    }
}

TEST_F(LinkOnSim, CommandSevenAndEightOnThePtyAndEveryOtherPortCommand) {
    auto& component = start<OutputWireSerialComponent>("ows-sensor", {}, 600, 50);
    const int commands[] = {0, 1, 2, 3, 6, 7, 8, 10, 11, 18};
    const char* texts[] = {"1200,N,8,1", "80", "ab", "30", "", "1", "0", "", "0", ""};
    for (std::size_t i = 0; i < std::size(commands); ++i) {
        SCOPED_TRACE(commands[i]);
        EXPECT_EQ(component.executeCommand(commands[i], texts[i]), 1);
    }
    EXPECT_EQ(component.getPortSettings().baudRate, 600u); // command 18 put BaudRate back
}

TEST_F(LinkOnSim, CommandFiveMovesTheLinkToAnotherPort) {
    auto& component = start<OutputWireSerialComponent>("ows-sensor", {}, 600, 50);
    EXPECT_EQ(link->getDataDouble(0), com);
    PtyFarEnd other;
    mapPort(11, other.slavePath());
    messagesOf(component);
    EXPECT_EQ(component.executeCommand(5, "11"), 1);
    EXPECT_EQ(link->getDataDouble(0), 11.0);
    EXPECT_EQ(component.getPortHandle().devicePath(), other.slavePath());
    const CStringArray messages = messagesOf(component);
    EXPECT_TRUE(contains(messages, "Port COM11 opened"));
    EXPECT_TRUE(contains(messages, formatHostMessage(63, "600,N,8,1", 11)));

    EXPECT_EQ(component.executeCommand(5, "eleven"), 0);
    EXPECT_EQ(link->getDataDouble(0), 11.0);
    EXPECT_EQ(component.getPortHandle().devicePath(), other.slavePath());
}

TEST_F(SerialStation, SpecialInitLeavesThePortClosedOnce) {
    PtyFarEnd farEnd;
    mapPort(com, farEnd.slavePath());
    OutputWireSerialComponent component;
    configure(component, "\"COMPort\"=" + dword(com) + "\n\"SpecialInit\"=dword:00000001\n");
    component.init();
    EXPECT_EQ(component.isOK(), 1);
    EXPECT_FALSE(component.getPortHandle().isOpen());
    EXPECT_EQ(messagesOf(component), CStringArray{});

    component.init();
    EXPECT_TRUE(component.getPortHandle().isOpen());
    EXPECT_EQ(messagesOf(component),
              (CStringArray{"Port COM9 opened", formatHostMessage(63, "600,N,8,1", com)}));
    EXPECT_EQ(component.getDataDouble(0), com);
    component.shutDown();
}

TEST_F(SerialStation, EmptyPatternThenPlainPumpWritesNothingButPumpModesRefill) {
    PtyFarEnd farEnd;
    mapPort(com, farEnd.slavePath());
    OutputWireSerialComponent component;
    configure(component, "\"COMPort\"=" + dword(com) + "\n\"BaudRate\"=" + dword(115200) +
                             "\n\"StrobeRateOverride\"=" + dword(20) + "\n");
    component.init();
    ASSERT_EQ(component.executeCommand(2, ""), 1);
    ASSERT_EQ(component.executeCommand(3, "20"), 1);
    ASSERT_EQ(component.executeCommand(4, "1"), 1);
    EXPECT_EQ(farEnd.receive(300), "");
    ASSERT_EQ(component.executeCommand(4, "0"), 1);

    ASSERT_EQ(component.executeCommand(12, ""), 1);
    const std::string sent = farEnd.receive(2000, 2500);
    EXPECT_FALSE(sent.empty());
    EXPECT_EQ(sent.find_first_not_of('\x80'), std::string::npos);
    EXPECT_EQ(component.executeCommand(13, ""), 1);
    component.shutDown();
}

// While a caller holds the port for an exchange, no tick reads or writes;
// the pump goes on when the caller lets go.
TEST_F(SerialStation, NoTickRunsWhileACallerHoldsThePort) {
    PtyFarEnd farEnd;
    mapPort(com, farEnd.slavePath());
    OutputWireSerialComponent component;
    configure(component, "\"COMPort\"=" + dword(com) + "\n\"BaudRate\"=" + dword(115200) +
                             "\n\"StrobeRateOverride\"=" + dword(10) + "\n");
    component.init();
    ASSERT_EQ(component.executeCommand(12, ""), 1);
    ASSERT_TRUE(eventually([&] { return !farEnd.receive(50, 100).empty(); }));
    {
        auto hold = component.lockPort();
        farEnd.receive(50, 200); // what was on its way before
        const double ticksHeld = component.getDataDouble(2);
        EXPECT_EQ(farEnd.receive(300, 300), "");
        EXPECT_EQ(component.getDataDouble(2), ticksHeld);
    }
    EXPECT_FALSE(farEnd.receive(100, 300).empty());
    EXPECT_EQ(component.executeCommand(13, ""), 1);
    component.shutDown();
}

// Callers' link checks while the PWM pump runs all succeed: the far end
// answers every "?" with "?" 0xFF, bytes the pump would take for the
// electronics' wake-up answer if a tick read between a caller's write and read.
TEST_F(SerialStation, CallersLinkChecksDuringThePumpKeepTheirAnswers) {
    PtyFarEnd farEnd;
    mapPort(com, farEnd.slavePath());
    QBPWMOutputWireSerialComponent component;
    configure(component, "\"COMPort\"=" + dword(com) + "\n\"BaudRate\"=" + dword(115200) +
                             "\n\"StrobeRateOverride\"=" + dword(500) + "\n");
    component.init();
    std::atomic<bool> stop{false};
    std::thread device([&] {
        while (!stop) {
            for (char byte : farEnd.receive(20)) {
                if (byte == '?') {
                    farEnd.send(std::string("?\xFF", 2));
                }
            }
        }
    });
    ASSERT_EQ(component.executeCommand(12, ""), 1);
    int confirmed = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    int checks = 0;
    while (std::chrono::steady_clock::now() < until || checks < 20) {
        confirmed += component.executeCommand(14, "");
        ++checks;
    }
    const bool pumpStillRuns = component.isPumpRunning();
    EXPECT_EQ(component.executeCommand(13, ""), 1);
    stop = true;
    device.join();
    EXPECT_EQ(confirmed, checks);
    EXPECT_TRUE(pumpStillRuns); // no tick took a check's answer for the wake-up answer
    EXPECT_FALSE(contains(component.getComLog(), "COM9:TX->[04]"));
    component.shutDown();
}

} // namespace
