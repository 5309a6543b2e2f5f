/*
 * Tests HARTData, a fixed 128-byte record with a command, a length and a cursor. Appends write at
 * the cursor and move both the cursor and the length forward. Floats go most significant byte
 * first; 16- and 24-bit integers go least significant byte first. Takes read at the cursor and
 * never move it. clear() zeroes the data, length and cursor but keeps the command, and any value
 * that does not fit is refused whole.
 */
#include "hart/HARTData.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies the first count bytes of the record so they can be compared with a vector; count must not
// exceed HARTData::capacity.
Bytes leading(const HARTData& record, std::size_t count) {
    return Bytes(record.data, record.data + count);
}

// True when every byte from index from up to capacity - 1 is zero; from == capacity gives true
// because the loop never runs.
bool restIsZero(const HARTData& record, std::size_t from) {
    for (std::size_t i = from; i < HARTData::capacity; ++i) {
        if (record.data[i] != 0) {
            return false;
        }
    }
    return true;
}

// name becomes the instantiation's test name, build runs the appends on a cleared record, and
// expected is the exact byte sequence they must produce.
struct AppendCase {
    std::string name;
    std::function<void(HARTData&)> build;
    Bytes expected;
};

class HARTDataAppend : public ::testing::TestWithParam<AppendCase> {};

TEST_P(HARTDataAppend, StoresBytesInWireOrderAndCountsThem) {
    const AppendCase& c = GetParam();
    HARTData record;
    // The command is set before clear() so the final check proves that clearing and appending
    // leave it untouched.
    record.command = 125;
    record.clear();
    c.build(record);
    // Only the expected prefix is compared here; restIsZero then checks that nothing was written
    // past it.
    EXPECT_EQ(leading(record, c.expected.size()), c.expected);
    EXPECT_TRUE(restIsZero(record, c.expected.size()));
    // On a cleared record each appended byte advances both counters once, so both end at the total
    // byte count, e.g. 4 after one float.
    EXPECT_EQ(record.length, c.expected.size());
    EXPECT_EQ(record.cursor, c.expected.size());
    EXPECT_EQ(record.command, 125);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, HARTDataAppend,
    ::testing::Values(
        AppendCase{"FourBytes",
                   [](HARTData& r) {
                       // Single bytes keep call order: 26 and 4 are 0x1A and 0x04. The float cases
                       // show big-endian IEEE-754 bits, e.g. 1.0f is 0x3F800000. The int16 cases
                       // store 1000 = 0x03E8 as E8 03, and -1000 as 0xFC18, stored as 18 FC. The
                       // int24 cases keep only the low three bytes, so 0xAB030201 loses 0xAB.
                       r.appendByte(0);
                       r.appendByte(0);
                       r.appendByte(26);
                       r.appendByte(4);
                   },
                   {0x00, 0x00, 0x1A, 0x04}},
        AppendCase{"FloatOne", [](HARTData& r) { r.appendFloat(1.0f); }, {0x3F, 0x80, 0x00, 0x00}},
        AppendCase{"FloatHundred", [](HARTData& r) { r.appendFloat(100.0f); }, {0x42, 0xC8, 0x00, 0x00}},
        AppendCase{"FloatNegative", [](HARTData& r) { r.appendFloat(-2.5f); }, {0xC0, 0x20, 0x00, 0x00}},
        AppendCase{"Int16LittleEndian", [](HARTData& r) { r.appendInt16(1000); }, {0xE8, 0x03}},
        AppendCase{"Int16Negative",
                   [](HARTData& r) { r.appendInt16(static_cast<std::uint16_t>(-1000)); },
                   {0x18, 0xFC}},
        AppendCase{"Int24LittleEndian", [](HARTData& r) { r.appendInt24(0x030201); }, {0x01, 0x02, 0x03}},
        AppendCase{"Int24DropsTopByte", [](HARTData& r) { r.appendInt24(0xAB030201); }, {0x01, 0x02, 0x03}},
        AppendCase{"EepromWriteRequest",
                   [](HARTData& r) {
                       // Mixes bytes with an int16: 66 is 0x42, and 1000 follows little-endian as
                       // E8 03, for 6 bytes in all.
                       r.appendByte(0);
                       r.appendByte(0);
                       r.appendByte(66);
                       r.appendByte(2);
                       r.appendInt16(1000);
                   },
                   {0x00, 0x00, 0x42, 0x02, 0xE8, 0x03}},
        AppendCase{"RangeWriteRequest",
                   [](HARTData& r) {
                       // 100.0f stays big-endian (42 C8 00 00) even after single bytes, and 0.0f
                       // adds four zeros, for 10 bytes in all.
                       r.appendByte(0);
                       r.appendByte(45);
                       r.appendFloat(100.0f);
                       r.appendFloat(0.0f);
                   },
                   {0x00, 0x2D, 0x42, 0xC8, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}}),
    [](const auto& info) { return info.param.name; });

