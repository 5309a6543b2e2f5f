// The driver kit against the transmitter simulator over a pseudo-terminal:
// connect, commands end to end, retries, service results, shared ports.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <thread>
#include <unistd.h>

#include "hartkit/KitFixture.h"
#include "support/SimulatorOnPty.h"

using namespace kittest;
using stationtest::comNumberFor;
using stationtest::SimulatorOnPty;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr unsigned quickTimeoutMs = 100;
// The long address of the simulator's default identity; tests that skip connect send their
// commands straight to it.
const Bytes simAddress{0xBA, 0x81, 0x00, 0xA1, 0xB2}; // manufacturer 250, type 129, id 0x00A1B2

// Counts how often a command number appears in the simulator's log of received requests; retry
// counts are checked this way.
int count(const Bytes& commands, std::uint8_t command) {
    return static_cast<int>(std::count(commands.begin(), commands.end(), command));
}

} // namespace

TEST(KitOverSimulator, ConnectsThenRunsCommandsByLongAddress) {
    SimulatorOnPty sim;
    ASSERT_TRUE(sim.ready);
    const int channel = BHDrv_OpenChannel(static_cast<std::uint16_t>(sim.comNumber()));
    ASSERT_GE(channel, 0);
    // Zero retries, so a repeated request would show up as an extra entry in the received-command
    // check at the end of the test.
    setTiming(channel, 0);

    const Connection c = connect(channel, 0, 0);
    ASSERT_GE(c.service, 0);
    ASSERT_EQ(c.result(), BHDRV_RESULT_SUCCESS);
    EXPECT_EQ(c.record[BHDRV_CONN_MANUFACTURER], 250);
    EXPECT_EQ(c.record[BHDRV_CONN_DEVICE_TYPE], 129);
    EXPECT_EQ(c.record[BHDRV_CONN_DEVICE_REV], sim.model().identity().deviceRevision);
    EXPECT_EQ(c.record[BHDRV_CONN_PREAMBLES], 5);
    EXPECT_EQ(c.address(), simAddress);

    const Confirmation tag = command(channel, 13, {}, c.address());
    ASSERT_EQ(tag.result(), BHDRV_RESULT_SUCCESS);
    EXPECT_EQ(tag.record[BHDRV_CONF_COMMAND], 13);
    EXPECT_EQ(tag.record[BHDRV_CONF_RESPONSE_CODE], 0);
    EXPECT_EQ(tag.data().size(), 21U) << "packed tag, descriptor and date";

    const Confirmation values = command(channel, 3, {}, c.address());
    ASSERT_EQ(values.result(), BHDRV_RESULT_SUCCESS);
    const Bytes data = values.data();
    // Indices 4, 9 and 14 are five bytes apart, a unit byte and then four value bytes per
    // variable, so the third variable ends at index 18 and 19 bytes is the least that can be read.
    ASSERT_GE(data.size(), 19U);
    // PV level 1 and SV level 2 in inches, TV temperature in degrees Celsius.
    EXPECT_EQ(data[4], 47);
    EXPECT_EQ(data[9], 47);
    EXPECT_EQ(data[14], 32);
    // The status byte must be the model's own, not a fixed value.
    EXPECT_EQ(values.record[BHDRV_CONF_DEVICE_STATUS], sim.model().fieldDeviceStatus());

    EXPECT_EQ(sim.session.receivedCommands(), (Bytes{0, 13, 3}));
    EXPECT_EQ(BHDrv_CloseChannel(channel), 0);
}

// Command 200 is not implemented by the simulator, yet the exchange itself completes, so the
// result is SUCCESS and the refusal shows only as response code 64 with no data bytes.
TEST(KitOverSimulator, UnimplementedCommandIsACompletedServiceWithItsResponseCode) {
    SimulatorOnPty sim;
    const int channel = BHDrv_OpenChannel(static_cast<std::uint16_t>(sim.comNumber()));
    ASSERT_GE(channel, 0);
    const Confirmation c = command(channel, 200, {1, 2}, simAddress);
    EXPECT_EQ(c.result(), BHDRV_RESULT_SUCCESS);
    EXPECT_EQ(c.record[BHDRV_CONF_RESPONSE_CODE], 64);
    EXPECT_EQ(c.record[BHDRV_CONF_DATA_COUNT], 0);
    BHDrv_CloseChannel(channel);
}

