// gpibctl as a technician runs it, on the stand-in driver library with a
// rules file: answers on standard output, messages on standard error, exit status.
#include "support/ChildProcess.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

using ::testing::HasSubstr;

namespace {

// Fixture for the gpibctl runs. Each test gets a scratch directory named after the process,
// holding a rules file for one instrument at primary address 9 and a command file. The child is
// pointed at both only through its environment.
class GpibctlProcess : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir_);
        // The rules give pad 9 an identification, a binary answer written as hex bytes and a VOLT?
        // answer. A rule keyed on the prefix VOLT is what the VOLT 12 write and the command file
        // rely on. Writing BAD fails with nolisten.
        std::ofstream(dir_ / "bench.json") << R"({"devices":[{"pad":9,"rules":[
            {"match":"*IDN?","answer":"SIM,SCOPE,4,2.1\n"},
            {"match":"CURVE?","answer":{"hex":"23320400ff0a"}},
            {"match":"VOLT?","answer":"5.00"},
            {"prefix":"VOLT"},
            {"match":"BAD","fail":"nolisten"}]}]})";
        // The command file has CRLF line ends and a leading // line. The journal checks below
        // expect data of exactly VOLT 5 and VOLT 6, closed by the quote, so the carriage returns
        // must not reach the bus.
        std::ofstream(dir_ / "setup.txt") << "// supply set-up\r\nVOLT 5\r\nVOLT 6\r\n";
    }
    // remove_all also deletes the journal, so a later test in the same process starts without
    // earlier calls.
    void TearDown() override { std::filesystem::remove_all(dir_); }

    struct Run {
        int status;
        std::string out;
        std::string err;
    };
    // The child sees four variables: the library, the rules, the journal file, and a board table
    // path (none.conf) that SetUp never creates.
    Run gpibctl(const std::vector<std::string>& args) {
        ChildProcess p(GPIBCTL_PATH, args,
                       {{"OSTREL_GPIB_LIBRARY", GPIB_SIM_LIBRARY},
                        {"OSTREL_GPIB_SIM", (dir_ / "bench.json").string()},
                        {"OSTREL_GPIB_JOURNAL", (dir_ / "journal.jsonl").string()},
                        {"OSTREL_GPIBCONF", (dir_ / "none.conf").string()}});
        // The status returned by wait is the one compared against each case's expected exit
        // status.
        const int status = p.wait(20000);
        return {status, p.output(), p.errors()};
    }
    // The journal file is never deleted between runs inside one test, so it gathers the calls of
    // every case in the loop.
    std::string journal() const {
        std::ifstream in(dir_ / "journal.jsonl");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // The process id keeps test processes that run at the same time from sharing one directory.
    std::filesystem::path dir_ =
        std::filesystem::temp_directory_path() / ("gpibctl-test-" + std::to_string(::getpid()));
};

// Each case is one run of gpibctl. The status splits into three kinds: 0 when the instrument did
// what was asked, 1 when the driver or a file failed, and 2 when the command line itself is wrong.
// In those usage cases the expected text names the bad argument.
TEST_F(GpibctlProcess, AnswersOnStdoutMessagesOnStderr) {
    const struct {
        std::vector<std::string> args;
        int status;
        std::string out;
        const char* err;
    } cases[] = {
        {{"--pad", "9", "query", "*IDN?"}, 0, "SIM,SCOPE,4,2.1\n", "gpibctl at primary address 9 is online"},
        {{"--pad", "9", "--timeout", "11", "query", "CURVE?"}, 0, std::string("#2\x04\0\xff\n", 6), ""},
        {{"--pad", "9", "query", "VOLT?"}, 0, "5.00\n", ""}, // a line end added for the terminal
        {{"--pad", "9", "write", "VOLT 12"}, 0, "", ""},
        {{"--pad", "9", "clear"}, 0, "", ""},
        {{"--pad", "9", "trigger"}, 0, "", ""},
        {{"--pad", "9", "send-file", (dir_ / "setup.txt").string()}, 0, "", ""},
        {{"--pad", "9", "--timeout", "9", "read"},
         1,
         "",
         "GPIB read from primary address 9 failed: status 0xC100, error 6"},
        {{"--pad", "9", "write", "BAD"},
         1,
         "",
         "GPIB write to primary address 9 failed: status 0x8100, error 2"},
        {{"--pad", "4", "query", "*IDN?"}, 1, "", "could not be opened: status 0x8100, error 2"},
        {{"--board", "3", "--pad", "9", "clear"}, 1, "", "could not be opened: status 0x8100, error 7"},
        {{"--pad", "9", "send-file", (dir_ / "missing.txt").string()}, 1, "", "Cannot open the command file"},
        {{"--pad", "31", "clear"}, 2, "", "--pad 31"},
        {{"--pad", "9"}, 2, "", "no command"},
        {{"clear"}, 2, "", "--pad is missing"},
        {{"--pad", "9", "query"}, 2, "", "query needs its text"},
        {{"--pad", "9", "dance"}, 2, "", "unknown command dance"},
        {{"--pad", "9", "--eos", "0x1G", "read"}, 2, "", "--eos 0x1G"},
    };
    // Cases run in table order against the same rules file and journal.
    for (const auto& c : cases) {
        const Run run = gpibctl(c.args);
        // The printed arguments name the failing case, because the loop itself has no other label.
        const std::string what = ::testing::PrintToString(c.args);
        EXPECT_EQ(run.status, c.status) << what << "\n" << run.err;
        EXPECT_EQ(run.out, c.out) << what;
        // err is only a substring: an empty expectation matches any standard error, so those cases
        // check only status and output.
        EXPECT_THAT(run.err, HasSubstr(c.err)) << what;
    }
    // The writes come from the send-file case, ibtrg from trigger, and ibonl from whichever run
    // closed the board last.
    const std::string calls = journal();
    EXPECT_THAT(calls, HasSubstr(R"("call":"ibwrt","ud":32,"board":0,"pad":9,"data":"VOLT 5")"));
    EXPECT_THAT(calls, HasSubstr(R"("call":"ibwrt","ud":32,"board":0,"pad":9,"data":"VOLT 6")"));
    EXPECT_THAT(calls, HasSubstr(R"("call":"ibtrg")"));
    EXPECT_THAT(calls, HasSubstr(R"("call":"ibonl","ud":0,"board":0,"online":0)"))
        << "the board went offline at the end";
}

} // namespace
