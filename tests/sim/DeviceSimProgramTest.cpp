// device-sim as a program: where it serves, its kinds, its journal, its
// faults, and the scpi-socket instrument over loopback TCP.
#include "sim/DeviceSimProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// One scratch folder per test program, removed when it ends.
struct ScratchFolder {
    // The folder is named by process id, so test programs running at the same time do not share
    // files.
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("device-sim-test-" + std::to_string(::getpid()));
    ScratchFolder() { std::filesystem::create_directories(path); }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

std::filesystem::path scratch(const std::string& name) {
    // A function-local static, created on first use and removed when the program exits, after all
    // tests have run.
    static ScratchFolder folder;
    return folder.path / name;
}

std::string writeRules(const std::string& name, const std::string& json) {
    const auto path = scratch(name);
    // The temporary ofstream is flushed and closed at the end of the statement, so the file is
    // complete before device-sim reads it.
    std::ofstream(path) << json;
    return path.string();
}

std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// One instrument at pad 9: an exact match for identification, a prefix rule whose answers are
// given in turn, and *RST with no answer.
const char* const instrument = R"({"devices":[{"pad":9,"rules":[
  {"match":"*IDN?","answer":"SIM,COUNTER,7,1.0"},
  {"prefix":"READ","answer":["1.5","2.5"]},
  {"match":"*RST"}]}]})";

TEST(DeviceSimProgram, ScpiSocketAnswersLinesOverLoopbackAndJournalsThem) {
    const std::string rules = writeRules("counter.json", instrument);
    const auto journal = scratch("socket.jsonl");
    // Removes any journal left over, so the lines found later belong to this run.
    std::filesystem::remove(journal);
    DeviceSimProcess sim(
        {"--kind", "scpi-socket", "--port", "tcp", "--script", rules, "--journal", journal.string()});
    ASSERT_EQ(sim.announce().rfind("TCP 127.0.0.1:", 0), 0U) << sim.announce() << sim.errors();
    ASSERT_GT(sim.tcpPort(), 0);

    {
        LoopbackClient client(sim.tcpPort());
        ASSERT_TRUE(client.connected());
        const struct {
            const char* sent;
            const char* answered;
        } table[] = {
            {"*IDN?\n", "SIM,COUNTER,7,1.0\n"},
            {"READ?\r\n", "1.5\n"},
            {"READ?\n", "2.5\n"},
            {"READ?\n", "2.5\n"},
        };
        // The rows show the READ prefix rule matching a command ending in CR LF or LF, giving 1.5,
        // then 2.5, and 2.5 again once the list is used up.
        for (const auto& row : table) {
            ASSERT_TRUE(client.send(row.sent));
            EXPECT_EQ(client.readLine(), row.answered) << row.sent;
        }
        // A command split over two packets, and one without an answer.
        ASSERT_TRUE(client.send("*RST\n*ID"));
        ASSERT_TRUE(client.send("N?\n"));
        EXPECT_EQ(client.readLine(), "SIM,COUNTER,7,1.0\n");
    }
    {
        // A new connection made after the first one has closed.
        LoopbackClient again(sim.tcpPort());
        ASSERT_TRUE(again.send("READ?\n"));
        EXPECT_EQ(again.readLine(), "2.5\n") << "the instrument keeps its state across clients";
    }
    // stop sends SIGTERM, and status 0 means device-sim ended cleanly on it.
    EXPECT_EQ(sim.stop(), 0) << sim.errors();

    const std::string lines = readAll(journal);
    // Substring checks, so other fields and other events in each JSON line do not matter.
    for (const char* expected : {R"("event":"start","kind":"scpi-socket")", R"("event":"connected")",
                                 R"("event":"device-write","pad":9,"data":"*RST","ok":true)",
                                 R"("event":"answer","pad":9,"data":"1.5")", R"("event":"disconnected")"}) {
        EXPECT_NE(lines.find(expected), std::string::npos) << expected << "\n" << lines;
    }
}