TEST(KitOverSimulator, AnswersOnlyAtItsOwnPollingAddress) {
    // The setup callback moves the model to polling address 5 before the pseudo-terminal is
    // served.
    SimulatorOnPty sim({}, [](TransmitterModel& m) { m.setPollingAddress(5); });
    const int channel = BHDrv_OpenChannel(static_cast<std::uint16_t>(sim.comNumber()));
    ASSERT_GE(channel, 0);
    setTiming(channel, 0, quickTimeoutMs);
    EXPECT_EQ(connect(channel, 0, 0).result(), BHDRV_RESULT_NO_RESPONSE);
    const Connection c = connect(channel, 5, 0);
    EXPECT_EQ(c.result(), BHDRV_RESULT_SUCCESS);
    EXPECT_EQ(c.record[BHDRV_CONN_POLL_ADDRESS], 5);
    // The log keeps only requests addressed to the simulator, so of the two command 0 requests
    // only the one to address 5 is counted.
    EXPECT_EQ(count(sim.session.receivedCommands(), 0), 1) << "the request to address 0 was not for it";
    BHDrv_CloseChannel(channel);
}

TEST(KitOverSimulator, ConnectRetriesUntilTheDeviceAnswers) {
    // answerFrom is the 1-based number of the first request the simulator answers. With answerFrom
    // 3 and 2 retries, requests 1 and 2 go unanswered and the third succeeds after 3 requests;
    // with 1 retry, both requests go unanswered and the result is NO_RESPONSE after 2.
    struct Case {
        unsigned answerFrom;
        std::uint8_t retries;
        int result;
        int requests;
    };
    const Case cases[] = {
        {1, 0, BHDRV_RESULT_SUCCESS, 1},
        {3, 2, BHDRV_RESULT_SUCCESS, 3},
        {3, 1, BHDRV_RESULT_NO_RESPONSE, 2},
    };
    for (const Case& c : cases) {
        SlaveOptions options;
        options.answerFrom = c.answerFrom;
        // A fresh simulator for each case, so its request log starts empty.
        SimulatorOnPty sim(options);
        const int channel = BHDrv_OpenChannel(static_cast<std::uint16_t>(sim.comNumber()));
        ASSERT_GE(channel, 0);
        // A channel retry count of 9 would allow ten attempts; the expected request counts of 1, 3
        // and 2 show the connect's argument is the one used.
        setTiming(channel, 9, quickTimeoutMs); // the connect's own retry count wins
        EXPECT_EQ(connect(channel, 0, c.retries).result(), c.result) << "answer from " << c.answerFrom;
        EXPECT_EQ(count(sim.session.receivedCommands(), 0), c.requests) << "answer from " << c.answerFrom;
        BHDrv_CloseChannel(channel);
    }
}

