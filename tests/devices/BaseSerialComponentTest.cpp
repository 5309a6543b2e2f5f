// The serial device base on a pseudo-terminal: opening, the byte log, reads
// to a stop byte, every port command with good and malformed text, and the
// plain pump that never queues patterns (fake clock for the wire time).
#include "SerialFixture.h"

#include "devices/BaseSerialComponent.h"
#include "devices/PelixInterfaceComponent.h"
#include "support/FakeClock.h"

#include <gtest/gtest.h>

#include <termios.h>

using namespace devicestest;

namespace {

constexpr int com = 7;

class SerialBase : public SerialStation {
protected:
    void SetUp() override {
        SerialStation::SetUp();
        ASSERT_FALSE(farEnd.slavePath().empty());
        mapPort(com, farEnd.slavePath());
    }
    // Configures and opens the component on COM7.
    void open(const std::string& extra = "") {
        configure(component, "\"COMPort\"=" + dword(com) + "\n" + extra);
        component.init();
        ASSERT_TRUE(component.getPortHandle().isOpen());
        messagesOf(component);
    }
    speed_t portSpeed() {
        termios tio{};
        EXPECT_EQ(::tcgetattr(component.getPortHandle().fd(), &tio), 0);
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
    EXPECT_EQ(missing.getLastOpenError(), ENOENT);
    EXPECT_EQ(messagesOf(missing), CStringArray{formatHostMessage(56, "COM8", ENOENT)});
}

TEST_F(SerialBase, LogsEveryByteBothWaysAndReadsUpToTheStopByte) {
    open("\"DefaultStopByte\"=dword:0000000d\n");
    const std::uint8_t request[] = {0x61, 0x05};
    component.serialWrite(request, 2, 0);
    EXPECT_EQ(farEnd.receive(1000), "\x61\x05");

    ASSERT_EQ(component.executeCommand(1, "300"), 1);
    farEnd.send("AB\rCD");
    std::uint8_t buffer[16] = {};
    ASSERT_EQ(component.serialReadToByte(buffer, 16, 0x0D), 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 3), "AB\r");
    EXPECT_EQ(component.serialRead(buffer, 2), 2);

    farEnd.send("line\r");
    std::string line;
    EXPECT_EQ(component.readLine(line), 5);
    EXPECT_EQ(line, "line\r");

    const CStringArray log = component.getComLog();
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log[0], "COM7:TX->[61][05]");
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
            EXPECT_EQ(component.getEventCharacter(), 0x0A);
        } else {
            EXPECT_EQ(messages[0], formatHostMessage(62, c.text, com, EINVAL));
            EXPECT_EQ(component.getPortSettings().baudRate, before.baudRate);
        }
    }
}

TEST_F(SerialBase, TimeoutTextSetsTheWindowsModelOrIsRefused) {
    open("\"DebugTimeouts\"=dword:00000001\n");
    ASSERT_EQ(component.executeCommand(1, "250"), 1);
    const platform::SerialTimeouts set = component.getPortHandle().timeouts();
    EXPECT_EQ(set.readIntervalTimeout, 60u);
    EXPECT_EQ(set.readTotalTimeoutMultiplier, 1u);
    EXPECT_EQ(set.readTotalTimeoutConstant, 250u);
    EXPECT_EQ(set.writeTotalTimeoutMultiplier, 1u);
    EXPECT_EQ(set.writeTotalTimeoutConstant, 250u);
    EXPECT_EQ(messagesOf(component), CStringArray{formatHostMessage(65, "250", com)});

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
    const CommandCase cases[] = {{0, "9600,N,8,1"}, {1, "100"}, {2, "xy"}, {3, "25"}, {4, "0"}, {6, ""},
                                 {7, "1"},          {7, "0"},   {8, "1"},  {8, "0"},  {10, ""}, {11, "0"}};
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(component.executeCommand(c.command, c.text), 1);
    }
    EXPECT_EQ(component.getPattern(), "xy");
    EXPECT_EQ(component.getPumpPeriod(), 25);
    EXPECT_EQ(component.getEventMask(), 0x0002u);
    // The pseudo-terminal has no modem lines: a line in the log, no failure.
    const CStringArray log = component.getComLog();
    EXPECT_TRUE(contains(log, "COM7: no modem lines on this device, SETRTS not carried out"));
    EXPECT_TRUE(contains(log, "COM7: no modem lines on this device, CLRDTR not carried out"));
    for (const std::string& message : messagesOf(component)) {
        EXPECT_EQ(message.find("failed"), std::string::npos) << message;
    }
}

TEST_F(SerialBase, ModemLinesOnAClosedPortFailWithTheirMessage) {
    open();
    component.shutDown();
    EXPECT_EQ(component.executeCommand(7, "1"), 0);
    EXPECT_EQ(component.executeCommand(8, "0"), 0);
    EXPECT_EQ(messagesOf(component), (CStringArray{formatHostMessage(1060, com, "SETRTS", EBADF),
                                                   formatHostMessage(1060, com, "CLRDTR", EBADF)}));
}

TEST_F(SerialBase, PortNumberCommandsTakeOnlyWholeNumbers) {
    open();
    EXPECT_EQ(component.executeCommand(5, "x3"), 0);
    EXPECT_EQ(component.executeCommand(5, "256"), 0);
    EXPECT_EQ(component.getPortNumber(), com);
    EXPECT_EQ(messagesOf(component), (CStringArray{formatHostMessage(56, "COMx3", EINVAL),
                                                   formatHostMessage(56, "COM256", EINVAL)}));
    EXPECT_EQ(component.executeCommand(5, "12"), 1);
    EXPECT_EQ(component.getPortNumber(), 12);

    EXPECT_EQ(component.executeCommand(9, "4"), 1);
    EXPECT_EQ(component.executeCommand(9, "four"), 0);
    Registry key;
    ASSERT_EQ(key.openComponentKey(slot, 0), 1);
    EXPECT_EQ(key.getValueInt("COMPort", 0, 0), 4);
}

TEST_F(SerialBase, PumpWithAnEmptyPatternWritesNothing) {
    open();
    ASSERT_EQ(component.executeCommand(0, "115200,N,8,1"), 1);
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
    EXPECT_EQ(farEnd.receive(200), "");
    clock.advance(1);
    EXPECT_EQ(farEnd.receive(2000), pattern);
    EXPECT_EQ(component.executeCommand(4, "0"), 1);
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
    EXPECT_EQ(component.executeCommand(4, "1"), 0);
    EXPECT_FALSE(component.isPumpRunning());
    EXPECT_EQ(messagesOf(component), CStringArray{formatHostMessage(58, 0, EINVAL)});
}

} // namespace
