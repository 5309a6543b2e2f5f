/*
 * Tests Registry, which opens keys in a text hive file in registry export format and reads and
 * writes typed values in them. The fixture writes a hive with a root section, a Users list,
 * Component17 holding values of each stored kind, and two nested test-profile keys. Tests open
 * keys through helpers that build the key path, optionally with write access, then read with
 * defaults and optional silence or set values. Writes must touch only the target line and refuse
 * values the format cannot hold. Writes must also cope with outside edits, damage, UTF-16 input,
 * concurrent readers and symbolic links, and never create the file or a key.
 */
#include "TempHive.h"

#include "core/DoubleArray.h"
#include "core/Registry.h"
#include "platform/Report.h"
#include "support/ReportCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

namespace {

class RegistryTest : public TempHive {
protected:
    void SetUp() override {
        TempHive::SetUp();
        // The [] section is the root key that openKey("") opens. Users lacks User1 and has User50
        // far beyond User2. Letters and Expand let string reads see DWORD and hex(2) bytes, and
        // the list values cover trailing, lone and doubled separators.
        writeHive("[]\n"
                  "\"StationID\"=\"ZLT-7\"\n"
                  "\"MaximumStroke\"=\"50.0\"\n"
                  "\"EmptyStroke\"=\"\"\n"
                  "\"WordStroke\"=\"long\"\n"
                  "\n"
                  "[Users]\n"
                  "\"User0\"=\"Anna\"\n"
                  "\"User2\"=\"Carl\"\n"
                  "\"User50\"=\"Never\"\n"
                  "\n"
                  "[Component17]\n"
                  "\"Enabled\"=dword:00000001\n"
                  "\"ClassName\"=\"HARTDLL_2013Component\"\n"
                  "\"COMPort\"=dword:00000001\n"
                  "\"Retries\"=dword:00000003\n"
                  "\"Negative\"=dword:ffffffff\n"
                  "\"Letters\"=dword:00636261\n"
                  "\"Calibration\"=hex:01,02,fe\n"
                  "\"Expand\"=hex(2):41,00,42,00,00,00\n"
                  "\"Ints\"=\"1;-2;x;40\"\n"
                  "\"Doubles\"=\"1.5;2.5;3.5\"\n"
                  "\"DoublesTrailing\"=\"1.5;2.5;3.5;\"\n"
                  "\"OnlySeparator\"=\";\"\n"
                  "\"TwoEmpty\"=\";;\"\n"
                  "\"Empty\"=\"\"\n"
                  "\"Strings\"=\" a; b ;;c\"\n"
                  "\n"
                  "[TestProfiles\\TestProfile0\\Results\\DUT1\\Result2]\n"
                  "\"Unit\"=\"mm\"\n"
                  "\n"
                  "[TestProfiles\\TestProfile0\\Monitors\\Monitor3]\n"
                  "\"StringID\"=dword:00000007\n");
    }

