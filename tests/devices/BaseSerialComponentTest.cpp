// The serial device base on a pseudo-terminal: opening, the byte log, reads
// to a stop byte, every port command with good and malformed text, and the
// plain pump that never queues patterns (fake clock for the wire time).
#include "SerialFixture.h"

#include "devices/BaseSerialComponent.h"
#include "devices/PelixInterfaceComponent.h"
#include "support/FakeClock.h"

#include <gtest/gtest.h>

#include <termios.h>

#include <chrono>
#include <thread>

using namespace devicestest;

namespace {

// COM number mapped to the pseudo-terminal's slave end; messages and log lines name it COM7.
constexpr int com = 7;

class SerialBase : public SerialStation {
protected:
    void SetUp() override {
        SerialStation::SetUp();
        ASSERT_FALSE(farEnd.slavePath().empty());
        // The component opens by COM number, so the number must point at the pty before any open.
        mapPort(com, farEnd.slavePath());
    }
    // Configures and opens the component on COM7.
    void open(const std::string& extra = "") {
        configure(component, "\"COMPort\"=" + dword(com) + "\n" + extra);
        component.init();
        ASSERT_TRUE(component.getPortHandle().isOpen());
        // Drains the opening message so each test sees only its own.
        messagesOf(component);
    }
    speed_t portSpeed() {
        termios tio{};
        EXPECT_EQ(::tcgetattr(component.getPortHandle().fd(), &tio), 0);
        // The speed comes from the open descriptor, so checks see the terminal's actual setting,
        // not the component's stored copy.
        return ::cfgetospeed(&tio);
    }

    PtyFarEnd farEnd;
    BaseSerialComponent component;
};

TEST_F(SerialBase, OpensTheConfiguredPortAndReportsBothOutcomes) {
    configure(component, "\"COMPort\"=" + dword(com) + "\n");
    component.init();
    EXPECT_EQ(component.isOK(), 1);
    EXPECT_EQ(messagesOf(component), CStringArray{"Port COM7 opened"});

    PelixInterfaceComponent missing; // the same base under another name
    mapPort(8, "/nonexistent/tty");
    configure(missing, "\"COMPort\"=" + dword(8) + "\n");
    missing.init();
    EXPECT_EQ(missing.isOK(), 0);
    // The errno of the failed open is kept and appears in the message.
    EXPECT_EQ(missing.getLastOpenError(), ENOENT);
    EXPECT_EQ(messagesOf(missing), CStringArray{formatHostMessage(56, "COM8", ENOENT)});
}

TEST_F(SerialBase, LogsEveryByteBothWaysAndReadsUpToTheStopByte) {
    open("\"DefaultStopByte\"=dword:0000000d\n");
    const std::uint8_t request[] = {0x61, 0x05};
    component.serialWrite(request, 2, 0);
    EXPECT_EQ(farEnd.receive(1000), "\x61\x05");

    // Command 1 takes the time-out text, here 300 ms, bounding the reads below.
    ASSERT_EQ(component.executeCommand(1, "300"), 1);
    farEnd.send("AB\rCD");
    std::uint8_t buffer[16] = {};
    // The count and buffer include the stop byte; the "CD" after it stays for the next read.
    ASSERT_EQ(component.serialReadToByte(buffer, 16, 0x0D), 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 3), "AB\r");
    EXPECT_EQ(component.serialRead(buffer, 2), 2);

    farEnd.send("line\r");
    std::string line;
    // readLine also ends at the configured stop byte 0x0D and keeps it.
    EXPECT_EQ(component.readLine(line), 5);
    EXPECT_EQ(line, "line\r");

    const CStringArray log = component.getComLog();
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log[0], "COM7:TX->[61][05]");
    // Each read logs its own line, so the two reads of "AB\rCD" give two RX lines.
    EXPECT_EQ(log[1], "COM7:RX<-[41][42][0D]");
    EXPECT_EQ(log[2], "COM7:RX<-[43][44]");
}

struct ModeCase {
    const char* text;
    bool accepted;
    speed_t speed; // expected port speed afterwards
};