TEST(KitOverSimulator, DroppedAndCorruptedAnswersGiveTheirServiceResults) {
    struct Case {
        const char* name;
        double drop;
        double corrupt;
        int result;
    };
    // At 100 percent every answer is affected: a dropped answer never arrives and gives
    // NO_RESPONSE, while a corrupted one arrives unusable and gives COMM_ERROR.
    const Case cases[] = {
        {"every answer dropped", 100, 0, BHDRV_RESULT_NO_RESPONSE},
        {"every answer corrupted", 0, 100, BHDRV_RESULT_COMM_ERROR},
    };
    for (const Case& c : cases) {
        SlaveOptions options;
        options.dropPercent = c.drop;
        options.corruptPercent = c.corrupt;
        SimulatorOnPty sim(options);
        const int channel = BHDrv_OpenChannel(static_cast<std::uint16_t>(sim.comNumber()));
        ASSERT_GE(channel, 0);
        setTiming(channel, 2, quickTimeoutMs);
        const Confirmation conf = command(channel, 3, {}, simAddress);
        EXPECT_EQ(conf.result(), c.result) << c.name;
        // Two retries mean three attempts, and each of them reaches the simulator as its own
        // command 3; no valid answer means no data.
        EXPECT_EQ(conf.record[BHDRV_CONF_ATTEMPTS], 3) << c.name;
        EXPECT_EQ(conf.record[BHDRV_CONF_DATA_COUNT], 0) << c.name;
        EXPECT_EQ(count(sim.session.receivedCommands(), 3), 3) << c.name;
        BHDrv_CloseChannel(channel);
    }
}

TEST(KitOverSimulator, RetriesRecoverFromAnUnreliableLine) {
    SlaveOptions options;
    options.dropPercent = 30;
    options.corruptPercent = 30;
    // A fixed seed, so every run loses the same answers.
    options.seed = 7;
    SimulatorOnPty sim(options);
    const int channel = BHDrv_OpenChannel(static_cast<std::uint16_t>(sim.comNumber()));
    ASSERT_GE(channel, 0);
    // Eight retries allow nine attempts per transaction, which every one of the ten must finish
    // within, even with 30 percent of answers dropped and 30 percent corrupted.
    setTiming(channel, 8, quickTimeoutMs);
    int retried = 0;
    for (int i = 0; i < 10; ++i) {
        const Confirmation conf = command(channel, 3, {}, simAddress);
        ASSERT_EQ(conf.result(), BHDRV_RESULT_SUCCESS) << "transaction " << i;
        ASSERT_GE(conf.data().size(), 19U);
        retried += conf.record[BHDRV_CONF_ATTEMPTS] > 1 ? 1 : 0;
    }
    EXPECT_GT(retried, 0) << "with 60% of answers lost some transactions must have needed a retry";
    BHDrv_CloseChannel(channel);
}

TEST(KitOverSimulator, TwoChannelsShareOnePort) {
    SimulatorOnPty sim;
    const int com = sim.comNumber();
    const int first = BHDrv_OpenChannel(static_cast<std::uint16_t>(com));
    const int second = BHDrv_OpenChannel(static_cast<std::uint16_t>(com));
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    EXPECT_NE(first, second);
    setTiming(first, 1);
    setTiming(second, 1);
    // Only the first channel connects; both threads then address the device by simAddress
    // directly.
    ASSERT_EQ(connect(first, 0, 1).result(), BHDRV_RESULT_SUCCESS);

    // Both channels at once from two threads: their transactions must not interleave on the wire.
    std::atomic<int> failures{0};
    // A transaction from one channel interleaved with the other's would make an answer fail and
    // count as a failure; with one retry each, exactly 15 of each command in the log also shows
    // that no request was repeated.
    auto work = [&](int channel, std::uint8_t cmd) {
        for (int i = 0; i < 15; ++i)
            if (command(channel, cmd, {}, simAddress).result() != BHDRV_RESULT_SUCCESS)
                ++failures;
    };
    std::thread a(work, first, 3);
    std::thread b(work, second, 13);
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
    const Bytes seen = sim.session.receivedCommands();
    EXPECT_EQ(count(seen, 3), 15);
    EXPECT_EQ(count(seen, 13), 15);

    // Closing one channel leaves the port open for the other.
    EXPECT_EQ(BHDrv_CloseChannel(first), 0);
    EXPECT_EQ(command(second, 3, {}, simAddress).result(), BHDRV_RESULT_SUCCESS);
    EXPECT_EQ(BHDrv_CloseChannel(second), 0);
    // Once closed, the handle is unknown, so closing it again fails.
    EXPECT_EQ(BHDrv_CloseChannel(second), -1);
    // And the port can be opened again after its last channel closed.
    const int again = BHDrv_OpenChannel(static_cast<std::uint16_t>(com));
    ASSERT_GE(again, 0);
    EXPECT_EQ(command(again, 3, {}, simAddress).result(), BHDRV_RESULT_SUCCESS);
    BHDrv_CloseChannel(again);
}

