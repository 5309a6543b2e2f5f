// The serial ASIC object over the real serial layer, with the simulated
// sensor (device-sim --kind ows-sensor) on the far end of a pseudo-terminal.
#include "SerialLink.h"

#include "core/HostStrings.h"
#include "electronics/BaseSerialAsicObject.h"
#include "sim/DeviceSimProcess.h"
#include "support/ReportCapture.h"
#include "support/TempStation.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using electronicstest::SerialLink;

namespace {

class ProbeAsic : public BaseSerialAsicObject {
public:
    using BaseSerialAsicObject::leaveProgrammingMode;
    using BaseSerialAsicObject::readAsicRegister;
    using BaseSerialAsicObject::readEEPROMValue;
    using BaseSerialAsicObject::writeAsicRegister;
    using BaseSerialAsicObject::writeEEPROMValue;
};

std::string readAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class SensorOnPty : public ::testing::Test {
protected:
    void SetUp() override {
        std::ofstream(station.dir() + "/OutputWireSerialDeviceList.ini", std::ios::binary)
            << "[OSTREL_OWS_Device_Version_Count]\r\nHighestVersionNumber=3\r\n"
               "[OSTREL_OWS_Device_Board_Type]\r\nVerNum0001BoardType=2\r\nVerNum0002BoardType=6\r\n"
               "[OSTREL_OWS_Device_Friendly_Name_Lang0]\r\nVerNumString0002=\"HVDO rev B\"\r\n";
    }
    // Starts the sensor and binds the object to a link on its pseudo-terminal.
    bool start(std::vector<std::string> args) {
        args.insert(args.begin(), {"--kind", "ows-sensor", "--port", "pty", "--state", statePath(),
                                   "--journal", journalPath()});
        sim = std::make_unique<DeviceSimProcess>(args);
        if (sim->ptyPath().empty())
            return false;
        link = std::make_unique<SerialLink>();
        if (!link->open(sim->ptyPath(), station.dir()))
            return false;
        asic.init(link.get());
        return true;
    }
    std::string statePath() const { return station.dir() + "/sensor.state"; }
    std::string journalPath() const { return station.dir() + "/journal.jsonl"; }

    stationtest::TempStation station;
    std::unique_ptr<DeviceSimProcess> sim;
    std::unique_ptr<SerialLink> link;
    ProbeAsic asic;
    platform::ReportCapture reports;
};

TEST_F(SensorOnPty, ProgramsAndReadsTheSensorAndItKeepsItsEeprom) {
    ASSERT_TRUE(start(
        {"--set", "version=2", "--set", "revision=3", "--set", "voltages=5000,3300,2500,1800,1200,900"}))
        << (sim ? sim->announce() : "");
    EXPECT_EQ(asic.isConnected(), 1);

    int version = 0;
    int revision = 0;
    std::string name;
    ASSERT_EQ(asic.getBoardRevString(version, revision, name), 1);
    EXPECT_EQ(version, 2);
    EXPECT_EQ(revision, 3);
    EXPECT_EQ(name, "HVDO rev B");
    int model = -1;
    EXPECT_EQ(asic.getMemoryModel(model), 1);
    EXPECT_EQ(model, 2);

    // The model-number area: "AB12" and its end mark.
    const std::uint8_t modelNumber[] = {0x41, 0x42, 0x31, 0x32, 0xFF};
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(asic.writeEEPROMValue(0x48 + i, modelNumber[i]), 1) << i;
    std::uint8_t value = 0;
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(asic.readEEPROMValue(0x48 + i, value), 1);
        EXPECT_EQ(value, modelNumber[i]);
    }
    ASSERT_EQ(asic.readEEPROMValue(0x00, value), 1);
    EXPECT_EQ(value, 0xFF); // erased
    // Beyond the 256-byte chip.
    EXPECT_EQ(asic.readEEPROMValue(0x100, value), 0);
    EXPECT_EQ(asic.writeEEPROMValue(0x100, 1), 0);