    // Captures reports for the whole test; tests compare the exact messages.
    platform::ReportCapture reports_;
};

// Negative is stored as ffffffff and comes back as int -1. The DWORD 00636261 lies in memory low
// byte first, so as a string it reads abc up to the zero byte. The hex(2) value's two-byte
// characters come back as AB.
TEST_F(RegistryTest, ReadsIntegersAndStringsOfEveryStoredKind) {
    Registry reg;
    ASSERT_EQ(reg.openComponentKey(17, 0), 1);
    EXPECT_EQ(reg.getValueInt("COMPort", 0, 0), 1);
    EXPECT_EQ(reg.getValueInt("Retries", 5, 0), 3);
    EXPECT_EQ(reg.getValueInt("Negative", 0, 0), -1);

    std::string text;
    reg.getValueString("ClassName", text, "", 0);
    EXPECT_EQ(text, "HARTDLL_2013Component");
    // No type check on strings: a DWORD's bytes come back up to the first zero.
    reg.getValueString("Letters", text, "", 0);
    EXPECT_EQ(text, "abc");
    reg.getValueString("Expand", text, "", 0);
    EXPECT_EQ(text, "AB");
    EXPECT_TRUE(reports_.messages().empty());
}

// A type mismatch reports error 0 and a missing value reports error 2. A final argument of 1
// silences the report but still gives the default, so only three messages appear.
TEST_F(RegistryTest, FailedReadsGiveTheDefaultAndReportTheirErrorCode) {
    Registry reg;
    ASSERT_EQ(reg.openComponentKey(17, 0), 1);
    std::string text;
    EXPECT_EQ(reg.getValueInt("ClassName", 77, 0), 77);
    EXPECT_EQ(reg.getValueInt("Missing", 5, 0), 5);
    reg.getValueString("Missing", text, "dflt", 0);
    EXPECT_EQ(text, "dflt");
    EXPECT_EQ(reg.getValueInt("Missing", 5, 1), 5);
    reg.getValueString("Missing", text, "quiet", 1);
    EXPECT_EQ(text, "quiet");
    EXPECT_EQ(reports_.messages(),
              (std::vector<std::string>{"Error getting DWORD value for registry key 'ClassName'. Error = 0",
                                        "Error getting DWORD value for registry key 'Missing'. Error = 2",
                                        "Error getting string value for registry key 'Missing'. Error = 2"}));
}

// 259 characters still come back whole. From 260 on, the read fails with error 234, gives the
// default and reports. The capture is cleared per case, so each case is checked against exactly
// its own message.
TEST_F(RegistryTest, StringsOf260CharactersOrMoreDoNotFit) {
    struct Case {
        std::size_t length;
        bool fits;
    };
    const Case cases[] = {{258, true}, {259, true}, {260, false}, {400, false}};
    std::string body = "[Component0]\n";
    for (const Case& c : cases) {
        body += "\"S" + std::to_string(c.length) + "\"=\"" + std::string(c.length, 'x') + "\"\n";
    }
    writeHive(body);
    Registry reg;
    ASSERT_EQ(reg.openComponentKey(0, 0), 1);
    for (const Case& c : cases) {
        reports_.clear();
        std::string name = "S" + std::to_string(c.length);
        std::string text;
        reg.getValueString(name, text, "dflt", 0);
        EXPECT_EQ(text, c.fits ? std::string(c.length, 'x') : "dflt") << c.length;
        if (c.fits) {
            EXPECT_TRUE(reports_.messages().empty());
        } else {
            EXPECT_EQ(reports_.messages(),
                      std::vector<std::string>{"Error getting string value for registry key '" + name +
                                               "'. Error = 234"});
        }
    }
}

// WordStroke has no leading number, so it reads as 0.0 without a report. An empty text counts as a
// failed read and gives the default plus a report without an error code. NoStroke is missing, but
// that read is silenced.
TEST_F(RegistryTest, DoublesComeFromTheLeadingNumberOfTheirText) {
    Registry reg;
    ASSERT_EQ(reg.openKey("", 0, 0), 1);
    EXPECT_DOUBLE_EQ(reg.getValueDouble("MaximumStroke", 1.0, 0), 50.0);
    EXPECT_DOUBLE_EQ(reg.getValueDouble("WordStroke", 1.0, 0), 0.0);
    EXPECT_TRUE(reports_.messages().empty());
    EXPECT_DOUBLE_EQ(reg.getValueDouble("EmptyStroke", 7.5, 0), 7.5);
    EXPECT_DOUBLE_EQ(reg.getValueDouble("NoStroke", 8.5, 1), 8.5);
    EXPECT_EQ(reports_.messages(),
              std::vector<std::string>{"Error getting double value for registry key 'EmptyStroke'."});
}

TEST_F(RegistryTest, ListsSplitOnSemicolons) {
    Registry reg;
    ASSERT_EQ(reg.openComponentKey(17, 0), 1);

    // Unparsable items become 0, and negatives wrap to unsigned: -2 is stored as 0xFFFFFFFE.
    CDWordArray ints;
    EXPECT_EQ(reg.readIntList("Ints", &ints, 0), 1);
    EXPECT_EQ(ints, (CDWordArray{1, 0xFFFFFFFEu, 0, 40}));

    struct Case {
        const char* name;
        int result;
        std::vector<double> values;
    };
    // Only the last empty piece is dropped. A trailing semicolon therefore adds nothing, a lone
    // separator yields one 0.0, and two separators yield two. An empty or missing text returns 0
    // with an emptied array.
    const Case cases[] = {{"Doubles", 1, {1.5, 2.5, 3.5}},
                          {"DoublesTrailing", 1, {1.5, 2.5, 3.5}},
                          {"OnlySeparator", 1, {0.0}},
                          {"TwoEmpty", 1, {0.0, 0.0}},
                          {"Empty", 0, {}},
                          {"Missing", 0, {}}};
    for (const Case& c : cases) {
        DoubleArray out;
        out.add(99.0); // must be cleared
        EXPECT_EQ(reg.readDoubleList(c.name, &out, 1), c.result) << c.name;
        ASSERT_EQ(out.getCount(), static_cast<int>(c.values.size())) << c.name;
        for (int i = 0; i < out.getCount(); ++i) {
            double v = -1;
            out.getAt(i, v);
            EXPECT_DOUBLE_EQ(v, c.values[static_cast<std::size_t>(i)]) << c.name;
        }
    }

    // Items keep their spaces, and empty items are kept; the stale entry must be replaced. A
    // failed read empties the array and, with silence off, reports once from the inner string
    // read.
    CStringArray strings{"stale"};
    EXPECT_EQ(reg.readStringList("Strings", &strings, 0), 1);
    EXPECT_EQ(strings, (CStringArray{" a", " b ", "", "c"}));
    EXPECT_TRUE(reports_.messages().empty());
    EXPECT_EQ(reg.readStringList("Missing", &strings, 0), 0);
    EXPECT_TRUE(strings.empty());
    EXPECT_EQ(reports_.messages().size(), 1u) << "the string read inside reports when not silent";
}

// Only a binary value fills the array; a string value returns 0 and empties it. Neither the
// mismatch nor the missing value reports, even with silence off.
TEST_F(RegistryTest, ByteArraysReadOnlyBinaryValues) {
    Registry reg;
    ASSERT_EQ(reg.openComponentKey(17, 0), 1);
    CByteArray bytes{9, 9};
    EXPECT_EQ(reg.readByteArray("Calibration", &bytes, 0), 1);
    EXPECT_EQ(bytes, (CByteArray{1, 2, 0xFE}));
    EXPECT_EQ(reg.readByteArray("ClassName", &bytes, 0), 0);
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(reg.readByteArray("Missing", &bytes, 0), 0);
    EXPECT_TRUE(reports_.messages().empty());
}

// The listing passes the missing User1 but stops short of User50, and replaces the stale content.
TEST_F(RegistryTest, UsersAreListedInNumberOrderSkippingGaps) {
    Registry reg;
    CStringArray users{"stale"};
    reg.enumUsers(&users);
    EXPECT_EQ(users, (CStringArray{"Anna", "Carl"}));
}

// Going by the hive's sections, openResultKey(0, 1, 2, …) reaches
// TestProfile0\Results\DUT1\Result2 and openMonitorKey(0, 3, …) reaches Monitor3.
TEST_F(RegistryTest, OpenHelpersNameTheirKeys) {
    Registry reg;
    EXPECT_EQ(reg.openResultKey(0, 1, 2, 0), 1);
    std::string unit;
    reg.getValueString("Unit", unit, "", 0);
    EXPECT_EQ(unit, "mm");
    reg.closeKey();
    EXPECT_EQ(reg.openMonitorKey(0, 3, 0), 1);
    EXPECT_EQ(reg.getValueInt("StringID", 0, 0), 7);
    reg.closeKey();
    // TestProfile0 has no section of its own but exists below TestProfiles.
    EXPECT_EQ(reg.openTestProfileKey(0, 0), 1);
    EXPECT_EQ(reg.getValueInt("Enabled", -1, 1), -1);
    reg.closeKey();
    EXPECT_EQ(reg.openKey("component17\\", 0, 0), 1) << "case and a trailing backslash do not matter";
    EXPECT_EQ(reg.getValueInt("comport", 0, 0), 1);
    EXPECT_TRUE(reports_.messages().empty());
}

// With silence on, a failed open reports nothing, and later reads quietly give defaults. Without
// silence, the report names the full key path, including the fixed prefix the helpers put in
// front.
TEST_F(RegistryTest, MissingKeyFailsAndLaterReadsGiveDefaults) {
    Registry reg;
    EXPECT_EQ(reg.openKey("Component99", 1, 0), 0);
    EXPECT_TRUE(reports_.messages().empty());
    EXPECT_EQ(reg.getValueInt("Enabled", 4, 1), 4);
    std::string text;
    reg.getValueString("ClassName", text, "none", 1);
    EXPECT_EQ(text, "none");

    EXPECT_EQ(reg.openTestProfileKey(5, 0), 0);
    EXPECT_EQ(reports_.messages(),
              std::vector<std::string>{"Error opening registry key 'Software\\OSTREL RAZEZAV\\OSTREL "
                                       "Test\\TestProfiles\\TestProfile5'. Error = 2"});

    // A failed open drops the key held before it.
    ASSERT_EQ(reg.openComponentKey(17, 0), 1);
    EXPECT_EQ(reg.openKey("Component99", 1, 0), 0);
    EXPECT_EQ(reg.getValueInt("COMPort", -1, 1), -1);
}

// Lines end in CRLF. Setting an existing value rewrites only its line in lower-case hex, so 12
// becomes dword:0000000c.
TEST_F(RegistryTest, SettingAValueChangesOnlyThatValue) {
    std::string before = readRaw();
    Registry reg;
    ASSERT_EQ(reg.openComponentKey(17, 1), 1);
    ASSERT_EQ(reg.setValueInt("COMPort", 12), 1);
    EXPECT_EQ(reg.getValueInt("COMPort", 0, 0), 12) << "the same object sees its write";

    std::string expected = before;
    std::string from = "\"COMPort\"=dword:00000001\r\n";
    expected.replace(expected.find(from), from.size(), "\"COMPort\"=dword:0000000c\r\n");
    EXPECT_EQ(readRaw(), expected);

    // Backslashes and quotes in the new string are escaped; a second Registry object must read the
    // original text back.
    ASSERT_EQ(reg.setValueString("Note", "C:\\Temp \"x\""), 1);
    ASSERT_EQ(reg.setValueString("ClassName", "Other"), 1);
    std::string after = readRaw();
    const std::string noteLine = "\"Note\"=\"C:\\\\Temp \\\"x\\\"\"\r\n";
    std::size_t note = after.find(noteLine);
    ASSERT_NE(note, std::string::npos);
    // The blank line ending the section must start at the Note line's own CRLF, which proves Note
    // became Component17's last line.
    EXPECT_EQ(after.find("\r\n\r\n", note), note + noteLine.size() - 2)
        << "a new value goes to the end of its key";
    EXPECT_NE(after.find("\"Enabled\"=dword:00000001\r\n\"ClassName\"=\"Other\"\r\n"), std::string::npos);
    EXPECT_NE(after.find("\"Expand\"=hex(2):41,00,42,00,00,00\r\n"), std::string::npos);

    Registry other;
    ASSERT_EQ(other.openComponentKey(17, 0), 1);
    std::string text;
    other.getValueString("Note", text, "", 0);
    EXPECT_EQ(text, "C:\\Temp \"x\"");
    EXPECT_TRUE(reports_.messages().empty());
}

// A file whose subkey section comes before its parent's (hand-edited, or
// merged from two exports) keeps its layout when a value is set.
TEST_F(RegistryTest, SettingAValueKeepsTheOrderOfTheSections) {
    writeHive("[Component3\\OverlaidDevice]\n\"Port\"=dword:00000001\n\n"
              "[Component3]\n\"Enabled\"=dword:00000001\n");
    const std::string before = readRaw();
    Registry reg;
    ASSERT_EQ(reg.openKey("Component3", 0, 1), 1);
    ASSERT_EQ(reg.setValueInt("Enabled", 0), 1);
    std::string expected = before;
    const std::string from = "\"Enabled\"=dword:00000001";
    expected.replace(expected.find(from), from.size(), "\"Enabled\"=dword:00000000");
    EXPECT_EQ(readRaw(), expected);
}

// Every refused write returns 0 and leaves the file's bytes unchanged: a read-only open, no key
// held, a line break in a value or a name, a null string, and a write after a failed open.
TEST_F(RegistryTest, WritesThatMustNotHappenLeaveTheFileAlone) {
    std::string before = readRaw();
    Registry reader;
    ASSERT_EQ(reader.openComponentKey(17, 0), 1);
    EXPECT_EQ(reader.setValueInt("COMPort", 3), 0) << "opened without write access";

    Registry nothing;
    EXPECT_EQ(nothing.setValueInt("COMPort", 3), 0) << "no key held";

    Registry writer;
    ASSERT_EQ(writer.openComponentKey(17, 1), 1);
    EXPECT_EQ(writer.setValueString("Text", "two\nlines"), 0);
    EXPECT_EQ(writer.setValueInt("Bad\rName", 1), 0);
    EXPECT_EQ(writer.setValueString("Text", nullptr), 0);
    EXPECT_EQ(writer.openKey("Component99", 1, 1), 0);
    EXPECT_EQ(writer.setValueInt("Enabled", 1), 0) << "a key is never created";
    EXPECT_EQ(readRaw(), before);
}

// The key was opened before the file was rewritten without Component17, so the write must fail
// rather than add the key back.
TEST_F(RegistryTest, KeyRemovedBehindAnOpenObjectIsNotRecreated) {
    Registry writer;
    ASSERT_EQ(writer.openComponentKey(17, 1), 1);
    writeHive("[Component0]\n\"Enabled\"=dword:00000000\n");
    std::string before = readRaw();
    EXPECT_EQ(writer.setValueInt("COMPort", 2), 0);
    EXPECT_EQ(readRaw(), before);
}

// Without a hive file even the root key fails to open, and a write must not create the file.
TEST_F(RegistryTest, MissingHiveIsAnEmptyStoreAndIsNotCreated) {
    std::filesystem::remove(path_);
    Registry reg;
    EXPECT_EQ(reg.openKey("", 1, 1), 0);
    EXPECT_EQ(reg.setValueInt("X", 1), 0);
    EXPECT_FALSE(std::filesystem::exists(path_));
}

// A cached read must not outlive a change. A same-size replacement is renamed into place, where
// the size alone would not reveal the change. Then the file is rewritten in place with a new size.
// Each change must be seen at the next open, which is why Users is gone afterwards.
TEST_F(RegistryTest, OutsideChangesAreSeenByTheNextOpen) {
    Registry reg;
    ASSERT_EQ(reg.openComponentKey(17, 0), 1);
    ASSERT_EQ(reg.getValueInt("COMPort", 0, 0), 1);

    // Same size, new file renamed into place: what an editor saving safely does.
    std::string changed = readRaw();
    std::string from = "\"COMPort\"=dword:00000001";
    changed.replace(changed.find(from), from.size(), "\"COMPort\"=dword:00000007");
    std::string temp = path_ + ".new";
    {
        std::FILE* f = std::fopen(temp.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(changed.data(), 1, changed.size(), f);
        std::fclose(f);
    }
    std::filesystem::rename(temp, path_);
    ASSERT_EQ(reg.openComponentKey(17, 0), 1);
    EXPECT_EQ(reg.getValueInt("COMPort", 0, 0), 7);

    // Rewritten in place with another size.
    writeHive("[Component17]\n\"COMPort\"=dword:00000009\n\"Retries\"=dword:00000001\n");
    ASSERT_EQ(reg.openComponentKey(17, 0), 1);
    EXPECT_EQ(reg.getValueInt("COMPort", 0, 0), 9);
    EXPECT_EQ(reg.openKey("Users", 1, 0), 0);
}

TEST_F(RegistryTest, DamagedFileReadsAsMissingIsReportedOnceAndIsNeverWritten) {
    writeHive("[Component17]\n\"COMPort\"=dword:00000001\n\"ClassName\"=\"unterminated\n");
    std::string before = readRaw();
    Registry reg;
    EXPECT_EQ(reg.openComponentKey(17, 1), 0);
    EXPECT_EQ(reg.openKey("Component17", 1, 1), 0);
    std::vector<std::string> messages = reports_.messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0],
              "Registry file '" + path_ + "' is damaged at line 5: string without a closing '\"'");
    EXPECT_EQ(messages[1], "Error opening registry key 'Software\\OSTREL RAZEZAV\\OSTREL Test\\Component17'. "
                           "Error = 2");
    EXPECT_EQ(readRaw(), before);
}

