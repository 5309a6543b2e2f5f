// One command/answer table, passing on every way to a GPIB instrument: the
// stand-in driver library, and device-sim's "++" controller on a
// pseudo-terminal and on loopback TCP.
#include "GpibFixture.h"
#include "sim/DeviceSimProcess.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using ::testing::HasSubstr;

namespace {

// StandIn loads the rules into the in-process GpibStandIn behind the driver library. The other two
// start device-sim as a "++" controller and reach it as board 0 over a pseudo-terminal or loopback
// TCP.
enum class Transport { StandIn, ControllerPty, ControllerTcp };

// Appends "0,", "1,", … until the text reaches at least 5000 characters. It is rebuilt identically
// for the rules and for the expected answer, and it fits in the 8192-byte ReadLength of the table
// test.
std::string longAnswer() {
    std::string text;
    for (int i = 0; text.size() < 5000; ++i) {
        text += std::to_string(i) + ',';
    }
    return text;
}

// The raw string is closed and reopened around longAnswer() so the long text lands inside the
// LONG? answer. Pad 5 has exact matches, a prefix whose list of answers advances per query, a 3000
// ms delay, a rule with no answer, a hex-given binary answer and a two-line answer. Pad 7 is
// marked absent.
std::string rules() {
    return R"({"devices":[
  {"pad":5,"rules":[
    {"match":"*IDN?","answer":"SIM,DMM,1,0.1\n"},
    {"match":"A+B\u001b\r\nC+","answer":"escaped"},
    {"match":"++addr 9","answer":"data, not a command"},
    {"prefix":"MEAS","answer":["1.0\n","2.0\n"]},
    {"match":"SLOW?","answer":"late","delay_ms":3000},
    {"match":"SILENT"},
    {"match":"LONG?","answer":")" +
           longAnswer() + R"("},
    {"match":"BIN?","answer":{"hex":"2334303030360d0a002b1bff0a"}},
    {"match":"LINES?","answer":"L1\nL2\n"}]},
  {"pad":7,"absent":true}]})";
}

