#include "platform/Numbers.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <string>

TEST(Numbers, LeadingNumbersFollowTheCLibraryRules) {
    struct Case {
        const char* text;
        double value;
    };
    const Case cases[] = {{"  1.5abc", 1.5}, {"-2e3", -2000.0}, {"abc", 0.0}, {"", 0.0}, {"+.25;", 0.25}};
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(platform::parseLeadingDouble(c.text), c.value) << c.text;
    }
    EXPECT_EQ(platform::parseLeadingInt(" 42x"), 42);
    EXPECT_EQ(platform::parseLeadingInt("x42"), 0);
    EXPECT_EQ(platform::parseLeadingInt("99999999999"), 2147483647);
}

// Answers where "no number" must not pass as 0: "0" and "+0" are numbers,
// blanks, a sign or a point alone are not.
TEST(Numbers, FindLeadingDoubleTellsNoNumberFromZero) {
    struct Case {
        const char* text;
        bool found;
        double value;
    };
    const Case cases[] = {{"0", true, 0.0},    {" +0.000\n", true, 0.0},  {"+12.5", true, 12.5},
                          {"", false, 0.0},    {"   ", false, 0.0},       {"+", false, 0.0},
                          {".", false, 0.0},   {"-.e5", false, 0.0},      {"ERR", false, 0.0},
                          {"nan", false, 0.0}, {"\t-3e-3A", true, -0.003}};
    for (const Case& c : cases) {
        const std::optional<double> value = platform::findLeadingDouble(c.text);
        EXPECT_EQ(value.has_value(), c.found) << c.text;
        if (value.has_value() && c.found) {
            EXPECT_DOUBLE_EQ(*value, c.value) << c.text;
        }
    }
}

// A German desktop must not turn "1.5" into "1,5" in files and commands.
TEST(Numbers, GermanLocaleDoesNotChangeNumberText) {
    const char* previous = std::setlocale(LC_ALL, nullptr);
    std::string saved = previous != nullptr ? previous : "C";
    // The test environment has the locale (scripts/setup-deps.sh installs it):
    // without it this test would prove nothing, so it fails instead of passing.
    ASSERT_TRUE(std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr ||
                std::setlocale(LC_ALL, "de_DE") != nullptr)
        << "German locale de_DE.UTF-8 missing: run scripts/setup-deps.sh";
    char german[16];
    std::snprintf(german, sizeof german, "%.1f", 1.5);
    EXPECT_STREQ(german, "1,5") << "the locale is active for the C library";
    EXPECT_EQ(platform::formatC("%0.5f", 1.5), "1.50000");
    EXPECT_DOUBLE_EQ(platform::parseLeadingDouble("1.5"), 1.5);
    EXPECT_DOUBLE_EQ(platform::parseLeadingDouble("1,5"), 1.0) << "a comma ends the number";
    EXPECT_DOUBLE_EQ(platform::parseLeadingDouble(" -2.5e1x"), -25.0);
    std::setlocale(LC_ALL, saved.c_str());
}
