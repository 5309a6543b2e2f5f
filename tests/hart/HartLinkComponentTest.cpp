// The HART link component over the real driver kit and the transmitter
// simulator: configuration, the no-port question, connect, and the bytes each
// read and write puts on the wire.
#include "LinkFixture.h"

#include "platform/SerialPort.h"
#include "support/ReportCapture.h"

#include <gmock/gmock.h>

using linktest::Bytes;
using linktest::LinkOverSimulator;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

using LinkConfigTest = LinkOverSimulator;

// Whether COMPort is stored as 0 or missing, building the link asks the chooser exactly once. A
// declined choice leaves port 0, channel -1 and one failure message.
TEST_F(LinkConfigTest, NoConfiguredPortAsksAndACancelledChoiceOpensNothing) {
    struct Case {
        const char* name;
        std::optional<int> comPort;
    };
    for (const Case& c : {Case{"COMPort 0", 0}, Case{"COMPort missing", std::nullopt}}) {
        SCOPED_TRACE(c.name);
        int asked = 0;
        // The stub counts calls and declines; the int& is the port it would fill in.
        HARTDLL_2013Component::setComPortChooser([&](int&) {
            ++asked;
            return false;
        });
        // The second argument is the retries value, as the retries test shows.
        writeComponentKey(c.comPort, 0);
        // The capture must exist before buildLink to collect the reports made while building.
        platform::ReportCapture reports;
        buildLink();
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(link->getComPort(), 0);
        EXPECT_EQ(link->getChannel(), -1);
        EXPECT_THAT(drainMessages(), ElementsAre("Could not register HART COM0"));
        // A missing value is the registry's to report; a present 0 is not.
        const auto messages = reports.messages();
        const bool reported = std::any_of(messages.begin(), messages.end(), [](const std::string& m) {
            return m.find("COMPort") != std::string::npos;
        });
        EXPECT_EQ(reported, !c.comPort.has_value());
    }
}

// The chooser fills in the simulator's port and accepts. The link keeps that port, opens a channel
// on it and can connect.
TEST_F(LinkConfigTest, ChosenPortIsOpenedAndKept) {
    const int com = startSimulator();
    writeComponentKey(0, 0);
    HARTDLL_2013Component::setComPortChooser([com](int& port) {
        port = com;
        return true;
    });
    buildLink();
    EXPECT_EQ(link->getComPort(), com);
    EXPECT_NE(link->getChannel(), -1);
    EXPECT_EQ(personality->connectDevice(), 1);
}

// A nonzero configured port skips the chooser entirely; the stub fails the test if it is called.
TEST_F(LinkConfigTest, ConfiguredPortIsOpenedWithoutAsking) {
    const int com = startSimulator();
    writeComponentKey(com, 0);
    HARTDLL_2013Component::setComPortChooser([](int&) -> bool {
        ADD_FAILURE() << "asked for a port although one is configured";
        return false;
    });
    buildLink();
    EXPECT_EQ(link->getComPort(), com);
    EXPECT_NE(link->getChannel(), -1);
    EXPECT_TRUE(drainMessages().empty());
}

// A missing value defaults to 5 and is reported. 0x103 (259) is kept whole by the link, but the
// kit's one-byte retries entry receives only its low byte, 3.
TEST_F(LinkConfigTest, RetriesDefaultToFiveAndOnlyTheLowByteReachesTheKit) {
    struct Case {
        std::optional<int> retries;
        int expectedRetries;
        std::uint8_t expectedKitRetries;
    };
    for (const Case& c : {Case{std::nullopt, 5, 5}, Case{2, 2, 2}, Case{0x103, 0x103, 3}}) {
        SCOPED_TRACE(c.expectedRetries);
        const int com = startSimulator();
        writeComponentKey(com, c.retries);
        platform::ReportCapture reports;
        buildLink();
        EXPECT_EQ(link->getRetries(), c.expectedRetries);
        // The kit's configuration for the channel is read back; the master entry is expected to be
        // 0.
        std::uint8_t configuration[BHDRV_CONFIG_SIZE] = {};
        ASSERT_EQ(BHDrv_GetConfiguration(link->getChannel(), configuration), 0);
        EXPECT_EQ(configuration[BHDRV_CONFIG_RETRIES], c.expectedKitRetries);
        EXPECT_EQ(configuration[BHDRV_CONFIG_MASTER], 0);
        const auto messages = reports.messages();
        const bool reported = std::any_of(messages.begin(), messages.end(), [](const std::string& m) {
            return m.find("Retries") != std::string::npos;
        });
        EXPECT_EQ(reported, !c.retries.has_value());
        // Both objects are dropped each iteration so the next buildLink starts from a fresh link.
        personality.reset();
        link.reset();
    }
}

