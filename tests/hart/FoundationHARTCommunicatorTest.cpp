// The communicator over the real link, the real driver kit and the transmitter
// simulator on a pseudo-terminal; the connect sequence's waits run on a fake clock.
#include "hart/FoundationHARTCommunicator.h"

#include "app/FoundationHARTFactoryParametersPage.h"
#include "app/FoundationHARTProcessDataPage.h"
#include "app/ProgressDialog.h"
#include "app/TransmitterToolHooks.h"
#include "core/Registry.h"
#include "core/TempHive.h"
#include "hart/HARTDLL_2013Component.h"
#include "hart/HartCodes.h"
#include "platform/Clock.h"
#include "platform/Numbers.h"
#include "platform/Report.h"
#include "support/FakeClock.h"
#include "support/ReportCapture.h"
#include "support/SimulatorOnPty.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QProgressBar>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Item = FoundationHARTCommunicator::Item;
using Commands = std::vector<std::uint8_t>;

// Each test gets a temporary hive to write component configuration into. It also gets a fake clock
// that records the connect sequence's waits instead of sleeping, and a capture of reported
// messages.
class CommunicatorTest : public TempHive {
protected:
    void TearDown() override {
        // The chooser is a static hook, so a lambda that captures a finished test's locals must
        // not stay installed for the next test.
        HARTDLL_2013Component::setComPortChooser({});
        TempHive::TearDown();
    }

    // Component 17 as a station configures it; Retries 0 makes every connect
    // attempt a single command 0 on the wire.
    void configureLink(int comPort, int retries = 0) {
        // formatC with %08x writes each number as eight hex digits, so port 12 becomes
        // dword:0000000c and retries 0 becomes dword:00000000.
        writeHive(platform::formatC("[Component17]\n"
                                    "\"Enabled\"=dword:00000001\n"
                                    "\"ClassName\"=\"HARTDLL_2013Component\"\n"
                                    "\"BrickName\"=\"\"\n"
                                    "\"COMPort\"=dword:%08x\n"
                                    "\"Retries\"=dword:%08x",
                                    comPort, retries));
    }

    // Reads back component 17's COMPort value, or -1 when it is missing, to see what the connect
    // sequence stored.
    static int storedComPort() {
        Registry registry;
        EXPECT_EQ(registry.openComponentKey(17, 0), 1);
        return registry.getValueInt("COMPort", -1, 1);
    }

    // Converts the link's CStringArray of messages into a vector so tests can search and count
    // them.
    static std::vector<std::string> linkMessages(FoundationHARTCommunicator& communicator) {
        CStringArray messages;
        communicator.getLink()->getMessages(&messages);
        return messages;
    }

    static std::string item(FoundationHARTCommunicator& communicator, int index) {
        std::string text;
        communicator.getItemString(index, text);
        return text;
    }

    // Connects a communicator to `sim`; the test stops when that fails.
    void connect(FoundationHARTCommunicator& communicator, stationtest::SimulatorOnPty& sim) {
        // The simulator must be ready before its pty number can become the configured COM port.
        ASSERT_TRUE(sim.ready);
        configureLink(sim.comNumber());
        ASSERT_EQ(communicator.start(), 1);
        linkMessages(communicator); // the connect messages are not what a test looks at
    }

    platform::FakeClock clock;
    // Declared after clock, so the clock already exists when it is installed. Members are
    // destroyed in reverse order, so the clock also outlives this ScopedClock.
    platform::ScopedClock useClock{clock};
    platform::ReportCapture reports;
};

