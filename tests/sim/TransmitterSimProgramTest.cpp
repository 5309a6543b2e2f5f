// The transmitter-sim program as a technician runs it: the pseudo-terminal line
// on stdout, options, the command log, the state file, clean exit on a signal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "hartkit/KitFixture.h"
#include "support/ChildProcess.h"
#include "support/SimulatorOnPty.h"

using namespace kittest;
using stationtest::comNumberFor;
using stationtest::SimulatorOnPty;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The address the simulator answers with; the state test sends its commands straight to it without
// connecting first.
const Bytes simAddress{0xBA, 0x81, 0x00, 0xA1, 0xB2};

// transmitter-sim started with its stdout and stderr on pipes.
class SimProcess : public ChildProcess {
public:
    explicit SimProcess(const std::vector<std::string>& args) : ChildProcess(TRANSMITTER_SIM_PATH, args) {}

    // Exit status after `signal` (0: none sent), -1 when it did not end within 5 s.
    int stop(int signal) {
        // Signal 0 only waits, for runs that end on their own, such as a rejected option.
        if (signal != 0) {
            this->signal(signal);
        }
        // Returns -1 if the program has not ended within 5000 ms.
        return wait(5000);
    }
};

std::string ptyPath(SimProcess& sim) {
    // The program's first stdout line names its pseudo-terminal, so it must be read before
    // anything opens the line.
    const std::string line = sim.readLine(5000);
    EXPECT_EQ(line.rfind("PTY /dev/", 0), 0U) << line;
    // Drops the "PTY " prefix: "PTY /dev/pts/3" gives "/dev/pts/3". A line of four characters or
    // fewer gives an empty path, after the expectation above has already failed.
    return line.size() > 4 ? line.substr(4) : std::string();
}

std::filesystem::path tempPath(const std::string& name) {
    // The process id in the name keeps test runs that happen at the same time from sharing one
    // file.
    return std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
}

} // namespace

TEST(TransmitterSimProgram, ServesThePtyLogsCommandsAndStopsOnSignal) {
    // With --answer-from 2 the first connect attempt goes unanswered, and --log writes each
    // received command number to stderr.
    SimProcess sim({"--log", "--answer-from", "2"});
    const std::string path = ptyPath(sim);
    // The driver opens channels by COM number, so the pty path is first mapped to its number.
    const int channel = BHDrv_OpenChannel(static_cast<std::uint16_t>(comNumberFor(path)));
    ASSERT_GE(channel, 0);
    setTiming(channel, 0, 100);
    const Connection c = connect(channel, 0, 1);
    ASSERT_EQ(c.result(), BHDRV_RESULT_SUCCESS) << "the second connect attempt is answered";
    EXPECT_EQ(c.address(), simAddress);
    EXPECT_EQ(command(channel, 13, {}, c.address()).result(), BHDRV_RESULT_SUCCESS);
    BHDrv_CloseChannel(channel);

    // SIGTERM must end the program with status 0, not kill it.
    EXPECT_EQ(sim.stop(SIGTERM), 0);
    // One line per received command: the unanswered connect, the answered connect, then command
    // 13.
    EXPECT_EQ(sim.errors(), "cmd 0\ncmd 0\ncmd 13\n");
}

TEST(TransmitterSimProgram, KeepsItsStateAcrossRuns) {
    const std::filesystem::path state = tempPath("transmitter-sim-state");
    // Removes a file left by an earlier run so that the first run starts without saved state.
    std::filesystem::remove(state);
    {
        SimProcess sim({"--state", state.string()});
        const int channel = BHDrv_OpenChannel(static_cast<std::uint16_t>(comNumberFor(ptyPath(sim))));
        ASSERT_GE(channel, 0);
        // Level 1 (variable 0) to metres (unit code 45).
        const Confirmation write = command(channel, 53, {0, 45}, simAddress);
        ASSERT_EQ(write.result(), BHDRV_RESULT_SUCCESS);
        ASSERT_EQ(write.record[BHDRV_CONF_RESPONSE_CODE], 0);
        EXPECT_TRUE(std::filesystem::exists(state)) << "saved right after the write, not only at exit";
        BHDrv_CloseChannel(channel);
        // SIGINT must also give exit status 0, so both stop signals are covered across the two
        // runs.
        EXPECT_EQ(sim.stop(SIGINT), 0);
    }
    {
        SimProcess sim({"--state", state.string()});
        const int channel = BHDrv_OpenChannel(static_cast<std::uint16_t>(comNumberFor(ptyPath(sim))));
        ASSERT_GE(channel, 0);
        const Confirmation values = command(channel, 3, {}, simAddress);
        ASSERT_EQ(values.result(), BHDRV_RESULT_SUCCESS);
        // Guards the index below so that a short reply fails here instead of reading past the
        // data.
        ASSERT_GE(values.data().size(), 19U);
        // The second run never writes units, so 45 can only come from the file the first run
        // saved.
        EXPECT_EQ(values.data()[4], 45) << "PV units from the state file";
        BHDrv_CloseChannel(channel);
        EXPECT_EQ(sim.stop(SIGTERM), 0);
    }
    // Removes the file so that it does not leak into later runs.
    std::filesystem::remove(state);
}

TEST(TransmitterSimProgram, RefusesBadInputWithoutTouchingIt) {
    const std::filesystem::path state = tempPath("transmitter-sim-damaged");
    {
        std::ofstream damaged(state);
        // Text followed by control bytes, so the file can be read but is not valid state.
        damaged << "this is not a state file\n\x01\x02";
    }
    // The time and content are taken before any run, so the checks at the end can show that no
    // case rewrote the file.
    const auto before = std::filesystem::last_write_time(state);
    const std::string content = [&] {
        std::ifstream in(state);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }();

    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* mentions;
    };
    const std::filesystem::path folder = tempPath("transmitter-sim-folder");
    std::filesystem::create_directories(folder);
    // A damaged state file must give exit code 1, while every bad option gives 2, and stderr must
    // name the problem.
    const Case cases[] = {
        {{"--state", state.string()}, 1, "cannot load"},
        {{"--state", folder.string()}, 2, "--state must name a file"},
        {{"--state", "/dev/null"}, 2, "--state must name a file"},
        {{"--poll-address", "64"}, 2, "--poll-address"},
        {{"--drop", "ten"}, 2, "--drop"},
        {{"--answer-from", "0"}, 2, "--answer-from"},
        {{"--bogus"}, 2, "--bogus"},
        {{"--refuse", "128"}, 2, "--refuse"},
        {{"--refuse", "128=200"}, 2, "--refuse"},
        {{"--refuse", "128=32:twice"}, 2, "--refuse"},
        {{"--burst", "0"}, 2, "--burst"},
        {{"--min-preambles", "21"}, 2, "--min-preambles"},
    };
    for (const Case& c : cases) {
        SimProcess sim(c.args);
        // No signal is sent: each case has to end by itself within the wait.
        EXPECT_EQ(sim.stop(0), c.exitCode) << c.mentions;
        EXPECT_NE(sim.errors().find(c.mentions), std::string::npos) << c.mentions;
    }
    std::ifstream in(state);
    std::stringstream after;
    after << in.rdbuf();
    EXPECT_EQ(after.str(), content) << "a damaged state file is left for the user";
    EXPECT_EQ(std::filesystem::last_write_time(state), before);
    // A folder passed to --state must get nothing saved into it.
    EXPECT_TRUE(std::filesystem::is_empty(folder)) << "nothing saved into the folder";
    std::filesystem::remove(state);
    std::filesystem::remove(folder);
}