TEST(HARTData, ClearEmptiesDataButKeepsCommand) {
    HARTData record;
    record.command = 3;
    // Twenty appends of 0xA5 give clear() a nonzero length, cursor and data to reset.
    for (int i = 0; i < 20; ++i) {
        record.appendByte(0xA5);
    }
    record.clear();
    EXPECT_EQ(record.command, 3);
    EXPECT_EQ(record.length, 0);
    EXPECT_EQ(record.cursor, 0);
    EXPECT_TRUE(restIsZero(record, 0));
}

// Copies bytes from index 0 without touching length or cursor, so the length stays at its default
// of 0; bytes must not exceed the capacity.
HARTData withBytes(const Bytes& bytes) {
    HARTData record;
    std::copy(bytes.begin(), bytes.end(), record.data);
    return record;
}

TEST(HARTData, TakesReadAtTheCursorWithoutMovingIt) {
    HARTData record = withBytes({0x00, 0x00, 0x42, 0xC8, 0x00, 0x00, 0x18, 0xFC, 0x01, 0x02, 0x03});

    // Offset 2 holds 42 C8 00 00, which reads as 100.0f.
    record.setCursor(2);
    float f = 0;
    ASSERT_TRUE(record.takeFloat(&f));
    EXPECT_EQ(f, 100.0f);
    EXPECT_EQ(record.cursor, 2);

    std::uint8_t b1 = 0;
    std::uint8_t b2 = 0;
    // Both takes return 0x42 because neither moves the cursor.
    ASSERT_TRUE(record.takeByte(&b1));
    ASSERT_TRUE(record.takeByte(&b2));
    EXPECT_EQ(b1, 0x42);
    EXPECT_EQ(b2, 0x42);

    // Offset 6 holds 18 FC, which is 0xFC18 read little-endian and sign-extends to -1000.
    record.setCursor(6);
    std::int16_t i16 = 0;
    ASSERT_TRUE(record.takeInt16(&i16));
    EXPECT_EQ(i16, -1000);

    record.setCursor(8);
    std::uint8_t raw[3] = {};
    // The byte-array overload copies the three bytes in stored order; the uint32 overload joins
    // them little-endian: 0x030201 = 197121.
    ASSERT_TRUE(record.takeInt24(raw));
    EXPECT_EQ(Bytes(raw, raw + 3), (Bytes{0x01, 0x02, 0x03}));
    std::uint32_t i24 = 0;
    ASSERT_TRUE(record.takeInt24(&i24));
    EXPECT_EQ(i24, 197121u);
    EXPECT_EQ(record.cursor, 8);
    EXPECT_EQ(record.length, 0) << "taking never changes the request length";
}

TEST(HARTData, FloatsRoundTripBitForBit) {
    // Signed zeros, a subnormal, infinities and NaNs with payloads are included, so the check
    // compares bit patterns: float == fails for NaN and treats 0 and -0 as equal.
    const float values[] = {0.0f,
                            -0.0f,
                            1.0f,
                            -1.0f,
                            -123.456f,
                            3.4e38f,
                            -1.17549435e-38f,
                            1e-45f,
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN(),
                            std::bit_cast<float>(0x7FA12345u), // a NaN with a payload
                            std::bit_cast<float>(0xFFC00001u)};
    for (float v : values) {
        HARTData record;
        // A leading byte puts the float at offset 1, so the round trip does not depend on offset
        // 0.
        record.appendByte(7);
        ASSERT_TRUE(record.appendFloat(v));
        record.setCursor(1);
        float back = 0;
        ASSERT_TRUE(record.takeFloat(&back));
        EXPECT_EQ(std::bit_cast<std::uint32_t>(back), std::bit_cast<std::uint32_t>(v)) << v;
        // Most significant byte first, whatever the host order.
        EXPECT_EQ(record.data[1], std::bit_cast<std::uint32_t>(v) >> 24) << v;
    }
}

TEST(HARTData, Int16TakesSignExtend) {
    // The cases cover 0x7FFF as the largest value, 0x8000 as the sign bit alone and 0xFFFF as -1;
    // out starts at 1 so a written 0 is visible.
    const struct {
        Bytes bytes;
        std::int16_t expected;
    } cases[] = {{{0x00, 0x00}, 0}, {{0xFF, 0x7F}, 32767}, {{0x00, 0x80}, -32768}, {{0xFF, 0xFF}, -1}};
    for (const auto& c : cases) {
        HARTData record = withBytes(c.bytes);
        std::int16_t out = 1;
        ASSERT_TRUE(record.takeInt16(&out));
        EXPECT_EQ(out, c.expected);
    }
}

