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

using namespace kittest;
using Bytes = std::vector<std::uint8_t>;

namespace {

const Bytes kSimAddress{0xBA, 0x81, 0x00, 0xA1, 0xB2};

// transmitter-sim started with its stdout and stderr on pipes.
class SimProcess {
public:
    explicit SimProcess(const std::vector<std::string>& args) {
        int out[2], err[2];
        if (::pipe(out) != 0 || ::pipe(err) != 0) {
            ADD_FAILURE() << "pipe failed";
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::dup2(err[1], 2);
            ::close(out[0]);
            ::close(err[0]);
            std::vector<char*> argv;
            std::string program = TRANSMITTER_SIM_PATH;
            argv.push_back(program.data());
            std::vector<std::string> copy = args;
            for (std::string& a : copy)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    ~SimProcess() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(out_);
        ::close(err_);
    }

    // The first line on stdout, waiting up to 5 s.
    std::string firstLine() {
        std::string line;
        char c;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < until) {
            pollfd pfd{out_, POLLIN, 0};
            if (::poll(&pfd, 1, 100) <= 0)
                continue;
            if (::read(out_, &c, 1) != 1 || c == '\n')
                break;
            line += c;
        }
        return line;
    }

    // Exit status after `signal` (or without one), -1 when it did not end within 5 s.
    int stop(int signal) {
        if (signal != 0)
            ::kill(pid_, signal);
        for (int i = 0; i < 500; ++i) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

    std::string stderrText() {
        std::string text;
        char buffer[512];
        ssize_t n;
        while ((n = ::read(err_, buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<std::size_t>(n));
        return text;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    bool exited_ = false;
};

std::string ptyPath(SimProcess& sim) {
    const std::string line = sim.firstLine();
    EXPECT_EQ(line.rfind("PTY /dev/", 0), 0U) << line;
    return line.size() > 4 ? line.substr(4) : std::string();
}

std::filesystem::path tempPath(const std::string& name) {
    return std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
}

} // namespace

TEST(TransmitterSimProgram, ServesThePtyLogsCommandsAndStopsOnSignal) {
    SimProcess sim({"--log", "--answer-from", "2"});
    const std::string path = ptyPath(sim);
    const int channel = BHDrv_OpenChannel(static_cast<std::uint16_t>(comNumberFor(path)));
    ASSERT_GE(channel, 0);
    setTiming(channel, 0, 100);
    const Connection c = connect(channel, 0, 1);
    ASSERT_EQ(c.result(), BHDRV_RESULT_SUCCESS) << "the second connect attempt is answered";
    EXPECT_EQ(c.address(), kSimAddress);
    EXPECT_EQ(command(channel, 13, {}, c.address()).result(), BHDRV_RESULT_SUCCESS);
    BHDrv_CloseChannel(channel);

    EXPECT_EQ(sim.stop(SIGTERM), 0);
    EXPECT_EQ(sim.stderrText(), "cmd 0\ncmd 0\ncmd 13\n");
}

TEST(TransmitterSimProgram, KeepsItsStateAcrossRuns) {
    const std::filesystem::path state = tempPath("transmitter-sim-state");
    std::filesystem::remove(state);
    {
        SimProcess sim({"--state", state.string()});
        const int channel = BHDrv_OpenChannel(static_cast<std::uint16_t>(comNumberFor(ptyPath(sim))));
        ASSERT_GE(channel, 0);
        // Level 1 (variable 0) to metres (unit code 45).
        const Confirmation write = command(channel, 53, {0, 45}, kSimAddress);
        ASSERT_EQ(write.result(), BHDRV_RESULT_SUCCESS);
        ASSERT_EQ(write.record[BHDRV_CONF_RESPONSE_CODE], 0);
        EXPECT_TRUE(std::filesystem::exists(state)) << "saved right after the write, not only at exit";
        BHDrv_CloseChannel(channel);
        EXPECT_EQ(sim.stop(SIGINT), 0);
    }
    {
        SimProcess sim({"--state", state.string()});
        const int channel = BHDrv_OpenChannel(static_cast<std::uint16_t>(comNumberFor(ptyPath(sim))));
        ASSERT_GE(channel, 0);
        const Confirmation values = command(channel, 3, {}, kSimAddress);
        ASSERT_EQ(values.result(), BHDRV_RESULT_SUCCESS);
        ASSERT_GE(values.data().size(), 19U);
        EXPECT_EQ(values.data()[4], 45) << "PV units from the state file";
        BHDrv_CloseChannel(channel);
        EXPECT_EQ(sim.stop(SIGTERM), 0);
    }
    std::filesystem::remove(state);
}

TEST(TransmitterSimProgram, RefusesBadInputWithoutTouchingIt) {
    const std::filesystem::path state = tempPath("transmitter-sim-damaged");
    {
        std::ofstream damaged(state);
        damaged << "this is not a state file\n\x01\x02";
    }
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
    const Case cases[] = {
        {{"--state", state.string()}, 1, "cannot load"},
        {{"--poll-address", "64"}, 2, "--poll-address"},
        {{"--drop", "ten"}, 2, "--drop"},
        {{"--answer-from", "0"}, 2, "--answer-from"},
        {{"--bogus"}, 2, "--bogus"},
    };
    for (const Case& c : cases) {
        SimProcess sim(c.args);
        EXPECT_EQ(sim.stop(0), c.exitCode) << c.mentions;
        EXPECT_NE(sim.stderrText().find(c.mentions), std::string::npos) << c.mentions;
    }
    std::ifstream in(state);
    std::stringstream after;
    after << in.rdbuf();
    EXPECT_EQ(after.str(), content) << "a damaged state file is left for the user";
    EXPECT_EQ(std::filesystem::last_write_time(state), before);
    std::filesystem::remove(state);
}