TEST(KitOverSimulator, ConfigurationRecordDefaultsAndEffects) {
    SimulatorOnPty sim;
    const int channel = BHDrv_OpenChannel(static_cast<std::uint16_t>(sim.comNumber()));
    ASSERT_GE(channel, 0);
    std::uint8_t config[BHDRV_CONFIG_SIZE];
    ASSERT_EQ(BHDrv_GetConfiguration(channel, config), 0);
    EXPECT_EQ(config[BHDRV_CONFIG_VERSION], 1);
    EXPECT_EQ(config[BHDRV_CONFIG_MIN_PREAMBLES], 5);
    // The response timeout is a 16-bit value stored low byte first.
    EXPECT_EQ(config[BHDRV_CONFIG_RESPONSE_TIMEOUT] | (config[BHDRV_CONFIG_RESPONSE_TIMEOUT + 1] << 8), 305);
    EXPECT_EQ(config[BHDRV_CONFIG_RETRIES], 3);
    EXPECT_EQ(config[BHDRV_CONFIG_MASTER], 0);

    // What the link component does: retries into byte 5, 0 into byte 7; the
    // bytes it does not know come back as they were written.
    config[BHDRV_CONFIG_RETRIES] = 1;
    config[BHDRV_CONFIG_MASTER] = 0;
    // Byte 17 is not interpreted by the shown code; writing 0x5A checks that set and get carry
    // unknown bytes through unchanged.
    config[17] = 0x5A;
    ASSERT_EQ(BHDrv_SetConfiguration(channel, config), 0);
    std::uint8_t back[BHDRV_CONFIG_SIZE];
    ASSERT_EQ(BHDrv_GetConfiguration(channel, back), 0);
    EXPECT_TRUE(std::equal(config, config + BHDRV_CONFIG_SIZE, back));

    // Secondary master: the simulator answers it too, with the master bit echoed.
    config[BHDRV_CONFIG_MASTER] = 1;
    ASSERT_EQ(BHDrv_SetConfiguration(channel, config), 0);
    const Connection c = connect(channel, 0, 0);
    ASSERT_EQ(c.result(), BHDRV_RESULT_SUCCESS);
    // With master set to 1, the top bit of the first address byte is cleared: 0xBA & 0x7F = 0x3A.
    EXPECT_EQ(c.record[BHDRV_CONN_LONG_ADDRESS], 0x3A) << "no primary master bit";
    // The address read back, secondary-master bit included, is accepted for later commands.
    EXPECT_EQ(command(channel, 3, {}, c.address()).result(), BHDRV_RESULT_SUCCESS);
    BHDrv_CloseChannel(channel);
}

