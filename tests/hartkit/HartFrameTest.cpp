// The frame codec: frames built byte for byte, and the decoder finding frames
// in streams with noise, faults and splits.
#include <gtest/gtest.h>

#include "hartkit/HartFrame.h"

using namespace hartkit;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Preambles are n bytes of 0xFF.
Bytes preambles(unsigned n) {
    return Bytes(n, 0xFF);
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The transmitter's unique address: manufacturer 250 (low six bits 0x3A) with the
// primary master bit, device type 0x81, device id 0x00A1B2.
const Bytes deviceAddress{0xBA, 0x81, 0x00, 0xA1, 0xB2};

// Expansion and preambles are left at HartFrame's defaults; the tests that need expansion bytes
// set them afterwards.
HartFrame frame(FrameType type, bool longAddr, Bytes address, std::uint8_t command, Bytes data,
                std::uint8_t rc = 0, std::uint8_t status = 0) {
    HartFrame f;
    f.type = type;
    f.longAddress = longAddr;
    f.address = std::move(address);
    f.command = command;
    f.data = std::move(data);
    f.responseCode = rc;
    f.deviceStatus = status;
    return f;
}

} // namespace

// The check byte is the XOR of every byte from the delimiter through the last data byte, preambles
// excluded: for command 0, 02^80^00^00 = 82. The delimiters seen here are 02 and 82 for requests
// and 06 and 86 for answers. An answer's byte count includes the response code and the device
// status, so one data byte gives a count of 03, and 06^80^00^03^00^20^FE = 5B.
TEST(HartFrameEncode, BuildsFramesByteForByte) {
    struct Case {
        const char* name;
        HartFrame frame;
        unsigned preambleCount;
        Bytes expected;
    };
    // One expansion byte raises the delimiter from 82 to A2, because the count is held in bits 5
    // and 6. The expansion byte sits between the address and the command, and the check byte
    // covers it.
    HartFrame withExpansion = frame(FrameType::Request, true, deviceAddress, 3, {0xFF, 0xFF});
    withExpansion.expansion = {0x07};
    const Case cases[] = {
        {"command 0 to polling address 0", frame(FrameType::Request, false, {0x80}, 0, {}), 5,
         concat({preambles(5), {0x02, 0x80, 0x00, 0x00, 0x82}})},
        {"command 3 by unique address", frame(FrameType::Request, true, deviceAddress, 3, {}), 5,
         concat({preambles(5), {0x82, 0xBA, 0x81, 0x00, 0xA1, 0xB2, 0x03, 0x00, 0xA9}})},
        {"slave answer counts its status bytes",
         frame(FrameType::Response, false, {0x80}, 0, {0xFE}, 0x00, 0x20), 2,
         concat({preambles(2), {0x06, 0x80, 0x00, 0x03, 0x00, 0x20, 0xFE, 0x5B}})},
        {"answer of only the status bytes",
         frame(FrameType::Response, true, deviceAddress, 0xC8, {}, 0x40, 0x00), 5,
         concat({preambles(5), {0x86, 0xBA, 0x81, 0x00, 0xA1, 0xB2, 0xC8, 0x02, 0x40, 0x00, 0x24}})},
        {"expansion byte in the delimiter", withExpansion, 3,
         concat({preambles(3), {0xA2, 0xBA, 0x81, 0x00, 0xA1, 0xB2, 0x07, 0x03, 0x02, 0xFF, 0xFF, 0x8C}})},
    };
    for (const Case& c : cases) {
        Bytes out;
        std::string error;
        ASSERT_TRUE(encodeFrame(c.frame, c.preambleCount, out, error)) << c.name << ": " << error;
        EXPECT_EQ(hexBytes(out.data(), out.size()), hexBytes(c.expected.data(), c.expected.size())) << c.name;
    }
}

