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
constexpr double characterMs = 11.0 * 1000.0 / 1200.0;

// HART's link timing for the two masters, in milliseconds (character times rounded up).
constexpr unsigned primaryRt1Ms = 306;   // 33 characters
constexpr unsigned secondaryRt1Ms = 376; // 41 characters
constexpr unsigned defaultRt2Ms = 74;    // 8 characters, the same for both masters
constexpr unsigned rtsTailMs = 10;       // one character after the frame's end

struct MasterTiming {
    unsigned minPreambles = 5;
    unsigned responseTimeoutMs = 305; // 33 character times, the primary master's limit
    unsigned gapTimeoutMs = 28;       // two characters plus room for host and USB latency
    unsigned retries = 3;
    unsigned rtsOnDelayMs = 0;
    // RTS stays up this long after the frame's computed end on the wire: a USB
    // adapter reports the output drained while its FIFO still sends.
    unsigned rtsOffDelayMs = rtsTailMs;
    bool primaryMaster = true;
    // After each transaction the line is left to the other master this long.
    unsigned rt2Ms = defaultRt2Ms;
    // Before the first request after opening, the line must be quiet this long
    // (or a slave frame must just have ended).
    unsigned rt1Ms = primaryRt1Ms;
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
    // `preambles` preambles; up to 1 + `retries` attempts, the retries with
    // `retryPreambles` when that is more.
    TransactionResult transact(const HartFrame& request, unsigned preambles, unsigned retries,
                               const MasterTiming& timing, unsigned retryPreambles = 0);

private:
    enum class Attempt { Answered, Silent, Garbled, PortFailed };

    Attempt attempt(const HartFrame& request, const std::vector<std::uint8_t>& wire,
                    const MasterTiming& timing, HartFrame& answer);
    // Waits until the line is ours: RT2 after our last transaction, RT1 of
    // quiet after opening, at once after a slave's frame ends.
    void waitForTurn(const MasterTiming& timing);
    bool send(const std::vector<std::uint8_t>& wire, const MasterTiming& timing);
    Attempt listen(const HartFrame& request, std::size_t requestBytes, const MasterTiming& timing,
                   HartFrame& answer);

    platform::SerialPort& port_;
    std::uint64_t sendStartUs_ = 0;
    std::uint64_t lastTransactionEndUs_ = 0; // 0: nothing sent since the port was opened
};

} // namespace hartkit
