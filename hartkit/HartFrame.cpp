/*
 * Turns HART frames into wire bytes and recovers them from a received byte stream. encodeFrame
 * checks the sizes first, then writes the preambles, the delimiter, the address, the expansion
 * bytes, the command, the byte count, the status bytes (non-request frames only), the data and an
 * XOR check byte that covers everything from the delimiter on. FrameDecoder is a state machine fed
 * one byte at a time. It counts preambles in Hunt until a valid delimiter arrives, then reads each
 * field by the count held in need_. raw_ keeps every byte from the delimiter on, so the check byte
 * can be recomputed.
 */
#include "hartkit/HartFrame.h"

#include <cstdio>

namespace hartkit {

namespace {

constexpr std::uint8_t frameTypeMask = 0x07;
// A delimiter with either of these bits set is rejected by acceptDelimiter, like an unknown frame
// type.
constexpr std::uint8_t physicalLayerMask = 0x18; // 0: asynchronous FSK, the only one we speak

// Bits 5 and 6 of the delimiter give 0 to 3 expansion bytes; for 0xA2, (0xA2 >> 5) & 3 is 5 & 3,
// which is 1.
unsigned expansionCount(std::uint8_t delimiter) {
    return (delimiter >> 5) & 0x03;
}

// Only types 1, 2 and 6 are taken; any other value in the low three bits makes the byte count as
// noise.
bool knownFrameType(std::uint8_t type) {
    return type == static_cast<std::uint8_t>(FrameType::Burst) ||
           type == static_cast<std::uint8_t>(FrameType::Request) ||
           type == static_cast<std::uint8_t>(FrameType::Response);
}

} // namespace

// Bits 6 and 7 of the poll address are masked off, so 64 becomes 0. Bit 7 then carries the primary
// master flag, and the burst bit is never set.
std::uint8_t shortAddress(std::uint8_t pollAddress, bool primaryMaster) {
    return static_cast<std::uint8_t>((pollAddress & 0x3F) | (primaryMaster ? addressPrimaryMaster : 0));
}

std::vector<std::uint8_t> longAddress(std::uint8_t manufacturer, std::uint8_t deviceType,
                                      std::uint32_t deviceId, bool primaryMaster) {
    return {static_cast<std::uint8_t>((manufacturer & 0x3F) | (primaryMaster ? addressPrimaryMaster : 0)),
            deviceType, static_cast<std::uint8_t>(deviceId >> 16), static_cast<std::uint8_t>(deviceId >> 8),
            static_cast<std::uint8_t>(deviceId)};
}

// Empty addresses, or addresses of different lengths, never match. The master bit in the first
// byte is still compared.
bool sameDevice(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    if (a.size() != b.size() || a.empty())
        return false;
    if ((a[0] & ~addressBurstMode) != (b[0] & ~addressBurstMode))
        return false;
    for (std::size_t i = 1; i < a.size(); ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

// An empty range gives 0.
std::uint8_t longitudinalParity(const std::uint8_t* data, std::size_t length) {
    std::uint8_t parity = 0;
    for (std::size_t i = 0; i < length; ++i)
        parity ^= data[i];
    return parity;
}

bool encodeFrame(const HartFrame& frame, unsigned preambles, std::vector<std::uint8_t>& out,
                 std::string& error) {
    const std::size_t addressSize = frame.longAddress ? 5 : 1;
    if (frame.address.size() != addressSize) {
        error = "address must have " + std::to_string(addressSize) + " byte(s)";
        return false;
    }
    if (frame.expansion.size() > 3) {
        error = "at most 3 expansion bytes";
        return false;
    }
    // The byte count includes the status bytes, so a Response or Burst frame can carry at most 253
    // data bytes and a Request 255.
    const std::size_t statusBytes = frame.hasStatusBytes() ? 2 : 0;
    if (frame.data.size() + statusBytes > maxDataBytes) {
        error = "too many data bytes: " + std::to_string(frame.data.size());
        return false;
    }
    // assign discards anything already in `out`; `start` marks the delimiter so the check byte
    // leaves out the preambles.
    out.assign(preambles, preambleByte);
    const std::size_t start = out.size();
    // The expansion size was checked to be at most 3 above, so the shift stays within bits 5 and
    // 6.
    out.push_back(static_cast<std::uint8_t>((frame.longAddress ? delimiterLongAddress : 0) |
                                            (frame.expansion.size() << 5) |
                                            static_cast<std::uint8_t>(frame.type)));
    out.insert(out.end(), frame.address.begin(), frame.address.end());
    out.insert(out.end(), frame.expansion.begin(), frame.expansion.end());
    out.push_back(frame.command);
    out.push_back(static_cast<std::uint8_t>(frame.data.size() + statusBytes));
    if (statusBytes != 0) {
        out.push_back(frame.responseCode);
        out.push_back(frame.deviceStatus);
    }
    out.insert(out.end(), frame.data.begin(), frame.data.end());
    out.push_back(longitudinalParity(out.data() + start, out.size() - start));
    return true;
}

// Drops any partial frame and the preamble count; the last frame_ and reason_ stay readable.
void FrameDecoder::reset() {
    state_ = State::Hunt;
    preambleRun_ = 0;
    need_ = 0;
    raw_.clear();
    body_.clear();
}

// Back in Hunt with no preamble credit, the next frame needs fresh preambles; raw_ still holds the
// bad frame's bytes for frameBytes().
FrameDecoder::Event FrameDecoder::garbled(const char* reason) {
    reason_ = reason;
    state_ = State::Hunt;
    preambleRun_ = 0;
    return Event::Garbled;
}

// Also records how many preambles preceded the frame. A false return changes nothing, and feed
// then clears the run.
bool FrameDecoder::acceptDelimiter(std::uint8_t byte) {
    if (!knownFrameType(byte & frameTypeMask) || (byte & physicalLayerMask) != 0)
        return false;
    frame_ = HartFrame{};
    frame_.type = static_cast<FrameType>(byte & frameTypeMask);
    frame_.longAddress = (byte & delimiterLongAddress) != 0;
    frame_.preambles = preambleRun_;
    raw_.assign(1, byte);
    body_.clear();
    need_ = frame_.longAddress ? 5 : 1;
    state_ = State::Address;
    return true;
}

FrameDecoder::Event FrameDecoder::feed(std::uint8_t byte) {
    // The run saturates at 255. For example, ff ff 82 starts a request frame, while ff 82, with
    // too few preambles, or ff ff 07, an unknown type, resets the count.
    if (state_ == State::Hunt) {
        if (byte == preambleByte) {
            if (preambleRun_ < 255)
                ++preambleRun_;
        } else {
            if (preambleRun_ < minPreambleCount || !acceptDelimiter(byte))
                preambleRun_ = 0;
        }
        return Event::None;
    }
    // Handled before raw_ grows, because the expected value is the XOR of the bytes before the
    // check byte; the check byte is appended afterwards so frameBytes() includes it.
    if (state_ == State::Check) {
        const std::uint8_t expected = longitudinalParity(raw_.data(), raw_.size());
        raw_.push_back(byte);
        if (byte != expected)
            return garbled("check byte wrong");
        const std::size_t statusBytes = frame_.hasStatusBytes() ? 2 : 0;
        if (statusBytes != 0) {
            // body_ holds at least two bytes here, because ByteCount rejected smaller counts for
            // frames with status bytes.
            frame_.responseCode = body_[0];
            frame_.deviceStatus = body_[1];
        }
        frame_.data.assign(body_.begin() + static_cast<std::ptrdiff_t>(statusBytes), body_.end());
        state_ = State::Hunt;
        preambleRun_ = 0;
        return Event::Frame;
    }
    raw_.push_back(byte);
    switch (state_) {
    case State::Address:
        frame_.address.push_back(byte);
        if (--need_ == 0) {
            // The expansion count is read back from the stored delimiter in raw_[0].
            need_ = expansionCount(raw_[0]);
            state_ = need_ != 0 ? State::Expansion : State::Command;
        }
        break;
    case State::Expansion:
        frame_.expansion.push_back(byte);
        if (--need_ == 0)
            state_ = State::Command;
        break;
    case State::Command:
        frame_.command = byte;
        state_ = State::ByteCount;
        break;
    case State::ByteCount:
        if (frame_.hasStatusBytes() && byte < 2)
            return garbled("byte count too small for the status bytes");
        need_ = byte;
        // A zero count, possible only for a Request, goes straight to the check byte.
        state_ = need_ != 0 ? State::Body : State::Check;
        break;
    case State::Body:
        body_.push_back(byte);
        if (--need_ == 0)
            state_ = State::Check;
        break;
    // Hunt and Check returned above, so these cases are never reached.
    case State::Hunt:
    case State::Check:
        break;
    }
    return Event::None;
}

// Each byte becomes two lowercase hex digits with single spaces between them; the four-byte buffer
// fits " xx" and its terminator. An empty input gives an empty string.
std::string hexBytes(const std::uint8_t* data, std::size_t length) {
    std::string text;
    text.reserve(length * 3);
    char buffer[4];
    for (std::size_t i = 0; i < length; ++i) {
        std::snprintf(buffer, sizeof buffer, i == 0 ? "%02x" : " %02x", data[i]);
        text += buffer;
    }
    return text;
}

} // namespace hartkit