TEST_F(SerialBase, ModeTextSetsThePortOrLeavesItAsItWas) {
    open();
    // Starts from a known speed; cases then run in order, so a refused text expects the speed of
    // the last accepted one, 1200 after "1200,O,8,1.5".
    ASSERT_EQ(component.executeCommand(0, "4800,N,8,1"), 1);
    messagesOf(component);
    const ModeCase cases[] = {
        {"9600,N,8,1", true, B9600},      {"600,n,8,1", true, B600},
        {"19200, E, 7, 2", true, B19200}, {"1200,O,8,1.5", true, B1200},
        {"9600,N,8", false, B1200},       {"9600,X,8,1", false, B1200},
        {"abc,N,8,1", false, B1200},      {"9600,N,9,1", false, B1200},
        {"9600,N,8,3", false, B1200},     {"", false, B1200},
        {"9600,N,8,1,5", false, B1200},   {"-9600,N,8,1", false, B1200},
        {"0,N,8,1", false, B1200},        {"9600.5,N,8,1", false, B1200},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.text);
        const platform::SerialSettings before = component.getPortSettings();
        EXPECT_EQ(component.executeCommand(0, c.text), c.accepted ? 1 : 0);
        EXPECT_EQ(portSpeed(), c.speed);
        const CStringArray messages = messagesOf(component);
        ASSERT_EQ(messages.size(), 1u);
        if (c.accepted) {
            EXPECT_EQ(messages[0], formatHostMessage(63, c.text, com));
            // Each accepted mode also sets the event character to line feed.
            EXPECT_EQ(component.getEventCharacter(), 0x0A);
        } else {
            EXPECT_EQ(messages[0], formatHostMessage(62, c.text, com, EINVAL));
            // A refused text leaves the stored settings unchanged, not just the terminal.
            EXPECT_EQ(component.getPortSettings().baudRate, before.baudRate);
        }
    }
}

TEST_F(SerialBase, TimeoutTextSetsTheWindowsModelOrIsRefused) {
    open("\"DebugTimeouts\"=dword:00000001\n");
    ASSERT_EQ(component.executeCommand(1, "250"), 1);
    const platform::SerialTimeouts set = component.getPortHandle().timeouts();
    // "250" sets both total constants to 250 and both multipliers to 1; the interval field is 60.
    EXPECT_EQ(set.readIntervalTimeout, 60u);
    EXPECT_EQ(set.readTotalTimeoutMultiplier, 1u);
    EXPECT_EQ(set.readTotalTimeoutConstant, 250u);
    EXPECT_EQ(set.writeTotalTimeoutMultiplier, 1u);
    EXPECT_EQ(set.writeTotalTimeoutConstant, 250u);
    EXPECT_EQ(messagesOf(component), CStringArray{formatHostMessage(65, "250", com)});

    // Letters, a sign, empty text, a unit and a value past 32 bits are all refused, leaving 250 in
    // place.
    for (const char* bad : {"abc", "-5", "", "12ms", "99999999999"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(component.executeCommand(1, bad), 0);
        EXPECT_EQ(component.getPortHandle().timeouts().readTotalTimeoutConstant, 250u);
        EXPECT_EQ(messagesOf(component), CStringArray{formatHostMessage(64, bad, com, EINVAL)});
    }
}

struct CommandCase {
    int command;
    const char* text;
};

TEST_F(SerialBase, EveryPortCommandSucceedsOnAnOpenPseudoTerminal) {
    open();
    // Commands 0 to 11 except 5 and 9, which change port number and registry and are tested apart;
    // 7 and 8 run with both values.
    const CommandCase cases[] = {{0, "9600,N,8,1"}, {1, "100"}, {2, "xy"}, {3, "25"}, {4, "0"}, {6, ""},
                                 {7, "1"},          {7, "0"},   {8, "1"},  {8, "0"},  {10, ""}, {11, "0"}};
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(component.executeCommand(c.command, c.text), 1);
    }
    EXPECT_EQ(component.getPattern(), "xy");
    EXPECT_EQ(component.getPumpPeriod(), 25);
    // The event mask value this command sequence leaves.
    EXPECT_EQ(component.getEventMask(), 0x0002u);
    // The pseudo-terminal has no modem lines: a line in the log, no failure.
    const CStringArray log = component.getComLog();
    // A pty has no RTS or DTR, which the component logs instead of failing.
    EXPECT_TRUE(contains(log, "COM7: no modem lines on this device, SETRTS not carried out"));
    EXPECT_TRUE(contains(log, "COM7: no modem lines on this device, CLRDTR not carried out"));
    for (const std::string& message : messagesOf(component)) {
        EXPECT_EQ(message.find("failed"), std::string::npos) << message;
    }
}

