// The serial ASIC object on a link without a wire: the byte protocol, short
// and refused answers, calls before init, and the board tables read from real
// OutputWireSerialDeviceList.ini files.
#include "FirmwareLink.h"

#include "core/HostStrings.h"
#include "core/LanguageManager.h"
#include "electronics/BaseSerialAsicObject.h"
#include "support/ReportCapture.h"
#include "support/TempStation.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>

using electronicstest::FirmwareLink;

namespace {

// The protected protocol operations, opened up for the tests.
class ProbeAsic : public BaseSerialAsicObject {
public:
    using BaseSerialAsicObject::leaveProgrammingMode;
    using BaseSerialAsicObject::readAsicRegister;
    using BaseSerialAsicObject::readBoardVersion;
    using BaseSerialAsicObject::readEEPROMValue;
    using BaseSerialAsicObject::writeAsicRegister;
    using BaseSerialAsicObject::writeEEPROMValue;
    // Exposes the protected EEPROM image so the reset test can check that reset empties it.
    const CByteArray& image() const { return eepromImage; }
    // Puts four bytes of 0x12 in the image, so an empty image after reset can only come from
    // reset.
    void fillImage() { eepromImage.assign(4, 0x12); }
};

// Builds a raw byte string from small integers, each cut to a char, so request frames with zero
// bytes or values above 0x7F can be compared with what the link recorded.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values)
        out += static_cast<char>(v);
    return out;
}

// Gives each test its own temporary station folder, a FirmwareLink reading that folder, a
// ProbeAsic bound to the link, and a capture of reported messages.
class AsicFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder is set before binding: EmptyFolderMeansTheCurrentFolder rebinds after
        // changing it so the tables are read from the new place.
        link.setFolder(station.dir());
        asic.init(&link);
    }
    // Tests call this after SetUp has already bound the object, so the tables are read on first
    // use rather than at init. Binary mode keeps the line endings as written, so a test can choose
    // \r\n or \n.
    void writeDeviceList(const std::string& text) const {
        std::ofstream(station.dir() + "/OutputWireSerialDeviceList.ini", std::ios::binary) << text;
    }

    stationtest::TempStation station;
    FirmwareLink link;
    ProbeAsic asic;
    platform::ReportCapture reports;
};

// Each request is a command letter with its arguments, and each answer echoes the request before
// the data or acknowledgement. That is why the read lengths are 5, 4, 5, 4, 4 and 2.
TEST_F(AsicFixture, RequestsAndAnswersFollowTheFirmwareProtocol) {
    std::uint8_t high = 0;
    std::uint8_t low = 0;
    ASSERT_EQ(asic.writeAsicRegister(0x21, 0xBE, 0xEF), 1);
    ASSERT_EQ(asic.readAsicRegister(0x21, high, low), 1);
    EXPECT_EQ(high, 0xBE);
    EXPECT_EQ(low, 0xEF);

    std::uint8_t value = 0;
    ASSERT_EQ(asic.writeEEPROMValue(0x48, 0x41), 1);
    ASSERT_EQ(asic.readEEPROMValue(0x48, value), 1);
    EXPECT_EQ(value, 0x41);
    EXPECT_EQ(link.firmware.eeprom(0x48), 0x41);

    // Version 0x0102 comes back as 1 * 256 + 2 = 258, so the version travels as two bytes, high
    // byte first.
    link.firmware.setBoardVersion(0x0102, 7);
    int version = 0;
    int revision = 0;
    ASSERT_EQ(asic.readBoardVersion(version, revision), 1);
    EXPECT_EQ(version, 258);
    EXPECT_EQ(revision, 7);
    EXPECT_EQ(asic.leaveProgrammingMode(), 1);
    EXPECT_FALSE(link.firmware.inProgrammingMode());

    // The EEPROM requests carry the address as two bytes, high byte first: 0x48 is sent as 0x00,
    // 0x48.
    const std::vector<std::string> expected = {
        bytes({'A', 0x21, 0xBE, 0xEF}), bytes({'a', 0x21}), bytes({'E', 0x00, 0x48, 0x41}),
        bytes({'e', 0x00, 0x48}),       bytes({'r'}),       bytes({'L'}),
    };
    EXPECT_EQ(link.writes, expected);
    EXPECT_EQ(link.readLengths, (std::vector<int>{5, 4, 5, 4, 4, 2}));
    // No request asks the link to purge before writing.
    EXPECT_EQ(link.purgeFlags, std::vector<int>(6, 0));
    // Every byte the firmware answered was consumed, so no later request reads a stale answer.
    EXPECT_TRUE(link.unread().empty());
}

