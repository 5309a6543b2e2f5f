// EtherNet/IP encapsulation and CIP explicit messages, encoded and decoded.
#include "eipkit/EipFrames.h"

namespace eip {

namespace {

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    // Little-endian: 0x1234 is written as 34 12, and put32 writes its low half first.
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, static_cast<std::uint16_t>(v));
    put16(out, static_cast<std::uint16_t>(v >> 16));
}

std::uint16_t get16(std::span<const std::uint8_t> d, std::size_t at) {
    return static_cast<std::uint16_t>(d[at] | (d[at + 1] << 8));
}

std::uint32_t get32(std::span<const std::uint8_t> d, std::size_t at) {
    return get16(d, at) | (std::uint32_t{get16(d, at + 2)} << 16);
}

constexpr std::uint16_t nullAddressItem = 0x0000;
constexpr std::uint16_t unconnectedDataItem = 0x00B2;

} // namespace

std::vector<std::uint8_t> encodeFrame(const Header& header, std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> out;
    out.reserve(headerSize + data.size());
    // A 24-byte header of command, data length, session, status, the 8-byte context as two halves,
    // and options; header.length is ignored and the length field comes from data.size().
    put16(out, header.command);
    put16(out, static_cast<std::uint16_t>(data.size()));
    put32(out, header.session);
    put32(out, header.status);
    put32(out, static_cast<std::uint32_t>(header.context));
    put32(out, static_cast<std::uint32_t>(header.context >> 32));
    put32(out, header.options);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

std::optional<Frame> takeFrame(std::vector<std::uint8_t>& buffer, bool& broken, std::size_t maxData) {
    broken = false;
    // A buffer shorter than a header stays untouched and yields nothing until more bytes arrive.
    if (buffer.size() < headerSize) {
        return std::nullopt;
    }
    Frame f;
    f.header.command = get16(buffer, 0);
    f.header.length = get16(buffer, 2);
    f.header.session = get32(buffer, 4);
    f.header.status = get32(buffer, 8);
    f.header.context = get32(buffer, 12) | (std::uint64_t{get32(buffer, 16)} << 32);
    f.header.options = get32(buffer, 20);
    // A declared length over maxData sets broken and consumes nothing from the buffer.
    if (f.header.length > maxData) {
        broken = true;
        return std::nullopt;
    }
    // An incomplete frame also leaves the buffer as it is; a complete one is copied out and
    // removed from the front, leaving any following bytes for the next call.
    if (buffer.size() < headerSize + f.header.length) {
        return std::nullopt;
    }
    f.data.assign(buffer.begin() + headerSize, buffer.begin() + headerSize + f.header.length);
    buffer.erase(buffer.begin(), buffer.begin() + headerSize + f.header.length);
    return f;
}

std::vector<std::uint8_t> registerSessionData() {
    std::vector<std::uint8_t> out;
    // Four bytes: the 16-bit value 1, then 0.
    put16(out, 1);
    put16(out, 0);
    return out;
}

std::vector<std::uint8_t> sendRRDataBody(std::span<const std::uint8_t> cip, std::uint16_t timeoutSeconds) {
    std::vector<std::uint8_t> out;
    put32(out, 0); // interface handle: CIP
    put16(out, timeoutSeconds);
    // Two items: an empty null address item (type 0, length 0) and an unconnected data item
    // carrying the CIP message.
    put16(out, 2); // items
    put16(out, nullAddressItem);
    put16(out, 0);
    put16(out, unconnectedDataItem);
    put16(out, static_cast<std::uint16_t>(cip.size()));
    out.insert(out.end(), cip.begin(), cip.end());
    return out;
}

std::optional<std::vector<std::uint8_t>> unconnectedItem(std::span<const std::uint8_t> data) {
    if (data.size() < 8) {
        return std::nullopt;
    }
    // The item count sits at offset 6, after the 4-byte interface handle and the 2-byte timeout;
    // items start at 8, each behind a 4-byte type and length header.
    std::size_t count = get16(data, 6);
    std::size_t at = 8;
    for (std::size_t i = 0; i < count; ++i) {
        if (at + 4 > data.size()) {
            return std::nullopt;
        }
        std::uint16_t type = get16(data, at);
        std::size_t length = get16(data, at + 2);
        // A truncated item header or body returns nothing; the first unconnected data item is
        // returned, and other items are skipped.
        if (at + 4 + length > data.size()) {
            return std::nullopt;
        }
        if (type == unconnectedDataItem) {
            return std::vector<std::uint8_t>(data.begin() + static_cast<std::ptrdiff_t>(at + 4),
                                             data.begin() + static_cast<std::ptrdiff_t>(at + 4 + length));
        }
        at += 4 + length;
    }
    return std::nullopt;
}

std::vector<std::uint8_t> encodeRequest(const CipRequest& request) {
    // A path of 3 words made of 8-bit logical segments for class (0x20), instance (0x24) and
    // attribute (0x30): service 0x0E, class 1, instance 1 and attribute 7 give 0E 03 20 01 24 01
    // 30 07, followed by the data.
    std::vector<std::uint8_t> out{request.service,  3, 0x20, request.classId, 0x24, request.instance, 0x30,
                                  request.attribute};
    out.insert(out.end(), request.data.begin(), request.data.end());
    return out;
}

std::optional<CipRequest> decodeRequest(std::span<const std::uint8_t> cip) {
    // Only the form this system sends: 8-bit class, instance and attribute.
    if (cip.size() < 8 || cip[1] != 3 || cip[2] != 0x20 || cip[4] != 0x24 || cip[6] != 0x30) {
        return std::nullopt;
    }
    CipRequest r;
    r.service = cip[0];
    r.classId = cip[3];
    r.instance = cip[5];
    r.attribute = cip[7];
    r.data.assign(cip.begin() + 8, cip.end());
    return r;
}

std::vector<std::uint8_t> encodeResponse(const CipResponse& response) {
    // The layout is the service as given (the reply bit is not added here), a reserved 0, the
    // general status, the additional-status size in 16-bit words, then those words and the data.
    std::vector<std::uint8_t> out{response.service, 0, response.generalStatus,
                                  static_cast<std::uint8_t>(response.additionalStatus.size())};
    for (std::uint16_t s : response.additionalStatus) {
        put16(out, s);
    }
    out.insert(out.end(), response.data.begin(), response.data.end());
    return out;
}

std::optional<CipResponse> decodeResponse(std::span<const std::uint8_t> cip) {
    // A message shorter than 4 bytes, or one without the reply bit, is not a response.
    if (cip.size() < 4 || (cip[0] & replyBit) == 0) {
        return std::nullopt;
    }
    CipResponse r;
    r.service = cip[0];
    r.generalStatus = cip[2];
    std::size_t words = cip[3];
    // For example, a size byte of 1 needs at least 6 bytes, and the data then starts at byte 6.
    if (cip.size() < 4 + 2 * words) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < words; ++i) {
        r.additionalStatus.push_back(get16(cip, 4 + 2 * i));
    }
    r.data.assign(cip.begin() + static_cast<std::ptrdiff_t>(4 + 2 * words), cip.end());
    return r;
}

} // namespace eip