// The record holds 128 bytes; a value that does not fit is refused whole and
// leaves the record (or the output) as it was.
TEST(HARTData, AppendsPastTheEndAreRefused) {
    // Each value size is tried at capacity minus its size, where it ends exactly at the last byte,
    // and one byte later; 255 puts the cursor far past the end.
    const struct {
        const char* name;
        std::uint8_t cursor;
        std::function<bool(HARTData&)> append;
        bool fits;
    } cases[] = {
        {"byte at 127", 127, [](HARTData& r) { return r.appendByte(1); }, true},
        {"byte at 128", 128, [](HARTData& r) { return r.appendByte(1); }, false},
        {"int16 at 126", 126, [](HARTData& r) { return r.appendInt16(0x0201); }, true},
        {"int16 at 127", 127, [](HARTData& r) { return r.appendInt16(0x0201); }, false},
        {"int24 at 125", 125, [](HARTData& r) { return r.appendInt24(0x030201); }, true},
        {"int24 at 126", 126, [](HARTData& r) { return r.appendInt24(0x030201); }, false},
        {"float at 124", 124, [](HARTData& r) { return r.appendFloat(std::bit_cast<float>(0x01020304u)); },
         true},
        {"float at 125", 125, [](HARTData& r) { return r.appendFloat(std::bit_cast<float>(0x01020304u)); },
         false},
        {"float at 255", 255, [](HARTData& r) { return r.appendFloat(std::bit_cast<float>(0x01020304u)); },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HARTData record;
        // Only the cursor moves; length stays 0 and the data stays all zero.
        record.setCursor(c.cursor);
        // The snapshot lets a refused append be checked for leaving the counters unchanged.
        const HARTData before = record;
        EXPECT_EQ(c.append(record), c.fits);
        if (c.fits) {
            // Every fitting value puts a nonzero byte last: 1, the 0x02 of 0x0201, the 0x03 of
            // 0x030201, and the 0x04 of the big-endian float.
            EXPECT_EQ(record.cursor, HARTData::capacity);
            EXPECT_NE(record.data[HARTData::capacity - 1], 0);
        } else {
            EXPECT_EQ(record.cursor, before.cursor);
            EXPECT_EQ(record.length, before.length);
            EXPECT_TRUE(restIsZero(record, 0));
        }
    }
}

TEST(HARTData, LengthNeverExceedsTheRecord) {
    // 128 single-byte appends fill the record exactly.
    HARTData record;
    for (std::size_t i = 0; i < HARTData::capacity; ++i) {
        ASSERT_TRUE(record.appendByte(static_cast<std::uint8_t>(i)));
    }
    EXPECT_EQ(record.length, HARTData::capacity);
    // Rewinding the cursor does not let the length run past 128.
    record.setCursor(0);
    // The cursor has room, but the length is already at capacity, so the append is refused;
    // data[0] keeps the 0 written on the first pass.
    EXPECT_FALSE(record.appendByte(0xEE));
    EXPECT_EQ(record.length, HARTData::capacity);
    EXPECT_EQ(record.data[0], 0);
}

TEST(HARTData, TakesPastTheEndLeaveTheOutputAlone) {
    HARTData record;
    // Every byte is set to 0x11 so a take that wrongly succeeds would be visible in its output.
    std::fill(std::begin(record.data), std::end(record.data), 0x11);

    // At 127 one byte remains: takeByte succeeds, but takeInt16 needs two bytes and fails, leaving
    // i16 at 5.
    record.setCursor(127);
    std::uint8_t b = 0;
    EXPECT_TRUE(record.takeByte(&b));
    EXPECT_EQ(b, 0x11);
    std::int16_t i16 = 5;
    EXPECT_FALSE(record.takeInt16(&i16));
    EXPECT_EQ(i16, 5);

    // 24-bit takes need three bytes, so 126 leaves one too few.
    record.setCursor(126);
    std::uint32_t i24 = 5;
    EXPECT_FALSE(record.takeInt24(&i24));
    EXPECT_EQ(i24, 5u);

    // Floats need four bytes, so 125 leaves one too few.
    record.setCursor(125);
    float f = 5.0f;
    EXPECT_FALSE(record.takeFloat(&f));
    EXPECT_EQ(f, 5.0f);

    // A cursor past the capacity refuses even a single byte.
    record.setCursor(200);
    b = 9;
    EXPECT_FALSE(record.takeByte(&b));
    EXPECT_EQ(b, 9);
}

} // namespace
