// The instrument drivers' kit on a GPIB component and the stand-in driver:
// queries and numbers in answers, write sequences, identification, operator
// text checks, the command-row walker, and the component lock.
#include "electronics/InstrumentKit.h"
#include "GpibFixture.h"
#include "core/HostStrings.h"

#include <gmock/gmock.h>

#include <atomic>
#include <clocale>
#include <future>
#include <thread>

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

namespace {

// Rules for one instrument at pad 5. NUM? and ZERO? answer with numbers, while BLANK?, EMPTY? and
// WORD? answer without one. SLOW? answers only after 2000 ms, far beyond the 100 ms timeout the
// tests use, and writing REJECT fails. A? and B? each wait 15 ms, which widens the window in which
// two threads could interleave. HOLD? serves the long command.
const char* const bench = R"({"devices":[
  {"pad":5,"rules":[
    {"match":"*IDN?","answer":"SIM,PSU,1.0\n"},
    {"match":"NUM?","answer":"+1.250E-01\n"},
    {"match":"BLANK?","answer":" \n"},
    {"match":"EMPTY?","answer":""},
    {"match":"WORD?","answer":"ERR -113\n"},
    {"match":"ZERO?","answer":"+0.000\n"},
    {"match":"SLOW?","answer":"1.0","delay_ms":2000},
    {"match":"REJECT","fail":"nolisten"},
    {"match":"A?","answer":"a","delay_ms":15},
    {"match":"B?","answer":"b","delay_ms":15},
    {"match":"HOLD?","answer":"held"}]}]})";

// The text of every write and read of the stand-in's journal, in order, as
// "w:TEXT" and "r:TEXT" (JSON escapes as the journal has them).
std::vector<std::string> exchanges(const GpibStandIn& standIn) {
    // Builds "w:" and "r:" entries in journal order. Write/read pairs can therefore be compared
    // position by position.
    std::vector<std::string> out;
    // Keeping only lines with "pad":5 drops calls for other addresses.
    for (const std::string& line : standIn.lines({R"("pad":5)"})) {
        const bool write = line.find(R"("call":"ibwrt")") != std::string::npos;
        const bool read = line.find(R"("call":"ibrd")") != std::string::npos;
        // Any call that is neither ibwrt nor ibrd (clear, online and the like) is skipped.
        if (!write && !read) {
            continue;
        }
        // 8 is the length of "data":", so start points at the first byte of the data text.
        const std::size_t start = line.find(R"("data":")") + 8;
        // The data text is taken to end where ","hex" begins, so this relies on the journal
        // writing the hex field right after data.
        const std::size_t end = line.find(R"(","hex")", start);
        out.push_back((write ? "w:" : "r:") + line.substr(start, end - start));
    }
    return out;
}

// A supply-like component whose commands come from a small command set.
class RowSupply : public TestGpibComponent {
public:
    // Pad 5 with timeout code 9 (100 ms, as the first test notes), no EOS byte and a read length
    // of 260.
    RowSupply() : TestGpibComponent("RowSupply") { setGpibConfig(0, 5, 9, 0, 260); }

    // The set-up sequence for the *RST row. REJECT fails, so NEVER is never written, which the
    // journal check in the row test shows.
    static constexpr const char* setUp[] = {"*CLS", "REJECT", "NEVER"};
    // Each row maps a command number to a write format or a query. factor scales the operator's
    // number before formatting: 250 × 0.001 gives CURR 0.250, and 25.57 × 10 = 255.7 printed with
    // %d gives W 300,255. The NUM? row stores its answer times scale in values[valueIndex]: 0.125
    // × 1000 = 125. modeAfter is the mode set after the row succeeds.
    static constexpr instrument::CommandRow rows[] = {
        {.command = 6, .write = "VOLT %s", .argument = instrument::Argument::NumericText, .modeAfter = 1},
        {.command = 7, .write = "CURR %01.03f", .argument = instrument::Argument::Number, .factor = 0.001},
        {.command = 8, .write = "OUTP:STAT %s", .argument = instrument::Argument::Text},
        {.command = 9, .write = "W 300,%d", .argument = instrument::Argument::Number, .factor = 10.0},
        {.command = 0, .query = "NUM?", .valueIndex = 1, .scale = 1000.0, .modeAfter = 2},
        {.command = 1, .query = "WORD?"},
        {.command = 4, .write = "*RST", .sequence = setUp, .modeAfter = 3},
        {.command = 10, .query = "A?"},
        {.command = 11, .query = "B?"},
    };

