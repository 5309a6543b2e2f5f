// Modbus RTU frames: requests with CRCs known from outside this code, answer
// lengths, and the order of the answer checks (length, address, byte count, CRC).
#include "electronics/ModbusRtu.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends the CRC low byte first, as Modbus RTU sends it. Expected frames can then be built
// without spelling out their CRC bytes.
Bytes withCrc(Bytes frame) {
    const std::uint16_t crc = modbus::crc16(frame);
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
    return frame;
}

// The first three frames carry literal CRC bytes, which fixes crc16 itself. The last two use
// withCrc, so they check the frame body and the byte order of the CRC.
TEST(ModbusRtu, RequestsCarryTheStandardCrcLowByteFirst) {
    struct Case {
        const char* name;
        modbus::Request request;
        Bytes expected;
    };
    const Case cases[] = {
        // The textbook frame "read 10 holding registers of slave 1".
        {"textbook", modbus::makeRequest(1, 0x03, 0, 10), {0x01, 0x03, 0x00, 0x00, 0x00, 0x0A, 0xC5, 0xCD}},
        {"supply voltage of 247",
         modbus::readInputRegistersRequest(247, 4, 1),
         {0xF7, 0x04, 0x00, 0x04, 0x00, 0x01, 0x64, 0x9D}},
        {"coil 1 on",
         modbus::writeSingleCoilRequest(247, 1, true),
         {0xF7, 0x05, 0x00, 0x01, 0xFF, 0x00, 0xC9, 0x6C}},
        {"coil 1 off", modbus::writeSingleCoilRequest(247, 1, false),
         withCrc({0xF7, 0x05, 0x00, 0x01, 0x00, 0x00})},
        {"12 inputs", modbus::readDiscreteInputsRequest(247, 0, 12),
         withCrc({0xF7, 0x02, 0x00, 0x00, 0x00, 0x0C})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The request is copied into Bytes so it compares with the expected frame element by
        // element.
        EXPECT_EQ(Bytes(c.request.begin(), c.request.end()), c.expected);
        // A request built by the code must also pass the code's own CRC check.
        EXPECT_TRUE(modbus::crcMatches(c.request));
    }
}

// A register answer has address, function, byte count, two bytes per register and two CRC bytes: 3
// + 2 + 2 = 7 for one register. Discrete inputs pack eight per byte: 1 to 8 inputs need one data
// byte (6 in all), 12 and 16 need two (7). A coil write answers with 8 bytes.
TEST(ModbusRtu, AnswerLengths) {
    EXPECT_EQ(modbus::registersAnswerLength(1), 7);
    EXPECT_EQ(modbus::discreteInputsAnswerLength(1), 6);
    EXPECT_EQ(modbus::discreteInputsAnswerLength(8), 6);
    EXPECT_EQ(modbus::discreteInputsAnswerLength(12), 7);
    EXPECT_EQ(modbus::discreteInputsAnswerLength(16), 7);
    EXPECT_EQ(modbus::coilAnswerLength, 8);
}

// The good answer is seven bytes with byte count 2. badCrc flips the last CRC byte.
// otherAddressBadCrc fails both address and CRC, and the verdict names the address, so the address
// is checked first. wrongCount has a valid CRC but byte count 3. The five-byte exception answer
// fails on length, 7 against 5.
TEST(ModbusRtu, ChecksRunInOrderAndNameWhatTheyCompared) {
    const Bytes good = withCrc({0xF7, 0x04, 0x02, 0x01, 0xF4});
    Bytes badCrc = good;
    badCrc.back() ^= 0xFF;
    Bytes otherAddressBadCrc = badCrc;
    otherAddressBadCrc[0] = 0x11;
    const Bytes wrongCount = withCrc({0xF7, 0x04, 0x03, 0x01, 0xF4});
    const Bytes exceptionAnswer = withCrc({0xF7, 0x84, 0x02});
    struct Case {
        const char* name;
        Bytes answer;
        int byteCount;
        modbus::Verdict::Failure failure;
        int expected;
        int received;
    };
    const Case cases[] = {
        {"good", good, 2, modbus::Verdict::none, 0, 0},
        {"exception answer fails the length", exceptionAnswer, 2, modbus::Verdict::length, 7, 5},
        {"nothing", {}, 2, modbus::Verdict::length, 7, 0},
        {"address before CRC", otherAddressBadCrc, 2, modbus::Verdict::address, 0xF7, 0x11},
        {"byte count", wrongCount, 2, modbus::Verdict::byteCount, 2, 3},
        {"byte count not asked", wrongCount, -1, modbus::Verdict::none, 0, 0},
        {"CRC: computed, then received", badCrc, 2, modbus::Verdict::crc,
         modbus::crc16(Bytes(good.begin(), good.end() - 2)), modbus::storedCrc(badCrc)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Checks against an expected length of 7 and address 0xF7. A byte count of -1 skips the
        // byte-count check.
        const modbus::Verdict v = modbus::checkAnswer(c.answer, 7, 0xF7, c.byteCount);
        EXPECT_EQ(v.failure, c.failure);
        // ok() is true exactly when no failure was recorded.
        EXPECT_EQ(v.ok(), c.failure == modbus::Verdict::none);
        if (c.failure != modbus::Verdict::none) {
            // expected and received hold what was compared: lengths, addresses, byte counts, or
            // the computed and then the stored CRC.
            EXPECT_EQ(v.expected, c.expected);
            EXPECT_EQ(v.received, c.received);
        }
    }
}

// Bit i is bit i % 8 of byte i / 8. 0b00000101 sets inputs 0 and 2, and 0b00001000 in the second
// byte sets input 8 + 3 = 11.
TEST(ModbusRtu, BitsAreLeastSignificantFirst) {
    const Bytes data = {0b00000101, 0b00001000};
    const bool expected[] = {true, false, true, false, false, false, false, false, false, false, false, true};
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(modbus::bitAt(data, i), expected[i]) << i;
    }
}

} // namespace