// A responsive simulator costs no pauses (totalSlept is 0). The identity items show the
// simulator's manufacturer, device type and revision, and the link belongs to component 17.
TEST_F(CommunicatorTest, ConnectsOnTheFirstAttemptAndFillsTheIdentity) {
    stationtest::SimulatorOnPty sim;
    ASSERT_TRUE(sim.ready);
    const int port = sim.comNumber();
    configureLink(port);
    FoundationHARTCommunicator communicator;

    EXPECT_EQ(communicator.start(), 1);

    EXPECT_EQ(clock.totalSlept(), 0u);
    EXPECT_EQ(item(communicator, Item::manufacturerItem), "250");
    EXPECT_EQ(item(communicator, Item::deviceTypeItem), "129");
    EXPECT_EQ(item(communicator, Item::deviceRevisionItem), "1");
    // Both init runs opened a channel; the connect is command 0 then command 13.
    EXPECT_EQ(sim.session.receivedCommands(), (Commands{0, 13}));
    EXPECT_EQ(storedComPort(), port);
    ASSERT_NE(communicator.getLink(), nullptr);
    EXPECT_EQ(communicator.getLink()->getComponentID(), 17);
}

// The simulator answers only from its third command on, so the first two command 0 attempts fail.
// Each failure is followed by a pause, 2 × 1000 ms = 2000 on the fake clock, before the third
// attempt succeeds and command 13 follows.
TEST_F(CommunicatorTest, TransmitterAnsweringOnTheThirdAttemptCostsTwoPauses) {
    SlaveOptions options;
    options.answerFrom = 3;
    stationtest::SimulatorOnPty sim(options);
    ASSERT_TRUE(sim.ready);
    configureLink(sim.comNumber());
    FoundationHARTCommunicator communicator;

    EXPECT_EQ(communicator.start(), 1);

    EXPECT_EQ(clock.totalSlept(), 2000u);
    EXPECT_EQ(sim.session.receivedCommands(), (Commands{0, 0, 0, 13}));
    EXPECT_EQ(item(communicator, Item::manufacturerItem), "250");
}

// The simulator would answer only from its 1000th command, so all five attempts fail and their
// five 1000 ms pauses total 5000. Each failure leaves one "HART No Device Response!" link message,
// and the identity items stay empty.
TEST_F(CommunicatorTest, SilentTransmitterFailsAfterFiveAttemptsAndFivePauses) {
    SlaveOptions options;
    options.answerFrom = 1000;
    stationtest::SimulatorOnPty sim(options);
    ASSERT_TRUE(sim.ready);
    configureLink(sim.comNumber());
    FoundationHARTCommunicator communicator;

    EXPECT_EQ(communicator.start(), 0);

    // A pause follows the fifth attempt too; there is no sixth.
    EXPECT_EQ(clock.totalSlept(), 5000u);
    EXPECT_EQ(sim.session.receivedCommands(), (Commands{0, 0, 0, 0, 0}));
    for (int i : {Item::manufacturerItem, Item::deviceTypeItem, Item::deviceRevisionItem}) {
        EXPECT_EQ(item(communicator, i), "");
    }
    const std::vector<std::string> messages = linkMessages(communicator);
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "HART No Device Response!"), 5);
}

// comNumberFor maps a path that does not exist to a port number. Registering that port fails on
// every attempt, yet all attempts and pauses still run (5000 ms in all), and the first link
// message names the port.
TEST_F(CommunicatorTest, PortThatCannotBeOpenedFailsEveryAttempt) {
    const int port = stationtest::comNumberFor(dir_ + "/no-such-device");
    configureLink(port);
    FoundationHARTCommunicator communicator;

    EXPECT_EQ(communicator.start(), 0);

    EXPECT_EQ(clock.totalSlept(), 5000u);
    const std::vector<std::string> messages = linkMessages(communicator);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front(), "Could not register HART COM" + std::to_string(port));
    // The configured port stays configured.
    EXPECT_EQ(storedComPort(), port);
}

// Port 0 in the configuration makes the link ask the chooser, exactly once here, and the port it
// returns is written back to the hive.
TEST_F(CommunicatorTest, PortChosenAtStartIsStoredForTheNextStart) {
    stationtest::SimulatorOnPty sim;
    ASSERT_TRUE(sim.ready);
    const int port = sim.comNumber();
    configureLink(0);
    int asked = 0;
    HARTDLL_2013Component::setComPortChooser([&](int& chosen) {
        ++asked;
        chosen = port;
        return true;
    });
    FoundationHARTCommunicator communicator;

    EXPECT_EQ(communicator.start(), 1);

    EXPECT_EQ(asked, 1);
    EXPECT_EQ(storedComPort(), port);
}

