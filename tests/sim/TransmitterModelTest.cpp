// The simulated transmitter's answers, byte by byte, as the HART command layouts
// give them: identity, dynamic variables, assignments, units, system
// configuration, level offsets, range values and EEPROM fields.
#include "sim/transmitter/TransmitterModel.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Two upper-case hex digits and a space per byte; comparing these strings makes a failure print
// both byte sequences readably. The 4-byte buffer holds two digits, the space and the terminator.
std::string hex(const Bytes& bytes) {
    std::string text;
    for (std::uint8_t b : bytes) {
        char buffer[4];
        std::snprintf(buffer, sizeof buffer, "%02X ", b);
        text += buffer;
    }
    return text;
}

// Big-endian single-precision bytes, for building requests.
Bytes be(float value) {
    // Most significant byte first: 100.0f gives 42 C8 00 00, as the range test expects.
    const auto bits = std::bit_cast<std::uint32_t>(value);
    return {static_cast<std::uint8_t>(bits >> 24), static_cast<std::uint8_t>(bits >> 16),
            static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits)};
}

// Joins the parts in order, for requests made of selector bytes and float fields.
Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

float floatAt(const Bytes& data, std::size_t position) {
    // The inverse of be. at() throws on a reply too short, so a short answer fails the test
    // instead of reading past the end.
    const std::uint32_t bits = (std::uint32_t{data.at(position)} << 24) |
                               (std::uint32_t{data.at(position + 1)} << 16) |
                               (std::uint32_t{data.at(position + 2)} << 8) | data.at(position + 3);
    return std::bit_cast<float>(bits);
}

// Everything the transmitter tells about its state, for "nothing changed" checks.
std::string snapshot(TransmitterModel& model) {
    // Only read commands: identity, dynamic variables, tag, assignments, configuration, both level
    // offsets, the three ranges, and the EEPROM as two 64-byte reads from addresses 0 and 64,
    // which together cover its 128 bytes. Two equal snapshots mean no read sees a change.
    const std::pair<std::uint8_t, Bytes> reads[] = {
        {0, {}},
        {3, {}},
        {13, {}},
        {50, {}},
        {129, {}},
        {131, {0}},
        {131, {1}},
        {135, {0}},
        {135, {1}},
        {135, {2}},
        {126, {0, 0, 0, 64}},
        {126, {0, 0, 64, 64}},
    };
    std::string text;
    for (const auto& [command, request] : reads) {
        const HartReply reply = model.handle(command, request);
        // One line per command with its response code, so a difference points at the command that
        // changed.
        text +=
            std::to_string(command) + ":" + std::to_string(reply.responseCode) + ":" + hex(reply.data) + "\n";
    }
    return text;
}

struct Exchange {
    const char* what;
    std::uint8_t command;
    Bytes request;
    std::uint8_t responseCode;
    Bytes response;
};

// Failure messages name the parameter by its what text instead of dumping its bytes.
void PrintTo(const Exchange& exchange, std::ostream* out) {
    *out << exchange.what;
}

// ---- answers of a transmitter in its default state ----

class TransmitterDefaultAnswers : public ::testing::TestWithParam<Exchange> {};

TEST_P(TransmitterDefaultAnswers, MatchTheCommandLayout) {
    TransmitterModel model;
    const Exchange& e = GetParam();
    // A fresh model per case, so every answer is the default state's.
    const HartReply reply = model.handle(e.command, e.request);
    EXPECT_EQ(reply.responseCode, e.responseCode);
    EXPECT_EQ(hex(reply.data), hex(e.response));
}