    // The component lock is held for the whole command, so a write and its read are never split by
    // another thread's command on the same component.
    int executeCommand(int command, const std::string& text) override {
        std::lock_guard lock(lockComponent());
        // If the base class does not accept the command (return other than 1), 0 comes back and
        // nothing is sent.
        if (BaseComponent::executeCommand(command, text) != 1) {
            return 0;
        }
        // Command 20 writes HOLD?, signals started, and blocks until the test sets release; only
        // then does it read. All of this happens under the lock, which is what the poll test
        // observes.
        if (command == 20) { // a long exchange: the test says when its answer is read
            std::string answer;
            const int written = gpibWrite("HOLD?");
            started.set_value();
            release.get_future().wait();
            // A failed write returns 0 without attempting the read.
            return written == 1 ? gpibRead(answer) : 0;
        }
        // Commands 21 and 22 each make one query and check its exact answer. If another thread's
        // exchange slipped in, this thread would read the wrong letter and return 0.
        if (command == 21 || command == 22) { // one exchange, checked
            std::string answer;
            const int result = query(command == 21 ? "A?" : "B?", answer);
            return result == 1 && answer == (command == 21 ? "a" : "b") ? 1 : 0;
        }
        const instrument::CommandRow* row = instrument::findRow(rows, command);
        // A command with no row returns 1 without any bus traffic. runRow receives the values
        // array and the mode so it can change them.
        return row == nullptr ? 1 : runRow(*row, text, values, &mode);
    }

    // -1 is the starting value, so a test can tell a stored result from one left unchanged.
    double values[2] = {-1.0, -1.0};
    int mode = 0;
    // Each promise can be set only once, so command 20 can run just once per RowSupply.
    std::promise<void> started;
    std::promise<void> release;
};

// Members are built in declaration order, so the environment is in place before GpibStandIn opens
// the library. It is restored only after the library has been reset and closed. OSTREL_GPIB0 is
// given nullptr and the board table points at a path that does not exist.
class InstrumentKitTest : public ::testing::Test {
protected:
    // The GpibStandIn constructor has already reset the library, so each test starts from these
    // rules alone.
    void SetUp() override { standIn.load(bench); }

    ScopedEnv library{"OSTREL_GPIB_LIBRARY", GPIB_SIM_LIBRARY};
    ScopedEnv noBoardTable{"OSTREL_GPIBCONF", "/nonexistent/gpib.conf"};
    ScopedEnv board0{"OSTREL_GPIB0", nullptr};
    GpibStandIn standIn;
};

// queryNumber returns 1 only when the answer holds a number, and stores that number times the
// scale. For NUM?, +1.250E-01 × 1000 = 125. In every failing case the value stays 99 and exactly
// one message explains the failure.
TEST_F(InstrumentKitTest, NumberQueriesFailWithoutANumberAndKeepTheValue) {
    struct Case {
        const char* command;
        int result;
        double value; // 99 stands for "left as it was"
        const char* message;
    };
    const Case cases[] = {
        {"NUM?", 1, 125.0, nullptr},
        {"ZERO?", 1, 0.0, nullptr},
        {"BLANK?", 0, 99.0, "The answer ' \\n' to 'BLANK?' at GPIB address 5 holds no number"},
        {"EMPTY?", 0, 99.0, "The answer '' to 'EMPTY?' at GPIB address 5 holds no number"},
        {"WORD?", 0, 99.0, "The answer 'ERR -113\\n' to 'WORD?' at GPIB address 5 holds no number"},
        {"SLOW?", 0, 99.0, "GPIB read from primary address 5 failed: status 0xC100, error 6"},
        {"REJECT", 0, 99.0, "GPIB write to primary address 5 failed: status 0x8100, error 2"},
    };
    auto supply = gpibComponent(0, 5, 9); // 100 ms
    supply->init();
    ASSERT_EQ(supply->isOK(), 1);
    // Discards the messages from init, so each case sees only its own.
    supply->messages();
    for (const Case& c : cases) {
        double value = 99.0;
        // SLOW? fails at the read because its 2000 ms delay exceeds the 100 ms timeout. REJECT
        // fails at the write.
        EXPECT_EQ(supply->queryNumber(c.command, value, 1000.0), c.result) << c.command;
        EXPECT_DOUBLE_EQ(value, c.value) << c.command;
        if (c.message == nullptr) {
            EXPECT_THAT(supply->messages(), IsEmpty()) << c.command;
        } else {
            EXPECT_THAT(supply->messages(), ElementsAre(c.message)) << c.command;
        }
        supply->gpibClear(); // a late answer must not reach the next case
    }
}