// A cancelled choice stores 0, and the link then fails to register COM0, so start() returns 0.
TEST_F(CommunicatorTest, CancelledPortChoiceIsStoredAsZeroAndNothingConnects) {
    configureLink(0);
    HARTDLL_2013Component::setComPortChooser([](int&) { return false; });
    FoundationHARTCommunicator communicator;

    EXPECT_EQ(communicator.start(), 0);

    EXPECT_EQ(storedComPort(), 0);
    const std::vector<std::string> messages = linkMessages(communicator);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front(), "Could not register HART COM0");
}

// Without component 17 there is no link: nothing is tried, nothing waits, and
// every operation fails without touching a link.
TEST_F(CommunicatorTest, MissingLinkConfigurationFailsEverythingClearly) {
    // Only component 3 is configured, so there is no component 17 to build a link from.
    writeHive("[Component3]\n\"Enabled\"=dword:00000001");
    FoundationHARTCommunicator communicator;

    EXPECT_EQ(communicator.start(), 0);

    EXPECT_EQ(communicator.getLink(), nullptr);
    EXPECT_EQ(clock.totalSlept(), 0u);
    const std::vector<std::string> shown = reports.messages();
    EXPECT_NE(std::find(shown.begin(), shown.end(), FoundationHARTCommunicator::noLinkText), shown.end());

    std::uint8_t b = 0;
    float f = 0.0f;
    int i = 0;
    // Every operation must return 0. The outputs share b, f and i because only the return values
    // are checked.
    const std::vector<std::pair<const char*, std::function<int()>>> operations = {
        {"readSystemConfig", [&] { return communicator.readSystemConfig(); }},
        {"writeSystemConfig", [&] { return communicator.writeSystemConfig(); }},
        {"readVariableAssignments", [&] { return communicator.readVariableAssignments(); }},
        {"writeVariableSetup", [&] { return communicator.writeVariableSetup(0, 2, 1, 47, 47, 32); }},
        {"readVariableSetup", [&] { return communicator.readVariableSetup(&b, &b, &b, &b, &b, &b); }},
        {"writeRange", [&] { return communicator.writeRange(0, 0.0f, 1.0f, 47); }},
        {"readRange", [&] { return communicator.readRange(0, &f, &f, &b); }},
        {"writeOffset", [&] { return communicator.writeOffset(0, 47, 1.0f); }},
        {"readOffset", [&] { return communicator.readOffset(0, &b, &f); }},
        {"writeEepromField", [&] { return communicator.writeEepromField(89, 3, 0.0f); }},
        {"readEepromField", [&] { return communicator.readEepromField(89, &i, &f); }},
    };
    for (const auto& [name, operation] : operations) {
        EXPECT_EQ(operation(), 0) << name;
    }
    // With no link, readDynamicValue gives 0.0 and records 0 as its result.
    EXPECT_EQ(communicator.readDynamicValue(0), 0.0);
    EXPECT_EQ(communicator.lastDynamicReadResult(), 0);
}

// "Feet" is text, so its int reading is 0. Index 12 is already outside, which confirms the items
// run from 0 to 11. getInterfaceName appends to the text it is given rather than replacing it.
TEST_F(CommunicatorTest, ItemsAreTwelveAndAccessorsOutsideThemThrow) {
    FoundationHARTCommunicator communicator;
    communicator.setItemString(Item::lengthUnitItem, "Feet");
    EXPECT_EQ(communicator.getItemInt(Item::lengthUnitItem), 0);
    for (int index : {-1, 12}) {
        EXPECT_THROW(communicator.setItemInt(index, 1), std::invalid_argument) << index;
        EXPECT_THROW(communicator.getItemDouble(index), std::invalid_argument) << index;
    }
    std::string name = "Interface: ";
    communicator.getInterfaceName(name);
    EXPECT_EQ(name, "Interface: Foundation HART");
}