// Damage written after the open is found at write time. The write fails with a report, the file
// stays as it was, and the folder holds only the hive and its lock file, with no temporary file
// left behind.
TEST_F(RegistryTest, DamageAppearingAfterOpenFailsTheWriteWithAReport) {
    Registry reg;
    ASSERT_EQ(reg.openComponentKey(17, 1), 1);
    writeRaw("Windows Registry Editor Version 5.00\r\n\r\n\"Orphan\"=dword:00000001\r\n");
    std::string before = readRaw();
    EXPECT_EQ(reg.setValueInt("COMPort", 5), 0);
    EXPECT_EQ(readRaw(), before);
    EXPECT_EQ(reports_.messages(),
              std::vector<std::string>{"Registry file '" + path_ +
                                       "' is damaged at line 3: value line before any [key] line"});
    std::vector<std::string> leftovers;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
        leftovers.push_back(entry.path().filename().string());
    }
    std::sort(leftovers.begin(), leftovers.end());
    EXPECT_EQ(leftovers, (std::vector<std::string>{"station.reg", "station.reg.lock"}));
}

// A file starting with the FF FE byte order mark is read as UTF-16LE. After a write, the whole
// file comes back as the single-byte text that hiveText produces.
TEST_F(RegistryTest, HiveExportedAsUtf16IsReadAndRewrittenAsSingleByte) {
    std::string utf8 = hiveText("[Component17]\n\"COMPort\"=dword:00000002\n\"Owner\"=\"J\xC3\xBCrgen\"\n");
    std::string utf16 = "\xFF\xFE";
    // The test text is ASCII apart from one two-byte sequence: widen it by hand.
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        std::uint32_t cp = c;
        // A lead byte from 0xC0 starts a two-byte sequence: its low five bits and the next byte's
        // low six bits form the code point, which is then stored low byte first.
        if (c >= 0xC0) {
            cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3Fu);
        }
        utf16 += static_cast<char>(cp & 0xFF);
        utf16 += static_cast<char>(cp >> 8);
    }
    writeRaw(utf16);

    Registry reg;
    ASSERT_EQ(reg.openComponentKey(17, 1), 1);
    EXPECT_EQ(reg.getValueInt("COMPort", 0, 0), 2);
    ASSERT_EQ(reg.setValueInt("COMPort", 3), 1);
    EXPECT_EQ(readRaw(),
              hiveText("[Component17]\n\"COMPort\"=dword:00000003\n\"Owner\"=\"J\xC3\xBCrgen\"\n"));
}