// writeSequence returns 0 at the first failed write and sends nothing after it: OUTP ON and B
// never appear in the journal. An empty sequence counts as success.
TEST_F(InstrumentKitTest, WriteSequenceStopsAtTheFirstFailedWrite) {
    auto supply = gpibComponent(0, 5);
    supply->init();
    static constexpr const char* good[] = {"*RST", "*CLS"};
    static constexpr const char* broken[] = {"VOLT 1", "REJECT", "OUTP ON"};
    // Accepts a span of C strings and, further down, a vector of std::string.
    EXPECT_EQ(supply->writeSequence(good), 1);
    EXPECT_EQ(supply->writeSequence(broken), 0);
    EXPECT_EQ(supply->writeSequence(std::vector<std::string>{"A", "REJECT", "B"}), 0);
    EXPECT_EQ(supply->writeSequence(std::span<const char* const>()), 1) << "nothing to write";
    EXPECT_THAT(exchanges(standIn),
                ElementsAre("w:*RST", "w:*CLS", "w:VOLT 1", "w:REJECT", "w:A", "w:REJECT"));
}

// identify strips the answer's line feed ("SIM,PSU,1.0\n" becomes "SIM,PSU,1.0") and posts that
// text in a host message.
TEST_F(InstrumentKitTest, IdentifyPutsTheHostMessageWithoutLineFeeds) {
    auto supply = gpibComponent(0, 5, 9);
    supply->init();
    supply->messages();
    std::string identification;
    ASSERT_EQ(supply->identify(1000, identification), 1);
    EXPECT_EQ(identification, "SIM,PSU,1.0");
    EXPECT_THAT(supply->messages(), ElementsAre("Instrument identified: SIM,PSU,1.0 (GPIB address 5)"));

    // An instrument that takes the question and never answers.
    standIn.load(R"({"devices":[{"pad":5,"rules":[]}]})");
    // The empty rule list for pad 5 lets the question be written, but no answer comes, so the read
    // times out.
    auto silent = gpibComponent(0, 5, 9);
    silent->init();
    silent->messages();
    EXPECT_EQ(silent->identify(1000, identification), 0);
    // identification still held the earlier answer, so this shows identify clears it on failure.
    EXPECT_EQ(identification, "");
    EXPECT_THAT(silent->messages(), ElementsAre(HasSubstr("GPIB read from primary address 5 failed")));
}

// field returns at most count characters from first. A start at or beyond the end gives an empty
// text and never throws: for "xyz" both 3 and 7 give "". Example: "A12.345\r" from 1 for 5 gives
// "12.34".
TEST(InstrumentKitText, FieldIsBoundedAndNeverThrows) {
    struct Case {
        const char* text;
        std::size_t first;
        std::size_t count;
        const char* field;
    };
    const Case cases[] = {{"A12.345\r", 1, 5, "12.34"},
                          {"A1", 1, 5, "1"},
                          {"A", 1, 5, ""},
                          {"", 0, 3, ""},
                          {"xyz", 7, 1, ""},
                          {"xyz", 0, std::string::npos, "xyz"},
                          {"xyz", 3, 1, ""}};
    for (const Case& c : cases) {
        EXPECT_EQ(instrument::field(c.text, c.first, c.count), c.field) << c.text << " " << c.first;
    }
}

