#pragma once
// Shared pieces of the driver kit's tests: a COM number for a device path, a
// simulator on a pseudo-terminal served from a thread, kit records as vectors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "hartkit/DaVadiDod72.h"
#include "sim/transmitter/SlaveSession.h"
#include "sim/transmitter/TransmitterModel.h"

namespace kittest {

// Maps a fresh COM number to `path` through the serial layer's environment override.
inline int comNumberFor(const std::string& path) {
    static int next = 200;
    const int number = next++;
    ::setenv(("OSTREL_COM" + std::to_string(number)).c_str(), path.c_str(), 1);
    return number;
}

// The transmitter simulator, served on its own thread for the lifetime of the object.
class SimulatorOnPty {
    TransmitterModel model_; // before the session that serves it; reached through model()

public:
    explicit SimulatorOnPty(SlaveOptions options = {},
                            const std::function<void(TransmitterModel&)>& setup = {})
        : session(model_, std::move(options)) {
        if (setup)
            setup(model_);
        std::string error;
        ready = session.openPseudoTerminal(path, error);
        EXPECT_TRUE(ready) << error;
        if (ready)
            thread = std::thread([this] { session.run(); });
    }
    ~SimulatorOnPty() {
        session.stop();
        if (thread.joinable())
            thread.join();
    }
    int comNumber() { return comNumberFor(path); }

    // A copy of the transmitter as it stands, taken while the serving thread
    // leaves it alone (reading the live model from the test's thread would race).
    TransmitterModel model() {
        return session.withModel([](const TransmitterModel& m) { return m; });
    }

    SlaveSession session;
    std::string path;
    bool ready = false;

private:
    std::thread thread;
};

// Sets the retries and the response time-out of a channel (short time-outs keep
// the silent cases quick; the simulator answers in well under a millisecond).
inline void setTiming(int channel, unsigned retries, unsigned responseMs = 305) {
    std::uint8_t config[BHDRV_CONFIG_SIZE];
    ASSERT_EQ(BHDrv_GetConfiguration(channel, config), 0);
    config[BHDRV_CONFIG_RETRIES] = static_cast<std::uint8_t>(retries);
    config[BHDRV_CONFIG_RESPONSE_TIMEOUT] = static_cast<std::uint8_t>(responseMs & 0xFF);
    config[BHDRV_CONFIG_RESPONSE_TIMEOUT + 1] = static_cast<std::uint8_t>(responseMs >> 8);
    ASSERT_EQ(BHDrv_SetConfiguration(channel, config), 0);
}

struct Connection {
    int service = -1;
    std::vector<std::uint8_t> record = std::vector<std::uint8_t>(BHDRV_CONNECTION_SIZE, 0xEE);
    std::uint8_t result() const { return record[BHDRV_CONN_RESULT]; }
    std::vector<std::uint8_t> address() const {
        return {record.begin() + BHDRV_CONN_LONG_ADDRESS, record.begin() + BHDRV_CONN_LONG_ADDRESS + 5};
    }
};

inline Connection connect(int channel, std::uint8_t pollAddress, std::uint8_t retries) {
    Connection c;
    c.service = BHDrv_ConnectByAddr(channel, pollAddress, 1, retries);
    if (c.service >= 0)
        BHDrv_FetchConnection(c.service, c.record.data());
    return c;
}

struct Confirmation {
    int service = -1;
    std::vector<std::uint8_t> record = std::vector<std::uint8_t>(BHDRV_CONFIRMATION_SIZE, 0xEE);
    std::uint8_t result() const { return record[BHDRV_CONF_RESULT]; }
    std::vector<std::uint8_t> data() const {
        return {record.begin() + BHDRV_CONF_DATA,
                record.begin() + BHDRV_CONF_DATA + record[BHDRV_CONF_DATA_COUNT]};
    }
};

inline Confirmation command(int channel, std::uint8_t cmd, const std::vector<std::uint8_t>& request,
                            const std::vector<std::uint8_t>& address) {
    Confirmation c;
    c.service = BHDrv_DoCommand(channel, cmd, 1, request.data(), static_cast<std::uint8_t>(request.size()), 0,
                                address.data());
    if (c.service >= 0)
        BHDrv_FetchConfirmation(c.service, c.record.data());
    return c;
}

} // namespace kittest