// Before init there are three data values of 0.0 and out-of-range index 3 gives -1.0. The generic
// pointer is the link's empty HARTData record.
TEST_F(LinkConfigTest, OffersThreeZeroValuesAndItsRecordAndNoDialog) {
    HARTDLL_2013Component component;
    EXPECT_EQ(component.getDataCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(component.getDataDouble(i), 0.0);
    }
    EXPECT_EQ(component.getDataDouble(3), -1.0);
    EXPECT_EQ(component.getControlDialog(), nullptr);
    const auto* record = static_cast<const HARTData*>(component.getGenericPointer());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->length, 0);
    EXPECT_TRUE(
        std::all_of(std::begin(record->data), std::end(record->data), [](std::uint8_t b) { return b == 0; }));
    // Before init the component is not OK and runs nothing.
    EXPECT_EQ(component.executeCommand(HARTDLL_2013Component::commandRead, ""), 0);
}

using LinkConnectTest = LinkOverSimulator;

// Connect sends command 0 and then command 13 with an empty request, and reports address,
// manufacturer and device id.
TEST_F(LinkConnectTest, ConnectReportsTheDeviceAndReadsCommand13) {
    const int com = startSimulator();
    writeComponentKey(com, 0);
    buildLink();
    ASSERT_EQ(personality->connectDevice(), 1);
    EXPECT_THAT(drainMessages(), ElementsAre("Successfully Connected to HART Device at address 0",
                                             "Manufacturer ID: 250", "Device ID: 129"));
    const auto exchanges = tap->exchanges();
    ASSERT_EQ(exchanges.size(), 2U);
    EXPECT_EQ(exchanges[0].command, 0);
    EXPECT_EQ(exchanges[1].command, 13);
    EXPECT_TRUE(exchanges[1].request.empty());

    // Identity layout checked here: 0 manufacturer, 1 device type, 4 device revision, 8 service
    // result, and from 16 on the long address.
    const auto identity = link->getDeviceIdentity();
    const TransmitterModel::Identity expected = simulator->model().identity();
    EXPECT_EQ(identity[0], expected.manufacturerId);
    EXPECT_EQ(identity[1], expected.deviceType);
    EXPECT_EQ(identity[4], expected.deviceRevision);
    EXPECT_EQ(identity[8], BHDRV_RESULT_SUCCESS);
    const Bytes address(identity.begin() + 16, identity.end());
    EXPECT_TRUE(
        hartkit::sameDevice(address, hartkit::longAddress(expected.manufacturerId, expected.deviceType,
                                                          expected.deviceId, true)));
}

TEST_F(LinkConnectTest, SilentDeviceFailsWithTheServiceResultAndThePort) {
    SlaveOptions never;
    // answerFrom 1000 keeps the simulator silent for command 0; answerTimeout shortens the wait so
    // the failure comes quickly.
    never.answerFrom = 1000; // command 0 is never answered
    const int com = startSimulator(never);
    writeComponentKey(com, 0);
    buildLink();
    answerTimeout(30);
    EXPECT_EQ(personality->connectDevice(), 0);
    EXPECT_THAT(drainMessages(), ElementsAre("HART No Device Response!",
                                             platform::formatC("Failure reading HART Device on COM%d", com)));
    // The failed command 0 stops the connect, so command 13 is never sent.
    EXPECT_TRUE(tap->exchangesOf(13).empty());
}

TEST_F(LinkConnectTest, CommandThirteenUnansweredFailsTheConnect) {
    const int com = startSimulator();
    writeComponentKey(com, 0);
    buildLink();
    // The kit's usual wait: command 0 must still be answered through the tap.
    tap->setSilentCommand(13);
    EXPECT_EQ(personality->connectDevice(), 0);
    const auto messages = drainMessages();
    // Five messages: the three connect lines, then the service result and a failure line without a
    // port.
    ASSERT_EQ(messages.size(), 5U);
    EXPECT_EQ(messages[0], "Successfully Connected to HART Device at address 0");
    EXPECT_EQ(messages[3], "HART No Device Response!");
    EXPECT_EQ(messages[4], "Failure reading HART Device");
    EXPECT_EQ(tap->exchangesOf(13).size(), 1U);
}