// refuseArgument returns a reason when the text must not be sent, and formatArgument is only
// called when it returns nothing. NumericText refuses ';', line ends, words, a leading space and
// empty text. Number scales then formats: 25.57 × 10 = 255.7 and -255.7 become 255 and -255 under
// %d. The text given with None is never written; only the format is sent.
TEST(InstrumentKitText, OperatorTextIsCheckedBeforeItIsFormatted) {
    using instrument::Argument;
    struct Case {
        Argument kind;
        const char* text;
        bool refused;
        const char* format;
        double factor;
        const char* written;
    };
    const Case cases[] = {
        {Argument::NumericText, "5.0", false, "VOLT %s", 1.0, "VOLT 5.0"},
        {Argument::NumericText, "-1", false, "VOLT %s", 1.0, "VOLT -1"},
        {Argument::NumericText, ".5", false, "VOLT %s", 1.0, "VOLT .5"},
        {Argument::NumericText, "5;*RST", true, "", 1.0, ""},
        {Argument::NumericText, "5\n", true, "", 1.0, ""},
        {Argument::NumericText, "MAX", true, "", 1.0, ""},
        {Argument::NumericText, " 5", true, "", 1.0, ""},
        {Argument::NumericText, "", true, "", 1.0, ""},
        {Argument::Text, "ON", false, "OUTP:STAT %s", 1.0, "OUTP:STAT ON"},
        {Argument::Text, "1\r", true, "", 1.0, ""},
        {Argument::Text, "1;OUTP 0", true, "", 1.0, ""},
        {Argument::Number, "250", false, "CURR %01.03f", 0.001, "CURR 0.250"},
        {Argument::Number, "25.57", false, "W 300,%d", 10.0, "W 300,255"},
        {Argument::Number, "-25.57", false, "W 300,%d", 10.0, "W 300,-255"},
        {Argument::Number, "12", false, "SV %05.2f", 1.0, "SV 12.00"},
        {Argument::Number, "abc", true, "", 1.0, ""},
        {Argument::Number, "", true, "", 1.0, ""},
        {Argument::None, "anything;", false, "*RST", 1.0, "*RST"},
    };
    for (const Case& c : cases) {
        const auto refusal = instrument::refuseArgument(c.kind, c.text);
        EXPECT_EQ(refusal.has_value(), c.refused) << c.text;
        if (!c.refused) {
            EXPECT_EQ(instrument::formatArgument(c.format, c.kind, c.text, c.factor), c.written) << c.text;
        }
    }
}

// setlocale returns null when the German locale is not installed, and the test is skipped. Under
// that locale the decimal separator is a comma, so a dot in "CURR 0.250" and parsing "+1.5E+00" as
// 1.5 show both directions use the C locale.
TEST(InstrumentKitText, NumbersAreWrittenInTheCLocaleUnderAGermanLocale) {
    const char* german = std::setlocale(LC_ALL, "de_DE.UTF-8");
    if (german == nullptr) {
        GTEST_SKIP() << "no German locale on this machine";
    }
    EXPECT_EQ(instrument::formatArgument("CURR %01.03f", instrument::Argument::Number, "250", 0.001),
              "CURR 0.250");
    EXPECT_EQ(instrument::answerNumber("+1.5E+00").value_or(0.0), 1.5);
    // Puts the process back in the C locale so later tests do not run under German settings.
    std::setlocale(LC_ALL, "C");
}