// The gradient 9e-6 is shown multiplied by 1,000,000 with two decimals, giving "9.00". The length
// and head adder appear as six-decimal numbers, the switches as 0 or 1, and the unit by its name.
TEST_F(CommunicatorTest, SystemConfigurationReadsIntoTheItems) {
    stationtest::SimulatorOnPty sim;
    FoundationHARTCommunicator communicator;
    connect(communicator, sim);

    // The simulator starts with gradient 9e-6, length 120 inches, flags 0x8C.
    ASSERT_EQ(communicator.readSystemConfig(), 1);

    const std::vector<std::pair<int, std::string>> expected = {
        {Item::gradientItem, "9.00"},      {Item::lengthItem, "12000000.000000"},
        {Item::headAdderItem, "0.000000"}, {Item::displayUnitsItem, "0"},
        {Item::float2Item, "1"},           {Item::temperatureItem, "1"},
        {Item::displayDisabledItem, "0"},  {Item::alarmItem, "1"},
        {Item::lengthUnitItem, "Inches"},
    };
    for (const auto& [index, text] : expected) {
        EXPECT_EQ(item(communicator, index), text) << "item " << index;
    }
}

// What the items say is what the transmitter holds after the write: the
// conversions both ways, read back through command 129.
TEST_F(CommunicatorTest, SystemConfigurationWritesTheItemsBack) {
    // Each case changes only its written items, then writes them, marks every item from
    // gradientItem on as stale and reads back, so each read-back text comes from the transmitter.
    // Unit names match case-sensitively: "meters" is unknown and goes out as inches. Display units
    // outside the accepted values, such as 7 or empty, come back as 3.
    struct Case {
        const char* what;
        std::vector<std::pair<int, std::string>> written;
        std::vector<std::pair<int, std::string>> readBack;
    };
    const std::vector<Case> cases = {
        {"scaled numbers and a unit",
         {{Item::gradientItem, "11.2"},
          {Item::lengthItem, "1250000"},
          {Item::headAdderItem, "1.5"},
          {Item::lengthUnitItem, "Meters"}},
         {{Item::gradientItem, "11.20"},
          {Item::lengthItem, "1250000.000000"},
          {Item::headAdderItem, "1.500000"},
          {Item::lengthUnitItem, "Meters"}}},
        {"an unknown unit name is sent as inches",
         {{Item::lengthUnitItem, "meters"}},
         {{Item::lengthUnitItem, "Inches"}}},
        {"display units 1", {{Item::displayUnitsItem, "1"}}, {{Item::displayUnitsItem, "1"}}},
        {"display units 7 is none of them", {{Item::displayUnitsItem, "7"}}, {{Item::displayUnitsItem, "3"}}},
        {"empty display units is none of them",
         {{Item::displayUnitsItem, ""}},
         {{Item::displayUnitsItem, "3"}}},
        {"switches flipped",
         {{Item::float2Item, "0"},
          {Item::temperatureItem, "0"},
          {Item::displayDisabledItem, "1"},
          {Item::alarmItem, "0"}},
         {{Item::float2Item, "0"},
          {Item::temperatureItem, "0"},
          {Item::displayDisabledItem, "1"},
          {Item::alarmItem, "0"}}},
    };
    stationtest::SimulatorOnPty sim;
    FoundationHARTCommunicator communicator;
    connect(communicator, sim);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Start from the transmitter's current values, so only the named items change.
        ASSERT_EQ(communicator.readSystemConfig(), 1);
        for (const auto& [index, text] : c.written) {
            communicator.setItemString(index, text);
        }
        ASSERT_EQ(communicator.writeSystemConfig(), 1);
        // Items below gradientItem, the identity items, are not overwritten.
        for (int index = Item::gradientItem; index < Item::itemTotal; ++index) {
            communicator.setItemString(index, "stale");
        }
        ASSERT_EQ(communicator.readSystemConfig(), 1);
        for (const auto& [index, text] : c.readBack) {
            EXPECT_EQ(item(communicator, index), text) << "item " << index;
        }
    }
}

