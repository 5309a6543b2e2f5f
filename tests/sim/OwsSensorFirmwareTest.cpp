// The simulated sensor firmware: requests that arrive in pieces or among
// wake-up bytes, seeded faults, and the state file.
#include "sim/device/OwsSensorFirmware.h"
#include "electronics/OutputWireProtocol.h"
#include "support/TempStation.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// Each int is cast to char, so values above 127 such as 0xAA keep their byte value in the string.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values)
        out += static_cast<char>(v);
    return out;
}

TEST(OwsSensorFirmwareTest, RequestsAreFramedWhateverPiecesTheyArriveIn) {
    OwsSensorFirmware firmware;
    // The version goes out high byte first: the 'r' answer below carries 0x02, 0x03 and then the
    // revision 9.
    firmware.setBoardVersion(0x0203, 9);
    // A wake-up pattern before the request, a write split in three, two requests at once.
    EXPECT_TRUE(firmware.received(bytes({0x55, 0x00, 0xAA})).empty());
    EXPECT_TRUE(firmware.received("E").empty());
    EXPECT_TRUE(firmware.received(bytes({0x00, 0x10})).empty());
    // An 'E' request is the letter, a two-byte address and one value; the answer echoes all four
    // bytes and appends 0x06.
    EXPECT_EQ(firmware.received(bytes({0x7F})),
              std::vector<std::string>{bytes({'E', 0x00, 0x10, 0x7F, 0x06})});
    // Two requests in one chunk give two answers in order; the 'e' read of address 0x0010 returns
    // the 0x7F written just before, and 'r' needs no bytes after its letter.
    EXPECT_EQ(firmware.received(bytes({'e', 0x00, 0x10, 'r'})),
              (std::vector<std::string>{bytes({'e', 0x00, 0x10, 0x7F}), bytes({'r', 0x02, 0x03, 9})}));
    // The EEPROM write leaves the firmware dirty until a save, as the state-file test shows.
    EXPECT_TRUE(firmware.dirty());
}

TEST(OwsSensorFirmwareTest, SettingsSeedFaultsAndRefuseNonsense) {
    OwsSensorFirmware firmware;
    std::string error;
    // Seeded faults keyed by request letter: 'E' gets 0x15 instead of 0x06, 'r' answers one byte
    // short of its four-byte form, and 'L' gets no answer at all.
    ASSERT_TRUE(firmware.applySetting("nak", "E", error)) << error;
    ASSERT_TRUE(firmware.applySetting("short", "r", error)) << error;
    ASSERT_TRUE(firmware.applySetting("silent", "L", error)) << error;
    // Each voltage is answered as two bytes, high first, so 1 and 2 become 0, 1, 0, 2 after the
    // 'v'.
    ASSERT_TRUE(firmware.applySetting("voltages", "1,2", error)) << error;
    ASSERT_TRUE(firmware.applySetting("voltage-count", "2", error)) << error;
    EXPECT_EQ(firmware.received(bytes({'E', 0, 1, 2})),
              std::vector<std::string>{bytes({'E', 0, 1, 2, 0x15})});
    EXPECT_EQ(firmware.received("r"), std::vector<std::string>{bytes({'r', 0, 1})});
    EXPECT_TRUE(firmware.received("L").empty());
    EXPECT_EQ(firmware.received("v"), std::vector<std::string>{bytes({'v', 0, 1, 0, 2})});

    // Out-of-range numbers, too many voltages, empty or unparsable values and unknown names are
    // refused; "check" takes "fail" but not "1".
    const std::pair<const char*, const char*> bad[] = {
        {"version", "65536"},   {"revision", "-1"},    {"voltages", "1,2,3,4,5,6,7"},
        {"voltage-count", "7"}, {"nak", "x"},          {"colour", "red"},
        {"version", ""},        {"answer-after", "x"}, {"wake", "maybe"},
        {"check", "1"},
    };
    for (const auto& [name, value] : bad) {
        SCOPED_TRACE(name);
        error.clear();
        // Every refusal must also leave an explanation in error.
        EXPECT_FALSE(firmware.applySetting(name, value, error));
        EXPECT_FALSE(error.empty());
    }
}

// A firmware configured by settings is sent silent patterns, each in two writes, then one whole
// pattern whose answer is compared with answer.
struct WakeCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> settings;
    std::string pattern; // one wake-up pattern as the pump sends it
    int silent;          // patterns that go unanswered
    std::string answer;  // to the next pattern ("" for none)
};

TEST(OwsSensorFirmwareTest, WakeUpPhaseAnswersTheRightPatternOnly) {
    // The text form of the pattern comes from the shared protocol header, so the firmware sees the
    // same bytes the pump side sends.
    const std::string text(outputwire::wakeUpText);
    const WakeCase cases[] = {
        {"byte, ack after 3", {{"answer-after", "3"}}, bytes({0x80}), 3, bytes({0x06})},
        {"text, ack at once", {{"wake", "ack"}}, text, 0, bytes({0x06})},
        {"text, nak after 2", {{"answer-after", "2"}, {"wake", "nak"}}, text, 2, bytes({0x15})},
        {"byte, never", {{"answer-after", "1"}, {"wake", "none"}}, bytes({0x80}), 5, ""},
    };
    for (const WakeCase& c : cases) {
        SCOPED_TRACE(c.name);
        OwsSensorFirmware firmware;
        std::string error;
        for (const auto& [name, value] : c.settings)
            ASSERT_TRUE(firmware.applySetting(name, value, error)) << error;
        // Asleep: requests are not taken, patterns split anywhere still count.
        EXPECT_TRUE(firmware.received("r").empty());
        // Split after 4 bytes, or after the whole pattern when it is shorter; for the one-byte
        // 0x80 pattern the second write is empty.
        const std::size_t cut = std::min<std::size_t>(4, c.pattern.size());
        for (int i = 0; i < c.silent; ++i) {
            EXPECT_TRUE(firmware.received(c.pattern.substr(0, cut)).empty());
            EXPECT_TRUE(firmware.received(c.pattern.substr(cut)).empty());
        }
        // A pattern split across two writes still counts once.
        EXPECT_EQ(firmware.patternsSeen(), c.silent);
        const std::vector<std::string> answer = firmware.received(c.pattern);
        // answer-after N leaves the first N patterns unanswered; "wake" picks 0x06, 0x15 or no
        // reply, and with "none" patterns go on being counted without any answer.
        EXPECT_EQ(answer, c.answer.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.answer});
    }
}