TEST(KitOverSimulator, BadHandlesAndArguments) {
    std::uint8_t config[BHDRV_CONFIG_SIZE];
    // COM number 0 is refused, as is a port whose device path does not exist; 987654 is a handle
    // that was never returned.
    EXPECT_EQ(BHDrv_OpenChannel(0), -1);
    EXPECT_EQ(BHDrv_OpenChannel(static_cast<std::uint16_t>(comNumberFor("/nonexistent/tty-for-kit-test"))),
              -1);
    EXPECT_EQ(BHDrv_GetConfiguration(987654, config), -1);
    EXPECT_EQ(BHDrv_SetConfiguration(987654, config), -1);
    EXPECT_EQ(BHDrv_CloseChannel(987654), -1);

    // An unknown channel gives a completed service whose result is "invalid handle".
    const Confirmation conf = command(987654, 3, {}, simAddress);
    ASSERT_GE(conf.service, 0);
    EXPECT_EQ(conf.result(), BHDRV_RESULT_INVALID_HANDLE);
    const Connection conn = connect(987654, 0, 0);
    ASSERT_GE(conn.service, 0);
    EXPECT_EQ(conn.result(), BHDRV_RESULT_INVALID_HANDLE);

    // A service is fetched once; unknown services say so in the record too.
    Bytes record(BHDRV_CONFIRMATION_SIZE, 0xEE);
    EXPECT_EQ(BHDrv_FetchConfirmation(conf.service, record.data()), -1);
    EXPECT_EQ(record[BHDRV_CONF_RESULT], BHDRV_RESULT_INVALID_HANDLE);
    Bytes connection(BHDRV_CONNECTION_SIZE, 0xEE);
    // -5 is never a service id.
    EXPECT_EQ(BHDrv_FetchConnection(-5, connection.data()), -1);
    EXPECT_EQ(connection[BHDRV_CONN_RESULT], BHDRV_RESULT_INVALID_HANDLE);

    // Services that cannot start at all.
    const std::uint8_t request[2] = {1, 2};
    EXPECT_EQ(BHDrv_DoCommand(1, 3, 1, request, 2, 0, nullptr), -1) << "no address";
    EXPECT_EQ(BHDrv_DoCommand(1, 3, 1, nullptr, 2, 0, simAddress.data()), -1) << "no request bytes";
    EXPECT_EQ(BHDrv_DoCommand(1, 3, 1, request, 2, 7, simAddress.data()), -1) << "reserved not 0";
}

TEST(KitOverSimulator, LostPortIsAResourceError) {
    // Held through a pointer so it can be destroyed while the channel stays open.
    auto sim = std::make_unique<SimulatorOnPty>();
    const int channel = BHDrv_OpenChannel(static_cast<std::uint16_t>(sim->comNumber()));
    ASSERT_GE(channel, 0);
    setTiming(channel, 2, quickTimeoutMs);
    // The first command proves the channel works before the port is lost.
    ASSERT_EQ(command(channel, 3, {}, simAddress).result(), BHDRV_RESULT_SUCCESS);
    sim.reset(); // the pseudo-terminal goes away under the open channel
    const Confirmation conf = command(channel, 3, {}, simAddress);
    EXPECT_EQ(conf.result(), BHDRV_RESULT_RESOURCE_ERROR);
    // Even with two retries allowed, a dead port ends the service after its first attempt.
    EXPECT_EQ(conf.record[BHDRV_CONF_ATTEMPTS], 1) << "a dead port is not retried";
    BHDrv_CloseChannel(channel);
}

// A request cut off partway (a master killed mid-write) must not make the
// simulated transmitter swallow the next master's request as the rest of it.
TEST(KitOverSimulator, AFrameCutOffPartwayDoesNotSwallowTheNextRequest) {
    SimulatorOnPty sim;
    ASSERT_TRUE(sim.ready);
    {
        // Opens the pseudo-terminal's device path as a second writer, the way another master
        // would; O_NOCTTY keeps it from becoming the test's controlling terminal.
        const int fd = ::open(sim.path.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0);
        // Preambles, a long-frame delimiter and the start of an address: the
        // byte count that would follow never comes.
        const std::uint8_t cut[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x82, 0xBA};
        ASSERT_EQ(::write(fd, cut, sizeof cut), static_cast<ssize_t>(sizeof cut));
        ::close(fd);
    }
    // The pause lets the simulator take in the partial frame before the kit's request follows, so
    // the two do not arrive as one run of bytes.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    const int channel = BHDrv_OpenChannel(static_cast<std::uint16_t>(sim.comNumber()));
    ASSERT_GE(channel, 0);
    // With no retries, the first command 0 must be answered, which fails if the simulator still
    // counts the new request as the cut-off frame's missing bytes.
    setTiming(channel, 0);
    const Connection c = connect(channel, 0, 0);
    EXPECT_EQ(c.result(), BHDRV_RESULT_SUCCESS);
    EXPECT_EQ(BHDrv_CloseChannel(channel), 0);
}