// Numbers the user did not change go back with the bits the transmitter sent,
// not through their rounded item texts (the gradient's has two decimals).
TEST_F(CommunicatorTest, UnchangedNumbersAreWrittenBackAsRead) {
    // Gives a float's bit pattern, most significant byte first, in the same layout as the command
    // data built and compared below.
    const auto be = [](float value) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        return std::vector<std::uint8_t>{
            static_cast<std::uint8_t>(bits >> 24), static_cast<std::uint8_t>(bits >> 16),
            static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits)};
    };
    // Command 128 data: flags 0x8C, a zero byte, then the gradient, the byte 47, the length and
    // the head adder, 2 + 4 + 1 + 4 + 4 = 15 bytes.
    std::vector<std::uint8_t> config = {0x8C, 0};
    for (const auto& part :
         {be(9.123456e-6f), std::vector<std::uint8_t>{47}, be(118.110237f), be(0.3333333f)}) {
        config.insert(config.end(), part.begin(), part.end());
    }
    // The setup callback writes this configuration into the model before the communicator
    // connects, and the model must accept it with response code 0.
    stationtest::SimulatorOnPty sim(
        {}, [&](TransmitterModel& model) { ASSERT_EQ(model.handle(128, config).responseCode, 0); });
    FoundationHARTCommunicator communicator;
    connect(communicator, sim);
    // Bytes 2 to 14 of the command 129 reply (4 + 1 + 4 + 4 = 13 bytes), the part after the two
    // leading bytes.
    const auto held = [&sim] {
        const std::vector<std::uint8_t> data = sim.model().handle(129, {}).data;
        return std::vector<std::uint8_t>(data.begin() + 2,
                                         data.begin() + 15); // gradient, units, length, head adder
    };
    const std::vector<std::uint8_t> before = held();

    ASSERT_EQ(communicator.readSystemConfig(), 1);
    // 9.123456e-6 is shown as "9.12". Writing that text back would send 9.12e-6, so bytes that are
    // unchanged after the write show that the bits as read were reused.
    ASSERT_EQ(item(communicator, Item::gradientItem), "9.12");
    communicator.setItemString(Item::displayDisabledItem, "1");
    ASSERT_EQ(communicator.writeSystemConfig(), 1);
    EXPECT_EQ(held(), before);
    // 0x8C becomes 0xAC, which differ only in bit 0x20, so the display-disabled switch changes
    // that bit alone.
    EXPECT_EQ(sim.model().handle(129, {}).data.at(0), 0xAC);

    // A number that was changed is written from its text.
    ASSERT_EQ(communicator.readSystemConfig(), 1);
    communicator.setItemString(Item::gradientItem, "9.5");
    ASSERT_EQ(communicator.writeSystemConfig(), 1);
    const std::vector<std::uint8_t> after = held();
    // Only the gradient's 4 bytes change, to 9.5 divided by 1,000,000; the remaining 9 bytes keep
    // the values that were read.
    EXPECT_EQ(std::vector<std::uint8_t>(after.begin(), after.begin() + 4), be(9.5f / 1000000.0f));
    EXPECT_EQ(std::vector<std::uint8_t>(after.begin() + 4, after.end()),
              std::vector<std::uint8_t>(before.begin() + 4, before.end()));
}

// Destroying the simulator removes the transmitter. The failed read reports "Error reading
// SystemConfig from HART sensor" and leaves the item text untouched.
TEST_F(CommunicatorTest, FailedConfigurationReadLeavesTheItems) {
    auto sim = std::make_unique<stationtest::SimulatorOnPty>();
    FoundationHARTCommunicator communicator;
    connect(communicator, *sim);
    communicator.setItemString(Item::gradientItem, "kept");
    sim.reset(); // the transmitter goes away

    EXPECT_NE(communicator.readSystemConfig(), 1);

    EXPECT_EQ(item(communicator, Item::gradientItem), "kept");
    const std::vector<std::string> shown = reports.messages();
    EXPECT_NE(std::find(shown.begin(), shown.end(), "Error reading SystemConfig from HART sensor"),
              shown.end());
}

