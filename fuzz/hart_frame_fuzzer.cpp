// Feeds arbitrary bytes to the HART frame decoder. Every frame it reports must
// frame again to the same bytes and decode to the same fields.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "hartkit/HartFrame.h"

using namespace hartkit;

namespace {

// Feeds the input byte by byte to a FrameDecoder and checks every complete frame it reports. The
// frame's invariants must hold, and it is re-encoded with minPreambleCount preambles. The bytes
// after those preambles must equal what the decoder consumed, and the encoding must decode to the
// same fields. require aborts so that libFuzzer records the input as a crash. sameFrame compares
// response code and device status only when the frame carries status bytes.
void require(bool condition) {
    if (!condition)
        std::abort();
}

bool sameFrame(const HartFrame& a, const HartFrame& b) {
    return a.type == b.type && a.longAddress == b.longAddress && a.address == b.address &&
           a.expansion == b.expansion && a.command == b.command && a.data == b.data &&
           (!a.hasStatusBytes() || (a.responseCode == b.responseCode && a.deviceStatus == b.deviceStatus));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FrameDecoder decoder;
    for (std::size_t i = 0; i < size; ++i) {
        const FrameDecoder::Event event = decoder.feed(data[i]);
        // A garbled event must leave the decoder outside a frame and give a reason, so that
        // decoding carries on with the next byte.
        if (event == FrameDecoder::Event::Garbled) {
            require(!decoder.inFrame());
            require(!decoder.garbledReason().empty());
            continue;
        }
        if (event != FrameDecoder::Event::Frame)
            continue;
        require(!decoder.inFrame());
        const HartFrame frame = decoder.frame();
        require(frame.preambles >= minPreambleCount);
        require(frame.address.size() == (frame.longAddress ? 5U : 1U));
        // The two status bytes count against the same data limit as the payload.
        require(frame.data.size() + (frame.hasStatusBytes() ? 2 : 0) <= maxDataBytes);

        std::vector<std::uint8_t> wire;
        std::string error;
        require(encodeFrame(frame, minPreambleCount, wire, error));
        // The frame bytes after the preambles are exactly what was decoded.
        const std::vector<std::uint8_t>& raw = decoder.frameBytes();
        require(wire.size() == raw.size() + minPreambleCount);
        require(std::equal(raw.begin(), raw.end(), wire.begin() + minPreambleCount));

        FrameDecoder again;
        FrameDecoder::Event last = FrameDecoder::Event::None;
        for (std::uint8_t b : wire)
            last = again.feed(b);
        // Only the last byte's event is kept, so a fresh decoder must complete the frame exactly
        // on the final encoded byte.
        require(last == FrameDecoder::Event::Frame);
        require(sameFrame(again.frame(), frame));
    }
    return 0;
}
