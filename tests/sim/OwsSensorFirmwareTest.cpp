// The simulated sensor firmware: requests that arrive in pieces or among
// wake-up bytes, seeded faults, and the state file.
#include "sim/device/OwsSensorFirmware.h"
#include "support/TempStation.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values)
        out += static_cast<char>(v);
    return out;
}

TEST(OwsSensorFirmwareTest, RequestsAreFramedWhateverPiecesTheyArriveIn) {
    OwsSensorFirmware firmware;
    firmware.setBoardVersion(0x0203, 9);
    // A wake-up pattern before the request, a write split in three, two requests at once.
    EXPECT_TRUE(firmware.received(bytes({0x55, 0x00, 0xAA})).empty());
    EXPECT_TRUE(firmware.received("E").empty());
    EXPECT_TRUE(firmware.received(bytes({0x00, 0x10})).empty());
    EXPECT_EQ(firmware.received(bytes({0x7F})),
              std::vector<std::string>{bytes({'E', 0x00, 0x10, 0x7F, 0x06})});
    EXPECT_EQ(firmware.received(bytes({'e', 0x00, 0x10, 'r'})),
              (std::vector<std::string>{bytes({'e', 0x00, 0x10, 0x7F}), bytes({'r', 0x02, 0x03, 9})}));
    EXPECT_TRUE(firmware.dirty());
}

TEST(OwsSensorFirmwareTest, SettingsSeedFaultsAndRefuseNonsense) {
    OwsSensorFirmware firmware;
    std::string error;
    ASSERT_TRUE(firmware.applySetting("nak", "E", error)) << error;
    ASSERT_TRUE(firmware.applySetting("short", "r", error)) << error;
    ASSERT_TRUE(firmware.applySetting("silent", "L", error)) << error;
    ASSERT_TRUE(firmware.applySetting("voltages", "1,2", error)) << error;
    ASSERT_TRUE(firmware.applySetting("voltage-count", "2", error)) << error;
    EXPECT_EQ(firmware.received(bytes({'E', 0, 1, 2})),
              std::vector<std::string>{bytes({'E', 0, 1, 2, 0x15})});
    EXPECT_EQ(firmware.received("r"), std::vector<std::string>{bytes({'r', 0, 1})});
    EXPECT_TRUE(firmware.received("L").empty());
    EXPECT_EQ(firmware.received("v"), std::vector<std::string>{bytes({'v', 0, 1, 0, 2})});

    const std::pair<const char*, const char*> bad[] = {
        {"version", "65536"},   {"revision", "-1"}, {"voltages", "1,2,3,4,5,6,7"},
        {"voltage-count", "7"}, {"nak", "x"},       {"colour", "red"},
        {"version", ""},
    };
    for (const auto& [name, value] : bad) {
        SCOPED_TRACE(name);
        error.clear();
        EXPECT_FALSE(firmware.applySetting(name, value, error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(OwsSensorFirmwareTest, StateFileKeepsBoardAndEepromAndRefusesDamage) {
    stationtest::TempStation station;
    const std::string path = station.dir() + "/sensor.state";
    OwsSensorFirmware first;
    first.setBoardVersion(513, 4);
    first.setEeprom(0x00, 0x12);
    first.setEeprom(0xFF, 0x34);
    std::string error;
    ASSERT_TRUE(first.save(path, error)) << error;
    EXPECT_FALSE(first.dirty());

    OwsSensorFirmware second;
    ASSERT_TRUE(second.load(path, error)) << error;
    EXPECT_EQ(second.boardVersion(), 513);
    EXPECT_EQ(second.boardRevision(), 4);
    EXPECT_EQ(second.eeprom(0x00), 0x12);
    EXPECT_EQ(second.eeprom(0xFF), 0x34);
    EXPECT_EQ(second.eeprom(0x80), 0xFF);

    const std::string damaged[] = {
        "eeprom=00\n",
        "version=99999\n",
        "speed=3\n",
        "eeprom=" + std::string(510, '0') + "zz\n",
    };
    for (const std::string& text : damaged) {
        SCOPED_TRACE(text.substr(0, 20));
        std::ofstream(path) << text;
        error.clear();
        EXPECT_FALSE(second.load(path, error));
        EXPECT_NE(error.find("line 1"), std::string::npos) << error;
        EXPECT_EQ(second.boardVersion(), 513); // nothing taken from a damaged file
        EXPECT_EQ(second.eeprom(0x00), 0x12);
    }
}

} // namespace