// With every unit argument 0, no command 53 is sent: only command 51 follows the connect's 0 and
// 13. The read-back shows the three variable codes in the order given.
TEST_F(CommunicatorTest, VariableSetupWithoutUnitsSendsOnlyTheAssignments) {
    stationtest::SimulatorOnPty sim;
    FoundationHARTCommunicator communicator;
    connect(communicator, sim);

    EXPECT_EQ(communicator.writeVariableSetup(HartCodes::levelFloat2, HartCodes::temperature,
                                              HartCodes::levelFloat1, 0, 0, 0),
              1);

    EXPECT_EQ(sim.session.receivedCommands(), (Commands{0, 13, 51}));
    std::uint8_t codes[3] = {};
    std::uint8_t units[3] = {};
    ASSERT_EQ(
        communicator.readVariableSetup(&codes[0], &codes[1], &codes[2], &units[0], &units[1], &units[2]), 1);
    EXPECT_EQ(codes[0], HartCodes::levelFloat2);
    EXPECT_EQ(codes[1], HartCodes::temperature);
    EXPECT_EQ(codes[2], HartCodes::levelFloat1);
}

// Each nonzero unit gets its own command 53 before command 51. The SV unit of 0 is skipped, which
// leaves two 53s and keeps the SV in inches.
TEST_F(CommunicatorTest, VariableSetupWritesUnitsBeforeTheAssignments) {
    stationtest::SimulatorOnPty sim;
    FoundationHARTCommunicator communicator;
    connect(communicator, sim);

    EXPECT_EQ(communicator.writeVariableSetup(HartCodes::levelFloat1, HartCodes::levelFloat2,
                                              HartCodes::temperature, HartCodes::centimeters, 0,
                                              HartCodes::degreesFahrenheit),
              1);

    EXPECT_EQ(sim.session.receivedCommands(), (Commands{0, 13, 53, 53, 51}));
    std::uint8_t codes[3] = {};
    std::uint8_t units[3] = {};
    ASSERT_EQ(
        communicator.readVariableSetup(&codes[0], &codes[1], &codes[2], &units[0], &units[1], &units[2]), 1);
    EXPECT_EQ(units[0], HartCodes::centimeters);
    EXPECT_EQ(units[1], HartCodes::inches); // left as it was
    EXPECT_EQ(units[2], HartCodes::degreesFahrenheit);
}

// With the transmitter gone, the first command 53 fails and writeVariableSetup returns 0 at once.
// One failure message for 53 and none for 51 show that neither the later units writes nor the
// assignments were attempted.
TEST_F(CommunicatorTest, VariableSetupStopsAtTheFirstFailedUnitsWrite) {
    auto sim = std::make_unique<stationtest::SimulatorOnPty>();
    FoundationHARTCommunicator communicator;
    connect(communicator, *sim);
    sim.reset();

    EXPECT_EQ(communicator.writeVariableSetup(0, 2, 1, HartCodes::inches, HartCodes::inches,
                                              HartCodes::degreesCelsius),
              0);

    const std::vector<std::string> messages = linkMessages(communicator);
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Failure writing HART Device command = 53"),
              messages.end());
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "Failure writing HART Device command = 53"), 1);
    EXPECT_EQ(std::find(messages.begin(), messages.end(), "Failure writing HART Device command = 51"),
              messages.end());
}

// readVariableAssignments comes first, so the communicator knows which variable each dynamic slot
// holds. After the read at index 0, slot 0 matches model variable 0, cached slot 1 matches model
// variable 2 and cached slot 2 matches model variable 1.
TEST_F(CommunicatorTest, DynamicValuesFollowTheAssignments) {
    // Values held still, so the model can be compared with what was read.
    SlaveOptions steady;
    steady.drift = false;
    stationtest::SimulatorOnPty sim(steady);
    FoundationHARTCommunicator communicator;
    connect(communicator, sim);
    ASSERT_EQ(communicator.readVariableAssignments(), 1);

    const double pv = communicator.readDynamicValue(0);
    EXPECT_EQ(communicator.lastDynamicReadResult(), 1);
    // PV level 1 and SV level 2 in inches, TV the temperature in degrees Celsius.
    EXPECT_NEAR(pv, sim.model().variableValue(0), 1e-3);
    EXPECT_NEAR(communicator.cachedDynamicValue(1), sim.model().variableValue(2), 1e-3);
    EXPECT_NEAR(communicator.cachedDynamicValue(2), sim.model().variableValue(1), 1e-3);
    EXPECT_NE(pv, 0.0);

    // Index 3 is no variable, but the read still happens.
    const std::size_t before = sim.session.receivedCommands().size();
    // Index 3 returns 0.0, yet exactly one more command goes out, command 3.
    EXPECT_EQ(communicator.readDynamicValue(3), 0.0);
    const Commands after = sim.session.receivedCommands();
    ASSERT_EQ(after.size(), before + 1);
    EXPECT_EQ(after.back(), 3);
}