// Port 0 with the question cancelled leaves no channel, so connect, read and write each fail with
// their own message naming the port or the command.
TEST_F(LinkConnectTest, WithoutAChannelConnectAndTransactionsFail) {
    writeComponentKey(0, 0); // cancelled question: no channel
    buildLink();
    drainMessages();
    EXPECT_EQ(personality->connectDevice(), 0);
    const auto connectMessages = drainMessages();
    ASSERT_FALSE(connectMessages.empty());
    EXPECT_EQ(connectMessages.back(), "Failure reading HART Device on COM0");

    record().command = 50;
    EXPECT_EQ(link->executeCommand(HARTDLL_2013Component::commandRead, ""), 0);
    EXPECT_THAT(drainMessages(), ElementsAre("Failure reading HART Device command = 50"));
    record().command = 51;
    EXPECT_EQ(link->executeCommand(HARTDLL_2013Component::commandWrite, ""), 0);
    EXPECT_THAT(drainMessages(), ElementsAre("Failure writing HART Device command = 51"));
}

using LinkTransactionTest = LinkOverSimulator;

// The command decides how many of the five loaded bytes go out: one for 131 and 135, four for 126
// and 33, none for 50, 3 and 129. The length of 5 is ignored.
TEST_F(LinkTransactionTest, ReadSendsOnlyTheRequestBytesItsCommandTakes) {
    connectToSimulator();
    struct Case {
        std::uint8_t command;
        Bytes expectedRequest;
        int result = 1;
    };
    // The record is loaded with bytes 1 2 3 4 5 and length 5 before every read.
    // The simulated transmitter does not implement command 33: it answers
    // "not implemented", which the read reports as a failure.
    const Case cases[] = {
        {131, {1}}, {135, {1}}, {126, {1, 2, 3, 4}}, {33, {1, 2, 3, 4}, 0}, {50, {}}, {3, {}}, {129, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.command});
        HARTData& r = record();
        r.clear();
        r.command = c.command;
        for (std::uint8_t b : {1, 2, 3, 4, 5}) {
            r.appendByte(b);
        }
        const std::size_t before = tap->count();
        EXPECT_EQ(link->executeCommand(HARTDLL_2013Component::commandRead, ""), c.result) << messagesText();
        // Picks this command's exchange among those recorded after the count taken before the
        // read.
        const TappedExchange exchange = onlyExchange(c.command, before);
        EXPECT_EQ(exchange.request, c.expectedRequest);
        if (c.result != 1) {
            continue;
        }
        // Afterwards the record holds the response and nothing of the request.
        Bytes expectedData(HARTData::capacity, 0);
        std::copy(exchange.response.begin(), exchange.response.end(), expectedData.begin());
        EXPECT_EQ(Bytes(r.data, r.data + HARTData::capacity), expectedData);
        EXPECT_EQ(r.length, 0);
    }
}

