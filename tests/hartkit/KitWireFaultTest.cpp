// The kit against a scripted peer on a pseudo-terminal that answers with exactly
// the bytes each case needs: noise, splits, bad check bytes, cut-off frames,
// burst frames, other addresses, echoes, silence.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "hartkit/HartFrame.h"
#include "hartkit/KitFixture.h"
#include "support/SimulatorOnPty.h"

using namespace kittest;
using stationtest::comNumberFor;
using stationtest::SimulatorOnPty;
using namespace hartkit;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The scripted peer echoes whatever address a request carries, so commands go straight to this
// address without a connect.
const Bytes testLongAddress{0xBA, 0x81, 0x00, 0xA1, 0xB2};
// Every case uses this answer timeout; the gap case pauses 120 ms, longer than it.
constexpr unsigned answerTimeoutMs = 100;

// A piece of an answer, written after a pause.
struct Chunk {
    Bytes bytes;
    int delayMs = 0;
};
using Script = std::function<std::vector<Chunk>(int attempt, const HartFrame& request)>;

Bytes wire(const HartFrame& frame, unsigned preambles = 5) {
    Bytes out;
    std::string error;
    // EXPECT rather than ASSERT, because gtest's ASSERT_* can only be used in functions that
    // return void.
    EXPECT_TRUE(encodeFrame(frame, preambles, out, error)) << error;
    return out;
}

// Copies the addressing mode, address and command from the request, so the kit can match the
// answer to it; the response code and status default to 0.
Bytes answerTo(const HartFrame& request, const Bytes& data, std::uint8_t rc = 0, std::uint8_t status = 0) {
    HartFrame a;
    a.type = FrameType::Response;
    a.longAddress = request.longAddress;
    a.address = request.address;
    a.command = request.command;
    a.responseCode = rc;
    a.deviceStatus = status;
    a.data = data;
    return wire(a);
}