// After the transmitter goes away, readDynamicValue returns the last good value, and
// lastDynamicReadResult no longer reports 1.
TEST_F(CommunicatorTest, FailedDynamicReadKeepsThePreviousValue) {
    auto sim = std::make_unique<stationtest::SimulatorOnPty>();
    FoundationHARTCommunicator communicator;
    connect(communicator, *sim);
    ASSERT_EQ(communicator.readVariableAssignments(), 1);
    const double pv = communicator.readDynamicValue(0);
    ASSERT_EQ(communicator.lastDynamicReadResult(), 1);
    sim.reset();

    EXPECT_EQ(communicator.readDynamicValue(0), pv);
    EXPECT_NE(communicator.lastDynamicReadResult(), 1);
}

// A written range comes back through readRange with the same limits and unit.
TEST_F(CommunicatorTest, RangesRoundTrip) {
    stationtest::SimulatorOnPty sim;
    FoundationHARTCommunicator communicator;
    connect(communicator, sim);

    ASSERT_EQ(communicator.writeRange(HartCodes::levelFloat2, 2.5f, 80.0f, HartCodes::inches), 1);
    float lower = -1.0f;
    float upper = -1.0f;
    std::uint8_t units = 0;
    ASSERT_EQ(communicator.readRange(HartCodes::levelFloat2, &lower, &upper, &units), 1);
    EXPECT_FLOAT_EQ(lower, 2.5f);
    EXPECT_FLOAT_EQ(upper, 80.0f);
    EXPECT_EQ(units, HartCodes::inches);
}

// Level 2 has its own offset; every other variable code means level 1.
TEST_F(CommunicatorTest, OffsetsGoToTheLevelTheVariableSelects) {
    // Some cases read back with a different code than they wrote: the temperature offset is read
    // as levelFloat1 and the noVariable one as volumeFloat1. Each read therefore sees the last
    // write to the same level.
    struct Case {
        std::uint8_t writtenFor;
        float offset;
        std::uint8_t readFor;
    };
    const std::vector<Case> cases = {
        {HartCodes::levelFloat2, 3.0f, HartCodes::levelFloat2},
        {HartCodes::levelFloat1, 1.5f, HartCodes::levelFloat1},
        {HartCodes::temperature, 2.25f, HartCodes::levelFloat1},
        {HartCodes::noVariable, 4.0f, HartCodes::volumeFloat1},
    };
    stationtest::SimulatorOnPty sim;
    FoundationHARTCommunicator communicator;
    connect(communicator, sim);
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.writtenFor));
        ASSERT_EQ(communicator.writeOffset(c.writtenFor, HartCodes::inches, c.offset), 1);
        std::uint8_t units = 0;
        float offset = 0.0f;
        ASSERT_EQ(communicator.readOffset(c.readFor, &units, &offset), 1);
        EXPECT_FLOAT_EQ(offset, c.offset);
        EXPECT_EQ(units, HartCodes::inches);
    }
    // Level 2 kept its own offset through the level 1 writes.
    std::uint8_t units = 0;
    float offset = 0.0f;
    ASSERT_EQ(communicator.readOffset(HartCodes::levelFloat2, &units, &offset), 1);
    EXPECT_FLOAT_EQ(offset, 3.0f);
}