    std::uint8_t high = 0;
    std::uint8_t low = 0;
    ASSERT_EQ(asic.writeAsicRegister(0x05, 0x12, 0x34), 1);
    ASSERT_EQ(asic.readAsicRegister(0x05, high, low), 1);
    EXPECT_EQ(high, 0x12);
    EXPECT_EQ(low, 0x34);

    CDWordArray volts;
    ASSERT_EQ(asic.readInternalVoltages(6, volts), 1);
    EXPECT_EQ(volts, (CDWordArray{5000, 3300, 2500, 1800, 1200, 900}));
    EXPECT_EQ(asic.leaveProgrammingMode(), 1);
    EXPECT_TRUE(reports.messages().empty());
    EXPECT_EQ(sim->stop(), 0);

    // Every request is in the journal; the state keeps the EEPROM for the next run.
    const std::string journal = readAll(journalPath());
    EXPECT_NE(journal.find("\"request\":\"E\",\"address\":72,\"value\":65"), std::string::npos) << journal;
    EXPECT_NE(journal.find("\"request\":\"L\""), std::string::npos);
    ASSERT_TRUE(start({}));
    ASSERT_EQ(asic.readEEPROMValue(0x49, value), 1);
    EXPECT_EQ(value, 0x42);
    ASSERT_EQ(asic.getBoardRevString(version, revision, name), 1);
    EXPECT_EQ(version, 2);
    EXPECT_EQ(sim->stop(), 0);
}

TEST_F(SensorOnPty, RefusedAndShortAnswersFailOnTheWire) {
    ASSERT_TRUE(start({"--set", "version=9", "--set", "nak=AL", "--set", "short=e"}));
    EXPECT_EQ(asic.writeAsicRegister(1, 2, 3), 0); // 0x15 in the fifth byte
    EXPECT_EQ(asic.leaveProgrammingMode(), 0);     // 0x15 instead of 0x06
    std::uint8_t value = 0;
    EXPECT_EQ(asic.readEEPROMValue(1, value), 0); // three bytes of four
    EXPECT_EQ(asic.writeEEPROMValue(1, 7), 1);    // writes are not refused
    // Version 9 is beyond the table of three: host message 331, as a report.
    int model = 0;
    EXPECT_EQ(asic.getMemoryModel(model), 0);
    ASSERT_EQ(reports.messages().size(), 1u);
    EXPECT_EQ(reports.messages()[0], formatHostMessage(331, 9));
    // Count 7 never reaches the wire; the sensor still answers in step after it.
    CDWordArray volts;
    EXPECT_EQ(asic.readInternalVoltages(7, volts), 0);
    int version = 0;
    int revision = 0;
    std::string name;
    ASSERT_EQ(asic.getBoardRevString(version, revision, name), 1);
    EXPECT_EQ(version, 9);
    EXPECT_EQ(name, hostString(327));
    EXPECT_EQ(sim->stop(), 0);
}

TEST_F(SensorOnPty, BadSettingsOrStateStopTheSimulatorAtStart) {
    std::ofstream(statePath()) << "eeprom=12\n";
    const std::string folder = station.dir();
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {{"--kind", "ows-sensor", "--state", statePath()}, "eeprom needs 512 hex digits"},
        {{"--kind", "ows-sensor", "--state", folder}, "must name a file"},
        {{"--kind", "ows-sensor", "--set", "version=70000"}, "version needs a whole number"},
        {{"--kind", "ows-sensor", "--set", "nak=x"}, "is no request"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        ChildProcess sim(DEVICE_SIM_PATH, c.args);
        EXPECT_EQ(sim.wait(10000), 1);
        EXPECT_EQ(sim.output(), "");
        EXPECT_NE(sim.errors().find(c.says), std::string::npos) << sim.errors();
    }
    // The damaged state file is left for the user to look at.
    EXPECT_EQ(readAll(statePath()), "eeprom=12\n");
}

} // namespace