TEST_F(SerialBase, ModemLinesOnAClosedPortFailWithTheirMessage) {
    open();
    // After shutDown the descriptor is closed, so both line commands fail with EBADF.
    component.shutDown();
    EXPECT_EQ(component.executeCommand(7, "1"), 0);
    EXPECT_EQ(component.executeCommand(8, "0"), 0);
    EXPECT_EQ(messagesOf(component), (CStringArray{formatHostMessage(1060, com, "SETRTS", EBADF),
                                                   formatHostMessage(1060, com, "CLRDTR", EBADF)}));
}

TEST_F(SerialBase, PortNumberCommandsTakeOnlyWholeNumbers) {
    open();
    // Text that is not a whole number, or 256, is refused and the port stays COM7.
    EXPECT_EQ(component.executeCommand(5, "x3"), 0);
    EXPECT_EQ(component.executeCommand(5, "256"), 0);
    EXPECT_EQ(component.getPortNumber(), com);
    EXPECT_EQ(messagesOf(component), (CStringArray{formatHostMessage(56, "COMx3", EINVAL),
                                                   formatHostMessage(56, "COM256", EINVAL)}));
    EXPECT_EQ(component.executeCommand(5, "12"), 1);
    EXPECT_EQ(component.getPortNumber(), 12);

    // Command 9 writes the number to the component's registry key; reading COMPort back shows 4.
    EXPECT_EQ(component.executeCommand(9, "4"), 1);
    EXPECT_EQ(component.executeCommand(9, "four"), 0);
    Registry key;
    ASSERT_EQ(key.openComponentKey(slot, 0), 1);
    EXPECT_EQ(key.getValueInt("COMPort", 0, 0), 4);
}

TEST_F(SerialBase, PumpWithAnEmptyPatternWritesNothing) {
    open();
    ASSERT_EQ(component.executeCommand(0, "115200,N,8,1"), 1);
    // An empty pattern is accepted and the pump runs, yet nothing reaches the far end.
    ASSERT_EQ(component.executeCommand(2, ""), 1);
    ASSERT_EQ(component.executeCommand(3, "10"), 1);
    ASSERT_EQ(component.executeCommand(4, "1"), 1);
    EXPECT_TRUE(component.isPumpRunning());
    EXPECT_EQ(farEnd.receive(300), "");
    EXPECT_EQ(component.executeCommand(4, "0"), 1);
    EXPECT_FALSE(component.isPumpRunning());
}

TEST_F(SerialBase, PumpWritesTheNextPatternOnlyOnceThePreviousHasLeftTheWire) {
    platform::FakeClock clock;
    platform::ScopedClock useClock(clock);
    open();
    // 60 bytes at 600 bit/s, 10 bits each: one second on the wire.
    const std::string pattern(60, 'p');
    ASSERT_EQ(component.executeCommand(0, "600,N,8,1"), 1);
    ASSERT_EQ(component.executeCommand(2, pattern), 1);
    ASSERT_EQ(component.executeCommand(3, "10"), 1);
    ASSERT_EQ(component.executeCommand(4, "1"), 1);
    // Many ticks pass in real time, none on the clock: one pattern only.
    EXPECT_EQ(farEnd.receive(2000), pattern);
    clock.advance(999);
    // At 999 ms the first pattern is still on the wire, so nothing new goes out.
    EXPECT_EQ(farEnd.receive(200), "");
    clock.advance(1);
    // At exactly 1000 ms the next pattern leaves.
    EXPECT_EQ(farEnd.receive(2000), pattern);
    EXPECT_EQ(component.executeCommand(4, "0"), 1);
    // 'p' is logged as [70]; exactly two whole patterns logged show no write was queued behind
    // another.
    EXPECT_EQ(countLines(
                  component.getComLog(), "COM7:TX->" +
                                             [&] {
                                                 std::string bytes;
                                                 for (std::size_t i = 0; i < pattern.size(); ++i) {
                                                     bytes += "[70]";
                                                 }
                                                 return bytes;
                                             }()),
              2);
}

