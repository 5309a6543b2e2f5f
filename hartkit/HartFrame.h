#pragma once
// HART data link layer frames, as they travel on the wire:
//   preambles (0xFF...), delimiter, address (1 or 5 bytes), expansion bytes,
//   command, byte count, [response code, field device status], data, check byte.
// The check byte is the XOR of every byte from the delimiter to the last data byte.
// Used by the master (the driver kit) and by the slave (the transmitter simulator).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hartkit {

// Frame types in the low three bits of the delimiter.
enum class FrameType : std::uint8_t {
    Burst = 1,    // unsolicited answer of a device in burst mode
    Request = 2,  // master to slave (STX)
    Response = 6, // slave to master (ACK)
};

constexpr std::uint8_t preambleByte = 0xFF;
constexpr std::uint8_t delimiterLongAddress = 0x80;
constexpr std::uint8_t addressPrimaryMaster = 0x80; // first address byte
constexpr std::uint8_t addressBurstMode = 0x40;     // first address byte
constexpr unsigned minPreambleCount = 2;            // a receiver needs at least two to lock on
constexpr unsigned maxPreambleCount = 20;
constexpr std::size_t maxDataBytes = 255; // the byte count also holds the two status bytes of a slave frame

struct HartFrame {
    FrameType type = FrameType::Request;
    bool longAddress = false;
    // One byte (polling address with master/burst bits) or five bytes (unique address).
    std::vector<std::uint8_t> address;
    std::vector<std::uint8_t> expansion; // 0 to 3 bytes, carried through unchanged
    std::uint8_t command = 0;
    // Only in Response and Burst frames.
    std::uint8_t responseCode = 0;
    std::uint8_t deviceStatus = 0;
    std::vector<std::uint8_t> data;
    unsigned preambles = 0; // preambles seen before the frame (decoder only)

    bool hasStatusBytes() const { return type != FrameType::Request; }
};

// The address byte of a short frame for polling address `pollAddress` (0 to 63).
std::uint8_t shortAddress(std::uint8_t pollAddress, bool primaryMaster);

// The five-byte unique address of a device: manufacturer code cut to its low six
// bits with the master bit (never the burst bit), device type, 24-bit device id.
std::vector<std::uint8_t> longAddress(std::uint8_t manufacturer, std::uint8_t deviceType,
                                      std::uint32_t deviceId, bool primaryMaster);

// True when two addresses name the same device, ignoring the burst-mode bit that
// a slave may set in its answers.
bool sameDevice(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b);

// XOR of all bytes.
std::uint8_t longitudinalParity(const std::uint8_t* data, std::size_t length);

// The frame on the wire with `preambles` preambles. False (and `error` set) when
// the frame cannot be expressed: wrong address size, too many expansion or data bytes.
bool encodeFrame(const HartFrame& frame, unsigned preambles, std::vector<std::uint8_t>& out,
                 std::string& error);

// Finds frames in a byte stream fed one byte at a time. Bytes before a frame
// (noise, a cut-off frame) are skipped; a frame needs at least two preambles
// before a valid delimiter. Once a delimiter is taken the frame is read to its
// end by the byte count; a wrong check byte or an impossible byte count makes it
// Garbled. A frame that just stops is seen by the caller: inFrame() stays true.
class FrameDecoder {
public:
    enum class Event { None, Frame, Garbled };

    Event feed(std::uint8_t byte);
    void reset();

    // Inside a frame: a delimiter was accepted and the frame is not complete.
    bool inFrame() const { return state_ != State::Hunt; }
    // The last complete frame (valid after Event::Frame).
    const HartFrame& frame() const { return frame_; }
    // Why the last frame was garbled (valid after Event::Garbled).
    const std::string& garbledReason() const { return reason_; }
    // Raw bytes of the frame being read or just completed, from the delimiter on.
    const std::vector<std::uint8_t>& frameBytes() const { return raw_; }

private:
    enum class State { Hunt, Address, Expansion, Command, ByteCount, Body, Check };

    Event garbled(const char* reason);
    bool acceptDelimiter(std::uint8_t byte);

    State state_ = State::Hunt;
    unsigned preambleRun_ = 0;
    std::size_t need_ = 0; // bytes still to come in the current field
    HartFrame frame_;
    std::vector<std::uint8_t> body_;
    std::vector<std::uint8_t> raw_;
    std::string reason_;
};

// "ff ff 82 ..." for traces.
std::string hexBytes(const std::uint8_t* data, std::size_t length);

} // namespace hartkit
