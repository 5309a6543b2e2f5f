/*
 * Tests the serial layer on Linux. comDevicePath maps a COM number to a device path: an
 * OSTREL_COMn variable comes first, then the table named by OSTREL_COMPORTS or the user's config
 * file, then /dev/ttyS(n-1). buildSerialTermios turns settings into raw-mode termios and changes
 * nothing when it refuses them. SerialPort opens that device, configures it, and reads under
 * interval, multiplier and constant time-outs. It also reports open failures, a vanished device
 * and missing modem lines as messages. Most tests open a pseudo-terminal slave as the port and
 * play the device on the master.
 */
#include "platform/SerialPort.h"
#include "platform/SerialTermios.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using platform::Parity;
using platform::SerialOpenError;
using platform::SerialPort;
using platform::SerialSettings;
using platform::SerialTimeouts;
using platform::StopBits;
using namespace std::chrono_literals;

namespace {

// The largest 32-bit value, which the time-out tests use as a special setting.
constexpr std::uint32_t MaxDword = 0xFFFFFFFFu;

// A pseudo-terminal: the port opens the slave as COM42, the test plays the
// device on the master.
class PtyPort : public ::testing::Test {
protected:
    // Matches the OSTREL_COM42 variable set in SetUp, which points this number at the slave.
    static constexpr int Com = 42;

    void SetUp() override {
        // posix_openpt, grantpt and unlockpt must run in this order before the slave can be
        // opened; ptsname then gives its path.
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master_, 0);
        ASSERT_EQ(::grantpt(master_), 0);
        ASSERT_EQ(::unlockpt(master_), 0);
        slavePath_ = ::ptsname(master_);
        // Points the table at a missing file, so no table on the machine plays a part.
        noTable_ = std::make_unique<ScopedEnv>("OSTREL_COMPORTS", "/nonexistent/comports.conf");
        comEnv_ = std::make_unique<ScopedEnv>("OSTREL_COM42", slavePath_);
        // The port is opened in SetUp, so every fixture test starts with it open.
        ASSERT_TRUE(port_.open(Com)) << port_.lastError();
    }

    void TearDown() override {
        port_.close();
        closeMaster();
    }

    // Guarded by -1 because a test may already have closed the master before TearDown runs.
    void closeMaster() {
        if (master_ >= 0) {
            ::close(master_);
            master_ = -1;
        }
    }

    void deviceSends(const std::string& bytes) {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // Waits until what the device sent can be read at the port.
    void waitUntilPending() {
        pollfd p{port_.fd(), POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 5000), 1);
    }

    std::string readFromPort(std::size_t max) {
        std::string buffer(max, '\0');
        // read returns the byte count or a negative value on failure; the buffer is cut to what
        // arrived.
        const int n = port_.read(reinterpret_cast<std::uint8_t*>(buffer.data()), max);
        EXPECT_GE(n, 0) << port_.lastError();
        buffer.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
        return buffer;
    }

    void setReadTimeouts(std::uint32_t interval, std::uint32_t multiplier, std::uint32_t constant) {
        SerialTimeouts t;
        t.readIntervalTimeout = interval;
        t.readTotalTimeoutMultiplier = multiplier;
        t.readTotalTimeoutConstant = constant;
        port_.setTimeouts(t);
    }

    int master_ = -1;
    std::string slavePath_;
    std::unique_ptr<ScopedEnv> noTable_;
    std::unique_ptr<ScopedEnv> comEnv_;
    SerialPort port_;
};

struct SettingsCase {
    SerialSettings settings;
    speed_t speed;
    tcflag_t size;
    tcflag_t parityBits; // of PARENB | PARODD | CMSPAR
    bool twoStopBits;
};

// Mark parity needs PARENB|PARODD|CMSPAR and Space needs PARENB|CMSPAR. termios has no 1.5 stop
// bits, so that setting is expected as CSTOPB, the same as two.
const SettingsCase settingsCases[] = {
    {{1200, 8, Parity::Odd, StopBits::One}, B1200, CS8, PARENB | PARODD, false},
    {{9600, 8, Parity::None, StopBits::One}, B9600, CS8, 0, false},
    {{19200, 7, Parity::Even, StopBits::Two}, B19200, CS7, PARENB, true},
    {{115200, 6, Parity::Mark, StopBits::One}, B115200, CS6, PARENB | PARODD | CMSPAR, false},
    {{57600, 5, Parity::Space, StopBits::OnePointFive}, B57600, CS5, PARENB | CMSPAR, true},
};