TEST_F(LinkTransactionTest, ReadReplacesTheRecordWithTheResponse) {
    connectToSimulator();
    HARTData& r = record();
    r.command = 50;
    // The data is prefilled with 0xAA and length and cursor set to odd values, so the read visibly
    // replaces all three.
    std::fill(std::begin(r.data), std::end(r.data), 0xAA);
    r.length = 7;
    r.cursor = 9;
    const std::size_t before = tap->count();
    ASSERT_EQ(link->executeCommand(HARTDLL_2013Component::commandRead, ""), 1);
    const Bytes response = onlyExchange(50, before).response;
    ASSERT_EQ(response.size(), 4U);
    EXPECT_TRUE(std::equal(response.begin(), response.end(), r.data));
    EXPECT_TRUE(std::all_of(r.data + 4, r.data + HARTData::capacity, [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(r.length, 0);
    EXPECT_EQ(r.cursor, 0);
    EXPECT_EQ(r.command, 50);
    EXPECT_TRUE(drainMessages().empty());
}

TEST_F(LinkTransactionTest, ResponseLongerThanTheRecordIsCut) {
    connectToSimulator();
    HARTData& r = record();
    r.clear();
    r.command = 126;
    // The 129-byte response overruns the record; only its first 128 bytes are kept.
    for (std::uint8_t b : {0, 0, 0, 128}) { // the whole EEPROM from address 0
        r.appendByte(b);
    }
    const std::size_t before = tap->count();
    ASSERT_EQ(link->executeCommand(HARTDLL_2013Component::commandRead, ""), 1);
    const Bytes response = onlyExchange(126, before).response;
    ASSERT_EQ(response.size(), 129U);
    EXPECT_TRUE(std::equal(r.data, r.data + HARTData::capacity, response.begin()));
}

// A write sends exactly length bytes and leaves the record as it was. The byte past the length is
// neither sent nor cleared, and the simulator's variable 0 takes units 45.
TEST_F(LinkTransactionTest, WriteSendsTheRecordsLengthAndKeepsTheRecord) {
    connectToSimulator();
    HARTData& r = record();
    r.clear();
    r.command = 53;
    r.appendByte(0);
    r.appendByte(45);
    r.data[2] = 0x77; // beyond the length: not sent
    const std::size_t before = tap->count();
    ASSERT_EQ(link->executeCommand(HARTDLL_2013Component::commandWrite, ""), 1);
    const TappedExchange exchange = onlyExchange(53, before);
    EXPECT_EQ(exchange.request, (Bytes{0, 45}));
    EXPECT_FALSE(exchange.response.empty()); // the device echoes, the link does not keep it
    EXPECT_EQ(r.length, 2);
    EXPECT_EQ(r.data[2], 0x77);
    EXPECT_EQ(simulator->model().variableUnits(0), 45);
}

TEST_F(LinkTransactionTest, FailedReadAndWriteAddTheServiceResultAndTheCommand) {
    connectToSimulator();
    // A short answer timeout and a fully silent tap make every transaction fail without waiting
    // long.
    answerTimeout(30);
    tap->setSilent(true);
    HARTData& r = record();
    r.clear();
    r.command = 131;
    r.appendByte(1);
    EXPECT_EQ(link->executeCommand(HARTDLL_2013Component::commandRead, ""), 0);
    EXPECT_THAT(drainMessages(),
                ElementsAre("HART No Device Response!", "Failure reading HART Device command = 131"));
    // The record is as the request left it.
    EXPECT_EQ(r.data[0], 1);
    EXPECT_EQ(r.length, 1);

    // The write on the same silent link fails the same way, with "writing" in place of "reading".
    r.command = 130;
    EXPECT_EQ(link->executeCommand(HARTDLL_2013Component::commandWrite, ""), 0);
    EXPECT_THAT(drainMessages(),
                ElementsAre("HART No Device Response!", "Failure writing HART Device command = 130"));
}

// Connect (after the first) and unknown command 7 put nothing on the wire and return the last
// transaction's result: 1 after a good read, 0 after a failed one, with no new messages.
TEST_F(LinkTransactionTest, CommandsOtherThanReadWriteConnectAnswerTheLastResult) {
    connectToSimulator();
    record().command = 50;
    ASSERT_EQ(link->executeCommand(HARTDLL_2013Component::commandRead, ""), 1);
    std::size_t before = tap->count();
    EXPECT_EQ(link->executeCommand(HARTDLL_2013Component::commandConnect, "0"), 1);
    EXPECT_EQ(link->executeCommand(7, ""), 1);
    EXPECT_EQ(tap->count(), before);

    answerTimeout(30);
    tap->setSilent(true);
    EXPECT_EQ(link->executeCommand(HARTDLL_2013Component::commandRead, ""), 0);
    drainMessages();
    before = tap->count();
    EXPECT_EQ(link->executeCommand(HARTDLL_2013Component::commandConnect, "0"), 0);
    EXPECT_EQ(tap->count(), before);
    EXPECT_TRUE(drainMessages().empty());
}

} // namespace

// The connect sequence initialises the link twice, so it holds two channels on
// one port; once the link is gone the port must be free for the next program.
TEST_F(LinkConfigTest, ADestroyedLinkFreesItsPortEvenAfterTwoInits) {
    // After a second init and the destruction of personality and link, a fresh SerialPort can open
    // the port, so neither channel still holds it.
    const int com = startSimulator();
    writeComponentKey(com, 0);
    buildLink();
    link->init(); // the second run opens a further channel
    ASSERT_NE(link->getChannel(), -1) << messagesText();
    personality.reset();
    link.reset();

    platform::SerialPort port;
    EXPECT_TRUE(port.open(com)) << port.lastError();
}