// Plays a device on the master side of a new pseudo-terminal, while the kit opens the slave path
// through its COM number.
class ScriptedPeer {
public:
    explicit ScriptedPeer(Script script) : script_(std::move(script)) {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(master_, 0);
        ::grantpt(master_);
        ::unlockpt(master_);
        char name[128];
        ::ptsname_r(master_, name, sizeof name);
        path_ = name;
        // Holding the slave side open for the peer's whole life keeps reads on the master from
        // seeing a hang-up whenever the kit closes its channel; raw mode lets every byte pass
        // unchanged.
        keep_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
        termios tio{};
        ::tcgetattr(keep_, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(keep_, TCSANOW, &tio);
        // The thread starts last, once every field it uses is set.
        thread_ = std::thread([this] { serve(); });
    }
    ~ScriptedPeer() {
        // stop_ and the join come before the descriptors are closed, because serve uses master_
        // until it sees stop_.
        stop_ = true;
        thread_.join();
        ::close(keep_);
        ::close(master_);
    }
    int comNumber() const { return comNumberFor(path_); }
    std::vector<HartFrame> requests() {
        // A copy taken under the lock, because serve appends from its own thread.
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    // The 20 ms poll bounds how long the destructor waits for stop_ to be seen. One decoder lives
    // across reads, so a request split over several reads is still put together. The script's
    // chunks, delays included, are written on this thread, so no further request bytes are read
    // until they are all out.
    void serve() {
        FrameDecoder decoder;
        std::uint8_t buffer[256];
        while (!stop_) {
            pollfd pfd{master_, POLLIN, 0};
            if (::poll(&pfd, 1, 20) <= 0)
                continue;
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            for (ssize_t i = 0; i < n; ++i) {
                if (decoder.feed(buffer[i]) != FrameDecoder::Event::Frame)
                    continue;
                int attempt = 0;
                {
                    std::lock_guard lock(mutex_);
                    requests_.push_back(decoder.frame());
                    // The first request gets attempt 0, the second 1, and so on.
                    attempt = static_cast<int>(requests_.size()) - 1;
                }
                for (const Chunk& chunk : script_(attempt, decoder.frame())) {
                    if (chunk.delayMs > 0)
                        std::this_thread::sleep_for(std::chrono::milliseconds(chunk.delayMs));
                    if (::write(master_, chunk.bytes.data(), chunk.bytes.size()) < 0)
                        ADD_FAILURE() << "peer write failed";
                }
            }
        }
    }

    Script script_;
    int master_ = -1;
    int keep_ = -1;
    std::string path_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<HartFrame> requests_;
};

// One chunk per byte, each written delayMs after the one before.
std::vector<Chunk> splitEveryByte(const Bytes& bytes, int delayMs) {
    std::vector<Chunk> chunks;
    for (std::uint8_t b : bytes)
        chunks.push_back({{b}, delayMs});
    return chunks;
}

Bytes withBadCheck(Bytes bytes) {
    // The last byte of an encoded frame is its check byte; flipping its lowest bit keeps the
    // length and breaks the check. The input must not be empty.
    bytes.back() ^= 0x01;
    return bytes;
}

} // namespace

// Each case gets a fresh peer, so attempt numbering and the request list start over.
TEST(KitWireFaults, EachFaultGivesItsResult) {
    const Bytes payload{0x11, 0x22, 0x33};
    struct Case {
        const char* name;
        Script script;
        std::uint8_t retries;
        int result;
        int requests;
    };
    // r retries allow r + 1 attempts, and requests is checked both as the confirmation's attempt
    // count and as the number of frames the peer decoded. In the split case each byte of the
    // answer follows the one before by 2 ms and is still read as one answer; silence with one
    // retry gives two unanswered requests.
    const Case cases[] = {
        {"noise before the answer",
         [&](int, const HartFrame& r) {
             // The stray bytes come ahead of a valid frame, and the kit must skip them.
             return std::vector<Chunk>{{{0x00, 0x13, 0x37, 0xFF, 0x06}}, {answerTo(r, payload)}};
         },
         0, BHDRV_RESULT_SUCCESS, 1},
        {"answer split into single bytes",
         [&](int, const HartFrame& r) { return splitEveryByte(answerTo(r, payload), 2); }, 0,
         BHDRV_RESULT_SUCCESS, 1},
        {"wrong check byte every time",
         [&](int, const HartFrame& r) { return std::vector<Chunk>{{withBadCheck(answerTo(r, payload))}}; }, 2,
         BHDRV_RESULT_COMM_ERROR, 3},
        {"wrong check byte once, then good",
         [&](int attempt, const HartFrame& r) {
             const Bytes good = answerTo(r, payload);
             // Only attempt 0 gets the broken check byte, so one retry gives SUCCESS after two
             // requests, with the payload delivered.
             return std::vector<Chunk>{{attempt == 0 ? withBadCheck(good) : good}};
         },
         2, BHDRV_RESULT_SUCCESS, 2},
        {"answer cut off every time",
         [&](int, const HartFrame& r) {
             const Bytes good = answerTo(r, payload);
             // Dropping the last three bytes leaves an unfinished frame; with one retry, both
             // attempts fail.
             return std::vector<Chunk>{{Bytes(good.begin(), good.end() - 3)}};
         },
         1, BHDRV_RESULT_COMM_ERROR, 2},
        {"a gap in the middle of the answer",
         [&](int, const HartFrame& r) {
             const Bytes good = answerTo(r, payload);
             const auto half = good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2);
             // The second half comes 120 ms after the first, past the 100 ms answer timeout;
             // because part of a frame did arrive, the result is COMM_ERROR rather than
             // NO_RESPONSE.
             return std::vector<Chunk>{{Bytes(good.begin(), half)}, {Bytes(half, good.end()), 120}};
         },
         0, BHDRV_RESULT_COMM_ERROR, 1},
        {"answer from another device",
         [&](int, const HartFrame& r) {
             HartFrame other = r;
             // Flipping every bit of the last address byte makes the answer belong to another
             // device; the kit ignores it and times out, twice with one retry.
             other.address[4] ^= 0xFF;
             return std::vector<Chunk>{{answerTo(other, payload)}};
         },
         1, BHDRV_RESULT_NO_RESPONSE, 2},
        {"burst frame before the answer",
         [&](int, const HartFrame& r) {
             HartFrame burst;
             burst.type = FrameType::Burst;
             burst.longAddress = true;
             burst.address = r.address;
             // The burst-mode bit in the first address byte marks the frame as a burst; the real
             // answer follows 30 ms later, and the kit must skip the burst and take it.
             burst.address[0] |= addressBurstMode;
             burst.command = 1;
             burst.data = {0x20, 0x41, 0x20, 0x00, 0x00};
             return std::vector<Chunk>{{wire(burst)}, {answerTo(r, payload), 30}};
         },
         0, BHDRV_RESULT_SUCCESS, 1},
        {"our own request echoed first",
         [&](int, const HartFrame& r) {
             // The request's own encoding arrives first, and the kit must not take it for the
             // answer.
             return std::vector<Chunk>{{wire(r)}, {answerTo(r, payload)}};
         },
         0, BHDRV_RESULT_SUCCESS, 1},
        {"device could not read the request, then could",
         [&](int attempt, const HartFrame& r) {
             // The first answer has response code 0x88 and no data; with one retry the kit sends
             // the request again and gets the payload.
             return std::vector<Chunk>{{attempt == 0 ? answerTo(r, {}, 0x88) : answerTo(r, payload)}};
         },
         1, BHDRV_RESULT_SUCCESS, 2},
        {"silence", [](int, const HartFrame&) { return std::vector<Chunk>{}; }, 1, BHDRV_RESULT_NO_RESPONSE,
         2},
    };
    for (const Case& c : cases) {
        ScriptedPeer peer(c.script);
        const int channel = BHDrv_OpenChannel(static_cast<std::uint16_t>(peer.comNumber()));
        ASSERT_GE(channel, 0) << c.name;
        setTiming(channel, c.retries, answerTimeoutMs);
        const Confirmation conf = command(channel, 3, {}, testLongAddress);
        EXPECT_EQ(conf.result(), c.result) << c.name;
        EXPECT_EQ(conf.record[BHDRV_CONF_ATTEMPTS], c.requests) << c.name;
        // The payload is compared only when the service succeeded.
        if (c.result == BHDRV_RESULT_SUCCESS) {
            EXPECT_EQ(conf.data(), payload) << c.name;
        }
        BHDrv_CloseChannel(channel);
        // The peer decoded one whole frame for each attempt, so its request count must equal the
        // attempt count.
        EXPECT_EQ(static_cast<int>(peer.requests().size()), c.requests) << c.name;
    }
}