// The framing as built for a real UART; a pseudo-terminal would not show it.
TEST(SerialTermios, BuildsSpeedDataBitsParityAndStopBitsInRawMode) {
    for (const auto& c : settingsCases) {
        SCOPED_TRACE(c.settings.baudRate);
        termios tio{};
        // Starts from a cooked terminal with hardware flow control and every parity bit set, so
        // the checks show each one cleared, not just never set.
        tio.c_lflag = ICANON | ECHO | ISIG; // a cooked terminal to start from
        tio.c_iflag = ICRNL | IXON;
        tio.c_oflag = OPOST;
        tio.c_cflag = CRTSCTS | CS8 | PARENB | PARODD | CMSPAR | CSTOPB;
        std::string problem;
        ASSERT_TRUE(platform::buildSerialTermios(tio, c.settings, problem)) << problem;
        EXPECT_EQ(::cfgetospeed(&tio), c.speed);
        EXPECT_EQ(::cfgetispeed(&tio), c.speed);
        EXPECT_EQ(tio.c_cflag & CSIZE, c.size);
        EXPECT_EQ(tio.c_cflag & (PARENB | PARODD | CMSPAR), c.parityBits);
        EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.twoStopBits);
        EXPECT_EQ(tio.c_cflag & CRTSCTS, 0u);
        EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
        EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(tio.c_iflag & (ICRNL | IXON), 0u);
        EXPECT_EQ(tio.c_oflag & OPOST, 0u);
        // VMIN and VTIME of 0 make a termios read return at once with whatever is buffered.
        EXPECT_EQ(tio.c_cc[VMIN], 0);
        EXPECT_EQ(tio.c_cc[VTIME], 0);
    }
}

TEST(SerialTermios, RefusesWhatTermiosCannotExpressAndLeavesTheSettingsAlone) {
    // 12345 has no termios speed constant, and the data bits lie outside 5 to 8.
    const SerialSettings bad[] = {{12345, 8, Parity::None, StopBits::One},
                                  {9600, 4, Parity::None, StopBits::One},
                                  {9600, 9, Parity::None, StopBits::One}};
    for (const auto& settings : bad) {
        termios tio{};
        tio.c_cflag = CS7 | PARENB;
        std::string problem;
        EXPECT_FALSE(platform::buildSerialTermios(tio, settings, problem));
        EXPECT_FALSE(problem.empty());
        EXPECT_EQ(tio.c_cflag, static_cast<tcflag_t>(CS7 | PARENB));
    }
}

// What reaches the device: a pseudo-terminal keeps speed, parity kind and stop
// bits but always shows 8 data bits without parity enable.
TEST_F(PtyPort, ConfigureAppliesTheSettingsThePseudoTerminalKeeps) {
    EXPECT_TRUE(platform::isPseudoTerminal(port_.fd()));
    for (const auto& c : settingsCases) {
        SCOPED_TRACE(c.settings.baudRate);
        ASSERT_TRUE(port_.configure(c.settings)) << port_.lastError();
        termios tio{};
        ASSERT_EQ(::tcgetattr(port_.fd(), &tio), 0);
        EXPECT_EQ(::cfgetospeed(&tio), c.speed);
        // Only PARODD and CMSPAR are compared, since the pseudo-terminal does not keep PARENB or
        // the data size.
        EXPECT_EQ(tio.c_cflag & (PARODD | CMSPAR), c.parityBits & (PARODD | CMSPAR));
        EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.twoStopBits);
        EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
    }
}

// Reopening a port and configuring it again the same way (a HART master
// restarted against a running simulator) must not fail on a pseudo-terminal.
TEST_F(PtyPort, ConfiguringTheSameFramingTwiceSucceeds) {
    const platform::SerialSettings hart{1200, 8, Parity::Odd, StopBits::One};
    ASSERT_TRUE(port_.configure(hart)) << port_.lastError();
    EXPECT_TRUE(port_.configure(hart)) << port_.lastError();
    port_.close();
    ASSERT_TRUE(port_.open(Com)) << port_.lastError();
    EXPECT_TRUE(port_.configure(hart)) << port_.lastError();
    termios tio{};
    ASSERT_EQ(::tcgetattr(port_.fd(), &tio), 0);
    EXPECT_EQ(::cfgetospeed(&tio), static_cast<speed_t>(B1200));
}