// The instruments of rules() behind one of the transports, as board 0.
class Bench {
public:
    // The folder is named after the process id, so parallel test processes do not share rules or
    // journals. The ScopedEnv members are built before this body runs, so board0_ set here
    // overrides board0Unset_, and it is restored first on destruction.
    explicit Bench(Transport transport) : transport_(transport) {
        folder_ = std::filesystem::temp_directory_path() / ("gpib-table-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
        if (transport == Transport::StandIn) {
            standIn_.load(rules());
            return;
        }
        const std::string rulesFile = (folder_ / "rules.json").string();
        std::ofstream(rulesFile) << rules();
        journalFile_ = (folder_ / "journal.jsonl").string();
        // A journal left by an earlier run in the same folder would otherwise feed old lines to
        // the journal checks.
        std::filesystem::remove(journalFile_);
        sim_ = std::make_unique<DeviceSimProcess>(std::vector<std::string>{
            "--kind", "gpib-controller", "--port", transport == Transport::ControllerPty ? "pty" : "tcp",
            "--script", rulesFile, "--journal", journalFile_});
        const std::string entry = transport == Transport::ControllerPty
                                      ? "serial:" + sim_->ptyPath()
                                      : "tcp:127.0.0.1:" + std::to_string(sim_->tcpPort());
        board0_ = std::make_unique<ScopedEnv>("OSTREL_GPIB0", entry);
    }
    // The simulator is stopped before its rules and journal files are removed with the folder.
    ~Bench() {
        if (sim_ != nullptr) {
            sim_->stop();
        }
        std::filesystem::remove_all(folder_);
    }

    bool started() const { return transport_ == Transport::StandIn || !sim_->announce().empty(); }
    std::string journal() const {
        if (transport_ == Transport::StandIn) {
            return standIn_.journal();
        }
        std::ifstream in(journalFile_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // How the journal shows a trigger of pad 5.
    const char* triggerMark() const {
        // The two journals record the same trigger in different forms: a driver call with its unit
        // descriptor, or a controller event.
        return transport_ == Transport::StandIn ? R"("call":"ibtrg","ud":32,"board":0,"pad":5)"
                                                : R"("event":"trigger","pad":5,"ok":true)";
    }

private:
    Transport transport_;
    std::filesystem::path folder_;
    ScopedEnv library_{"OSTREL_GPIB_LIBRARY", GPIB_SIM_LIBRARY};
    ScopedEnv noTable_{"OSTREL_GPIBCONF", "/nonexistent/gpib.conf"};
    ScopedEnv board0Unset_{"OSTREL_GPIB0", nullptr};
    GpibStandIn standIn_;
    std::unique_ptr<DeviceSimProcess> sim_;
    std::string journalFile_;
    std::unique_ptr<ScopedEnv> board0_;
};

// op selects the action in run(); result is the expected return and answer what the read must
// yield, empty for actions that do not read.
struct Row {
    const char* op; // query, write, read, clear, trigger
    std::string text;
    int result;
    std::string answer;
};

// Runs `row` on `c`; the result and what was read.
std::pair<int, std::string> run(TestGpibComponent& c, const Row& row) {
    const std::string op = row.op;
    std::string answer;
    if (op == "write") {
        return {c.gpibWrite(row.text), answer};
    }
    if (op == "read") {
        return {c.gpibRead(answer), answer};
    }
    if (op == "query") {
        const int written = c.gpibWrite(row.text);
        return {written == 1 ? c.gpibRead(answer) : 0, answer};
    }
    if (op == "clear") {
        return {c.gpibClear(), answer};
    }
    return {c.gpibTrigger(), answer};
}

class GpibCommandTable : public ::testing::TestWithParam<Transport> {};

TEST_P(GpibCommandTable, EveryTransportAnswersAlike) {
    Bench bench(GetParam());
    ASSERT_TRUE(bench.started());
    // Board 0, primary address 5, timeout code 10, no EOS mode, and a ReadLength of 8192, large
    // enough for longAnswer() in one read.
    auto meter = gpibComponent(0, 5, 10, 0, 8192); // 300 ms
    meter->init();
    ASSERT_EQ(meter->isOK(), 1) << ::testing::PrintToString(meter->messages());

    // Rows depend on those before them. The MEAS list moves on with each query. The unread answer
    // to the plain *IDN? write is dropped by the clear. SILENT leaves nothing, so the bare read
    // times out. SLOW? answers after 3000 ms, past the 300 ms time-out, and the clear after it
    // keeps the late "late" out of later rows.
    const Row table[] = {
        {"query", "*IDN?", 1, "SIM,DMM,1,0.1\n"},
        {"query", "A+B\x1b\r\nC+", 1, "escaped"}, // bytes the controller would take for its own
        {"query", "++addr 9", 1, "data, not a command"},
        {"query", "MEAS:VOLT?", 1, "1.0\n"},
        {"query", "MEAS?", 1, "2.0\n"},
        {"query", "MEAS?", 1, "2.0\n"}, // the last answer of a list repeats
        {"write", "*IDN?", 1, ""},
        {"clear", "", 1, ""},
        {"query", "MEAS?", 1, "2.0\n"}, // the clear dropped the waiting answer
        {"write", "SILENT", 1, ""},
        {"read", "", 0, ""}, // nothing to read: time-out
        {"query", "SLOW?", 0, ""},
        {"clear", "", 1, ""},
        {"trigger", "", 1, ""},
        {"query", "LONG?", 1, longAnswer()},
        {"query", "BIN?", 1, std::string("#40006\r\n\0+\x1b\xff\n", 13)}, // not ended by a data byte
        {"query", "*IDN?", 1, "SIM,DMM,1,0.1\n"},
    };
    // Counted from 1 so a failure message names the row as a reader counts it.
    int number = 0;
    for (const Row& row : table) {
        ++number;
        const auto [result, answer] = run(*meter, row);
        EXPECT_EQ(result, row.result) << "row " << number << ": " << row.op << " " << row.text;
        EXPECT_EQ(answer, row.answer) << "row " << number << ": " << row.op << " " << row.text;
    }
    // The device must receive ESC, CR and LF as plain data, which shows the controller's escaping
    // was undone on the far side.
    const std::string journal = bench.journal();
    EXPECT_THAT(journal, HasSubstr(R"("data":"A+B\u001b\u000d\u000aC+")"))
        << "the bytes reached the device as sent";
    EXPECT_THAT(journal, HasSubstr(bench.triggerMark()));
}

TEST_P(GpibCommandTable, ReadsEndOnTheEosByteWhenAsked) {
    Bench bench(GetParam());
    ASSERT_TRUE(bench.started());
    // 0x0400 together with '\n' in the fourth argument is the EOS setting the test name says ends
    // reads on that byte. ReadLength 260 would otherwise take both lines in one read.
    auto lines = gpibComponent(0, 5, 10, 0x0400 | '\n', 260);
    lines->init();
    ASSERT_EQ(lines->isOK(), 1) << ::testing::PrintToString(lines->messages());
    std::string answer;
    ASSERT_EQ(lines->gpibWrite("LINES?"), 1);
    ASSERT_EQ(lines->gpibRead(answer), 1);
    EXPECT_EQ(answer, "L1\n");
    // The second line stayed queued after the first read and is returned by this read alone.
    ASSERT_EQ(lines->gpibRead(answer), 1);
    EXPECT_EQ(answer, "L2\n");
}

// Pad 7 never answers. With the library the failure already shows at init; a controller cannot
// tell at init and fails at the read. The expression accepts a failure at either the write or the
// read.
TEST_P(GpibCommandTable, AnAbsentDeviceNeverAnswers) {
    Bench bench(GetParam());
    ASSERT_TRUE(bench.started());
    auto absent = gpibComponent(0, 7, 10);
    absent->init(); // the library sees nobody listening; a controller cannot tell
    std::string answer;
    const int written = absent->gpibWrite("*IDN?");
    EXPECT_EQ(written == 1 ? absent->gpibRead(answer) : 0, 0);
    EXPECT_EQ(answer, "");
    EXPECT_FALSE(absent->messages().empty());
}

INSTANTIATE_TEST_SUITE_P(Transports, GpibCommandTable,
                         ::testing::Values(Transport::StandIn, Transport::ControllerPty,
                                           Transport::ControllerTcp),
                         [](const ::testing::TestParamInfo<Transport>& info) {
                             switch (info.param) {
                             case Transport::StandIn:
                                 return "StandInLibrary";
                             case Transport::ControllerPty:
                                 return "ControllerOnPty";
                             case Transport::ControllerTcp:
                                 return "ControllerOnTcp";
                             }
                             // Reached only for a value outside the three enumerators.
                             return "";
                         });

} // namespace