TEST(KitWireFaults, AnswerOfOnlyTheStatusBytes) {
    ScriptedPeer peer(
        [](int, const HartFrame& r) { return std::vector<Chunk>{{answerTo(r, {}, 64, 0x10)}}; });
    const int channel = BHDrv_OpenChannel(static_cast<std::uint16_t>(peer.comNumber()));
    ASSERT_GE(channel, 0);
    setTiming(channel, 0, answerTimeoutMs);
    const Confirmation conf = command(channel, 129, {}, testLongAddress);
    EXPECT_EQ(conf.result(), BHDRV_RESULT_SUCCESS);
    EXPECT_EQ(conf.record[BHDRV_CONF_RESPONSE_CODE], 64);
    EXPECT_EQ(conf.record[BHDRV_CONF_DEVICE_STATUS], 0x10);
    // The service still succeeds; the response code and status are passed through, and the data
    // count is 0.
    EXPECT_EQ(conf.record[BHDRV_CONF_DATA_COUNT], 0);
    BHDrv_CloseChannel(channel);
}

TEST(KitWireFaults, RequestsOnTheWire) {
    // A device of manufacturer 230 that asks for 8 preambles.
    const Bytes identity{254, 230, 0x42, 8, 5, 3, 1, 0x08, 0, 0x12, 0x34, 0x56};
    ScriptedPeer peer([&](int, const HartFrame& r) {
        // Command 0 gets the identity and every other command an empty answer.
        return std::vector<Chunk>{{answerTo(r, r.command == 0 ? identity : Bytes{})}};
    });
    const int channel = BHDrv_OpenChannel(static_cast<std::uint16_t>(peer.comNumber()));
    ASSERT_GE(channel, 0);
    setTiming(channel, 0, answerTimeoutMs);
    // Connects at polling address 3 with no retries.
    const Connection c = connect(channel, 3, 0);
    ASSERT_EQ(c.result(), BHDRV_RESULT_SUCCESS);
    EXPECT_EQ(c.record[BHDRV_CONN_DEVICE_REV], 3);
    EXPECT_EQ(c.record[BHDRV_CONN_PREAMBLES], 8);
    EXPECT_EQ(c.address(), (Bytes{0xA6, 0x42, 0x12, 0x34, 0x56})) << "230 & 0x3F = 0x26, with the master bit";

    const Bytes request{0x01, 0x02, 0x03, 0x04};
    ASSERT_EQ(command(channel, 126, request, c.address()).result(), BHDRV_RESULT_SUCCESS);
    const std::vector<HartFrame> seen = peer.requests();
    ASSERT_EQ(seen.size(), 2U);
    // Command 0: short frame to the polling address, at least five preambles.
    EXPECT_FALSE(seen[0].longAddress);
    // Polling address 3 with the master bit 0x80 gives 0x83.
    EXPECT_EQ(seen[0].address, (Bytes{0x83}));
    EXPECT_EQ(seen[0].command, 0);
    // Before the identity is known, command 0 goes out with 5 preambles; the 8 the device asked
    // for apply only from the next command.
    EXPECT_EQ(seen[0].preambles, 5U);
    EXPECT_TRUE(seen[0].data.empty());
    // Later commands: the long address and the preambles the device asked for.
    EXPECT_TRUE(seen[1].longAddress);
    EXPECT_EQ(seen[1].address, c.address());
    EXPECT_EQ(seen[1].command, 126);
    EXPECT_EQ(seen[1].preambles, 8U);
    EXPECT_EQ(seen[1].data, request);
    BHDrv_CloseChannel(channel);
}

TEST(KitWireFaults, Command0AnswerThatIsNoIdentity) {
    // A valid frame whose three data bytes fall short of the twelve-byte identity used above, so
    // connect reports COMM_ERROR.
    ScriptedPeer peer([](int, const HartFrame& r) { return std::vector<Chunk>{{answerTo(r, {254, 1, 2})}}; });
    const int channel = BHDrv_OpenChannel(static_cast<std::uint16_t>(peer.comNumber()));
    ASSERT_GE(channel, 0);
    setTiming(channel, 0, answerTimeoutMs);
    EXPECT_EQ(connect(channel, 0, 0).result(), BHDRV_RESULT_COMM_ERROR);
    BHDrv_CloseChannel(channel);
}