TEST(OwsSensorFirmwareTest, AfterTheStationsAckRequestsAndTheLinkCheckAreAnswered) {
    OwsSensorFirmware firmware;
    std::vector<std::string> events;
    firmware.setJournal(
        [&](const std::string& event, const OwsSensorFirmware::Fields&) { events.push_back(event); });
    std::string error;
    // With answer-after 0 the very first pattern is answered.
    ASSERT_TRUE(firmware.applySetting("answer-after", "0", error));
    EXPECT_EQ(firmware.received(bytes({0x80})), std::vector<std::string>{bytes({0x06})});
    // After its own ACK the firmware waits for the station's before taking requests.
    EXPECT_EQ(firmware.phase(), OwsSensorFirmware::Phase::WaitingForStation);
    // Pattern bytes still in flight are skipped until the station's ACK.
    EXPECT_TRUE(firmware.received(bytes({0x80, 0x80, 0x06})).empty());
    EXPECT_EQ(firmware.phase(), OwsSensorFirmware::Phase::Awake);
    // The link check '?' gets 0x15 by default; after the "check" setting "fail" below it gets
    // 0x06.
    EXPECT_EQ(firmware.received("?"), std::vector<std::string>{bytes({'?', 0x15})});
    EXPECT_EQ(firmware.received(bytes({'E', 0, 7, 0x42})),
              std::vector<std::string>{bytes({'E', 0, 7, 0x42, 6})});
    EXPECT_EQ(firmware.eeprom(7), 0x42);
    // One event per step above, in the order the steps happen; the Fields argument is ignored
    // here.
    EXPECT_EQ(events, (std::vector<std::string>{"pattern", "wake", "station-ack", "check", "request",
                                                "eeprom-write", "request"}));

    ASSERT_TRUE(firmware.applySetting("check", "fail", error));
    EXPECT_EQ(firmware.received("?"), std::vector<std::string>{bytes({'?', 0x06})});
}

TEST(OwsSensorFirmwareTest, RefusedEepromWriteKeepsTheCellAndIsNotJournalledAsWritten) {
    OwsSensorFirmware firmware;
    int writes = 0;
    firmware.setJournal([&](const std::string& event, const OwsSensorFirmware::Fields&) {
        writes += event == "eeprom-write" ? 1 : 0;
    });
    std::string error;
    // With 'E' refused, cell 3 keeps 0xFF, the value an unwritten cell reads, and no eeprom-write
    // event reaches the journal.
    ASSERT_TRUE(firmware.applySetting("nak", "E", error));
    EXPECT_EQ(firmware.received(bytes({'E', 0, 3, 0x11})),
              std::vector<std::string>{bytes({'E', 0, 3, 0x11, 0x15})});
    EXPECT_EQ(firmware.eeprom(3), 0xFF);
    EXPECT_EQ(writes, 0);
}

TEST(OwsSensorFirmwareTest, StateFileKeepsBoardAndEepromAndRefusesDamage) {
    stationtest::TempStation station;
    const std::string path = station.dir() + "/sensor.state";
    OwsSensorFirmware first;
    // 513 is 0x0201, the version as a 16-bit number.
    first.setBoardVersion(513, 4);
    first.setEeprom(0x00, 0x12);
    // Cells 0x00 and 0xFF are the two ends of the 256 cells addressed here.
    first.setEeprom(0xFF, 0x34);
    std::string error;
    ASSERT_TRUE(first.save(path, error)) << error;
    // A successful save clears dirty.
    EXPECT_FALSE(first.dirty());

    OwsSensorFirmware second;
    ASSERT_TRUE(second.load(path, error)) << error;
    EXPECT_EQ(second.boardVersion(), 513);
    EXPECT_EQ(second.boardRevision(), 4);
    EXPECT_EQ(second.eeprom(0x00), 0x12);
    EXPECT_EQ(second.eeprom(0xFF), 0x34);
    // A cell the file did not set loads as 0xFF.
    EXPECT_EQ(second.eeprom(0x80), 0xFF);

    // Each damaged text is a one-line file: an EEPROM line far too short, a version too large, an
    // unknown key, and 255 good bytes followed by a non-hex one, so the count fits and only the
    // digits are wrong.
    const std::string damaged[] = {
        "eeprom=00\n",
        "version=99999\n",
        "speed=3\n",
        "eeprom=" + std::string(510, '0') + "zz\n",
    };
    for (const std::string& text : damaged) {
        SCOPED_TRACE(text.substr(0, 20));
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // load opens the file.
        std::ofstream(path) << text;
        error.clear();
        EXPECT_FALSE(second.load(path, error));
        // The error names the line that was refused.
        EXPECT_NE(error.find("line 1"), std::string::npos) << error;
        EXPECT_EQ(second.boardVersion(), 513); // nothing taken from a damaged file
        EXPECT_EQ(second.eeprom(0x00), 0x12);
    }
}

} // namespace
