// The simulated GPIB bus and its rules files: what the stand-in driver and
// device-sim answer, and which rules files they refuse.
#include "sim/gpib/GpibBus.h"

#include <gtest/gtest.h>

using gpibsim::GpibBus;
using gpibsim::Outcome;

namespace {

// Rules loaded before every fixture test. Board 0 pad 5 tries its rules in the listed order, so
// the CONF regex rule must stay above the CONF prefix failure or well-formed CONF commands would
// fail as well. Pad 7 is listed but absent, board 1 pad 5 is a separate instrument, and the MEAS
// answer is a list given out in turn.
const char* const meter = R"({"devices":[
  {"board":0,"pad":5,"rules":[
    {"match":"*IDN?","answer":"SIM,DMM,1,0.1\n"},
    {"prefix":"MEAS","answer":["1.0","2.0"]},
    {"regex":"CONF:[A-Z]+ [0-9]+","answer":"ok"},
    {"prefix":"CONF","fail":"nolisten"},
    {"match":"HANG?","fail":"timeout"},
    {"match":"SLOW?","answer":"late","delay_ms":300},
    {"match":"BIN?","answer":{"hex":"00 0a 0d ff"}}]},
  {"board":0,"pad":7,"absent":true},
  {"board":1,"pad":5,"rules":[{"match":"*IDN?","answer":"OTHER"}]}]})";

class GpibBusTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        // An ASSERT in SetUp ends the test when the rules are refused, with the loader's error
        // text in the failure message.
        ASSERT_TRUE(bus.load(meter, error)) << error;
    }
    // Writes `command` and reads the whole answer ("" and no END when none).
    std::string query(const std::string& command, int board = 0, int pad = 5) {
        // The write succeeds even for a command no rule fits; only the read shows that nothing
        // came back.
        EXPECT_EQ(bus.write(board, pad, command), Outcome::Ok) << command;
        // The third argument caps the bytes taken and the fourth is the time-out in milliseconds,
        // as the short-read and delay tests below show.
        const gpibsim::ReadResult r = bus.read(board, pad, 1000, 1000);
        // END is set exactly when the read succeeds, so an unmatched command such as "*idn?"
        // yields an empty string and no END.
        EXPECT_EQ(r.end, r.outcome == Outcome::Ok) << command;
        return r.bytes;
    }
    GpibBus bus;
};