TEST_F(SerialBase, PumpPeriodZeroCannotStart) {
    open();
    ASSERT_EQ(component.executeCommand(2, "z"), 1);
    ASSERT_EQ(component.executeCommand(3, "0"), 1);
    // A period of 0 keeps the pump from starting and gives a message with EINVAL.
    EXPECT_EQ(component.executeCommand(4, "1"), 0);
    EXPECT_FALSE(component.isPumpRunning());
    EXPECT_EQ(messagesOf(component), CStringArray{formatHostMessage(58, 0, EINVAL)});
}

// The wait for the event character: an answer in pieces is waited for until
// its line feed, bytes after it stay for the next line, a purge drops what was
// held, and silence ends at the time-out on the component's clock.
TEST_F(SerialBase, EventCharacterWaitHoldsAnAnswerThatCameInPieces) {
    open("\"DefaultStopByte\"=dword:0000000a\n");
    ASSERT_EQ(component.executeCommand(0, "9600,N,8,1"), 1);
    ASSERT_EQ(component.executeCommand(1, "50"), 1);
    // The answer arrives in three pieces 150 ms apart; the wait must hold the early ones until the
    // line feed.
    farEnd.send("A 1.");
    std::thread later([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        farEnd.send("25 \r");
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        farEnd.send("\nnext\n");
    });
    const bool arrived = component.waitForEventCharacter(20000);
    later.join();
    ASSERT_TRUE(arrived);
    std::string line;
    // readLine returns the 9 bytes up to the line feed; "next\n" after it stays held.
    EXPECT_EQ(component.readLine(line), 9);
    EXPECT_EQ(line, "A 1.25 \r\n");
    // The next line may already be held, or still on its way: both end in a line.
    ASSERT_TRUE(component.waitForEventCharacter(20000));
    EXPECT_EQ(component.readLine(line), 5);
    EXPECT_EQ(line, "next\n");

    farEnd.send("stale\n");
    ASSERT_TRUE(component.waitForEventCharacter(20000));
    const std::uint8_t request[] = {'A', 'S'};
    // Purge flag 1 drops the held "stale\n" before the write.
    component.serialWrite(request, 2, 1); // purging drops the held line
    EXPECT_EQ(component.readLine(line), 0);
    EXPECT_EQ(farEnd.receive(500), "AS");
}

TEST_F(SerialBase, EventCharacterWaitEndsAtTheTimeOutOnTheClock) {
    platform::FakeClock clock;
    platform::ScopedClock useClock(clock);
    open();
    ASSERT_EQ(component.executeCommand(0, "9600,N,8,1"), 1);
    farEnd.send("no line end");
    const std::uint64_t before = clock.nowMs();
    // Time passed on the fake clock must reach the 2000 ms time-out and stop before 2100 ms.
    EXPECT_FALSE(component.waitForEventCharacter(2000));
    EXPECT_GE(clock.nowMs() - before, 2000u);
    EXPECT_LT(clock.nowMs() - before, 2100u);
    // What came is not lost: it is the next read's.
    std::uint8_t buffer[32] = {};
    // 11 bytes, all of "no line end".
    EXPECT_EQ(component.serialRead(buffer, 32), 11);

    BaseSerialComponent closed;
    // A component never opened gives false at once.
    EXPECT_FALSE(closed.waitForEventCharacter(100));
}

// Commands written back to back all reach the device: the text write drops
// stale input only, never a previous command still on its way.
TEST_F(SerialBase, TextWritesBackToBackAllArrive) {
    open();
    farEnd.send("stale answer\n");
    ASSERT_EQ(farEnd.receive(50), ""); // nothing sent yet
    // Lets the stale answer reach the port before the writes, so the drop covers it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    component.writeString("AR");
    component.writeString("AS");
    // Both commands must arrive in order: dropping input must not cancel output still on its way.
    EXPECT_EQ(farEnd.receive(300), "ARAS");
    std::uint8_t buffer[32] = {};
    ASSERT_EQ(component.executeCommand(1, "50"), 1);
    // The stale answer was dropped by the first write.
    EXPECT_EQ(component.serialRead(buffer, 32), 0); // the stale answer was dropped
}

} // namespace