// Each refusal must also leave a message in error. A long frame needs five address bytes and a
// short frame exactly one. The two count bits allow at most three expansion bytes. An answer's 254
// data bytes plus its 2 status bytes make 256, which does not fit the one-byte count. A request
// has no status bytes, so 255 data bytes pass and 256 do not.
TEST(HartFrameEncode, RefusesFramesThatCannotBeSent) {
    struct Case {
        const char* name;
        HartFrame frame;
    };
    HartFrame fourExpansion = frame(FrameType::Request, true, deviceAddress, 3, {});
    fourExpansion.expansion = {1, 2, 3, 4};
    const Case cases[] = {
        {"long frame with a one-byte address", frame(FrameType::Request, true, {0x80}, 3, {})},
        {"short frame with five address bytes", frame(FrameType::Request, false, deviceAddress, 0, {})},
        {"four expansion bytes", fourExpansion},
        {"answer data plus status over 255",
         frame(FrameType::Response, true, deviceAddress, 3, Bytes(254, 0))},
        {"request data over 255", frame(FrameType::Request, true, deviceAddress, 3, Bytes(256, 0))},
    };
    for (const Case& c : cases) {
        Bytes out;
        std::string error;
        EXPECT_FALSE(encodeFrame(c.frame, 5, out, error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
    Bytes out;
    std::string error;
    EXPECT_TRUE(encodeFrame(frame(FrameType::Request, true, deviceAddress, 3, Bytes(255, 0)), 5, out, error))
        << "a request may carry 255 data bytes";
}

// The manufacturer is masked to its low six bits: 250 = 0xFA gives 0x3A, and with the primary
// master bit 0x80 it becomes 0xBA. 0xFF gives 0x3F, or 0xBF with that bit. Only the low 24 bits of
// the id are kept, so 0xFFABCDEF gives AB CD EF. The burst bit 0x40 is never set. sameDevice
// ignores 0x40 but not the master bit, and a one-byte address never matches a long one.
TEST(HartFrameAddress, LongAddressMasksManufacturerAndNeverSetsBurst) {
    EXPECT_EQ(longAddress(250, 0x81, 0x00A1B2, true), deviceAddress);
    EXPECT_EQ(longAddress(0xFF, 0x02, 0xFFABCDEF, true), (Bytes{0xBF, 0x02, 0xAB, 0xCD, 0xEF}));
    EXPECT_EQ(longAddress(0xFF, 0x02, 0x010203, false), (Bytes{0x3F, 0x02, 0x01, 0x02, 0x03}));
    EXPECT_EQ(shortAddress(0x4F, true), 0x8F) << "polling addresses are six bits";
    EXPECT_TRUE(sameDevice(deviceAddress, {0xFA, 0x81, 0x00, 0xA1, 0xB2})) << "burst bit in an answer";
    EXPECT_FALSE(sameDevice(deviceAddress, {0x3A, 0x81, 0x00, 0xA1, 0xB2})) << "other master";
    EXPECT_FALSE(sameDevice(deviceAddress, {0xBA, 0x81, 0x00, 0xA1, 0xB3}));
    EXPECT_FALSE(sameDevice({0x80}, deviceAddress));
}

// Each case feeds a fresh decoder one byte at a time and collects the events other than None. One
// preamble after noise is not enough, but three are. An answer whose count of 1 is below the two
// status bytes is Garbled as soon as the count arrives. A burst frame (81) gives Frame like an
// answer does. Unknown delimiters 03 and 0E give no event, and the decoder picks up at the next
// preambles. Inside a frame, 0xFF is data, and the check byte stays AB.
TEST(HartFrameDecode, FindsFramesInStreams) {
    const Bytes answer = {0x06, 0x80, 0x00, 0x03, 0x00, 0x20, 0xFE, 0x5B};
    const Bytes badCheck = {0x06, 0x80, 0x00, 0x03, 0x00, 0x20, 0xFE, 0x5C};
    const Bytes burst = {0x81, 0xBA, 0x81, 0x00, 0xA1, 0xB2, 0x03, 0x03, 0x00, 0x00, 0x11, 0xB8};
    using E = FrameDecoder::Event;
    struct Case {
        const char* name;
        Bytes stream;
        std::vector<E> events; // the events other than None, in order
        bool inFrameAtEnd;
    };
    const Case cases[] = {
        {"clean answer", concat({preambles(5), answer}), {E::Frame}, false},
        {"noise before the preambles",
         concat({{0x12, 0x34, 0x06, 0xFF, 0x00}, preambles(3), answer}),
         {E::Frame},
         false},
        {"one preamble is not enough", concat({{0x00}, preambles(1), answer}), {}, false},
        {"wrong check byte", concat({preambles(5), badCheck}), {E::Garbled}, false},
        {"garbled frame, then a good one",
         concat({preambles(5), badCheck, preambles(5), answer}),
         {E::Garbled, E::Frame},
         false},
        {"answer with a byte count below the status bytes",
         concat({preambles(5), {0x06, 0x80, 0x00, 0x01}}),
         {E::Garbled},
         false},
        {"burst frame, then the answer",
         concat({preambles(5), burst, preambles(5), answer}),
         {E::Frame, E::Frame},
         false},
        {"unknown delimiters are skipped",
         concat({preambles(3), {0x03}, preambles(3), {0x0E}, preambles(3), answer}),
         {E::Frame},
         false},
        {"cut off before the check byte",
         concat({preambles(5), Bytes(answer.begin(), answer.end() - 1)}),
         {},
         true},
        {"0xFF data bytes are data",
         concat({preambles(5), {0x82, 0xBA, 0x81, 0x00, 0xA1, 0xB2, 0x03, 0x02, 0xFF, 0xFF, 0xAB}}),
         {E::Frame},
         false},
    };
    for (const Case& c : cases) {
        FrameDecoder decoder;
        std::vector<E> seen;
        for (std::uint8_t b : c.stream) {
            const E e = decoder.feed(b);
            if (e != E::None)
                seen.push_back(e);
        }
        EXPECT_EQ(seen, c.events) << c.name;
        EXPECT_EQ(decoder.inFrame(), c.inFrameAtEnd) << c.name;
    }
}

// The noise byte 0x55 is not counted, so the preamble count is the seven 0xFF bytes. The same
// decoder then takes a second frame with no reset, and its expansion bytes come back in expansion,
// not mixed into data.
TEST(HartFrameDecode, ReportsTheFieldsOfTheFrame) {
    FrameDecoder decoder;
    const Bytes stream =
        concat({{0x55}, preambles(7), {0x86, 0xBA, 0x81, 0x00, 0xA1, 0xB2, 0xC8, 0x02, 0x40, 0x00, 0x24}});
    FrameDecoder::Event last = FrameDecoder::Event::None;
    for (std::uint8_t b : stream)
        last = decoder.feed(b);
    ASSERT_EQ(last, FrameDecoder::Event::Frame);
    const HartFrame& f = decoder.frame();
    EXPECT_EQ(f.type, FrameType::Response);
    EXPECT_TRUE(f.longAddress);
    EXPECT_EQ(f.address, deviceAddress);
    EXPECT_EQ(f.command, 0xC8);
    EXPECT_EQ(f.responseCode, 0x40);
    EXPECT_EQ(f.deviceStatus, 0x00);
    EXPECT_TRUE(f.data.empty());
    EXPECT_EQ(f.preambles, 7U);

    // Expansion bytes come out where they went in.
    HartFrame sent = frame(FrameType::Request, true, deviceAddress, 130, {1, 2, 3});
    sent.expansion = {9, 8};
    Bytes wire;
    std::string error;
    ASSERT_TRUE(encodeFrame(sent, 5, wire, error));
    for (std::uint8_t b : wire)
        last = decoder.feed(b);
    ASSERT_EQ(last, FrameDecoder::Event::Frame);
    EXPECT_EQ(decoder.frame().expansion, (Bytes{9, 8}));
    EXPECT_EQ(decoder.frame().data, (Bytes{1, 2, 3}));
    EXPECT_EQ(decoder.frame().type, FrameType::Request);
}

// Answer data runs from 0 to 253 bytes because the count adds the two status bytes: 253 + 2 = 255.
// The pattern i*37+n changes with both position and length, so a shifted or dropped byte shows up.
TEST(HartFrameDecode, EveryLengthRoundTrips) {
    // Byte counts of 0 to 255 (answers up to 253 data bytes) all frame and deframe.
    for (unsigned n = 0; n <= 253; ++n) {
        Bytes data(n);
        for (unsigned i = 0; i < n; ++i)
            data[i] = static_cast<std::uint8_t>(i * 37 + n);
        const HartFrame sent = frame(FrameType::Response, true, deviceAddress, 3, data, 0x10, 0x80);
        Bytes wire;
        std::string error;
        ASSERT_TRUE(encodeFrame(sent, 5, wire, error)) << n;
        FrameDecoder decoder;
        FrameDecoder::Event last = FrameDecoder::Event::None;
        for (std::uint8_t b : wire)
            last = decoder.feed(b);
        ASSERT_EQ(last, FrameDecoder::Event::Frame) << n;
        EXPECT_EQ(decoder.frame().data, data) << n;
        EXPECT_EQ(decoder.frame().responseCode, 0x10) << n;
    }
}
