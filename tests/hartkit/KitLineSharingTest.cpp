// The kit shares the loop with another master and with a bursting device:
// times taken from the simulator's own record of the line.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "hartkit/HartMaster.h"
#include "hartkit/KitFixture.h"
#include "support/SimulatorOnPty.h"

using namespace kittest;
using stationtest::comNumberFor;
using stationtest::SimulatorOnPty;

namespace {

std::uint64_t steadyUs() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

// Sets RT2 (byte 9) and RT1 (bytes 10-11) of a channel; 0 keeps HART's values.
void setLineTiming(int channel, unsigned rt2Ms, unsigned rt1Ms) {
    std::uint8_t config[BHDRV_CONFIG_SIZE];
    ASSERT_EQ(BHDrv_GetConfiguration(channel, config), 0);
    config[BHDRV_CONFIG_RT2] = static_cast<std::uint8_t>(rt2Ms);
    config[BHDRV_CONFIG_RT1] = static_cast<std::uint8_t>(rt1Ms & 0xFF);
    config[BHDRV_CONFIG_RT1 + 1] = static_cast<std::uint8_t>(rt1Ms >> 8);
    ASSERT_EQ(BHDrv_SetConfiguration(channel, config), 0);
}

std::vector<WireRecord> requests(const SlaveSession& session) {
    std::vector<WireRecord> found;
    for (const WireRecord& record : session.wireLog())
        if (!record.burst)
            found.push_back(record);
    return found;
}

// The requests the simulator has recorded once it has recorded `count` of them
// (it records an exchange after its answer is out, so just after the master
// got the answer the last one may still be coming); at most 5 s.
std::vector<WireRecord> requests(const SlaveSession& session, std::size_t count) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::vector<WireRecord> found = requests(session);
    while (found.size() < count && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        found = requests(session);
    }
    return found;
}

} // namespace

// After each transaction the line is the other master's for RT2: the next
// request starts no sooner than that after the answer went out.
TEST(KitLineSharing, NextRequestWaitsRt2AfterEachAnswer) {
    struct Case {
        unsigned configuredMs; // 0: HART's value
        unsigned expectedMs;
    };
    for (const Case c : {Case{0, hartkit::defaultRt2Ms}, Case{150, 150}}) {
        SCOPED_TRACE(c.configuredMs);
        SimulatorOnPty sim;
        ASSERT_TRUE(sim.ready);
        const int channel = BHDrv_OpenChannel(static_cast<std::uint16_t>(sim.comNumber()));
        ASSERT_GE(channel, 0);
        setTiming(channel, 0);
        setLineTiming(channel, c.configuredMs, 0);
        const Connection connection = connect(channel, 0, 0);
        ASSERT_EQ(connection.result(), BHDRV_RESULT_SUCCESS);
        for (std::uint8_t cmd : {3, 13, 50})
            ASSERT_EQ(command(channel, cmd, {}, connection.address()).result(), BHDRV_RESULT_SUCCESS);
        BHDrv_CloseChannel(channel);

        const std::vector<WireRecord> seen = requests(sim.session, 4);
        ASSERT_EQ(seen.size(), 4U);
        for (std::size_t i = 1; i < seen.size(); ++i) {
            ASSERT_TRUE(seen[i - 1].answered);
            EXPECT_GE(seen[i].requestStartUs - seen[i - 1].answerStartUs, c.expectedMs * 1000ULL)
                << "between command " << int{seen[i - 1].command} << " and " << int{seen[i].command};
        }
    }
}

// After opening, the first request waits for RT1 of quiet line.
TEST(KitLineSharing, FirstRequestAfterOpeningWaitsForAQuietLine) {
    SimulatorOnPty sim;
    ASSERT_TRUE(sim.ready);
    const int channel = BHDrv_OpenChannel(static_cast<std::uint16_t>(sim.comNumber()));
    ASSERT_GE(channel, 0);
    setTiming(channel, 0);
    const std::uint64_t asked = steadyUs();
    ASSERT_EQ(connect(channel, 0, 0).result(), BHDRV_RESULT_SUCCESS);
    BHDrv_CloseChannel(channel);
    const std::vector<WireRecord> seen = requests(sim.session, 1);
    ASSERT_FALSE(seen.empty());
    EXPECT_GE(seen.front().requestStartUs - asked, hartkit::primaryRt1Ms * 1000ULL);
}

// A device in burst mode never leaves the line quiet: the master talks right
// after a burst frame ends, long before its (here very long) RT1 would pass.
TEST(KitLineSharing, BurstingDeviceIsAnsweredBetweenItsBursts) {
    SlaveOptions options;
    options.burstGapMs = 40;
    SimulatorOnPty sim(options);
    ASSERT_TRUE(sim.ready);
    const int channel = BHDrv_OpenChannel(static_cast<std::uint16_t>(sim.comNumber()));
    ASSERT_GE(channel, 0);
    setTiming(channel, 1);
    setLineTiming(channel, 0, 4000);
    const std::uint64_t asked = steadyUs();
    const Connection connection = connect(channel, 0, 0);
    ASSERT_EQ(connection.result(), BHDRV_RESULT_SUCCESS);
    for (std::uint8_t cmd : {3, 13})
        EXPECT_EQ(command(channel, cmd, {}, connection.address()).result(), BHDRV_RESULT_SUCCESS);
    BHDrv_CloseChannel(channel);

    const std::vector<WireRecord> log = sim.session.wireLog();
    const auto first = std::find_if(log.begin(), log.end(), [](const WireRecord& r) { return !r.burst; });
    ASSERT_NE(first, log.end());
    ASSERT_NE(first, log.begin()) << "a burst frame came first";
    const WireRecord& burst = *(first - 1);
    ASSERT_TRUE(burst.burst);
    EXPECT_GE(first->requestStartUs, burst.answerEndUs) << "the request started after the burst ended";
    EXPECT_LT(first->requestStartUs - asked, 4000000ULL) << "waited for a quiet line that never comes";
}

// The retries of command 0 go with 20 preambles, for a device that does not hear 5.
TEST(KitLineSharing, ConnectRetriesWithTwentyPreambles) {
    SlaveOptions options;
    options.minPreambles = 20;
    SimulatorOnPty sim(options);
    ASSERT_TRUE(sim.ready);
    const int channel = BHDrv_OpenChannel(static_cast<std::uint16_t>(sim.comNumber()));
    ASSERT_GE(channel, 0);
    setTiming(channel, 1);
    const Connection connection = connect(channel, 0, 1);
    EXPECT_EQ(connection.result(), BHDRV_RESULT_SUCCESS);
    BHDrv_CloseChannel(channel);

    const std::vector<WireRecord> seen = requests(sim.session, 2);
    ASSERT_EQ(seen.size(), 2U);
    EXPECT_EQ(seen.front().preambles, 5U);
    EXPECT_FALSE(seen.front().answered);
    for (std::size_t i = 1; i < seen.size(); ++i)
        EXPECT_EQ(seen[i].preambles, 20U) << "attempt " << i + 1;
    EXPECT_TRUE(seen.back().answered);
}