TEST_F(GpibBusTest, AnswersByTheFirstFittingRuleWithoutTheLineEnd) {
    // Each write is matched with its trailing CR LF or LF dropped, and matching is case-sensitive,
    // so "*idn?" fits no rule. The MEAS list gives "1.0" to the first MEAS write and "2.0" to
    // every later one, whatever follows the prefix. The binary answer keeps its NUL and 0xFF
    // bytes, which is why the expected string is built with an explicit length of 4.
    const struct {
        const char* write;
        std::string answer;
    } cases[] = {
        {"*IDN?\r\n", "SIM,DMM,1,0.1\n"},
        {"*IDN?", "SIM,DMM,1,0.1\n"},
        {"MEAS:VOLT?\n", "1.0"},
        {"MEAS:CURR?", "2.0"},
        {"MEAS:VOLT?", "2.0"},
        {"CONF:VOLT 10", "ok"},
        {"*idn?", ""},
        {"BIN?", std::string("\x00\x0a\x0d\xff", 4)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(query(c.write), c.answer) << c.write;
    }
    // Same pad on another board: the answer comes from board 1's rules, not board 0's.
    EXPECT_EQ(query("*IDN?", 1, 5), "OTHER") << "each board has its own instruments";
}

TEST_F(GpibBusTest, FailuresAbsentDevicesAndDelays) {
    // "x" is not digits, so the regex rule does not fit and the next rule, the CONF prefix
    // failure, decides; a failing rule shows on the write, not on a later read.
    EXPECT_EQ(bus.write(0, 5, "CONF:VOLT x"), Outcome::NoListener)
        << "a failing rule after a regex that did not fit";
    EXPECT_EQ(bus.write(0, 5, "HANG?"), Outcome::Timeout);
    // An absent device and a pad with no entry give the same outcome, for write and for clear
    // alike.
    EXPECT_EQ(bus.write(0, 7, "*IDN?"), Outcome::NoListener) << "absent";
    EXPECT_EQ(bus.write(0, 9, "*IDN?"), Outcome::NoListener) << "not listed";
    EXPECT_EQ(bus.clear(0, 7), Outcome::NoListener);
    EXPECT_EQ(bus.trigger(0, 5), Outcome::Ok);
    // Reading from an absent device times out rather than reporting no listener.
    EXPECT_EQ(bus.read(0, 7, 10, 1000).outcome, Outcome::Timeout);
    EXPECT_TRUE(bus.hasBoard(1));
    EXPECT_FALSE(bus.hasBoard(2));

    // A delayed answer is not lost when a read times out first: it stays queued, and the second
    // 100 ms read gets it.
    ASSERT_EQ(bus.write(0, 5, "SLOW?"), Outcome::Ok);
    EXPECT_EQ(bus.read(0, 5, 10, 100).outcome, Outcome::Timeout) << "300 ms answer, 100 ms time-out";
    const gpibsim::ReadResult late = bus.read(0, 5, 10, 100);
    EXPECT_EQ(late.bytes, "late") << "ready by the next read";
    ASSERT_EQ(bus.write(0, 5, "SLOW?"), Outcome::Ok);
    EXPECT_EQ(bus.read(0, 5, 10, 0).delayMs, 300U) << "no time-out waits as long as it takes";
}

TEST_F(GpibBusTest, AShortReadLeavesTheTailQueuedAndClearDropsIt) {
    ASSERT_EQ(bus.write(0, 5, "*IDN?"), Outcome::Ok);
    // Only 4 bytes of the answer fit, so END stays false and the rest waits in the device's queue.
    gpibsim::ReadResult part = bus.read(0, 5, 4, 1000);
    EXPECT_EQ(part.bytes, "SIM,");
    EXPECT_FALSE(part.end);
    // A new command does not discard the unread tail; answers queue in the order their commands
    // were written.
    ASSERT_EQ(bus.write(0, 5, "MEAS?"), Outcome::Ok);
    part = bus.read(0, 5, 100, 1000);
    EXPECT_EQ(part.bytes, "DMM,1,0.1\n") << "the older answer's tail comes first";
    EXPECT_TRUE(part.end);
    EXPECT_EQ(bus.read(0, 5, 100, 1000).bytes, "1.0") << "then the next message";

    ASSERT_EQ(bus.write(0, 5, "*IDN?"), Outcome::Ok);
    // clear empties the queue, so the pending answer is gone and the read times out.
    ASSERT_EQ(bus.clear(0, 5), Outcome::Ok);
    EXPECT_EQ(bus.read(0, 5, 100, 1000).outcome, Outcome::Timeout);
}

TEST(GpibRules, RefusesDamagedFilesAndKeepsTheOldInstruments) {
    GpibBus bus;
    std::string error;
    // The entry has no board and is reached below as board 0, so an omitted board means board 0.
    ASSERT_TRUE(bus.load(R"({"devices":[{"pad":3,"rules":[{"match":"A","answer":"1"}]}]})", error)) << error;
    // Sixteen texts, each refused with an error containing its fragment: empty text, a non-object
    // top level, a missing pad, pad 31, board 16, a pad listed twice, a rule with none or two of
    // the match kinds, a bad regex, an odd hex digit count, an empty answer list, a number as
    // answer, an unknown fail kind, a negative delay, a misspelt key and a non-boolean absent.
    const struct {
        const char* text;
        const char* says;
    } bad[] = {
        {"", "not JSON"},
        {"[]", "{\"devices\""},
        {R"({"devices":[{"board":0}]})", "needs \"pad\""},
        {R"({"devices":[{"pad":31}]})", "0 to 30"},
        {R"({"devices":[{"pad":1,"board":16}]})", "0 to 15"},
        {R"({"devices":[{"pad":1},{"pad":1}]})", "listed twice"},
        {R"({"devices":[{"pad":1,"rules":[{"answer":"x"}]}]})", "exactly one of"},
        {R"({"devices":[{"pad":1,"rules":[{"match":"a","prefix":"b"}]}]})", "exactly one of"},
        {R"({"devices":[{"pad":1,"rules":[{"regex":"("}]}]})", "not a regular expression"},
        {R"({"devices":[{"pad":1,"rules":[{"match":"a","answer":{"hex":"0"}}]}]})", "pairs of hex"},
        {R"({"devices":[{"pad":1,"rules":[{"match":"a","answer":[]}]}]})", "at least one"},
        {R"({"devices":[{"pad":1,"rules":[{"match":"a","answer":5}]}]})", "an answer is"},
        {R"({"devices":[{"pad":1,"rules":[{"match":"a","fail":"later"}]}]})", "\"fail\""},
        {R"({"devices":[{"pad":1,"rules":[{"match":"a","delay_ms":-1}]}]})", "delay_ms"},
        {R"({"devices":[{"pad":1,"rules":[{"match":"a","answr":"x"}]}]})", "unknown key \"answr\""},
        {R"({"devices":[{"pad":1,"absent":"yes"}]})", "true or false"},
    };
    for (const auto& b : bad) {
        // Cleared each time so a fragment left by an earlier case cannot satisfy the next check.
        error.clear();
        EXPECT_FALSE(bus.load(b.text, error)) << b.text;
        EXPECT_NE(error.find(b.says), std::string::npos) << b.text << " gave: " << error;
    }
    // A refused load leaves the instruments of the last good load in place, even after sixteen
    // refusals.
    ASSERT_EQ(bus.write(0, 3, "A"), Outcome::Ok) << "the instruments loaded before are kept";
    EXPECT_EQ(bus.read(0, 3, 10, 0).bytes, "1");
}

TEST(GpibJournalLine, KeepsEveryByteOfData) {
    // Six bytes: a letter, a quote, a backslash, LF, NUL and 0xFF, hence the explicit length.
    const std::string bytes("a\"\\\n\x00\xff", 6);
    EXPECT_EQ(gpibsim::JsonLine().add("data", bytes).add("n", 5).addBool("ok", false).text(),
              R"({"data":"a\"\\\u000a\u0000\u00ff","n":5,"ok":false})");
    // Two lower-case hex digits per byte, with no separator.
    EXPECT_EQ(gpibsim::toHex(bytes), "61225c0a00ff");
}

} // namespace
