#pragma once
// Shared pieces of the driver kit's tests: channel timing and kit records as
// vectors (the simulator fixture is support/SimulatorOnPty.h).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "hartkit/DaVadiDod72.h"

namespace kittest {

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