// Command 135 selects by variable code, 0 level 1, 1 temperature, 2 level 2, while 131 selects by
// level, 0 and 1. For 126 the last two request bytes are address and count, and the answer is the
// address followed by that many stored bytes; a count of 0 answers the address alone. Commands the
// model lacks answer 64 with no data, whether or not a request is given.
INSTANTIATE_TEST_SUITE_P(
    Commands, TransmitterDefaultAnswers,
    ::testing::Values(
        // 254, manufacturer, device type, preambles, universal rev, device rev, software rev,
        // hardware rev << 3 | signalling, flags, device id most significant byte first
        Exchange{
            "identity", 0, {}, 0, {0xFE, 0xFA, 0x81, 0x05, 0x05, 0x01, 0x02, 0x08, 0x00, 0x00, 0xA1, 0xB2}},
        // current 12 mA (level 1 at mid-range), PV level 1 60 in, SV level 2 20 in, TV 21.5 degC
        Exchange{"dynamic variables",
                 3,
                 {},
                 0,
                 {0x41, 0x40, 0x00, 0x00, 0x2F, 0x42, 0x70, 0x00, 0x00, 0x2F, 0x41, 0xA0, 0x00, 0x00, 0x20,
                  0x41, 0xAC, 0x00, 0x00}},
        // tag "LT-101", descriptor "TANK LEVEL" in packed ASCII, date 1 January 2024
        Exchange{"tag, descriptor, date", 13, {}, 0, {0x31, 0x4B, 0x71, 0xC3, 0x18, 0x20, 0x50,
                                                      0x13, 0x8B, 0x80, 0xC1, 0x56, 0x14, 0xC8,
                                                      0x20, 0x82, 0x08, 0x20, 0x01, 0x01, 0x7C}},
        Exchange{"assignments", 50, {}, 0, {0x00, 0x02, 0x01, 0xFF}},
        // flags 0x8C, 0, gradient 9e-6, inches, length 120, head adder 0
        Exchange{"system configuration",
                 129,
                 {},
                 0,
                 {0x8C, 0x00, 0x37, 0x16, 0xFE, 0xB5, 0x2F, 0x42, 0xF0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        Exchange{"level 1 offset", 131, {0}, 0, {0x00, 0x2F, 0x00, 0x00, 0x00, 0x00}},
        Exchange{"level 2 offset", 131, {1}, 0, {0x01, 0x2F, 0x00, 0x00, 0x00, 0x00}},
        // variable, units, upper range value, lower range value
        Exchange{"level 1 range", 135, {0}, 0, {0x00, 0x2F, 0x42, 0xF0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        Exchange{"level 2 range", 135, {2}, 0, {0x02, 0x2F, 0x42, 0xF0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        Exchange{
            "temperature range", 135, {1}, 0, {0x01, 0x20, 0x42, 0xF0, 0x00, 0x00, 0xC1, 0xA0, 0x00, 0x00}},
        // EEPROM fields: address echoed, then the field as stored
        Exchange{"ID", 126, {0, 0, 92, 3}, 0, {0x5C, 0xB2, 0xA1, 0x00}},
        Exchange{"Auto Trim Ratio", 126, {0, 0, 26, 4}, 0, {0x1A, 0x3F, 0x80, 0x00, 0x00}},
        Exchange{"Alarm Threshold", 126, {0, 0, 30, 1}, 0, {0x1E, 0xC8}},
        Exchange{"Drive Pulse Width", 126, {0, 0, 31, 1}, 0, {0x1F, 0x0C}},
        Exchange{"RTD Conductor", 126, {0, 0, 58, 4}, 0, {0x3A, 0x3C, 0xCC, 0xCC, 0xCD}},
        Exchange{"RTD Position", 126, {0, 0, 83, 4}, 0, {0x53, 0x40, 0xC0, 0x00, 0x00}},
        Exchange{"Hardware Revision Code", 126, {0, 0, 87, 1}, 0, {0x57, 0x01}},
        Exchange{"Amplifier Gain", 126, {0, 0, 88, 1}, 0, {0x58, 0x28}},
        Exchange{"LCD Contrast", 126, {0, 0, 89, 1}, 0, {0x59, 0x12}},
        Exchange{"SARA HNR Window", 126, {0, 0, 62, 2}, 0, {0x3E, 0x96, 0x00}},
        Exchange{"Loop 1 DAC Zero Endpoint", 126, {0, 0, 64, 2}, 0, {0x40, 0x34, 0x03}},
        Exchange{"Loop 1 DAC Span Endpoint", 126, {0, 0, 66, 2}, 0, {0x42, 0xB4, 0x0F}},
        Exchange{"Loop 2 DAC Zero Endpoint", 126, {0, 0, 68, 2}, 0, {0x44, 0x2F, 0x03}},
        Exchange{"Loop 2 DAC Span Endpoint", 126, {0, 0, 70, 2}, 0, {0x46, 0xBE, 0x0F}},
        // the request the setup program sends for a field it does not know
        Exchange{"empty field", 126, {0, 0, 0, 0}, 0, {0x00}}, Exchange{"not implemented: 1", 1, {}, 64, {}},
        Exchange{"not implemented: 127", 127, {0, 0, 0, 0}, 64, {}},
        Exchange{"not implemented: 255", 255, {}, 64, {}}));

// ---- requests the transmitter refuses; a refused write changes nothing ----

class TransmitterRefusedRequests : public ::testing::TestWithParam<Exchange> {};

TEST_P(TransmitterRefusedRequests, GetTheErrorCodeAndLeaveTheStateAlone) {
    TransmitterModel model;
    const std::string before = snapshot(model);
    const Exchange& e = GetParam();
    const HartReply reply = model.handle(e.command, e.request);
    // A refusal carries no data, and a refused write must leave every read in the snapshot as it
    // was.
    EXPECT_EQ(reply.responseCode, e.responseCode);
    EXPECT_TRUE(reply.data.empty()) << hex(reply.data);
    EXPECT_EQ(snapshot(model), before);
}

const Bytes fifteen(15, 0);

// Code 5 where the request is shorter than the command needs (128 needs 15 bytes, 130 six, 134
// ten, 125 as many value bytes as its size byte says); code 2 for an unknown variable or level
// selector, a 0 in the fourth assignment slot, a value that is not finite, a zero span, or an
// EEPROM access past the end, such as 4 bytes from address 125 of 128; code 12 for units of the
// wrong kind or none.
INSTANTIATE_TEST_SUITE_P(
    Commands, TransmitterRefusedRequests,
    ::testing::Values(
        Exchange{"51 without data", 51, {}, 5, {}}, Exchange{"53 one byte", 53, {0}, 5, {}},
        Exchange{"125 three bytes", 125, {0, 0, 30}, 5, {}},
        Exchange{"125 value shorter than its size", 125, {0, 0, 64, 2, 0x18}, 5, {}},
        Exchange{"126 three bytes", 126, {0, 0, 30}, 5, {}},
        Exchange{"128 fourteen bytes", 128, Bytes(14, 0), 5, {}},
        Exchange{"130 five bytes", 130, {0, 47, 0, 0, 0}, 5, {}},
        Exchange{"131 without data", 131, {}, 5, {}}, Exchange{"134 nine bytes", 134, Bytes(9, 0), 5, {}},
        Exchange{"135 without data", 135, {}, 5, {}},
        Exchange{"51 unknown variable", 51, {7, 2, 1, 255}, 2, {}},
        Exchange{"51 a fourth variable", 51, {0, 2, 1, 0}, 2, {}}, Exchange{"53 volume", 53, {3, 47}, 2, {}},
        Exchange{"53 none", 53, {255, 47}, 2, {}},
        Exchange{"53 temperature units for a level", 53, {0, 32}, 12, {}},
        Exchange{"53 length units for the temperature", 53, {1, 45}, 12, {}},
        Exchange{"53 unknown units", 53, {2, 46}, 12, {}},
        Exchange{"125 past the end", 125, {0, 0, 126, 3, 1, 2, 3}, 2, {}},
        Exchange{"126 past the end", 126, {0, 0, 125, 4}, 2, {}},
        Exchange{"128 unknown length units",
                 128,
                 concat({{0x8C, 0}, be(1e-5f), {46}, be(10.0f), be(0.0f)}),
                 12,
                 {}},
        Exchange{
            "128 gradient not a number", 128, concat({{0x8C, 0}, be(NAN), {47}, be(10.0f), be(0.0f)}), 2, {}},
        Exchange{"130 level selector 2", 130, concat({{2, 47}, be(1.0f)}), 2, {}},
        Exchange{"130 temperature units", 130, concat({{0, 32}, be(1.0f)}), 12, {}},
        Exchange{"130 infinite offset", 130, concat({{0, 47}, be(INFINITY)}), 2, {}},
        Exchange{"131 level selector 2", 131, {2}, 2, {}},
        Exchange{"134 volume", 134, concat({{3, 47}, be(10.0f), be(0.0f)}), 2, {}},
        Exchange{"134 temperature units for a level", 134, concat({{0, 33}, be(10.0f), be(0.0f)}), 12, {}},
        Exchange{"134 no units selected", 134, concat({{1, 255}, be(10.0f), be(0.0f)}), 12, {}},
        Exchange{"134 zero span", 134, concat({{2, 47}, be(10.0f), be(10.0f)}), 2, {}},
        Exchange{"135 none", 135, {255}, 2, {}}));

// ---- what is written is what is read ----

TEST(TransmitterModelWrites, AssignmentsAreReadBackAndEchoed) {
    // An accepted write answers with its request echoed.
    TransmitterModel model;
    const HartReply write = model.handle(51, {2, 0, 1, 255});
    EXPECT_EQ(write.responseCode, 0);
    EXPECT_EQ(hex(write.data), hex({2, 0, 1, 255}));
    EXPECT_EQ(hex(model.handle(50, {}).data), hex({2, 0, 1, 255}));

    // A shorter request changes only the slots it names.
    EXPECT_EQ(model.handle(51, {255}).responseCode, 0);
    // Writing {255} changed only the first slot, the PV; the rest keep 0, 1, 255.
    EXPECT_EQ(hex(model.handle(50, {}).data), hex({255, 0, 1, 255}));
}

// Command 3 keeps its fields whatever the assignments: level 1 in the PV
// field, level 2 in the SV field, the temperature in the TV field. Only the
// loop current follows the variable assigned to the PV.
TEST(TransmitterModelWrites, DynamicVariablesKeepTheirFieldsWhateverTheAssignments) {
    TransmitterModel model;
    // Temperature becomes the PV and level 1 the SV; the last two slots are empty.
    ASSERT_EQ(model.handle(51, {1, 0, 255, 255}).responseCode, 0);
    const HartReply reply = model.handle(3, {});
    // Four bytes of loop current, then three fields of a units byte and a float.
    ASSERT_EQ(reply.data.size(), 19u);
    // PV temperature 21.5 degC on the range -20..120: 4 + 16 * 41.5 / 140 mA
    EXPECT_NEAR(floatAt(reply.data, 0), 4.0 + 16.0 * 41.5 / 140.0, 1e-5);
    EXPECT_EQ(hex(Bytes(reply.data.begin() + 4, reply.data.end())),
              hex({0x2F, 0x42, 0x70, 0x00, 0x00,    // PV field: level 1, inches, 60
                   0x2F, 0x41, 0xA0, 0x00, 0x00,    // SV field: level 2, inches, 20
                   0x20, 0x41, 0xAC, 0x00, 0x00})); // TV field: temperature, degC, 21.5
}

struct UnitCase {
    std::uint8_t variable;
    std::uint8_t units;
    float reading; // the default reading in these units
    float upper;   // the default upper range value in these units
};

TEST(TransmitterModelWrites, UnitsConvertTheReadingAndTheRanges) {
    // level 1 is 1524 mm, level 2 508 mm, the temperature 21.5 degC; ranges 0..3048 mm and -20..120 degC
    const UnitCase cases[] = {
        {0, 44, 5.0f, 10.0f},     {0, 45, 1.524f, 3.048f},   {0, 47, 60.0f, 120.0f},
        {0, 48, 152.4f, 304.8f},  {0, 49, 1524.0f, 3048.0f}, {2, 45, 0.508f, 3.048f},
        {2, 49, 508.0f, 3048.0f}, {1, 32, 21.5f, 120.0f},    {1, 33, 70.7f, 248.0f},
    };
    // Each case starts a fresh model, makes the variable the PV with the other slots empty, then
    // sets its units with command 53, which echoes the request. Worked values: 1524 mm is 5.0 ft
    // and 1.524 m; 21.5 degC in code 33 is 21.5 * 1.8 + 32 = 70.7, and the 120 degC upper value is
    // 248.
    for (const UnitCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "variable " << int(c.variable) << " units " << int(c.units));
        TransmitterModel model;
        ASSERT_EQ(model.handle(51, {c.variable, 255, 255, 255}).responseCode, 0);
        const HartReply write = model.handle(53, {c.variable, c.units});
        EXPECT_EQ(write.responseCode, 0);
        EXPECT_EQ(hex(write.data), hex({c.variable, c.units}));

        // The variable's own field of command 3: level 1 PV, level 2 SV, temperature TV.
        const std::size_t field = c.variable == 0 ? 4 : c.variable == 2 ? 9 : 14;
        const HartReply dynamic = model.handle(3, {});
        EXPECT_EQ(dynamic.data.at(field), c.units);
        // A relative tolerance of one part in a million, so large millimetre values are not held
        // to an absolute 1e-6.
        EXPECT_NEAR(floatAt(dynamic.data, field + 1), c.reading, std::fabs(c.reading) * 1e-6);

        // The range answer carries the new units at byte 1 and the upper value, converted like the
        // reading, from byte 2.
        const HartReply range = model.handle(135, {c.variable});
        EXPECT_EQ(range.data.at(1), c.units);
        EXPECT_NEAR(floatAt(range.data, 2), c.upper, std::fabs(c.upper) * 1e-6);
    }
}

TEST(TransmitterModelWrites, SystemConfigurationIsReadBackWithUnusedFlagBitsCleared) {
    TransmitterModel model;
    // Command 128 takes flags, one byte, the gradient, a length units code and two floats, 15
    // bytes in all.
    const Bytes request = concat({{0xFF, 0x00}, be(1.125e-5f), {45}, be(3.5f), be(-0.25f)});
    const HartReply write = model.handle(128, request);
    EXPECT_EQ(write.responseCode, 0);
    // The write echoes the flags as sent; only the stored copy drops bits 4 and 6 (0x10 and 0x40),
    // and 0xFF less those is 0xAF.
    EXPECT_EQ(hex(write.data), hex(request));
    // bits 4 and 6 are not used: 0xFF reads back as 0xAF
    EXPECT_EQ(hex(model.handle(129, {}).data),
              hex(concat({{0xAF, 0x00}, be(1.125e-5f), {45}, be(3.5f), be(-0.25f)})));
}

TEST(TransmitterModelWrites, ConfigurationSwitchesTurnReadingsOff) {
    TransmitterModel model;
    // float 2 and temperature off (bits 2 and 3 clear)
    ASSERT_EQ(model.handle(128, concat({{0x80, 0x00}, be(9e-6f), {47}, be(120.0f), be(0.0f)})).responseCode,
              0);
    const HartReply reply = model.handle(3, {});
    // SV and TV keep their units bytes, and both values turn into one fixed pattern instead of a
    // reading.
    EXPECT_EQ(hex(Bytes(reply.data.begin() + 9, reply.data.end())),
              hex({0x2F, 0x7F, 0xA0, 0x00, 0x00, 0x20, 0x7F, 0xA0, 0x00, 0x00}));
    EXPECT_FLOAT_EQ(floatAt(reply.data, 5), 60.0f); // level 1 still measures
}

TEST(TransmitterModelWrites, LevelOffsetsAreStoredInTheLevelsUnitsAndShiftTheReading) {
    TransmitterModel model;
    // one foot on level 1, 25.4 mm on level 2; both levels read in inches
    ASSERT_EQ(model.handle(130, concat({{0, 44}, be(1.0f)})).responseCode, 0);
    ASSERT_EQ(model.handle(130, concat({{1, 49}, be(-25.4f)})).responseCode, 0);
    EXPECT_EQ(hex(model.handle(131, {0}).data), hex(concat({{0, 47}, be(12.0f)})));
    const HartReply level2 = model.handle(131, {1});
    EXPECT_EQ(level2.data.at(1), 47);
    EXPECT_NEAR(floatAt(level2.data, 2), -1.0f, 1e-6);

    const HartReply dynamic = model.handle(3, {});
    EXPECT_NEAR(floatAt(dynamic.data, 5), 72.0f, 1e-4);  // PV level 1: 60 + 12 in
    EXPECT_NEAR(floatAt(dynamic.data, 10), 19.0f, 1e-4); // SV level 2: 20 - 1 in
}

TEST(TransmitterModelWrites, RangeValuesAreReadBackUpperFirst) {
    TransmitterModel model;
    const Bytes request = concat({{0, 47}, be(100.0f), be(0.0f)});
    // Command 134 takes variable, units, upper then lower; the echo and the later 135 read keep
    // that order.
    const HartReply write = model.handle(134, request);
    EXPECT_EQ(write.responseCode, 0);
    EXPECT_EQ(hex(write.data), hex({0, 47, 0x42, 0xC8, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(hex(model.handle(135, {0}).data), hex({0, 47, 0x42, 0xC8, 0, 0, 0, 0, 0, 0}));

    // A range written in other units is kept and read back in the variable's units.
    ASSERT_EQ(model.handle(134, concat({{1, 33}, be(212.0f), be(32.0f)})).responseCode, 0);
    const HartReply temperature = model.handle(135, {1});
    EXPECT_EQ(temperature.data.at(1), 32);
    // 212 and 32 degF come back as 100 and 0 in the temperature's units, code 32.
    EXPECT_NEAR(floatAt(temperature.data, 2), 100.0f, 1e-4);
    EXPECT_NEAR(floatAt(temperature.data, 6), 0.0f, 1e-4);

    // A reverse-acting level 2 range is allowed.
    ASSERT_EQ(model.handle(134, concat({{2, 45}, be(0.0f), be(2.0f)})).responseCode, 0);
    const HartReply level2 = model.handle(135, {2});
    // Upper 0 m and lower 2 m come back in inches: upper 0, lower 2000 / 25.4, about 78.74.
    EXPECT_NEAR(floatAt(level2.data, 2), 0.0f, 1e-4);
    EXPECT_NEAR(floatAt(level2.data, 6), 2000.0f / 25.4f, 1e-3);
}

TEST(TransmitterModelWrites, EveryEepromFieldIsReadBackAsWritten) {
    struct Field {
        std::uint8_t address;
        Bytes value;
    };
    // Address and value of each field: 3 bytes at 92, floats at 26, 58 and 83, single bytes at 30,
    // 31, 87, 88 and 89, and two-byte values from 62 to 70.
    const Field fields[] = {
        {92, {0x01, 0x02, 0x03}},
        {26, be(0.875f)},
        {30, {0xFF}},
        {31, {0x07}},
        {58, be(0.0312f)},
        {83, be(-2.5f)},
        {87, {0x04}},
        {88, {0x00}},
        {89, {0x20}},
        {62, {0xFF, 0xFF}},
        {64, {0x18, 0xFC}},
        {66, {0xE8, 0x03}},
        {68, {0x00, 0x80}},
        {70, {0xFF, 0x7F}},
    };
    TransmitterModel model;
    for (const Field& f : fields) {
        SCOPED_TRACE(::testing::Message() << "field " << int(f.address));
        // Command 125 takes two leading bytes, the address, the size and the value; the answer
        // echoes all of it.
        const Bytes request = concat({{0, 0, f.address, static_cast<std::uint8_t>(f.value.size())}, f.value});
        const HartReply write = model.handle(125, request);
        EXPECT_EQ(write.responseCode, 0);
        EXPECT_EQ(hex(write.data), hex(request));
    }
    // Read after all writes: the fields do not overlap.
    for (const Field& f : fields) {
        SCOPED_TRACE(::testing::Message() << "field " << int(f.address));
        const HartReply read =
            model.handle(126, {0, 0, f.address, static_cast<std::uint8_t>(f.value.size())});
        EXPECT_EQ(read.responseCode, 0);
        // Command 126 answers the address followed by the stored bytes.
        EXPECT_EQ(hex(read.data), hex(concat({{f.address}, f.value})));
    }
}

TEST(TransmitterModelWrites, TemperatureFollowsTheRtdCalibrationFactorLinearly) {
    // The calibration procedure reads the temperature at factor 0 and 0.05 and
    // solves for the target; with the true temperature as target it must find
    // the factory factor again.
    TransmitterModel model;
    // Writes the factor to address 58 and returns the TV float, which starts at byte 15 of command
    // 3.
    auto temperatureAt = [&model](float factor) {
        EXPECT_EQ(model.handle(125, concat({{0, 0, 58, 4}, be(factor)})).responseCode, 0);
        return floatAt(model.handle(3, {}).data, 15);
    };
    const float t1 = temperatureAt(0.0f);
    const float t2 = temperatureAt(0.05f);
    EXPECT_NEAR(t1, 16.5f, 1e-4);
    EXPECT_NEAR(t2, 26.5f, 1e-4);
    const float slope = (t2 - t1) / 0.05f;
    // 16.5 and 26.5 make 200 degC per unit of factor, and (21.5 - 16.5) / 200 = 0.025 must be the
    // factor the model started with.
    EXPECT_NEAR((21.5f - t1) / slope, 0.025f, 1e-6);
}

// ---- field device status ----

TEST(TransmitterModelStatus, ColdStartIsReportedWithTheFirstAnswerOnly) {
    TransmitterModel model;
    model.handle(0, {});
    // The first answer carries ColdStart; the second must not.
    EXPECT_EQ(model.fieldDeviceStatus() & FieldDeviceStatus::ColdStart, FieldDeviceStatus::ColdStart);
    model.handle(0, {});
    EXPECT_EQ(model.fieldDeviceStatus() & FieldDeviceStatus::ColdStart, 0);
}

TEST(TransmitterModelStatus, ConfigurationChangedIsSetByWritesAndResetByCommand38) {
    TransmitterModel model;
    model.handle(50, {});
    // A read leaves ConfigurationChanged clear.
    EXPECT_EQ(model.fieldDeviceStatus() & FieldDeviceStatus::ConfigurationChanged, 0);
    model.handle(53, {1, 99}); // refused: no change
    EXPECT_EQ(model.fieldDeviceStatus() & FieldDeviceStatus::ConfigurationChanged, 0);
    model.handle(53, {1, 33});
    EXPECT_NE(model.fieldDeviceStatus() & FieldDeviceStatus::ConfigurationChanged, 0);
    // Command 38 answers 0 and clears the flag.
    EXPECT_EQ(model.handle(38, {}).responseCode, 0);
    EXPECT_EQ(model.fieldDeviceStatus() & FieldDeviceStatus::ConfigurationChanged, 0);
}

TEST(TransmitterModelStatus, ReadingOutsideItsRangeSaturatesTheLoopCurrent) {
    TransmitterModel model;
    model.handle(0, {});
    EXPECT_EQ(model.fieldDeviceStatus(), 0x20); // only the cold start
    // level 1 reads 60 in; a range of 0..10 in puts it above the upper end
    ASSERT_EQ(model.handle(134, concat({{0, 47}, be(10.0f), be(0.0f)})).responseCode, 0);
    // 60 in on a 0..10 in range lies far above the span; the current stops at 20.5 mA instead of
    // rising with it.
    EXPECT_FLOAT_EQ(floatAt(model.handle(3, {}).data, 0), 20.5f);
    // The mask keeps the low three bits, which must hold exactly these two flags.
    EXPECT_EQ(model.fieldDeviceStatus() & 0x07,
              FieldDeviceStatus::PrimaryVariableOutOfLimits | FieldDeviceStatus::LoopCurrentSaturated);
    // a reverse-acting range (upper below lower) that holds the SV reading is within limits
    ASSERT_EQ(model.handle(134, concat({{2, 47}, be(0.0f), be(100.0f)})).responseCode, 0);
    EXPECT_EQ(model.fieldDeviceStatus() & FieldDeviceStatus::NonPrimaryVariableOutOfLimits, 0);
    // the temperature (TV) outside its range is a non-primary variable out of limits
    ASSERT_EQ(model.handle(134, concat({{1, 32}, be(0.0f), be(-10.0f)})).responseCode, 0);
    EXPECT_NE(model.fieldDeviceStatus() & FieldDeviceStatus::NonPrimaryVariableOutOfLimits, 0);
}

// ---- identity ----

TEST(TransmitterModelIdentity, ConfiguredIdentityIsWhatCommandZeroReports) {
    TransmitterModel model;
    TransmitterModel::Identity identity;
    identity.manufacturerId = 0x11;
    identity.deviceType = 0x22;
    identity.requestPreambles = 7;
    identity.universalRevision = 6;
    identity.deviceRevision = 3;
    identity.softwareRevision = 9;
    // The hardware revision is shifted left by 3 and ORed with the signalling code: 0x1F << 3 |
    // 0x02 = 0xFA, the eighth answer byte.
    identity.hardwareRevision = 0x1F;
    identity.signallingCode = 0x02;
    identity.flags = 0x01;
    identity.deviceId = 0xFF123456; // only 24 bits are kept
    model.setIdentity(identity);
    // The polling address is kept but is not part of command 0's answer.
    model.setPollingAddress(5);

    EXPECT_EQ(model.pollingAddress(), 5);
    EXPECT_EQ(model.manufacturerId(), 0x11);
    EXPECT_EQ(model.deviceType(), 0x22);
    EXPECT_EQ(model.requestPreambles(), 7);
    EXPECT_EQ(model.deviceId(), 0x123456u);
    EXPECT_EQ(hex(model.handle(0, {}).data),
              hex({0xFE, 0x11, 0x22, 0x07, 0x06, 0x03, 0x09, 0xFA, 0x01, 0x12, 0x34, 0x56}));
}

// ---- drift ----

TEST(TransmitterModelDrift, LiveValuesMoveSlowlyWithinABand) {
    TransmitterModel model;
    const HartReply start = model.handle(3, {});
    float lowest[3] = {1e9f, 1e9f, 1e9f};
    float highest[3] = {-1e9f, -1e9f, -1e9f};
    for (int step = 0; step < 720; ++step) { // two hours in 10 s steps
        model.advanceTime(10.0);
        const HartReply now = model.handle(3, {});
        for (int slot = 0; slot < 3; ++slot) {
            // The three floats start at bytes 5, 10 and 15.
            const float value = floatAt(now.data, 5 + 5 * static_cast<std::size_t>(slot));
            lowest[slot] = std::min(lowest[slot], value);
            highest[slot] = std::max(highest[slot], value);
        }
        const float current = floatAt(now.data, 0);
        // Level 1 moving 1 in on a 0..120 in span moves the current by at most 16 / 120, about
        // 0.13 mA around 12 mA, well inside these limits.
        EXPECT_GT(current, 11.5f);
        EXPECT_LT(current, 12.5f);
    }
    // level 1 60 in +- 1 in, level 2 20 in +- 0.5 in, temperature 21.5 +- 0.5 degC
    const float centre[3] = {60.0f, 20.0f, 21.5f};
    const float band[3] = {1.0f, 0.5f, 0.5f};
    for (int slot = 0; slot < 3; ++slot) {
        SCOPED_TRACE(slot);
        EXPECT_GE(lowest[slot], centre[slot] - band[slot] - 1e-4f);
        EXPECT_LE(highest[slot], centre[slot] + band[slot] + 1e-4f);
        // The spread must exceed the band's half-width, so a model that stands still or only
        // jitters fails.
        EXPECT_GT(highest[slot] - lowest[slot], band[slot]); // it does move, and by more than noise
    }

    // A single second moves a level by a fraction of a millimetre: visible, not a jump.
    TransmitterModel fresh;
    fresh.advanceTime(1.0);
    const float moved = floatAt(fresh.handle(3, {}).data, 5) - floatAt(start.data, 5);
    EXPECT_NE(moved, 0.0f);
    EXPECT_LT(std::fabs(moved), 0.05f);
}

TEST(TransmitterModelDrift, NegativeOrInvalidTimeIsIgnored) {
    TransmitterModel model;
    const std::string before = snapshot(model);
    // Negative, NaN and infinite steps must leave every reading unchanged, drift included.
    model.advanceTime(-5.0);
    model.advanceTime(NAN);
    model.advanceTime(INFINITY);
    EXPECT_EQ(snapshot(model), before);
}

// ---- state file ----

class TransmitterModelStateFile : public ::testing::Test {
protected:
    void SetUp() override {
        // One folder per process and test name, emptied first, so parallel or earlier crashed runs
        // cannot leave files that affect this one.
        folder_ = std::filesystem::temp_directory_path() /
                  ("transmitter_model_" + std::to_string(::getpid()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::string path(const char* name) const { return (folder_ / name).string(); }

    void write(const std::string& file, const std::string& text) const {
        // Binary mode writes and reads byte for byte, with no line-end translation.
        std::ofstream out(file, std::ios::binary);
        out << text;
    }

    static std::string read(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // A model changed in every area the state file covers.
    static TransmitterModel changedModel() {
        TransmitterModel model;
        TransmitterModel::Identity identity;
        identity.manufacturerId = 0x33;
        identity.deviceType = 0x44;
        identity.deviceId = 0x0ABCDE;
        identity.hardwareRevision = 3;
        model.setIdentity(identity);
        model.setPollingAddress(9);
        model.handle(51, {2, 1, 0, 255});
        model.handle(53, {0, 49});
        model.handle(53, {2, 45});
        model.handle(53, {1, 33});
        model.handle(134, concat({{0, 49}, be(2500.0f), be(100.0f)}));
        model.handle(134, concat({{1, 32}, be(80.0f), be(-10.0f)}));
        model.handle(130, concat({{1, 48}, be(-3.3f)}));
        model.handle(128, concat({{0xA7, 0}, be(8.5e-6f), {48}, be(333.3f), be(1.25f)}));
        model.handle(125, {0, 0, 30, 1, 0x7B});
        model.handle(125, concat({{0, 0, 58, 4}, be(0.0275f)}));
        // The drift time is part of the state too; the save-and-load test checks it carries on.
        model.advanceTime(1234.5);
        return model;
    }

    std::filesystem::path folder_;
};

TEST_F(TransmitterModelStateFile, SaveAndLoadKeepEverything) {
    TransmitterModel original = changedModel();
    std::string error;
    ASSERT_TRUE(original.save(path("state.txt"), error)) << error;

    const std::string text = read(path("state.txt"));
    // The file is "key = value" text: the PV assignment, the device id as 0x and six hex digits,
    // the EEPROM as spaced hex bytes.
    EXPECT_NE(text.find("pv_variable = 2\n"), std::string::npos) << text;
    EXPECT_NE(text.find("device_id = 0x0ABCDE\n"), std::string::npos) << text;
    EXPECT_NE(text.find("eeprom = FF FF"), std::string::npos) << text;

    TransmitterModel loaded;
    ASSERT_TRUE(loaded.load(path("state.txt"), error)) << error;
    // snapshot covers the readable state; polling address and identity getters are checked apart.
    EXPECT_EQ(snapshot(loaded), snapshot(original));
    EXPECT_EQ(loaded.pollingAddress(), 9);
    EXPECT_EQ(loaded.deviceId(), 0x0ABCDEu);
    EXPECT_EQ(loaded.manufacturerId(), 0x33);
    // the drift goes on from where it was
    loaded.advanceTime(60.0);
    original.advanceTime(60.0);
    // Equal bytes after 60 s more show the drift continues from the saved state, not from the
    // start.
    EXPECT_EQ(hex(loaded.handle(3, {}).data), hex(original.handle(3, {}).data));
}

TEST_F(TransmitterModelStateFile, HandWrittenPartialFileSetsOnlyItsKeys) {
    // A comment line, a blank line and spaces around key and value are accepted, and level1_mm
    // gives level 1 in millimetres.
    write(path("partial.txt"), "# a tank nearly full\n\n  level1_mm = 2900 \ntag = tank-7\n");
    TransmitterModel model;
    std::string error;
    ASSERT_TRUE(model.load(path("partial.txt"), error)) << error;
    // 2900 mm in the default inches is 2900 / 25.4, about 114.17; level 2 keeps its default 20 in.
    EXPECT_NEAR(model.variableValue(TransmitterModel::Level1), 2900.0 / 25.4, 1e-9);
    EXPECT_NEAR(model.variableValue(TransmitterModel::Level2), 20.0, 1e-9);
    // lower case is sent upper case: "TANK-7  " in packed ASCII
    const Bytes answer = model.handle(13, {}).data;
    ASSERT_EQ(answer.size(), 21u);
    // The first six answer bytes hold the 8-character tag in packed ASCII, upper-cased and padded
    // with spaces.
    EXPECT_EQ(hex(Bytes(answer.begin(), answer.begin() + 6)), hex({0x50, 0x13, 0x8B, 0xB7, 0x78, 0x20}));
}

struct DamagedFile {
    const char* what;
    std::string text;
    const char* expectedInError;
};

TEST_F(TransmitterModelStateFile, DamagedFilesAreRejectedAndChangeNothing) {
    // 127 good bytes and one "ZZ" make the count 128, so only the digit check can refuse it.
    std::string eepromWithBadByte = "eeprom =";
    for (int i = 0; i < 127; ++i) {
        eepromWithBadByte += " 00";
    }
    eepromWithBadByte += " ZZ\n";
    const DamagedFile cases[] = {
        {"no equals sign", "pv_variable = 2\nthis is not a setting\n", "line 2: expected \"key = value\""},
        {"unknown key", "colour = blue\n", "line 1: unknown key \"colour\""},
        {"not a number", "level1_mm = 12abc\n", "\"level1_mm\": expected a finite number, found \"12abc\""},
        {"not finite", "gradient = inf\n", "\"gradient\": expected a finite number"},
        {"byte too large", "device_type = 256\n", "\"device_type\": expected a whole number from 0 to 255"},
        {"polling address too large", "polling_address = 64\n", "from 0 to 63"},
        {"wrong kind of units", "temperature_units = 47\n", "not a temperature units code"},
        {"unknown variable", "tv_variable = 9\n", "not a variable code"},
        {"unused flag bits", "config_flags = 16\n", "bits 4 and 6"},
        {"tag too long", "tag = ABCDEFGHI\n", "\"tag\": expected at most 8 characters"},
        {"bad date", "date = 2024-13-01\n", "\"date\": expected a date"},
        {"truncated eeprom", "eeprom = FF FF 00\n", "\"eeprom\": expected 128 bytes"},
        {"eeprom not hex", eepromWithBadByte, "\"eeprom\": expected 128 bytes as two hexadecimal digits"},
        {"given twice", "pv_variable = 2\npv_variable = 1\n",
         "line 2: \"pv_variable\" already given on line 1"},
        {"zero span", "level2_lower_mm = 5\nlevel2_upper_mm = 5\n",
         "level 2 range has equal lower and upper"},
    };
    for (const DamagedFile& c : cases) {
        SCOPED_TRACE(c.what);
        write(path("damaged.txt"), c.text);
        // Each case loads into a changed model, so a load that kept even one key before failing
        // would show in the snapshot.
        TransmitterModel model = changedModel();
        const std::string before = snapshot(model);
        std::string error;
        EXPECT_FALSE(model.load(path("damaged.txt"), error));
        EXPECT_NE(error.find(c.expectedInError), std::string::npos) << error;
        // The error names the file path as well as the line or key.
        EXPECT_NE(error.find(path("damaged.txt")), std::string::npos) << error;
        EXPECT_EQ(snapshot(model), before);
        // The polling address is not in the snapshot, so it is checked apart.
        EXPECT_EQ(model.pollingAddress(), 9);
    }
}

TEST_F(TransmitterModelStateFile, MissingOrUnwritableFilesGiveAnError) {
    TransmitterModel model;
    std::string error;
    EXPECT_FALSE(model.load(path("absent.txt"), error));
    EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
    EXPECT_NE(error.find("absent.txt"), std::string::npos) << error;

    error.clear();
    // A folder that does not exist makes the save fail.
    EXPECT_FALSE(model.save(path("no/such/folder/state.txt"), error));
    EXPECT_NE(error.find("cannot write"), std::string::npos) << error;

    // A failed save leaves an existing file as it was.
    write(path("kept.txt"), "tag = KEPT\n");
    // The temporary cannot be written: a file size limit of 0 for the moment of the save.
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Ignored, since the default action of SIGXFSZ ends the process when a write passes the limit;
    // ignored, the write just fails.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    const rlimit none{0, old.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &none), 0);
    const bool saved = model.save(path("kept.txt"), error);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(saved);
    EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
    EXPECT_EQ(read(path("kept.txt")), "tag = KEPT\n");
    // path("") is the folder itself; no file with ".kept.txt." in its name may remain, so the
    // failed temporary was removed.
    for (const auto& entry : std::filesystem::directory_iterator(path(""))) {
        EXPECT_EQ(entry.path().filename().string().find(".kept.txt."), std::string::npos)
            << "temporary left: " << entry.path();
    }
}

} // namespace
