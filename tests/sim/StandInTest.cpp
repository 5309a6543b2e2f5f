// The vendor-library stand-ins' common helper: scripted replies in turn,
// unused script members, the journal's argument forms (whatever the locale)
// and reset to power-on.
#include "sim/standin/StandIn.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

// The first call with no buffer returns the journal's length without the terminator; the second
// fills a buffer one longer, and the terminator is then dropped.
std::string journal() {
    std::string text(static_cast<std::size_t>(OstrelStandIn_Journal(nullptr, 0)) + 1, '\0');
    OstrelStandIn_Journal(text.data(), static_cast<long>(text.size()));
    text.pop_back();
    return text;
}

// The names come back one per line in sorted order.
std::string unused() {
    char buffer[256];
    OstrelStandIn_Unused(buffer, sizeof buffer);
    return buffer;
}

class StandInTest : public ::testing::Test {
protected:
    void SetUp() override { OstrelStandIn_Reset(); }
    // The hook is cleared before the reset because reset runs the hook, and a hook left by a test
    // may refer to that test's locals.
    void TearDown() override {
        standin::onReset({});
        OstrelStandIn_Reset();
    }
};

// "Read" entries are given out in turn and the last one repeats; a bare number is only the return
// value, so "value" falls to the default. "Open" is a single object rather than a list.
TEST_F(StandInTest, RepliesComeInTurnTheLastRepeating) {
    ASSERT_EQ(
        OstrelStandIn_Script(R"({"Read":[{"return":0,"value":1.5},{"return":-3},7],"Open":{"handle":4}})"),
        1);
    const struct {
        long long result;
        double value;
    } expected[] = {{0, 1.5}, {-3, -1}, {7, -1}, {7, -1}};
    for (const auto& e : expected) {
        const auto r = standin::reply("Read");
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->result(99), e.result);
        EXPECT_EQ(r->number("value", -1), e.value);
    }
    const auto open = standin::reply("Open");
    ASSERT_TRUE(open.has_value());
    // The argument of result is used when the reply has no "return" member.
    EXPECT_EQ(open->result(99), 99) << "no return member: the stand-in's own";
    EXPECT_EQ(open->integer("handle"), 4);
    // An operation the script does not name gives no reply at all.
    EXPECT_FALSE(standin::reply("Close").has_value());
}

TEST_F(StandInTest, UnusedMembersAreListedUntilAsked) {
    // Before anything is asked every member is unused, listed in sorted order.
    ASSERT_EQ(OstrelStandIn_Script(R"({"Read":0,"Close":0,"Speed":3})"), 1);
    EXPECT_EQ(unused(), "Close\nRead\nSpeed\n");
    (void)standin::reply("Read");
    // reply and setting both mark a member as used.
    EXPECT_EQ(standin::setting("Speed").value_or(0), 3);
    EXPECT_EQ(unused(), "Close\n");
}

TEST_F(StandInTest, ARefusedScriptKeepsTheOldOne) {
    ASSERT_EQ(OstrelStandIn_Script(R"({"Read":5})"), 1);
    // Each refused text leaves the same error and keeps the earlier script; a null pointer is
    // refused as well.
    for (const char* bad : {"[1,2]", "{\"Read\":", "", "7"}) {
        EXPECT_EQ(OstrelStandIn_Script(bad), 0) << bad;
        EXPECT_STREQ(OstrelStandIn_LastError(), "the script is not a JSON object");
    }
    EXPECT_EQ(OstrelStandIn_Script(nullptr), 0);
    const auto r = standin::reply("Read");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->result(), 5);
}

TEST_F(StandInTest, JournalArgumentsAreTheSameInAGermanLocale) {
    const char* const locales[] = {"C", "de_DE.UTF-8"};
    for (const char* locale : locales) {
        // The name is copied, because the next setlocale call may overwrite the string it points
        // to.
        const std::string previous = std::setlocale(LC_ALL, nullptr);
        if (std::setlocale(LC_ALL, locale) == nullptr) {
            continue; // a locale the machine lacks; the C one still runs
        }
        // Reset empties the journal, so each locale's run starts from nothing.
        OstrelStandIn_Reset();
        const char* nothing = nullptr;
        standin::record("flex_load", 1, 3u, 0.1, 5000.0, -1e-7, 1.0 / 3, std::string("a\"b\\c\n\x01"),
                        nothing);
        standin::record("flex_stop");
        // The locale is restored before the checks so their messages print as usual.
        std::setlocale(LC_ALL, previous.c_str());
        // The decimal point stays '.' in both locales. Whole doubles lose their fraction, -1e-7
        // keeps two exponent digits, 1/3 shows sixteen digits, the string is quoted with C escapes
        // and \x01 for the control byte, and the null pointer prints NULL.
        EXPECT_EQ(journal(),
                  "flex_load(1,3,0.1,5000,-1e-07,0.3333333333333333,\"a\\\"b\\\\c\\n\\x01\",NULL)\n"
                  "flex_stop()\n")
            << locale;
    }
}

TEST_F(StandInTest, ResetRunsTheHookAndForgetsScriptAndJournal) {
    int resets = 0;
    standin::onReset([&resets] { ++resets; });
    ASSERT_EQ(OstrelStandIn_Script(R"({"Read":1})"), 1);
    standin::record("Read", 2);
    OstrelStandIn_Reset();
    EXPECT_EQ(resets, 1);
    // Reset forgets the journal, the script and with it the unused list.
    EXPECT_EQ(journal(), "");
    EXPECT_EQ(unused(), "");
    EXPECT_FALSE(standin::reply("Read").has_value());
}

TEST(StandInJournal, ASmallBufferGetsATruncatedTextAndTheWholeLength) {
    OstrelStandIn_Reset();
    standin::record("Open", 12345);
    char small[5] = {'x', 'x', 'x', 'x', 'x'};
    // "Open(12345)\n" is 12 characters; only 4 and a terminator fit in 5 bytes, yet the whole
    // length is returned.
    EXPECT_EQ(OstrelStandIn_Journal(small, sizeof small), 12);
    EXPECT_STREQ(small, "Open");
    OstrelStandIn_Reset();
}

} // namespace
