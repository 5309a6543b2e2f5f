// The sound player started as a child nobody waits for, and times as text in
// local time under the C locale.
#include "platform/Sound.h"
#include "platform/TimeText.h"
#include "support/ScopedEnv.h"
#include "support/TempStation.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

// Reads the whole file through its stream buffer; the tests call it only after the file has been
// seen to exist.
std::string readAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Polls up to 1000 times with 10 ms pauses, so it gives up after about ten seconds, and returns
// true as soon as the condition holds.
bool waitUntil(const auto& condition) {
    for (int i = 0; i < 1000; ++i) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class SoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A stand-in player: writes its argument count and arguments, one a
        // line, to $SOUND_OUT.
        player_ = station_.dir() + "/player";
        std::ofstream script(player_);
        // The script writes to a .tmp file and then renames it, so the output file appears only
        // once it is complete and the existence check in the tests never reads half a line.
        script << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$SOUND_OUT.tmp\"\nmv \"$SOUND_OUT.tmp\" "
                  "\"$SOUND_OUT\"\n";
        script.close();
        ::chmod(player_.c_str(), 0755);
        out_ = station_.dir() + "/played";
    }

    std::string makeSoundFile(const std::string& name) const {
        const std::string path = station_.dir() + "/" + name;
        // The content only makes the file exist: a missing sound file starts nothing, as
        // MissingFileOrPlayerStartsNothing shows.
        std::ofstream(path) << "RIFF";
        return path;
    }

    stationtest::TempStation station_;
    std::string player_;
    std::string out_;
};

TEST_F(SoundTest, PathWithBlanksQuotesAndSemicolonReachesThePlayerAsOneArgumentAndTheChildIsReaped) {
    ScopedEnv player("OSTREL_SOUND_PLAYER", player_);
    ScopedEnv sink("SOUND_OUT", out_);
    // Blanks, both kinds of quotes and a semicolon would split the path or run the rm if it passed
    // through a shell; the expected output below, "1" then the path, means exactly one argument
    // arrived unchanged.
    const std::string sound = makeSoundFile("check wiring 'now' \"please\"; rm -rf x.wav");
    const pid_t pid = platform::playSoundAsync(sound);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitUntil([&] { return ::access(out_.c_str(), F_OK) == 0; })) << "the player never ran";
    EXPECT_EQ(readAll(out_), "1\n" + sound + "\n");
    // Reaped: a zombie would still answer kill(pid, 0).
    EXPECT_TRUE(waitUntil([&] { return ::kill(pid, 0) == -1 && errno == ESRCH; }))
        << "the player is a zombie";
}

TEST_F(SoundTest, MissingFileOrPlayerStartsNothing) {
    ScopedEnv sink("SOUND_OUT", out_);
    {
        ScopedEnv player("OSTREL_SOUND_PLAYER", player_);
        // The player exists here and only the sound is missing; the second block has the sound but
        // no player.
        EXPECT_EQ(platform::playSoundAsync(station_.dir() + "/no such.wav"), -1);
    }
    {
        ScopedEnv player("OSTREL_SOUND_PLAYER", station_.dir() + "/no-player");
        EXPECT_EQ(platform::playSoundAsync(makeSoundFile("beep.wav")), -1);
    }
    // Neither call ran the player, so the output file was never created.
    EXPECT_NE(::access(out_.c_str(), F_OK), 0);
}

TEST(SoundPlayerProgram, DefaultsToAplayUnlessOverridden) {
    {
        ScopedEnv unset("OSTREL_SOUND_PLAYER", nullptr);
        // An unset variable and an empty one both fall back to aplay; only a non-empty value
        // overrides it.
        EXPECT_EQ(platform::soundPlayerProgram(), "aplay");
    }
    {
        ScopedEnv empty("OSTREL_SOUND_PLAYER", "");
        EXPECT_EQ(platform::soundPlayerProgram(), "aplay");
    }
    ScopedEnv set("OSTREL_SOUND_PLAYER", "paplay");
    EXPECT_EQ(platform::soundPlayerProgram(), "paplay");
}

TEST(TimeText, LocalTimeWithTwelveHourClockSurvivesAGermanLocale) {
    // With %p a German locale could give a different or empty AM/PM marker, so the expected texts
    // below hold only if formatLocalTime formats in the C locale whatever the global locale is.
    const char* format = "%m/%d/%Y %I:%M:%S %p";
    // The text returned by setlocale may be overwritten by the next setlocale call, so it is
    // copied into a string before the locale is changed.
    const char* previous = std::setlocale(LC_ALL, nullptr);
    const std::string saved = previous != nullptr ? previous : "C";
    ASSERT_TRUE(std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr ||
                std::setlocale(LC_ALL, "de_DE") != nullptr)
        << "German locale de_DE.UTF-8 missing: run scripts/setup-deps.sh";
    struct Case {
        const char* zone;
        std::int64_t seconds;
        const char* text;
    };
    // Worked values: 1700000000 s is 22:13:20 UTC on 2023-11-14, shown as 10:13:20 PM; POSIX
    // "CET-1" is one hour east, giving 11:13:20 PM, and "EST5" five hours west, giving 05:13:20
    // PM; 0 is midnight, shown as 12:00:00 AM, and 43200 s (12 h) is noon, shown as 12:00:00 PM.
    for (const Case& c :
         {Case{"UTC0", 0, "01/01/1970 12:00:00 AM"}, Case{"UTC0", 1700000000, "11/14/2023 10:13:20 PM"},
          Case{"UTC0", 43200, "01/01/1970 12:00:00 PM"}, Case{"CET-1", 1700000000, "11/14/2023 11:13:20 PM"},
          Case{"EST5", 1700000000, "11/14/2023 05:13:20 PM"}}) {
        ScopedEnv zone("TZ", c.zone);
        EXPECT_EQ(platform::formatLocalTime(c.seconds, format), c.text) << c.zone << " " << c.seconds;
    }
    // Restores the locale the test found so later tests format under it.
    std::setlocale(LC_ALL, saved.c_str());
}

} // namespace
