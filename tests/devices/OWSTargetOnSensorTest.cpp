// The programming targets over the real serial layer, with device-sim's
// simulated sensor (--kind ows-sensor) on the far end of a pseudo-terminal:
// what lands in its EEPROM is read from its state file and its journal.
#include "devices/OWSTargetHVDO.h"
#include "devices/OWSTargetLVDO.h"
#include "electronics/SerialLink.h"
#include "sim/DeviceSimProcess.h"

#include "core/HostStrings.h"
#include "support/TempStation.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

using electronicstest::SerialLink;

namespace {

std::string readAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class SimulatedSensor : public ::testing::Test {
protected:
    // Starts a sensor keeping its EEPROM in `state` and (re)opens the link on
    // its pseudo-terminal. The target's binding is not touched.
    bool start(const std::string& state, std::vector<std::string> settings = {}) {
        if (sim)
            sim->stop();
        std::vector<std::string> args = {"--kind",  "ows-sensor", "--port",    "pty",
                                         "--state", path(state),  "--journal", path(state + ".journal")};
        for (const std::string& s : settings) {
            args.push_back("--set");
            args.push_back(s);
        }
        std::remove(path(state + ".journal").c_str());
        sim = std::make_unique<DeviceSimProcess>(args);
        return !sim->ptyPath().empty() && link.open(sim->ptyPath(), station.dir());
    }
    int stop() {
        const int status = sim->stop();
        sim.reset();
        return status;
    }
    std::string path(const std::string& name) const { return station.dir() + "/" + name; }
    // The sensor's EEPROM byte as its state file keeps it (after stop()).
    int eeprom(const std::string& state, int address) const {
        const std::string text = readAll(path(state));
        const std::size_t at = text.find("eeprom=");
        if (at == std::string::npos)
            return -1;
        return std::stoi(text.substr(at + 7 + 2 * static_cast<std::size_t>(address), 2), nullptr, 16);
    }
    // Addresses of the EEPROM writes in a sensor's journal, in order.
    std::vector<int> writtenAddresses(const std::string& state) const {
        std::vector<int> out;
        std::istringstream lines(readAll(path(state + ".journal")));
        for (std::string line; std::getline(lines, line);) {
            if (line.find("\"request\":\"E\"") == std::string::npos)
                continue;
            const std::size_t at = line.find("\"address\":");
            out.push_back(std::stoi(line.substr(at + 10)));
        }
        return out;
    }

    stationtest::TempStation station;
    std::unique_ptr<DeviceSimProcess> sim;
    SerialLink link;
};

constexpr const char* firstExample = "009F,0178,00A0,0100,0170,03B1,0170,03B1,0451,0861,0451,0861,3E80,01DF";

TEST_F(SimulatedSensor, IdentityImagesAndBackupReachTheEeprom) {
    ASSERT_TRUE(start("a.state")) << (sim ? sim->announce() : "");
    OWSTargetLVDO lvdo;
    lvdo.reset();
    lvdo.init(&link);
    ASSERT_EQ(lvdo.writeModelNumber("ab12"), 1) << lvdo.lastMessage();
    ASSERT_EQ(lvdo.writeSerialNumber("4711"), 1);
    ASSERT_EQ(lvdo.writeDateTested("2014/3/5"), 1);
    lvdo.setDisplacementSetpoints(50, 300);
    lvdo.setAnalogSetpoints(0, 10);
    ASSERT_EQ(lvdo.calculateAnalog(), 1);
    ASSERT_EQ(lvdo.writeEepromImage(OWSTargetXVDO::workingImage), 1);
    ASSERT_EQ(lvdo.programFactoryBackup(), 1);
    ASSERT_EQ(lvdo.verifyFactoryBackup(), 1) << lvdo.lastMessage();

    // Another target reads it all back from the sensor.
    OWSTargetLVDO reader;
    reader.init(&link);
    std::string text;
    ASSERT_EQ(reader.readModelNumber(text), 1);
    EXPECT_EQ(text, "AB12");
    ASSERT_EQ(reader.readSerialNumber(text), 1);
    EXPECT_EQ(text, "4711");
    ASSERT_EQ(reader.readDateTested(text), 1);
    EXPECT_EQ(text, "2014/03/05");
    ASSERT_EQ(reader.getEepromImageText(OWSTargetXVDO::backupImage, text), 1);
    EXPECT_EQ(text, "FFFF,FFFF,FFFF,FFFF,FFFF,FFFF,FFFF,FFFF,FFFF,FFFF,FFFF,FFFF,FFFF,FFFF"); // never read
    ASSERT_EQ(reader.readEepromImage(OWSTargetXVDO::backupImage), 1);
    ASSERT_EQ(reader.getEepromImageText(OWSTargetXVDO::backupImage, text), 1);
    EXPECT_EQ(text, firstExample);
    ASSERT_EQ(stop(), 0);

    const int expected[][2] = {{0x01, 0x02}, {0x02, 0x24}, {0x03, 0x11}, {0x04, 0x00},
                               {0x05, 0x00}, {0x06, 0x12}, {0x07, 0x67}, {0x10, 0x9F},
                               {0x2B, 0x01}, {0x2C, 0x9F}, {0x47, 0x01}, {0x48, 0x41},
                               {0x49, 0x42}, {0x4A, 0x31}, {0x4B, 0x32}, {0x4C, 0xFF}};
    for (const auto& e : expected)
        EXPECT_EQ(eeprom("a.state", e[0]), e[1]) << "address " << e[0];
}

TEST_F(SimulatedSensor, IncrementalWritesForTwoSensorsInTurnAndARefusedByte) {
    OWSTargetLVDO lvdo;
    lvdo.reset();
    lvdo.setDisplacementSetpoints(50, 300);
    lvdo.setAnalogSetpoints(0, 10);
    ASSERT_EQ(lvdo.calculateAnalog(), 1);

    // First sensor: every byte, then nothing, then the two bytes of a new cycle time.
    ASSERT_TRUE(start("first.state"));
    lvdo.init(&link);
    ASSERT_EQ(lvdo.writeTrimParameters(), 1) << lvdo.lastMessage();
    ASSERT_EQ(lvdo.writeTrimParameters(), 1);
    ASSERT_EQ(lvdo.setCycleTime(3e-3), 1);
    ASSERT_EQ(lvdo.writeTrimParameters(), 1);
    ASSERT_EQ(stop(), 0);
    std::vector<int> expected;
    for (int a = 0x10; a <= 0x2B; ++a)
        expected.push_back(a);
    expected.push_back(0x28);
    expected.push_back(0x29);
    EXPECT_EQ(writtenAddresses("first.state"), expected);

    // The second sensor, on a link bound again: every byte once more.
    ASSERT_TRUE(start("second.state"));
    lvdo.init(&link);
    ASSERT_EQ(lvdo.writeTrimParameters(), 1) << lvdo.lastMessage();
    ASSERT_EQ(stop(), 0);
    expected.resize(28);
    EXPECT_EQ(writtenAddresses("second.state"), expected);
    EXPECT_EQ(eeprom("second.state", 0x28), 0xC0); // 3 ms = 24000 = 0x5DC0
    EXPECT_EQ(eeprom("second.state", 0x29), 0x5D);

    // The same sensor refuses EEPROM writes for a while: the write fails at
    // the first changed byte, and once it accepts again that byte goes first.
    ASSERT_EQ(lvdo.setCycleTime(2e-3), 1); // 16000 = 0x3E80
    ASSERT_TRUE(start("second.state", {"nak=E"}));
    EXPECT_EQ(lvdo.writeTrimParameters(), 0);
    EXPECT_EQ(lvdo.lastMessage(), hostString(1142) + ": " + hostString(1149) + ": " + hostString(1117));
    ASSERT_EQ(stop(), 0);
    EXPECT_EQ(writtenAddresses("second.state"), (std::vector<int>{0x28}));
    ASSERT_TRUE(start("second.state"));
    ASSERT_EQ(lvdo.writeTrimParameters(), 1) << lvdo.lastMessage();
    ASSERT_EQ(stop(), 0);
    EXPECT_EQ(writtenAddresses("second.state"), (std::vector<int>{0x28, 0x29}));
    EXPECT_EQ(eeprom("second.state", 0x28), 0x80);
    EXPECT_EQ(eeprom("second.state", 0x29), 0x3E);
}

TEST_F(SimulatedSensor, TwoOutputElectronicsGetsItsChargePumpByte) {
    ASSERT_TRUE(start("hvdo.state"));
    OWSTargetHVDO hvdo;
    hvdo.reset();
    hvdo.init(&link);
    ASSERT_EQ(hvdo.setChargePumpStages(4), 1);
    ASSERT_EQ(hvdo.writeHardwareControlByte(), 1) << hvdo.lastMessage();
    hvdo.setDisplacementSetpointsDual(50, 300, 50, 300);
    hvdo.setAnalogSetpointsDual(0, 10, 10, 0);
    ASSERT_EQ(hvdo.calculateAnalog(), 1);
    ASSERT_EQ(hvdo.writeTrimParameters(), 1);
    ASSERT_EQ(stop(), 0);
    EXPECT_EQ(eeprom("hvdo.state", 0x08), 0x03);
    EXPECT_EQ(eeprom("hvdo.state", 0x2A), 0x5A); // byte 26 of the image
    // Nothing else of the map was touched.
    EXPECT_EQ(eeprom("hvdo.state", 0x07), 0xFF);
    EXPECT_EQ(eeprom("hvdo.state", 0x2C), 0xFF);
}

} // namespace