TEST_F(PtyPort, ConfigureRefusesUnsupportedSettingsAndKeepsTheOldOnes) {
    ASSERT_TRUE(port_.configure({9600, 8, Parity::None, StopBits::One}));
    // The error text names the refused value.
    EXPECT_FALSE(port_.configure({12345, 8, Parity::None, StopBits::One}));
    EXPECT_NE(port_.lastError().find("12345"), std::string::npos) << port_.lastError();
    EXPECT_FALSE(port_.configure({9600, 9, Parity::None, StopBits::One}));
    EXPECT_NE(port_.lastError().find("data bits"), std::string::npos) << port_.lastError();
    termios tio{};
    ASSERT_EQ(::tcgetattr(port_.fd(), &tio), 0);
    // The 9600-baud, 8-bit framing from before the refusals is still in force.
    EXPECT_EQ(::cfgetospeed(&tio), static_cast<speed_t>(B9600));
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
}

TEST_F(PtyPort, WritesReachTheDeviceAndReadsReturnWhatArrived) {
    const std::uint8_t command[] = {0xFF, 0x02, 0x00, '\r'};
    ASSERT_EQ(port_.write(command, sizeof command), 4);
    // drain waits until the written bytes have left the port.
    ASSERT_TRUE(port_.drain());
    std::uint8_t seen[4] = {};
    pollfd p{master_, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    ASSERT_EQ(::read(master_, seen, sizeof seen), 4);
    EXPECT_EQ(std::memcmp(seen, command, 4), 0);

    // A 2000 ms constant with no interval: the read waits up to 2 s for all 8 bytes.
    setReadTimeouts(0, 0, 2000);
    // The explicit length 8 keeps the embedded zero byte, and raw mode must pass it and 0x7f
    // through unchanged.
    deviceSends(std::string("\x06hello\x00\x7f", 8));
    EXPECT_EQ(readFromPort(8), std::string("\x06hello\x00\x7f", 8));
}

TEST_F(PtyPort, IntervalTimeOutEndsAReadAfterAGap) {
    // Bytes may be at most 50 ms apart. The 400 ms gap before "cd" ends the first read with "ab"
    // long before the 3000 ms total.
    setReadTimeouts(50, 0, 3000);
    deviceSends("ab");
    std::thread late([&] {
        std::this_thread::sleep_for(400ms);
        deviceSends("cd");
    });
    EXPECT_EQ(readFromPort(10), "ab");
    late.join();
    EXPECT_EQ(readFromPort(10), "cd");
}

TEST_F(PtyPort, TotalTimeOutWithNothingArrivingReturnsZeroAfterTheLimit) {
    struct Case {
        std::uint32_t multiplier, constant;
        std::size_t count;
        std::chrono::milliseconds atLeast;
    };
    // The total limit is multiplier × count + constant: 0×10+60 = 60, 10×5+0 = 50 and 5×8+20 = 60
    // ms, matching atLeast.
    const Case cases[] = {{0, 60, 10, 60ms}, {10, 0, 5, 50ms}, {5, 20, 8, 60ms}};
    for (const auto& c : cases) {
        setReadTimeouts(0, c.multiplier, c.constant);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(readFromPort(c.count), "");
        EXPECT_GE(std::chrono::steady_clock::now() - start, c.atLeast);
    }
}

TEST_F(PtyPort, IntervalOfMaxDwordAloneReturnsAtOnceWithWhatIsThere) {
    // Interval at the maximum with zero multiplier and constant returns at once, even with nothing
    // buffered.
    setReadTimeouts(MaxDword, 0, 0);
    EXPECT_EQ(readFromPort(10), "");
    deviceSends("xyz");
    waitUntilPending();
    EXPECT_EQ(readFromPort(10), "xyz");
}

TEST_F(PtyPort, IntervalAndMultiplierOfMaxDwordReturnWithTheFirstBytes) {
    // Interval and multiplier at the maximum: the read waits up to the constant for a first byte,
    // then returns with what has arrived. "q" comes after 50 ms, and the rest 400 ms later in a
    // second read.
    setReadTimeouts(MaxDword, MaxDword, 3000);
    std::thread device([&] {
        std::this_thread::sleep_for(50ms);
        deviceSends("q");
        std::this_thread::sleep_for(400ms);
        deviceSends("123456789");
    });
    EXPECT_EQ(readFromPort(10), "q");
    device.join();
    EXPECT_EQ(readFromPort(10), "123456789");

    // With nothing arriving, the read returns empty after the 40 ms constant.
    setReadTimeouts(MaxDword, MaxDword, 40);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(readFromPort(10), "");
    EXPECT_GE(std::chrono::steady_clock::now() - start, 40ms);
}

TEST_F(PtyPort, PurgeDiscardsPendingInput) {
    setReadTimeouts(0, 0, 100);
    deviceSends("stale answer");
    waitUntilPending();
    ASSERT_TRUE(port_.purge(true, true));
    EXPECT_EQ(readFromPort(20), "");
    deviceSends("OK");
    EXPECT_EQ(readFromPort(2), "OK");
}

TEST_F(PtyPort, ReadToTerminatorOneByteAtATime) {
    // Each one-byte read may wait 200 ms. The loop stops at '\r' or after 64 bytes, so "next"
    // stays buffered for the following read.
    setReadTimeouts(0, 0, 200);
    deviceSends("+1.234E-3\rnext");
    std::string line;
    std::uint8_t byte = 0;
    while (line.size() < 64 && port_.read(&byte, 1) == 1) {
        line += static_cast<char>(byte);
        if (byte == '\r') {
            break;
        }
    }
    EXPECT_EQ(line, "+1.234E-3\r");
    EXPECT_EQ(readFromPort(10), "next");
}

// Unplugging the adapter ends a waiting read with a failure, not a time-out.
TEST_F(PtyPort, DeviceSideClosingFailsTheReadWithAMessage) {
    // A 10 s limit, so getting -1 soon after the 50 ms unplug shows a failure, not a time-out.
    setReadTimeouts(0, 0, 10000);
    std::thread unplug([&] {
        std::this_thread::sleep_for(50ms);
        closeMaster();
    });
    std::uint8_t buffer[8];
    EXPECT_EQ(port_.read(buffer, sizeof buffer), -1);
    unplug.join();
    EXPECT_NE(port_.lastError().find("went away"), std::string::npos) << port_.lastError();
    EXPECT_NE(port_.lastError().find(slavePath_), std::string::npos) << port_.lastError();
    // Once the device is gone, later reads and writes keep failing.
    EXPECT_EQ(port_.read(buffer, sizeof buffer), -1);
    const std::uint8_t ping = 0x55;
    EXPECT_EQ(port_.write(&ping, 1), -1);
}

TEST_F(PtyPort, SecondOpenIsRefusedAsInUseUntilTheFirstCloses) {
    SerialPort second;
    EXPECT_FALSE(second.open(Com));
    // The fixture's port_ holds COM42, so this open is refused as InUse with the exact message
    // below.
    EXPECT_EQ(second.openError(), SerialOpenError::InUse);
    EXPECT_EQ(second.lastError(), "COM42 (" + slavePath_ + ") is already in use");
    EXPECT_FALSE(second.isOpen());
    port_.close();
    EXPECT_TRUE(second.open(Com)) << second.lastError();
}

TEST_F(PtyPort, PseudoTerminalHasNoModemLinesAndThatIsNoError) {
    EXPECT_FALSE(port_.hasModemLines());
    EXPECT_FALSE(port_.setRts(true));
    EXPECT_FALSE(port_.setDtr(false));
    // bits is preset to a marker. On a pseudo-terminal these calls return false yet leave
    // lastError empty.
    std::uint32_t bits = 0xDEAD;
    EXPECT_FALSE(port_.modemStatus(bits));
    EXPECT_EQ(port_.lastError(), "");
}

TEST(SerialPortOpen, FailuresNameThePortTheDeviceAndTheCause) {
    // A regular file as the device fails with ENOTTY, reported as Other with the errno number and
    // then the system text after "(".
    const std::string regularFile = ::testing::TempDir() + "not_a_tty_" + std::to_string(::getpid());
    std::ofstream(regularFile) << "x";
    struct Case {
        std::string device;
        SerialOpenError error;
        std::string message;
    };
    const Case cases[] = {
        {"/nonexistent/ttyUSB9", SerialOpenError::DoesNotExist,
         "COM43 (/nonexistent/ttyUSB9) does not exist"},
        {regularFile, SerialOpenError::Other,
         "COM43 (" + regularFile + ") could not be opened: error " + std::to_string(ENOTTY) + " ("},
    };
    EXPECT_FALSE(platform::isPseudoTerminal(-1));
    for (const auto& c : cases) {
        ScopedEnv env("OSTREL_COM43", c.device);
        SerialPort port;
        EXPECT_FALSE(port.open(43));
        EXPECT_FALSE(port.isOpen());
        EXPECT_EQ(port.openError(), c.error);
        // Only the prefix is compared, since the system's text follows it.
        EXPECT_EQ(port.lastError().substr(0, c.message.size()), c.message) << port.lastError();
    }
    std::remove(regularFile.c_str());
}

TEST(SerialPortOpen, OperationsOnAClosedPortFailWithAMessage) {
    SerialPort port;
    std::uint8_t byte = 0;
    EXPECT_EQ(port.read(&byte, 1), -1);
    EXPECT_EQ(port.write(&byte, 1), -1);
    EXPECT_FALSE(port.configure({}));
    EXPECT_NE(port.lastError().find("not open"), std::string::npos) << port.lastError();
}

TEST(ComPortTable, EnvironmentBeatsFileBeatsDefault) {
    const std::string table = ::testing::TempDir() + "comports_" + std::to_string(::getpid()) + ".conf";
    // COM5 comes from the file. "com6" with spaces and lower case is still read and trimmed. The
    // malformed line is skipped. Empty COM7 falls back to /dev/ttyS6. For COM8 the later line
    // wins. COM1 gives /dev/ttyS0 and COM0 gives empty.
    std::ofstream(table) << "# station 4 wiring\n"
                            "COM5=/dev/fromfile\n"
                            "\n"
                            "  com6 = /dev/ttyUSB0  \n"
                            "not a line of the table\n"
                            "COM7=\n"
                            "COM8=/dev/first\n"
                            "COM8=/dev/second\n";
    ScopedEnv file("OSTREL_COMPORTS", table);
    EXPECT_EQ(platform::comDevicePath(5), "/dev/fromfile");
    EXPECT_EQ(platform::comDevicePath(6), "/dev/ttyUSB0");
    EXPECT_EQ(platform::comDevicePath(7), "/dev/ttyS6");
    EXPECT_EQ(platform::comDevicePath(8), "/dev/second");
    EXPECT_EQ(platform::comDevicePath(1), "/dev/ttyS0");
    EXPECT_EQ(platform::comDevicePath(0), "");
    {
        // The variable for COM5 beats the file; once it is gone, the file's entry is used again.
        ScopedEnv env("OSTREL_COM5", "/dev/pts/99");
        EXPECT_EQ(platform::comDevicePath(5), "/dev/pts/99");
    }
    EXPECT_EQ(platform::comDevicePath(5), "/dev/fromfile");
    std::remove(table.c_str());
}

TEST(ComPortTable, TheUserConfigFileIsUsedWhenNoTableIsNamed) {
    const std::string home = ::testing::TempDir() + "comtable_home_" + std::to_string(::getpid());
    ::mkdir(home.c_str(), 0700);
    ::mkdir((home + "/ostrel").c_str(), 0700);
    std::ofstream(home + "/ostrel/comports.conf") << "COM3=/dev/ttyACM0\n";
    // With OSTREL_COMPORTS unset, the table is read from $XDG_CONFIG_HOME/ostrel/comports.conf.
    ScopedEnv config("XDG_CONFIG_HOME", home);
    ScopedEnv noTable("OSTREL_COMPORTS", nullptr);
    EXPECT_EQ(platform::comDevicePath(3), "/dev/ttyACM0");
    std::remove((home + "/ostrel/comports.conf").c_str());
    ::rmdir((home + "/ostrel").c_str());
    ::rmdir(home.c_str());
}

} // namespace
