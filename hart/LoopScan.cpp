/*
 * Finds the devices on a HART loop by opening a driver channel on the given COM number, setting no
 * retries and a fixed response time-out, then connecting to each short address from 0 up to the
 * capped last address. Each address ends one of three ways: a communication error adds it to
 * `garbled`, a failed connect or an unsuccessful result skips it, and a success adds a FoundDevice
 * decoded from the connection record. The channel is closed after the loop, also when `stop` ends
 * the loop early. uniqueIdText turns a found device's five-byte unique id into hex text.
 */
#include "hart/LoopScan.h"

#include "hartkit/DaVadiDod72.h"
#include "platform/Numbers.h"

#include <algorithm>

LoopScanResult LoopScan::scan(int comNumber, std::uint8_t lastAddress, const std::function<bool()>& stop) {
    LoopScanResult result;
    // Caps the range at 63: a caller asking for 200 still polls only 0 to 63.
    lastAddress = std::min(lastAddress, lastAddressMax);
    // Numbers outside 1 to 65535 never reach the driver, so the narrowing to uint16_t cannot wrap;
    // 70000 gives -1 and the "cannot open" error.
    const int channel =
        comNumber > 0 && comNumber <= 0xFFFF ? BHDrv_OpenChannel(static_cast<std::uint16_t>(comNumber)) : -1;
    if (channel < 0) {
        result.error = "cannot open COM" + std::to_string(comNumber);
        return result;
    }
    // Set only once the channel is open, so an empty device list with an empty `error` means the
    // loop was polled and nothing answered.
    result.portUsable = true;
    std::uint8_t config[BHDRV_CONFIG_SIZE] = {};
    // The driver's configuration is read first, so only the retries and the time-out change and
    // its other settings are kept.
    BHDrv_GetConfiguration(channel, config);
    config[BHDRV_CONFIG_RETRIES] = 0; // one attempt per address
    // The time-out is stored low byte first: 305 is 0x0131, giving 0x31 and then 0x01.
    config[BHDRV_CONFIG_RESPONSE_TIMEOUT] = static_cast<std::uint8_t>(responseTimeoutMs & 0xFF);
    config[BHDRV_CONFIG_RESPONSE_TIMEOUT + 1] = static_cast<std::uint8_t>(responseTimeoutMs >> 8);
    BHDrv_SetConfiguration(channel, config);

    // The bound is inclusive: the default of 15 polls 16 addresses.
    for (unsigned address = 0; address <= lastAddress; ++address) {
        if (stop && stop()) {
            break;
        }
        const int service = BHDrv_ConnectByAddr(channel, static_cast<std::uint8_t>(address), 1, 0);
        std::uint8_t record[BHDRV_CONNECTION_SIZE] = {};
        // No connection or no record counts as silence; the address is not reported at all.
        if (service < 0 || BHDrv_FetchConnection(service, record) != 0) {
            continue;
        }
        // A communication error means something answered at this address, so it is listed apart
        // from silent addresses.
        if (record[BHDRV_CONN_RESULT] == BHDRV_RESULT_COMM_ERROR) {
            result.garbled.push_back(static_cast<std::uint8_t>(address));
            continue;
        }
        if (record[BHDRV_CONN_RESULT] != BHDRV_RESULT_SUCCESS) {
            continue;
        }
        FoundDevice device;
        device.pollAddress = static_cast<std::uint8_t>(address);
        device.manufacturer = record[BHDRV_CONN_MANUFACTURER];
        device.deviceType = record[BHDRV_CONN_DEVICE_TYPE];
        device.universalRevision = record[BHDRV_CONN_UNIVERSAL_REV];
        device.deviceRevision = record[BHDRV_CONN_DEVICE_REV];
        device.softwareRevision = record[BHDRV_CONN_SOFTWARE_REV];
        // Command 0 sends the hardware revision above the 3-bit signalling code.
        device.hardwareRevision = static_cast<std::uint8_t>(record[BHDRV_CONN_HARDWARE_REV] >> 3);
        // The three id bytes are taken high byte first: 0x12, 0x34, 0x56 give 0x123456.
        device.deviceId = (std::uint32_t{record[BHDRV_CONN_DEVICE_ID]} << 16) |
                          (std::uint32_t{record[BHDRV_CONN_DEVICE_ID + 1]} << 8) |
                          record[BHDRV_CONN_DEVICE_ID + 2];
        std::copy_n(record + BHDRV_CONN_LONG_ADDRESS, 5, device.uniqueId.begin());
        device.uniqueId[0] &= 0x3F; // the master bit belongs to the asker, not the device
        result.devices.push_back(device);
    }
    // Reached on both a full scan and an early stop, so the channel is released either way.
    BHDrv_CloseChannel(channel);
    return result;
}

std::string LoopScan::uniqueIdText(const FoundDevice& device) {
    std::string text;
    for (std::uint8_t byte : device.uniqueId) {
        // "%02X" keeps the leading zero, so each byte gives exactly two digits (0x0A gives "0A")
        // and five bytes give ten.
        text += platform::formatC("%02X", static_cast<unsigned>(byte));
    }
    return text;
}
