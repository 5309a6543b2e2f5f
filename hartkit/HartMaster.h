#pragma once
// The master side of the HART data link layer on one open serial port: sends a
// request frame with RTS keyed, waits for the matching answer with the primary
// master's time-outs, and retries. One transaction at a time per port; the
// caller serialises (several channels may share the port).
#include <cstdint>

#include "hartkit/HartFrame.h"

namespace platform {
class SerialPort;
}

namespace hartkit {

// One character is 11 bits (start, 8 data, odd parity, stop) at 1200 bit/s.
constexpr double kCharacterMs = 11.0 * 1000.0 / 1200.0;

struct MasterTiming {
    unsigned minPreambles = 5;
    unsigned responseTimeoutMs = 305; // 33 character times, the primary master's limit
    unsigned gapTimeoutMs = 28;       // two characters plus room for host and USB latency
    unsigned retries = 3;
    unsigned rtsOnDelayMs = 0;
    unsigned rtsOffDelayMs = 0;
    bool primaryMaster = true;
};

// Service result codes of the kit's records.
enum class ServiceResult : std::uint8_t {
    ResourceError = 0,
    NoResponse = 1,
    CommError = 2,
    InvalidHandle = 3,
    Unexpected = 4,
    Success = 5,
};

struct TransactionResult {
    ServiceResult result = ServiceResult::Unexpected;
    HartFrame answer; // valid on Success
    unsigned attempts = 0;
};

class HartMaster {
public:
    explicit HartMaster(platform::SerialPort& port) : port_(port) {}

    // Sends `request` (a Request frame with its address filled in) with
    // `preambles` preambles; up to 1 + `retries` attempts.
    TransactionResult transact(const HartFrame& request, unsigned preambles, unsigned retries,
                               const MasterTiming& timing);

private:
    enum class Attempt { Answered, Silent, Garbled, PortFailed };

    Attempt attempt(const HartFrame& request, const std::vector<std::uint8_t>& wire,
                    const MasterTiming& timing, HartFrame& answer);
    bool send(const std::vector<std::uint8_t>& wire, const MasterTiming& timing);
    Attempt listen(const HartFrame& request, std::size_t requestBytes, const MasterTiming& timing,
                   HartFrame& answer);

    platform::SerialPort& port_;
    std::uint64_t sendStartUs_ = 0;
};

} // namespace hartkit
