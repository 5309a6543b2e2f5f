// The kit's C interface: argument checks, records in and out; the link layer
// itself is HartMaster.
#include "hartkit/DaVadiDod72.h"

#include <algorithm>
#include <cstring>

#include "hartkit/KitChannels.h"
#include "platform/Trace.h"

using namespace hartkit;

namespace {

// The 12 bytes are indices 0–11: 254 at 0, eight identity bytes at 1–8 and the device id at 9–11.
constexpr std::size_t command0MinData = 12; // 254, identity bytes, 3-byte device id

// Gives the one-byte form of a result, as stored in the result slot of connection and confirmation
// records.
std::uint8_t code(ServiceResult result) {
    return static_cast<std::uint8_t>(result);
}

// Fills the connection record from a command 0 answer; false when the answer is
// not an identity (a device must answer command 0 with at least 12 bytes, the first 254).
bool fillIdentity(const HartFrame& answer, std::uint8_t pollAddress, bool primaryMaster,
                  ConnectionRecord& record) {
    const std::vector<std::uint8_t>& d = answer.data;
    // On false, nothing has been written to the record, so the caller sets the result and response
    // fields itself.
    if (d.size() < command0MinData || d[0] != 254)
        return false;
    record[BHDRV_CONN_MANUFACTURER] = d[1];
    record[BHDRV_CONN_DEVICE_TYPE] = d[2];
    record[BHDRV_CONN_PREAMBLES] = d[3];
    record[BHDRV_CONN_UNIVERSAL_REV] = d[4];
    record[BHDRV_CONN_DEVICE_REV] = d[5];
    record[BHDRV_CONN_SOFTWARE_REV] = d[6];
    record[BHDRV_CONN_HARDWARE_REV] = d[7];
    record[BHDRV_CONN_FLAGS] = d[8];
    record[BHDRV_CONN_RESPONSE_CODE] = answer.responseCode;
    record[BHDRV_CONN_DEVICE_STATUS] = answer.deviceStatus;
    record[BHDRV_CONN_POLL_ADDRESS] = pollAddress;
    std::copy(d.begin() + 9, d.begin() + 12, record.begin() + BHDRV_CONN_DEVICE_ID);
    // The device id is big-endian; for example, the bytes 12 34 56 give 0x123456, which goes into
    // the long address with the manufacturer, device type and master bit.
    const std::uint32_t deviceId = (std::uint32_t{d[9]} << 16) | (std::uint32_t{d[10]} << 8) | d[11];
    const std::vector<std::uint8_t> address = longAddress(d[1], d[2], deviceId, primaryMaster);
    std::copy(address.begin(), address.end(), record.begin() + BHDRV_CONN_LONG_ADDRESS);
    return true;
}

} // namespace

