// INI profile files read from disk with the Windows profile rules: letter
// case, CRLF, blanks, quotes, first section and key winning, defaults.
#include "platform/IniFile.h"
#include "support/TempStation.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

namespace {

// Every call writes the same profile.ini over the last; binary mode keeps CR bytes and the byte
// order mark exactly as given.
std::string writeFile(const stationtest::TempStation& station, const std::string& text) {
    const std::string path = station.dir() + "/profile.ini";
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

TEST(IniFileTest, ReadsValuesFromFilesWithWindowsRules) {
    stationtest::TempStation station;
    struct Case {
        const char* name;
        const char* text;
        const char* section;
        const char* key;
        std::optional<std::string> expected;
    };
    // A later section whose name matches an earlier one in any letter case is ignored as a whole,
    // so C=4 under [s] is never found and A keeps 1. Keys written before any section belong to the
    // empty section name. With only CR line ends the whole file is a single line, so A is not
    // found.
    const Case cases[] = {
        {"CRLF lines", "[Ports]\r\nCOMPort=3\r\nBaud=600\r\n", "Ports", "Baud", "600"},
        {"name case ignored", "[OSTREL_Count]\nHighestVersionNumber=12\n", "ostrel_count",
         "HIGHESTVERSIONNUMBER", "12"},
        {"blanks trimmed", "  [ Names ]  \n\t Key  =  two words \t\n", "Names", "Key", "two words"},
        {"double quotes dropped", "[S]\nName=\"  LVDO board \"\n", "S", "Name", "  LVDO board "},
        {"single quotes dropped", "[S]\nName='x'\n", "S", "Name", "x"},
        {"unmatched quote kept", "[S]\nName=\"x'\n", "S", "Name", "\"x'"},
        {"lone quote kept", "[S]\nName=\"\n", "S", "Name", "\""},
        {"first key wins", "[S]\nK=1\nk=2\n", "S", "K", "1"},
        {"first section wins", "[S]\nA=1\n[T]\nB=2\n[s]\nA=3\nC=4\n", "S", "C", std::nullopt},
        {"first section keeps its value", "[S]\nA=1\n[s]\nA=3\n", "S", "A", "1"},
        {"key of another section", "[S]\nA=1\n[T]\n", "T", "A", std::nullopt},
        {"comments and junk skipped", "; note\n# note\n[S]\nno equals sign\n=orphan\nA=1\n", "S", "A", "1"},
        {"empty value", "[S]\nA=\n", "S", "A", ""},
        {"equals in value", "[S]\nA=x=y\n", "S", "A", "x=y"},
        {"keys before any section", "GPIB0=tcp:host:1234\n[S]\nA=1\n", "", "gpib0", "tcp:host:1234"},
        {"byte order mark", "\xEF\xBB\xBF[S]\r\nA=1\r\n", "S", "A", "1"},
        {"last line without line end", "[S]\nA=7", "S", "A", "7"},
        {"old Mac line ends are one line", "[S]\rA=1\r", "S", "A", std::nullopt},
    };
    for (const Case& c : cases) {
        // Names the failing case in the output.
        SCOPED_TRACE(c.name);
        const platform::IniFile file = platform::IniFile::load(writeFile(station, c.text));
        EXPECT_TRUE(file.exists());
        EXPECT_EQ(file.value(c.section, c.key), c.expected);
        // When the key is missing, getString gives back the default, which is why the expected
        // value falls back to "default".
        EXPECT_EQ(file.getString(c.section, c.key, "default"), c.expected.value_or("default"));
    }
}

TEST(IniFileTest, IntegersAreReadLikeAtoiWithTheDefaultForMissingKeys) {
    stationtest::TempStation station;
    // CRLF line ends throughout; each key tests one rule of the integer parsing.
    const std::string path = writeFile(station, "[N]\r\n"
                                                "plain=42\r\n"
                                                "negative= -7 \r\n"
                                                "quoted=\"15\"\r\n"
                                                "trailing=12abc\r\n"
                                                "hex=0x10\r\n"
                                                "text=abc\r\n"
                                                "empty=\r\n"
                                                "huge=99999999999\r\n");
    const platform::IniFile file = platform::IniFile::load(path);
    // Read like atoi: blanks are skipped, quotes are removed first, reading stops at the first
    // non-digit (12abc gives 12, 0x10 gives 0), text or an empty value gives 0, and 99999999999
    // stops at the largest int, 2147483647. Only a missing key gets the default, 555.
    const std::pair<const char*, int> cases[] = {
        {"plain", 42}, {"negative", -7}, {"quoted", 15},   {"trailing", 12},     {"hex", 0},
        {"text", 0},   {"empty", 0},     {"missing", 555}, {"huge", 2147483647},
    };
    for (const auto& [key, expected] : cases) {
        SCOPED_TRACE(key);
        EXPECT_EQ(file.getInt("N", key, 555), expected);
        // The free function reads the file again, with the section name in lower case.
        EXPECT_EQ(platform::iniInt(path, "n", key, 555), expected);
    }
    // A section that is not in the file gives the default.
    EXPECT_EQ(file.getInt("Other", "plain", -1), -1);
}

TEST(IniFileTest, AbsentFileGivesDefaultsAndKeysKeepFileOrder) {
    stationtest::TempStation station;
    // A missing file still loads, as an empty profile that answers every lookup with its default.
    const platform::IniFile absent = platform::IniFile::load(station.dir() + "/none.ini");
    EXPECT_FALSE(absent.exists());
    EXPECT_EQ(absent.getInt("S", "A", 3), 3);
    EXPECT_EQ(platform::iniString(station.dir() + "/none.ini", "S", "A", "fallback"), "fallback");
    // A folder is no readable profile either.
    EXPECT_FALSE(platform::IniFile::load(station.dir()).exists());
    // A folder path gives defaults too.
    EXPECT_EQ(platform::iniInt(station.dir(), "S", "A", 9), 9);

    const platform::IniFile file =
        platform::IniFile::load(writeFile(station, "[S]\r\nZeta=1\r\nalpha=2\r\nZETA=3\r\nMid=4\r\n"));
    // Keys come in file order; ZETA repeats Zeta in another case and is left out, keeping the
    // first spelling.
    EXPECT_EQ(file.keys("s"), (std::vector<std::string>{"Zeta", "alpha", "Mid"}));
    // An unknown section has no keys.
    EXPECT_TRUE(file.keys("none").empty());
}

} // namespace
