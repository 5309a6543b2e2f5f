// The serial bench supply against device-sim's psu-pss and psu-psp on a
// pseudo-terminal: the port speed each series sets (read back from the
// pty's termios), the identification messages, and a silent supply.
#include "SerialFixture.h"

#include "devices/RS232PowerSupply.h"
#include "sim/DeviceSimProcess.h"
#include "support/FakeClock.h"

#include <gtest/gtest.h>

#include <termios.h>

using namespace devicestest;

namespace {

// COM11 is mapped to the simulator's pty, and 11 is also the last argument of the formatted
// messages expected below.
constexpr int com = 11;

// `ok` is the expected isOK value, and `speed` is expected for both the input and the output speed
// of the port.
struct SeriesCase {
    const char* series;
    const char* kind;
    std::vector<std::string> simArgs;
    speed_t speed;
    int ok;
    std::uint64_t slept;               // waited on the clock during init
    std::vector<std::string> messages; // after "Port COM11 opened"
};

// Lets googletest print a case as its series and simulator kind instead of the raw bytes of the
// struct.
void PrintTo(const SeriesCase& c, std::ostream* out) {
    *out << c.series << " on " << c.kind;
}

class RS232Series : public SerialStation, public ::testing::WithParamInterface<SeriesCase> {
protected:
    // The supply is shut down before the simulator process stops, and the base TearDown then drops
    // the port mappings.
    void TearDown() override {
        supply.shutDown();
        if (sim) {
            sim->stop();
        }
        SerialStation::TearDown();
    }

    platform::FakeClock clock;
    std::unique_ptr<DeviceSimProcess> sim;
    RS232PowerSupply supply;
};

TEST_P(RS232Series, SetsThePortSpeedAndIdentifiesTheSupply) {
    const SeriesCase& c = GetParam();
    // Runs the simulator of the case's kind on a new pty, followed by any extra arguments such as
    // `--drop 100`, which leaves the supply without replies.
    std::vector<std::string> args = {"--kind", c.kind, "--port", "pty"};
    args.insert(args.end(), c.simArgs.begin(), c.simArgs.end());
    sim = std::make_unique<DeviceSimProcess>(args);
    // When no pty path was announced, the simulator's announcement is printed with the failure.
    ASSERT_FALSE(sim->ptyPath().empty()) << sim->announce();
    mapPort(com, sim->ptyPath());
    configure(supply, "\"COMPort\"=" + dword(com) + "\n\"DefaultStopByte\"=dword:0000000a\n" +
                          "\"PowerSupplySeries\"=\"" + c.series + "\"\n");
    // For the lifetime of `scoped`, init waits on `clock`, so `totalSlept` measures the waits init
    // made.
    platform::ScopedClock scoped(clock);
    supply.init();

    EXPECT_EQ(supply.isOK(), c.ok);
    EXPECT_EQ(clock.totalSlept(), c.slept);
    CStringArray expected{"Port COM11 opened"};
    expected.insert(expected.end(), c.messages.begin(), c.messages.end());
    EXPECT_EQ(messagesOf(supply), expected);
    ASSERT_TRUE(supply.getPortHandle().isOpen());
    termios tio{};
    // The termios settings are read from the supply's own descriptor, so they show what the supply
    // applied to the port.
    ASSERT_EQ(::tcgetattr(supply.getPortHandle().fd(), &tio), 0);
    EXPECT_EQ(::cfgetospeed(&tio), c.speed);
    EXPECT_EQ(::cfgetispeed(&tio), c.speed);
}

const std::string mode9600 = "Mode '9600,N,8,1' set on port COM11";
const std::string mode2400 = "Mode '2400,N,8,1' set on port COM11";
const std::string pssFound = formatHostMessage(1069, "SIM,PSS-3203,0,1.0", 11);
const std::string silent = formatHostMessage(1070, 11);

// The unknown series "XYZ" first reports a message and then runs as PSS at 9600. The two silent
// cases still set the port mode, then end with the silent message and isOK 0.
INSTANTIATE_TEST_SUITE_P(
    Supplies, RS232Series,
    ::testing::Values(
        SeriesCase{"PSS", "psu-pss", {}, B9600, 1, 0, {mode9600, pssFound}},
        SeriesCase{
            "PSP",
            "psu-psp",
            {},
            B2400,
            1,
            4400,
            {mode2400, formatHostMessage(1069, "SIM,PSP-405,0,1.0", 11), formatHostMessage(1069, "PSP", 11)}},
        SeriesCase{
            "XYZ", "psu-pss", {}, B9600, 1, 0, {formatHostMessage(1071, "XYZ", 11), mode9600, pssFound}},
        SeriesCase{"PSS", "psu-pss", {"--drop", "100"}, B9600, 0, 0, {mode9600, silent}},
        SeriesCase{"PSP", "psu-psp", {"--drop", "100"}, B2400, 0, 0, {mode2400, silent}}),
    [](const ::testing::TestParamInfo<SeriesCase>& info) {
        // Gives the names PSS, PSP, XYZ, PSSSilent and PSPSilent; googletest needs every name in
        // the suite to be different.
        return std::string(info.param.series) + (info.param.ok ? "" : "Silent");
    });

} // namespace