extern "C" {

int BHDrv_OpenChannel(uint16_t comPort) {
    return KitChannels::instance().open(comPort);
}

int BHDrv_CloseChannel(int channel) {
    // Gives 0 when KitChannels closes the channel and -1 when it refuses.
    return KitChannels::instance().close(channel) ? 0 : -1;
}

int BHDrv_GetConfiguration(int channel, uint8_t* config) {
    KitChannel found;
    if (config == nullptr || !KitChannels::instance().find(channel, found))
        return -1;
    // The caller's buffer must hold the full configuration record.
    std::memcpy(config, found.config.data(), found.config.size());
    return 0;
}

int BHDrv_SetConfiguration(int channel, const uint8_t* config) {
    if (config == nullptr)
        return -1;
    ConfigRecord record;
    // The caller must supply a full record's bytes; the return is -1 when setConfig refuses.
    std::memcpy(record.data(), config, record.size());
    return KitChannels::instance().setConfig(channel, record) ? 0 : -1;
}

// Every path stores a connection record and returns storeConnection's value, so a failure is
// reported in the record's result slot and not in the return value.
int BHDrv_ConnectByAddr(int channel, uint8_t pollAddress, int /*wait*/, uint8_t retries) {
    KitChannels& channels = KitChannels::instance();
    ConnectionRecord record{};
    KitChannel found;
    if (!channels.find(channel, found)) {
        record[BHDRV_CONN_RESULT] = code(ServiceResult::InvalidHandle);
        return channels.storeConnection(record);
    }
    // Short addresses only go up to 63; a higher one is stored as Unexpected without anything
    // being sent.
    if (pollAddress > 63) {
        record[BHDRV_CONN_RESULT] = code(ServiceResult::Unexpected);
        return channels.storeConnection(record);
    }
    const MasterTiming timing = timingFrom(found.config);
    HartFrame request;
    request.type = FrameType::Request;
    request.longAddress = false;
    request.address = {shortAddress(pollAddress, timing.primaryMaster)};
    request.command = 0;

    KitPort& port = *found.port;
    // Holds the port for the whole transaction, so commands from other calls on the same port
    // cannot interleave.
    std::lock_guard busy(port.busy);
    // A device behind a slow modem may need more preambles than we send to lock
    // on: the retries of command 0 go with the most there can be.
    const TransactionResult outcome =
        port.master.transact(request, timing.minPreambles, retries, timing, maxPreambleCount);
    ServiceResult result = outcome.result;
    if (result == ServiceResult::Success) {
        if (fillIdentity(outcome.answer, pollAddress, timing.primaryMaster, record)) {
            std::vector<std::uint8_t> address(record.begin() + BHDRV_CONN_LONG_ADDRESS, record.end());
            // Remembers the device's requested preamble count, keyed by the long address as
            // longAddress built it; BHDrv_DoCommand looks it up later.
            port.devicePreambles[address] = record[BHDRV_CONN_PREAMBLES];
        } else {
            platform::trace("\nBHDrv command 0 answer is not an identity (" +
                            std::to_string(outcome.answer.data.size()) + " data bytes, response code " +
                            std::to_string(outcome.answer.responseCode) + ")");
            // The device's response code and status are kept while the result becomes CommError,
            // so the caller can still see what the device said.
            record[BHDRV_CONN_RESPONSE_CODE] = outcome.answer.responseCode;
            record[BHDRV_CONN_DEVICE_STATUS] = outcome.answer.deviceStatus;
            result = ServiceResult::CommError;
        }
    }
    record[BHDRV_CONN_RESULT] = code(result);
    return channels.storeConnection(record);
}

int BHDrv_FetchConnection(int service, uint8_t* connection) {
    if (connection == nullptr)
        return -1;
    ConnectionRecord record{};
    if (!KitChannels::instance().takeConnection(service, record)) {
        // On an unknown service, the caller's BHDRV_CONNECTION_SIZE bytes are zeroed and only the
        // result byte is set to InvalidHandle.
        std::memset(connection, 0, BHDRV_CONNECTION_SIZE);
        connection[BHDRV_CONN_RESULT] = code(ServiceResult::InvalidHandle);
        return -1;
    }
    std::memcpy(connection, record.data(), record.size());
    return 0;
}

int BHDrv_DoCommand(int channel, uint8_t command, int /*wait*/, const uint8_t* request, uint8_t length,
                    int reserved, const uint8_t* address) {
    // Bad arguments return -1 and store no confirmation, unlike an unknown channel, which still
    // stores one.
    if (address == nullptr || (request == nullptr && length != 0) || reserved != 0 ||
        length > BHDRV_CONFIRMATION_MAX_DATA)
        return -1;
    KitChannels& channels = KitChannels::instance();
    ConfirmationRecord record{};
    record[BHDRV_CONF_COMMAND] = command;
    KitChannel found;
    if (!channels.find(channel, found)) {
        record[BHDRV_CONF_RESULT] = code(ServiceResult::InvalidHandle);
        return channels.storeConfirmation(record);
    }
    const MasterTiming timing = timingFrom(found.config);
    HartFrame frame;
    frame.type = FrameType::Request;
    frame.longAddress = true;
    frame.address.assign(address, address + 5);
    // The master bit is ours to set, whatever the caller's copy of the address says.
    frame.address[0] = static_cast<std::uint8_t>((frame.address[0] & 0x3F) |
                                                 (timing.primaryMaster ? addressPrimaryMaster : 0));
    frame.command = command;
    frame.data.assign(request, request + length);

    KitPort& port = *found.port;
    std::lock_guard busy(port.busy);
    // If no remembered device matches, the channel's minimum count is used; if several match, the
    // last one in the map wins.
    unsigned preambles = timing.minPreambles;
    // The device's own preamble request, whichever master bit its address was stored with.
    for (const auto& [device, asked] : port.devicePreambles)
        if ((device[0] & 0x3F) == (frame.address[0] & 0x3F) &&
            std::equal(device.begin() + 1, device.end(), frame.address.begin() + 1))
            preambles = std::clamp<unsigned>(asked, timing.minPreambles, maxPreambleCount);
    const TransactionResult outcome = port.master.transact(frame, preambles, timing.retries, timing);
    record[BHDRV_CONF_RESULT] = code(outcome.result);
    // The attempt count is capped at 255 so that it fits the byte.
    record[BHDRV_CONF_ATTEMPTS] = static_cast<std::uint8_t>(std::min(outcome.attempts, 255U));
    if (outcome.result == ServiceResult::Success) {
        const std::vector<std::uint8_t>& data = outcome.answer.data;
        // A longer answer is cut to BHDRV_CONFIRMATION_MAX_DATA bytes. On failure, the response
        // code, status and data stay zero.
        const std::size_t count = std::min<std::size_t>(data.size(), BHDRV_CONFIRMATION_MAX_DATA);
        record[BHDRV_CONF_RESPONSE_CODE] = outcome.answer.responseCode;
        record[BHDRV_CONF_DEVICE_STATUS] = outcome.answer.deviceStatus;
        record[BHDRV_CONF_DATA_COUNT] = static_cast<std::uint8_t>(count);
        std::copy(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(count),
                  record.begin() + BHDRV_CONF_DATA);
    }
    return channels.storeConfirmation(record);
}

int BHDrv_FetchConfirmation(int service, uint8_t* confirmation) {
    if (confirmation == nullptr)
        return -1;
    ConfirmationRecord record{};
    if (!KitChannels::instance().takeConfirmation(service, record)) {
        // On an unknown service, the caller's BHDRV_CONFIRMATION_SIZE bytes are zeroed and only
        // the result byte is set to InvalidHandle.
        std::memset(confirmation, 0, BHDRV_CONFIRMATION_SIZE);
        confirmation[BHDRV_CONF_RESULT] = code(ServiceResult::InvalidHandle);
        return -1;
    }
    std::memcpy(confirmation, record.data(), record.size());
    return 0;
}

} // extern "C"
