#pragma once
// Finding the transmitters on a HART loop: command 0 with a short frame at each
// polling address in turn, one attempt each, listing every device that answers.
// It only reads; nothing on the loop is changed.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct FoundDevice {
    std::uint8_t pollAddress = 0;
    std::uint8_t manufacturer = 0;
    std::uint8_t deviceType = 0;
    std::uint8_t universalRevision = 0;
    std::uint8_t deviceRevision = 0;
    std::uint8_t softwareRevision = 0;
    std::uint8_t hardwareRevision = 0; // 5 bits
    std::uint32_t deviceId = 0;        // 24 bits
    // The unique (long) address every later command uses, without the master bit.
    std::array<std::uint8_t, 5> uniqueId{};
};

struct LoopScanResult {
    bool portUsable = false; // false: `error` says why nothing was tried
    std::string error;
    std::vector<FoundDevice> devices;
    // Addresses where something answered that was not a valid frame (noise, two devices at one address).
    std::vector<std::uint8_t> garbled;
};

class LoopScan {
public:
    static constexpr std::uint8_t lastAddressDefault = 15;
    static constexpr std::uint8_t lastAddressMax = 63;
    // The primary master's response time-out: a slave may take up to 256 ms to start its answer.
    static constexpr unsigned responseTimeoutMs = 305;

    // Polls addresses 0 to `lastAddress` on "COM<comNumber>". `stop` (optional)
    // is asked before each address and ends the scan early when it says true.
    static LoopScanResult scan(int comNumber, std::uint8_t lastAddress,
                               const std::function<bool()>& stop = {});

    // "3A81A1B2C3": the unique id as ten hex digits.
    static std::string uniqueIdText(const FoundDevice& device);
};