// In these round trips field 64 carries an int and field 58 a float. After the simulator is
// destroyed, a failed read returns something other than 1 and leaves 77 and 7.5 in the outputs.
TEST_F(CommunicatorTest, EepromFieldsRoundTripAndAFailedReadLeavesTheOutputs) {
    auto sim = std::make_unique<stationtest::SimulatorOnPty>();
    FoundationHARTCommunicator communicator;
    connect(communicator, *sim);

    ASSERT_EQ(communicator.writeEepromField(64, -1000, 0.0f), 1);
    ASSERT_EQ(communicator.writeEepromField(58, 0, 1.25f), 1);
    int intValue = 0;
    float floatValue = 0.0f;
    ASSERT_EQ(communicator.readEepromField(64, &intValue, &floatValue), 1);
    EXPECT_EQ(intValue, -1000);
    ASSERT_EQ(communicator.readEepromField(58, &intValue, &floatValue), 1);
    EXPECT_FLOAT_EQ(floatValue, 1.25f);

    sim.reset();
    intValue = 77;
    floatValue = 7.5f;
    EXPECT_NE(communicator.readEepromField(64, &intValue, &floatValue), 1);
    EXPECT_EQ(intValue, 77);
    EXPECT_EQ(floatValue, 7.5f);
}

// In a program with windows the connect sequence shows its progress window
// while the link starts (here: while the link asks for a port), and removes it.
TEST_F(CommunicatorTest, ProgressWindowIsShownWhileConnecting) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // QApplication keeps a reference to argc and uses argv, so both must stay alive as long as the
    // application does. The setenv call above passes 0 for overwrite, so an already set platform
    // is kept and offscreen is used only otherwise.
    int argc = 1;
    char name[] = "hart_communicator_test";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    installTransmitterToolHooks(); // the program's progress window and pages
    // Collects the top-level ProgressDialog windows that are visible.
    const auto progressWindows = [] {
        std::vector<ProgressDialog*> found;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = dynamic_cast<ProgressDialog*>(widget);
                dialog != nullptr && dialog->isVisible()) {
                found.push_back(dialog);
            }
        }
        return found;
    };
    std::string message;
    int range = -1;
    configureLink(0);
    // The chooser runs inside start() while the connect sequence is under way. It records the one
    // visible dialog's text and its progress bar maximum (-1 if the bar is hidden), then cancels
    // so that nothing connects.
    HARTDLL_2013Component::setComPortChooser([&](int&) {
        const std::vector<ProgressDialog*> shown = progressWindows();
        if (shown.size() == 1 && shown[0]->messageEdit != nullptr && shown[0]->progressBar != nullptr) {
            message = shown[0]->messageEdit->toPlainText().toStdString();
            range = shown[0]->progressBar->isVisible() ? shown[0]->progressBar->maximum() : -1;
        }
        return false;
    });
    FoundationHARTCommunicator communicator;

    EXPECT_EQ(communicator.start(), 0);

    EXPECT_EQ(message, "Initializing HART Hardware...");
    EXPECT_EQ(range, 8);
    // The window is gone afterwards even though the connect failed.
    EXPECT_TRUE(progressWindows().empty());
}

// Page (0, 1) is the factory parameters page, (1, 0) is the process data page, and index 3 gives
// no page. The test takes ownership of each returned page through unique_ptr.
TEST_F(CommunicatorTest, PagesComeInTheMainWindowsOrder) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int argc = 1;
    char name[] = "hart_communicator_test";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    installTransmitterToolHooks(); // the program's progress window and pages
    FoundationHARTCommunicator communicator;

    std::unique_ptr<BasePage> general(communicator.createPage(0, 1));
    std::unique_ptr<BasePage> processData(communicator.createPage(1, 0));

    EXPECT_NE(dynamic_cast<FoundationHARTFactoryParametersPage*>(general.get()), nullptr);
    EXPECT_NE(dynamic_cast<FoundationHARTProcessDataPage*>(processData.get()), nullptr);
    EXPECT_EQ(communicator.createPage(3, 0), nullptr);
}

} // namespace