// The rows write and query in table order. mode only changes to a row's modeAfter when every step
// of that row succeeded.
TEST_F(InstrumentKitTest, RowsWriteAskAndSetTheModeOnlyWhenEveryStepSucceeded) {
    RowSupply supply;
    supply.init();
    ASSERT_EQ(supply.isOK(), 1);
    supply.messages();

    // 250 × 0.001 is written as 0.250 by %01.03f.
    EXPECT_EQ(supply.executeCommand(7, "250"), 1);
    EXPECT_EQ(supply.executeCommand(9, "25.57"), 1);
    EXPECT_EQ(supply.executeCommand(6, "5.0"), 1);
    EXPECT_EQ(supply.mode, 1);
    // NUM? answers +1.250E-01, so values[1] becomes 0.125 × 1000 = 125 and mode becomes 2.
    EXPECT_EQ(supply.executeCommand(0, ""), 1);
    EXPECT_DOUBLE_EQ(supply.values[1], 125.0);
    EXPECT_EQ(supply.mode, 2);
    EXPECT_THAT(exchanges(standIn),
                ElementsAre("w:CURR 0.250", "w:W 300,255", "w:VOLT 5.0", "w:NUM?", "r:+1.250E-01\\u000a"));

    // Failures: a no-number answer, a failed write in a set-up, refused text.
    EXPECT_EQ(supply.executeCommand(1, ""), 0);
    // WORD? stores into values[0], which keeps its starting -1 because ERR -113 holds no number.
    EXPECT_DOUBLE_EQ(supply.values[0], -1.0) << "value left as it was";
    // *RST is written, then the set-up sequence stops at REJECT, so mode stays 2 rather than 3.
    EXPECT_EQ(supply.executeCommand(4, ""), 0);
    EXPECT_EQ(supply.mode, 2) << "mode left as it was";
    // These three are refused before any write, so they add nothing to the journal.
    EXPECT_EQ(supply.executeCommand(6, "5;*RST"), 0);
    EXPECT_EQ(supply.executeCommand(8, "1\r\nOUTP 0"), 0);
    EXPECT_EQ(supply.executeCommand(7, "max"), 0);
    const std::vector<std::string> seen = exchanges(standIn);
    // The first five entries belong to the successful commands above.
    ASSERT_GE(seen.size(), 5U);
    EXPECT_THAT(std::vector<std::string>(seen.begin() + 5, seen.end()),
                ElementsAre("w:WORD?", "r:ERR -113\\u000a", "w:*RST", "w:*CLS", "w:REJECT"))
        << "nothing after the failed write, nothing for refused text";
    // The messages come in the order of the failures: the answer, the write, then the three
    // refusals, each naming the command number and the text as sent.
    EXPECT_THAT(
        supply.messages(),
        ElementsAre(
            HasSubstr("holds no number"), HasSubstr("GPIB write to primary address 5 failed"),
            "Command 6 to GPIB address 5 not sent: '5;*RST' holds a ';' or a control character",
            "Command 8 to GPIB address 5 not sent: '1\\r\\nOUTP 0' holds a ';' or a control character",
            "Command 7 to GPIB address 5 not sent: 'max' is not a number"));
}

// tryLockComponent returns a lock object without blocking. Its owns_lock tells whether the lock
// was free. The temporary releases it at the end of the expression, so the check itself holds
// nothing.
TEST_F(InstrumentKitTest, ADialogPollDuringALongCommandDoesNotWait) {
    RowSupply supply;
    supply.init();
    ASSERT_EQ(supply.isOK(), 1);
    ASSERT_TRUE(supply.tryLockComponent().owns_lock()) << "free before the command";

    std::atomic<int> result{-1};
    // The thread stops inside command 20, between its write and its read, with the component lock
    // held.
    std::thread command([&] { result = supply.executeCommand(20, ""); });
    // Waiting for started ensures the lock is held before the poll below.
    supply.started.get_future().wait();
    // The command is between its write and its read: a poll must not wait for it.
    EXPECT_FALSE(supply.tryLockComponent().owns_lock());
    // Setting release lets the command read the HOLD? answer and release the lock.
    supply.release.set_value();
    command.join();
    // HOLD? answers "held", so the read succeeds and the command returns 1.
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(supply.tryLockComponent().owns_lock()) << "free again after the command";
}

// 12 commands in each of two threads make 24 exchanges of one write and one read: 48 journal
// entries. Pairs are checked write then read, which holds only if the lock covers the whole query.
TEST_F(InstrumentKitTest, TwoThreadsNeverInterleaveExchanges) {
    RowSupply supply;
    supply.init();
    ASSERT_EQ(supply.isOK(), 1);
    std::atomic<int> failures{0};
    auto run = [&](int command) {
        for (int i = 0; i < 12; ++i) {
            failures += supply.executeCommand(command, "") == 1 ? 0 : 1;
        }
    };
    std::thread a(run, 21);
    std::thread b(run, 22);
    a.join();
    b.join();
    // On failure, the component's messages show which exchange went wrong.
    EXPECT_EQ(failures, 0) << ::testing::PrintToString(supply.messages());
    const std::vector<std::string> seen = exchanges(standIn);
    ASSERT_THAT(seen, SizeIs(48));
    // Steps by two over write/read pairs, so a read belonging to the other thread's write is
    // caught.
    for (std::size_t i = 0; i + 1 < seen.size(); i += 2) {
        EXPECT_EQ(seen[i + 1], seen[i] == "w:A?" ? "r:a" : "r:b") << "exchange " << i / 2;
    }
}

} // namespace