// Each call takes the next scripted answer instead of the firmware's. A call fails if the answer
// is short or has 0x15 where the acknowledgement belongs. Echo bytes are never compared.
TEST_F(AsicFixture, ShortOrRefusedAnswersFailAndUnusedBytesAreNotChecked) {
    std::uint8_t high = 0;
    std::uint8_t low = 0;
    std::uint8_t value = 0;
    int version = 0;
    int revision = 0;
    // Holds the call as a lambda so one loop can drive every protocol operation against its own
    // scripted answer.
    struct Case {
        const char* name;
        std::string answer;
        std::function<int()> call;
        int expected;
    };
    const Case cases[] = {
        {"register read one byte short", bytes({'a', 1, 2}),
         [&] { return asic.readAsicRegister(1, high, low); }, 0},
        {"register write answered 0x15", bytes({'A', 1, 2, 3, 0x15}),
         [&] { return asic.writeAsicRegister(1, 2, 3); }, 0},
        {"register write short", bytes({'A', 1, 2, 3}), [&] { return asic.writeAsicRegister(1, 2, 3); }, 0},
        {"eeprom read nothing", "", [&] { return asic.readEEPROMValue(3, value); }, 0},
        {"eeprom write answered 0x15", bytes({'E', 0, 3, 9, 0x15}),
         [&] { return asic.writeEEPROMValue(3, 9); }, 0},
        {"version short", bytes({'r', 1, 2}), [&] { return asic.readBoardVersion(version, revision); }, 0},
        {"leave without ack", bytes({'L', 0x15}), [&] { return asic.leaveProgrammingMode(); }, 0},
        {"leave short", bytes({'L'}), [&] { return asic.leaveProgrammingMode(); }, 0},
        // Leading bytes nobody uses may be anything.
        {"register read, odd echo", bytes({0, 0, 0x12, 0x34}),
         [&] { return asic.readAsicRegister(9, high, low); }, 1},
        {"leave, odd echo", bytes({'x', 0x06}), [&] { return asic.leaveProgrammingMode(); }, 1},
        {"eeprom write, odd echo", bytes({0, 0, 0, 0, 0x06}), [&] { return asic.writeEEPROMValue(3, 9); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The answer is queued just before its call, so each case reads only its own bytes.
        link.scripted.push_back(c.answer);
        EXPECT_EQ(c.call(), c.expected);
    }
    // These values come from the "odd echo" register read: the data sit in the last two of its
    // four bytes, 0x12 and 0x34, whatever the echo was.
    EXPECT_EQ(high, 0x12);
    EXPECT_EQ(low, 0x34);
}

// Readings arrive as 16-bit values: 0x1388 is 5000, 0x0CE4 is 3300, and 0xFFFF stays 65535 with no
// sign.
TEST_F(AsicFixture, InternalVoltagesTakeZeroToSixReadings) {
    link.firmware.setVoltageCount(3);
    link.firmware.setVoltage(0, 0x1388);
    link.firmware.setVoltage(1, 0x0CE4);
    link.firmware.setVoltage(2, 0xFFFF);
    // The list starts with a stray 99 to show the call replaces the list rather than appending to
    // it.
    CDWordArray values{99};
    ASSERT_EQ(asic.readInternalVoltages(3, values), 1);
    EXPECT_EQ(values, (CDWordArray{5000, 3300, 65535}));

    // Out of range: nothing is sent and the list is emptied.
    for (int count : {7, -1}) {
        values = {1};
        link.writes.clear();
        // 7 and -1 both fall outside zero to six.
        EXPECT_EQ(asic.readInternalVoltages(count, values), 0);
        EXPECT_TRUE(link.writes.empty());
        EXPECT_TRUE(values.empty());
    }
    // Zero: one request, one byte read, an empty list.
    link.firmware.setVoltageCount(0);
    // Cleared so that only this call's read length is checked.
    link.readLengths.clear();
    EXPECT_EQ(asic.readInternalVoltages(0, values), 1);
    EXPECT_EQ(link.writes, std::vector<std::string>{"v"});
    EXPECT_EQ(link.readLengths, std::vector<int>{1});
    EXPECT_TRUE(values.empty());
    // A board that sends fewer readings than asked for fails the read.
    EXPECT_EQ(asic.readInternalVoltages(2, values), 0);
}

// A register number must fit one byte and an EEPROM address two bytes. 256 and 0x10000 do not, and
// neither does -1, so these calls fail before anything is written.
TEST_F(AsicFixture, ArgumentsTheRequestCannotCarryFailWithoutSending) {
    std::uint8_t high = 0;
    std::uint8_t low = 0;
    std::uint8_t value = 0;
    EXPECT_EQ(asic.readAsicRegister(256, high, low), 0);
    EXPECT_EQ(asic.writeAsicRegister(-1, 0, 0), 0);
    EXPECT_EQ(asic.readEEPROMValue(0x10000, value), 0);
    EXPECT_EQ(asic.writeEEPROMValue(-1, 0), 0);
    EXPECT_TRUE(link.writes.empty());
    // An address the request carries but the 256-byte chip lacks is refused by the board.
    EXPECT_EQ(asic.readEEPROMValue(0x100, value), 0);
    EXPECT_EQ(asic.writeEEPROMValue(0x1FF, 1), 0);
}

TEST(SerialAsicObjectTest, EveryOperationFailsBeforeInitAndAfterUnbinding) {
    FirmwareLink link;
    // Pass 0 never binds the object. Pass 1 binds it and then unbinds it with a null link. Each
    // pass uses a fresh object.
    for (int bound = 0; bound < 2; ++bound) {
        ProbeAsic asic;
        if (bound == 1) {
            asic.init(&link);
            asic.init(nullptr);
        }
        std::uint8_t high = 1;
        std::uint8_t low = 1;
        std::uint8_t value = 1;
        int version = 5;
        int revision = 5;
        int model = 0;
        std::string name = "old";
        CDWordArray values{1};
        platform::ReportCapture reports;
        EXPECT_EQ(asic.isConnected(), 0);
        EXPECT_EQ(asic.readAsicRegister(1, high, low), 0);
        EXPECT_EQ(asic.writeAsicRegister(1, 2, 3), 0);
        EXPECT_EQ(asic.readEEPROMValue(1, value), 0);
        EXPECT_EQ(asic.writeEEPROMValue(1, 2), 0);
        EXPECT_EQ(asic.readBoardVersion(version, revision), 0);
        EXPECT_EQ(asic.leaveProgrammingMode(), 0);
        EXPECT_EQ(asic.readInternalVoltages(2, values), 0);
        // A failed call still sets its outputs: version and revision become 0 and the name becomes
        // empty.
        EXPECT_EQ(asic.getBoardRevString(version, revision, name), 0);
        EXPECT_EQ(version, 0);
        EXPECT_EQ(revision, 0);
        EXPECT_EQ(name, "");
        EXPECT_EQ(asic.getMemoryModel(model), 0);
        // A failed memory-model lookup leaves model 3, the value reported for type 0 or an unknown
        // board.
        EXPECT_EQ(model, 3);
        // A failed read is no table fault: no message.
        EXPECT_TRUE(reports.messages().empty());
    }
    // Neither pass ever touched the link, not even for the connection check.
    EXPECT_TRUE(link.writes.empty());
    EXPECT_TRUE(link.commands.empty());
}

TEST_F(AsicFixture, IsConnectedAsksTheLinkWithCommand14) {
    // The answer is whatever the link returns for command 14, asked again on each call.
    link.connectedAnswer = 0;
    EXPECT_EQ(asic.isConnected(), 0);
    link.connectedAnswer = 1;
    EXPECT_EQ(asic.isConnected(), 1);
    EXPECT_EQ(link.commands, (std::vector<int>{14, 14}));
}

TEST_F(AsicFixture, BoardTypesGiveMemoryModels) {
    // Section names, key case, spaces around "=" and quotes around a value are all accepted, as
    // the mixed forms in this table show.
    writeDeviceList("[OSTREL_OWS_Device_Version_Count]\r\n"
                    "HighestVersionNumber=7\r\n"
                    "[ostrel_ows_device_board_type]\r\n"
                    "VerNum0001BoardType=2\r\n"
                    "vernum0002boardtype = 5\r\n"
                    "VerNum0003BoardType=\"7\"\r\n"
                    "VerNum0004BoardType=0\r\n"
                    "VerNum0005BoardType=1\r\n"
                    "VerNum0006BoardType=6\r\n");
    struct Case {
        int version;
        int model;
        int result;
    };
    // Types 1 and 2 give model 0, types 3 and 5 give model 1, types 6 and 7 give model 2. Type 0
    // fails with model 3 and, unlike other bad types, reports nothing.
    const Case cases[] = {
        {1, 0, 1}, {2, 1, 1}, {3, 2, 1}, {4, 3, 0}, {5, 0, 1}, {6, 2, 1}, {7, 1, 1}, // not listed: type 3
        {0, 1, 1},                                                                   // entry 0 is type 3
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        link.firmware.setBoardVersion(c.version, 0);
        int model = -1;
        EXPECT_EQ(asic.getMemoryModel(model), c.result);
        EXPECT_EQ(model, c.model);
    }
    EXPECT_TRUE(reports.messages().empty());
}

TEST_F(AsicFixture, TableFaultsAreReportedWithTheVersion) {
    // Type 8 and type -1 are table faults. Version 4 lies beyond the highest version, 3.
    writeDeviceList("[OSTREL_OWS_Device_Version_Count]\n"
                    "HighestVersionNumber=3\n"
                    "[OSTREL_OWS_Device_Board_Type]\n"
                    "VerNum0001BoardType=8\n"
                    "VerNum0002BoardType=-1\n");
    int model = 0;
    link.firmware.setBoardVersion(1, 0);
    EXPECT_EQ(asic.getMemoryModel(model), 0);
    link.firmware.setBoardVersion(2, 0);
    EXPECT_EQ(asic.getMemoryModel(model), 0);
    link.firmware.setBoardVersion(4, 0);
    EXPECT_EQ(asic.getMemoryModel(model), 0);
    const std::vector<std::string> messages = reports.messages();
    ASSERT_EQ(messages.size(), 3u);
    // Each message carries the version, 1, and the bad type, 8.
    EXPECT_NE(messages[0].find("1"), std::string::npos);
    EXPECT_NE(messages[0].find("8"), std::string::npos);
    EXPECT_NE(messages[1].find("-1"), std::string::npos);
    EXPECT_NE(messages[2].find("4"), std::string::npos);
    // A bad type and a version beyond the table give different host messages.
    EXPECT_NE(messages[0], messages[2]); // 330 and 331 are different messages
}

// With no list file, version 0 still resolves as type 3 (model 1). Every other version is beyond
// the table and reported once.
TEST_F(AsicFixture, WithoutTheFileOnlyVersionZeroIsKnown) {
    int model = 0;
    link.firmware.setBoardVersion(0, 0);
    EXPECT_EQ(asic.getMemoryModel(model), 1);
    for (int version : {1, 65535}) {
        link.firmware.setBoardVersion(version, 0);
        // Cleared per version so each report can be matched to its own version.
        reports.clear();
        EXPECT_EQ(asic.getMemoryModel(model), 0);
        ASSERT_EQ(reports.messages().size(), 1u);
        EXPECT_NE(reports.messages()[0].find(std::to_string(version)), std::string::npos);
    }
}

TEST_F(AsicFixture, EmptyFolderMeansTheCurrentFolder) {
    writeDeviceList("[OSTREL_OWS_Device_Version_Count]\nHighestVersionNumber=2\n"
                    "[OSTREL_OWS_Device_Board_Type]\nVerNum0002BoardType=6\n");
    // With an empty folder the list is read from the process's current directory, so the test
    // changes into the station folder for the lookup.
    link.setFolder("");
    asic.init(&link); // tables again, from the new folder
    char previous[4096];
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(::chdir(station.dir().c_str()), 0);
    link.firmware.setBoardVersion(2, 0);
    int model = 0;
    const int result = asic.getMemoryModel(model);
    // The directory is restored before any expectation is checked, so later tests run in the
    // original directory.
    ASSERT_EQ(::chdir(previous), 0);
    EXPECT_EQ(result, 1);
    // Version 2 has type 6, which gives model 2.
    EXPECT_EQ(model, 2);
}

TEST_F(AsicFixture, FriendlyNamesComeFromTheCurrentLanguage) {
    // Names come from the section for the current language, with surrounding quotes removed. A
    // version missing from that section, including version 0, gets an empty name.
    writeDeviceList("[OSTREL_OWS_Device_Version_Count]\r\nHighestVersionNumber=2\r\n"
                    "[OSTREL_OWS_Device_Friendly_Name_Lang0]\r\nVerNumString0001=\"LVDO one output\"\r\n"
                    "VerNumString0002=HVDO two outputs\r\n"
                    "[OSTREL_OWS_Device_Friendly_Name_Lang1]\r\nVerNumString0001=LVDO ein Ausgang\r\n");
    struct Case {
        int language;
        int version;
        std::string name;
    };
    const Case cases[] = {
        {0, 1, "LVDO one output"},
        {0, 2, "HVDO two outputs"},
        {0, 0, ""},
        {1, 1, "LVDO ein Ausgang"},
        {1, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The language manager is shared by the whole test program, hence the reset to language 0
        // after the loop.
        LanguageManager::instance()->setCurrentLanguage(c.language);
        // Rebinding makes the next lookup read the names again, now in the chosen language.
        asic.init(&link); // names are read on first use after binding
        link.firmware.setBoardVersion(c.version, 4);
        int version = -1;
        int revision = -1;
        std::string name = "old";
        EXPECT_EQ(asic.getBoardRevString(version, revision, name), 1);
        EXPECT_EQ(version, c.version);
        EXPECT_EQ(revision, 4);
        EXPECT_EQ(name, c.name);
    }
    LanguageManager::instance()->setCurrentLanguage(0);

    // Beyond the table: host message 327 as the name.
    link.firmware.setBoardVersion(3, 1);
    int version = 0;
    int revision = 0;
    std::string name;
    EXPECT_EQ(asic.getBoardRevString(version, revision, name), 1);
    EXPECT_EQ(version, 3);
    EXPECT_FALSE(name.empty());
    EXPECT_EQ(name, hostString(327));
    EXPECT_TRUE(reports.messages().empty());
}

TEST_F(AsicFixture, HighestVersionNumberIsKeptToWhatABoardCanReport) {
    struct Case {
        const char* highest;
        int version;
        int model;
        int result;
    };
    // The number is limited to 0..65535. 70000 becomes 65535, so version 65535 is in the table
    // with type 3 (model 1). -5 becomes 0, so version 1 fails with model 3.
    const Case cases[] = {
        {"70000", 65535, 1, 1}, // 65535 kept: the last version is in the table (type 3)
        {"-5", 1, 3, 0},        // 0 kept: version 1 is beyond the table
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.highest);
        writeDeviceList(std::string("[OSTREL_OWS_Device_Version_Count]\nHighestVersionNumber=") + c.highest +
                        "\n");
        // Rebinding makes the next lookups read the rewritten file.
        asic.init(&link);
        reports.clear();
        link.firmware.setBoardVersion(c.version, 0);
        int model = 0;
        EXPECT_EQ(asic.getMemoryModel(model), c.result);
        EXPECT_EQ(model, c.model);
        std::string name;
        int version = 0;
        int revision = 0;
        // The name lookup also needs the highest version, yet the out-of-range number is reported
        // only once across both lookups.
        asic.getBoardRevString(version, revision, name);
        // One message for the number, whichever table read it first.
        const std::vector<std::string> messages = reports.messages();
        ASSERT_GE(messages.size(), 1u);
        EXPECT_NE(messages[0].find(std::string("HighestVersionNumber ") + c.highest), std::string::npos);
        EXPECT_EQ(
            std::count_if(messages.begin(), messages.end(),
                          [](const std::string& m) { return m.find("HighestVersionNumber") != m.npos; }),
            1);
    }
}

TEST(SerialAsicObjectTest, ResetEmptiesTheImageAndTheBaseNamesNoLibrary) {
    ProbeAsic asic;
    asic.fillImage();
    asic.reset();
    EXPECT_TRUE(asic.image().empty());
    // The base object reports library type 3.
    EXPECT_EQ(asic.libraryTypeLoaded(), 3);
}

} // namespace