// The test holds the master side of a pseudo-terminal; device-sim serves the
// slave side as it would a serial device.
TEST(DeviceSimProgram, GpibControllerOnASerialDevice) {
    const std::string rules = writeRules("controller.json", instrument);
    // O_NOCTTY keeps the terminal from becoming the test's controlling terminal. grantpt and
    // unlockpt must succeed before device-sim can open the slave path.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string slave = ::ptsname(master);
    DeviceSimProcess sim({"--kind", "gpib-controller", "--port", slave, "--script", rules});
    ASSERT_EQ(sim.announce(), "DEVICE " + slave) << sim.errors();
    // Reads until `expect` bytes have come or 100 polls of 50 ms have passed, about 5 seconds. A
    // failed read adds nothing.
    const auto exchange = [&](const std::string& sent, std::size_t expect) {
        EXPECT_EQ(::write(master, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
        std::string got;
        for (int i = 0; i < 100 && got.size() < expect; ++i) {
            pollfd pfd{master, POLLIN, 0};
            char chunk[256];
            if (::poll(&pfd, 1, 50) > 0) {
                const ssize_t n = ::read(master, chunk, sizeof chunk);
                got.append(chunk, n > 0 ? static_cast<std::size_t>(n) : 0);
            }
        }
        return got;
    };
    const struct {
        const char* sent;
        const char* answered;
    } table[] = {
        {"++ver\n", "device-sim gpib-controller\r\n"},
        {"++addr 9\n++addr\n", "9\r\n"},
        {"++eos 3\n++eos\n", "3\r\n"},
        {"*IDN?\n++read eoi\n", "SIM,COUNTER,7,1.0"},
        {"READ?\r++read 46\n", "1."}, // up to the byte 46, '.'
        {"++read\n", "5"},            // the rest stayed queued
        {"++frobnicate\n", "Unrecognized command\r\n"},
    };
    // Controller replies end in CR LF, while the answers from ++read carry the device's text with
    // no line ending.
    for (const auto& row : table) {
        EXPECT_EQ(exchange(row.sent, std::strlen(row.answered)), row.answered) << row.sent;
    }
    EXPECT_EQ(sim.stop(), 0) << sim.errors();
    ::close(master);
}

TEST(DeviceSimProgram, DroppedAndCorruptedAnswers) {
    const std::string rules = writeRules("faults.json", instrument);
    {
        // --drop 100 drops every answer, so readLine(300) returns empty once 300 ms have passed.
        // Port tcp:0 lets the system choose the port.
        DeviceSimProcess sim(
            {"--kind", "scpi-socket", "--port", "tcp:0", "--script", rules, "--drop", "100"});
        LoopbackClient client(sim.tcpPort());
        ASSERT_TRUE(client.send("*IDN?\n"));
        EXPECT_EQ(client.readLine(300), "") << "every answer dropped";
    }
    {
        // --corrupt 100 alters every answer, and the fixed seed makes the change the same on each
        // run.
        DeviceSimProcess sim({"--kind", "scpi-socket", "--port", "tcp:127.0.0.1:0", "--script", rules,
                              "--corrupt", "100", "--seed", "4"});
        LoopbackClient client(sim.tcpPort());
        ASSERT_TRUE(client.send("*IDN?\n"));
        const std::string answer = client.readLine(500);
        EXPECT_NE(answer, "SIM,COUNTER,7,1.0\n");
        // 18 is the length of the correct answer including its newline.
        EXPECT_LE(answer.size(), 18U) << "one byte changed, none added";
    }
}

TEST(DeviceSimProgram, RefusesWhatItCannotServe) {
    const std::string rules = writeRules("refusals.json", instrument);
    const std::string empty = writeRules("empty.json", R"({"devices":[]})");
    // A rule whose "match" is a number instead of text.
    const std::string broken = writeRules("broken.json", R"({"devices":[{"pad":1,"rules":[{"match":1}]}]})");
    const struct {
        std::vector<std::string> args;
        int status;
        const char* says;
    } cases[] = {
        {{"--port", "pty"}, 2, "--kind is missing"},
        {{"--kind", "toaster"}, 2, "no kind \"toaster\""},
        {{"--kind", "scpi-socket"}, 1, "needs --script"},
        {{"--kind", "scpi-socket", "--script", empty}, 1, "lists no instrument"},
        {{"--kind", "scpi-socket", "--script", broken}, 1, "\"match\" needs a text"},
        {{"--kind", "scpi-socket", "--script", rules, "--set", "pad=3"}, 1, "no instrument at pad 3"},
        {{"--kind", "scpi-socket", "--script", rules, "--port", "tcp:99999"}, 1, "is not tcp"},
        {{"--kind", "scpi-socket", "--script", rules, "--port", "/nonexistent/tty"}, 1, "does not exist"},
        {{"--kind", "scpi-socket", "--drop", "101"}, 2, "percentage"},
        {{"--kind"}, 2, "incomplete option --kind"},
    };
    // Exit status 2 is expected for faulty command lines and 1 for settings that cannot be served,
    // each with its text on the error output.
    for (const auto& c : cases) {
        ChildProcess sim(DEVICE_SIM_PATH, c.args);
        // The last argument identifies the case in failure messages.
        EXPECT_EQ(sim.wait(10000), c.status) << c.args.back();
        EXPECT_NE(sim.errors().find(c.says), std::string::npos) << c.args.back() << ": " << sim.errors();
    }
    ChildProcess help(DEVICE_SIM_PATH, {"--help"});
    EXPECT_EQ(help.wait(10000), 0);
    EXPECT_NE(help.output().find("  scpi-socket: "), std::string::npos) << "--help lists the kinds";
}

} // namespace
