/*
 * Checks the Utility helpers against fixed inputs: rounding, hex parsing, string fitting,
 * conversion, array lookup and freeing, temporary file names and the pumping delay. The temp-file
 * tests each run in a fresh directory that TMPDIR names, and the delay tests install a fake clock
 * so time passes only when the test moves it.
 */
#include "core/Utility.h"

#include "platform/Clock.h"
#include "platform/MessagePump.h"
#include "support/FakeClock.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sys/stat.h>

// The table expects 2.5, -2.5 and -1.5 to move away from zero, and 1e12 and -1e12 to clamp to the
// int limits.
TEST(Utility, RoundToInteger) {
    struct Case {
        double in;
        int out;
    };
    const Case cases[] = {{2.5, 3},
                          {2.4999, 2},
                          {-2.5, -3},
                          {-2.4, -2},
                          {-0.7, 0},
                          {-0.5, 0},
                          {0.5, 1},
                          {0.0, 0},
                          {-1.5, -2},
                          {1e12, 2147483647},
                          {-1e12, -2147483647 - 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(Utility::roundToInteger(c.in), c.out) << c.in;
    }
}

// Extra digits are cut off toward zero, not rounded: 1.239 at 2 places gives 1.23, and a negative
// count of places acts like 0.
TEST(Utility, RoundToPlacesTruncates) {
    EXPECT_DOUBLE_EQ(Utility::roundToPlaces(1.239, 2), 1.23);
    EXPECT_DOUBLE_EQ(Utility::roundToPlaces(-1.239, 2), -1.23);
    EXPECT_DOUBLE_EQ(Utility::roundToPlaces(7.9, 0), 7.0);
    EXPECT_DOUBLE_EQ(Utility::roundToPlaces(-7.9, -2), -7.0);
}

// A 0x or bare x prefix and lowercase digits are accepted, one invalid digit makes the whole
// result 0, and FFFFFFFF wraps to -1.
TEST(Utility, HexToInt) {
    struct Case {
        const char* in;
        int out;
    };
    const Case cases[] = {{"FF", 255}, {"0x1A", 26}, {"1G", 0},       {"", 0},
                          {"ff", 255}, {"x10", 16},  {"FFFFFFFF", -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(Utility::hexToInt(c.in), c.out) << c.in;
    }
}

// Longer strings keep their rightmost characters (12345 to 345), and shorter ones are padded on
// the left with the fill character.
TEST(Utility, EnsureStringLength) {
    std::string s = "12345";
    Utility::ensureStringLength(s, 3, '0');
    EXPECT_EQ(s, "345");
    s = "7";
    Utility::ensureStringLength(s, 3, '0');
    EXPECT_EQ(s, "007");
    s = "abc";
    Utility::ensureStringLength(s, 3, ' ');
    EXPECT_EQ(s, "abc");
}

TEST(Utility, FahrenheitAndNumberLookup) {
    EXPECT_DOUBLE_EQ(Utility::FahrenheitToCelsius(212.0), 100.0);
    EXPECT_DOUBLE_EQ(Utility::FahrenheitToCelsius(-40.0), -40.0);
    // 4000000000 is above the int range, so finding it shows the full unsigned value is compared;
    // a null array counts as not found.
    CDWordArray numbers{3, 7, 4000000000u};
    EXPECT_EQ(Utility::isNumberInCDWordArray(4000000000u, &numbers), 1);
    EXPECT_EQ(Utility::isNumberInCDWordArray(5, &numbers), 0);
    EXPECT_EQ(Utility::isNumberInCDWordArray(5, nullptr), 0);
}

namespace {
// Counts its own destruction through a reference, so the test sees whether deletes through a
// CObject pointer reach this destructor.
struct Counted : CObject {
    explicit Counted(int& deletions) : deletions_(deletions) {}
    ~Counted() override { ++deletions_; }
    int& deletions_;
};
} // namespace

TEST(Utility, FreeCObArrayDeletesThroughTheBaseAndSkipsNulls) {
    int deletions = 0;
    // The null in the middle must be skipped, so two deletions are expected.
    CObArray objects{new Counted(deletions), nullptr, new Counted(deletions)};
    Utility::freeCObArray(&objects);
    EXPECT_EQ(deletions, 2);
    EXPECT_TRUE(objects.empty());
}

class TempFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the XXXXXX in place, so pattern then holds the created directory's
        // path.
        char pattern[] = "/tmp/osltestXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        setenv("TMPDIR", dir_.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("TMPDIR");
        std::error_code error;
        std::filesystem::remove_all(dir_, error);
        ASSERT_FALSE(error) << error.message();
    }
    std::string dir_;
};

TEST_F(TempFileTest, CreatesUniqueUpperCaseFilesInTheTempFolder) {
    std::string first, second;
    Utility::getTempFileName(first, "");
    Utility::getTempFileName(second, "");
    ASSERT_FALSE(first.empty());
    EXPECT_NE(first, second);
    // rfind from position 0 matches only at the start, so this checks the directory and OSL
    // prefix.
    EXPECT_EQ(first.rfind(dir_ + "/OSL", 0), 0u) << first;
    EXPECT_EQ(first.substr(first.size() - 4), ".TMP");
    struct stat st {};
    EXPECT_EQ(stat(first.c_str(), &st), 0) << "the .TMP file stays";
    std::string name = first.substr(dir_.size() + 1);
    for (char c : name) {
        EXPECT_FALSE(std::islower(static_cast<unsigned char>(c))) << name;
    }
}

TEST_F(TempFileTest, AnExtensionReplacesTmpAndRemovesTheFile) {
    for (const char* ext : {"csv", ".csv"}) {
        std::string name;
        Utility::getTempFileName(name, ext);
        ASSERT_GT(name.size(), 4u);
        EXPECT_EQ(name.substr(name.size() - 4), ".csv") << ext;
        std::string tmp = name.substr(0, name.size() - 4) + ".TMP";
        struct stat st {};
        EXPECT_NE(stat(tmp.c_str(), &st), 0) << "the placeholder is removed";
    }
}

TEST(Utility, DelayProcessWinMsgsPumpsUntilTheTimeIsUp) {
    platform::FakeClock fake;
    platform::ScopedClock scoped(fake);
    int pumps = 0;
    // Each pump call advances the fake clock by 10, so a delay of 100 takes exactly 10 calls.
    auto previous = platform::setMessagePump([&] {
        ++pumps;
        fake.advance(10);
        return true;
    });
    Utility::delayProcessWinMsgs(100);
    // Restored before the lambda's captured locals go out of scope, so nothing calls it
    // afterwards.
    platform::setMessagePump(previous);
    EXPECT_EQ(pumps, 10);
}

TEST(Utility, DelayProcessWinMsgsWithoutAPumpSleepsTheTime) {
    platform::FakeClock fake;
    platform::ScopedClock scoped(fake);
    Utility::delayProcessWinMsgs(250);
    EXPECT_EQ(fake.totalSlept(), 250u);
}