// Four readers reopen and read Component17 in a loop while one writer steps COMPort from 1 to 20.
// Every read must see a port in that range and the unchanged ClassName, and the final value must
// be 20.
TEST_F(RegistryTest, ThreadsShareTheCacheWhileAnotherThreadWrites) {
    std::atomic<bool> stop{false};
    std::atomic<int> badReads{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            while (!stop) {
                Registry reg;
                if (reg.openComponentKey(17, 0) != 1) {
                    ++badReads;
                    continue;
                }
                int port = reg.getValueInt("COMPort", -1, 1);
                std::string name;
                reg.getValueString("ClassName", name, "", 1);
                if (port < 1 || port > 20 || name != "HARTDLL_2013Component") {
                    ++badReads;
                }
            }
        });
    }
    Registry writer;
    ASSERT_EQ(writer.openComponentKey(17, 1), 1);
    for (std::uint32_t port = 1; port <= 20; ++port) {
        EXPECT_EQ(writer.setValueInt("COMPort", port), 1);
    }
    stop = true;
    for (std::thread& t : readers) {
        t.join();
    }
    EXPECT_EQ(badReads.load(), 0);
    Registry check;
    ASSERT_EQ(check.openComponentKey(17, 0), 1);
    EXPECT_EQ(check.getValueInt("COMPort", 0, 0), 20);
}

} // namespace

namespace {

TEST(HiveLocation, EnvironmentFirstThenTheUserConfigFolder) {
    const char* savedXdg = std::getenv("XDG_CONFIG_HOME");
    // The value is copied because the pointer getenv returned may not stay valid after the setenv
    // calls below.
    std::string xdg = savedXdg == nullptr ? std::string() : savedXdg;
    ::setenv("OSTREL_REGISTRY", "/somewhere/station.reg", 1);
    ::setenv("XDG_CONFIG_HOME", "/home/tech/.cfg", 1);
    // A set, non-empty OSTREL_REGISTRY names the hive directly.
    EXPECT_EQ(HiveStore::location(), "/somewhere/station.reg");
    ::setenv("OSTREL_REGISTRY", "", 1);
    // An empty OSTREL_REGISTRY counts as unset, so the path becomes ostrel/registry.reg under
    // XDG_CONFIG_HOME.
    EXPECT_EQ(HiveStore::location(), "/home/tech/.cfg/ostrel/registry.reg");
    ::unsetenv("OSTREL_REGISTRY");
    EXPECT_EQ(HiveStore::location(), "/home/tech/.cfg/ostrel/registry.reg");
    if (savedXdg == nullptr) {
        ::unsetenv("XDG_CONFIG_HOME");
    } else {
        ::setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
    }
}

} // namespace

namespace {

// Writing through a symbolic link must update the target file and leave the link in place instead
// of replacing it with a regular file.
TEST_F(RegistryTest, HiveBehindASymbolicLinkStaysALink) {
    std::string real = dir_ + "/real.reg";
    std::filesystem::rename(path_, real);
    std::filesystem::create_symlink(real, path_);
    Registry reg;
    ASSERT_EQ(reg.openComponentKey(17, 1), 1);
    ASSERT_EQ(reg.setValueInt("COMPort", 6), 1);
    EXPECT_TRUE(std::filesystem::is_symlink(path_));
    EXPECT_NE(readFile(real).find("\"COMPort\"=dword:00000006\r\n"), std::string::npos);
}

} // namespace
