// The transmitter command set over the real link, kit and simulator: every
// request checked byte by byte as the simulator received it, every decoded
// value against the answer's bytes on the wire.
#include "LinkFixture.h"
#include "support/ReportCapture.h"

#include <gmock/gmock.h>

#include <cmath>

using linktest::Bytes;
using linktest::floatAt;
using linktest::LinkOverSimulator;

namespace {

// Each test starts with the command set already connected to the simulator. exchangeOf counts the
// tap's exchanges only from the moment it is called, so traffic from SetUp or from a test's own
// preparation stays out of its checks.
class PersonalityTest : public LinkOverSimulator {
protected:
    void SetUp() override {
        LinkOverSimulator::SetUp();
        connectToSimulator();
    }

    // Runs `operation` and returns the one exchange of `command` it caused.
    template <typename Operation>
    TappedExchange exchangeOf(std::uint8_t command, int expectedResult, Operation operation) {
        // The count taken before the call is passed to onlyExchange together with `command`, so
        // the exchange returned is picked from the traffic this operation caused.
        const std::size_t before = tap->count();
        // The operation runs exactly once, inside this check; on a mismatch the link's messages
        // are printed to show why the result differed.
        EXPECT_EQ(operation(), expectedResult) << messagesText();
        // Exactly one new exchange is required, so an operation that retried or sent a second
        // command fails here even when its result is right.
        EXPECT_EQ(tap->count(), before + 1) << "one transaction per operation";
        return onlyExchange(command, before);
    }
};

// Each write is checked twice: first the request bytes exactly as the simulator received them,
// then, after the loop, what the simulator's model made of them.
TEST_F(PersonalityTest, WritesPutTheirLayoutOnTheWire) {
    struct Case {
        const char* name;
        std::uint8_t command;
        std::function<int(ZelmarAnalogPersonality&)> operation;
        Bytes expected;
    };
    // Floats go big-endian IEEE 754: 120.0 is 42 F0 00 00, -2.5 is C0 20 00 00, 2.5 is 40 20 00 00
    // and 100.0 is 42 C8 00 00. The configuration goes out as flags, a zero byte, gradient, length
    // units, length and head adder, although the call takes the units last. The range call takes
    // lower before upper, but the wire carries units, then upper, then lower. Assignments add a
    // fourth byte, 255, after the three codes.
    const Case cases[] = {
        {"assignments", 51, [](auto& p) { return p.writeAssignments(2, 0, 1); }, {2, 0, 1, 255}},
        {"variable units", 53, [](auto& p) { return p.writeVariableUnits(1, 33); }, {1, 33}},
        // gradient 9.0 is sent as 9.0 / 1 000 000; flags and units pass as given.
        {"system configuration",
         128,
         [](auto& p) { return p.writeConfiguration(0x8D, 9.0f, 120.0f, -2.5f, 45); },
         {0x8D, 0, 0x37, 0x16, 0xFE, 0xB5, 45, 0x42, 0xF0, 0, 0, 0xC0, 0x20, 0, 0}},
        {"level offset",
         130,
         [](auto& p) { return p.writeLevelOffset(1, 47, 2.5f); },
         {1, 47, 0x40, 0x20, 0, 0}},
        // Upper range value first.
        {"range values",
         134,
         [](auto& p) { return p.writeRangeValues(0, 0.0f, 100.0f, 47); },
         {0, 47, 0x42, 0xC8, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TappedExchange exchange = exchangeOf(c.command, 1, [&] { return c.operation(*personality); });
        EXPECT_EQ(exchange.request, c.expected);
        // A response code of 0 shows that the simulator accepted the layout, not just that it
        // received it.
        EXPECT_EQ(exchange.responseCode, 0) << "the simulator accepted the request";
    }
    // What the simulator made of them.
    EXPECT_EQ(simulator->model().variableUnits(TransmitterModel::Temperature), 33);
    // writeVariableUnits(1, 33) set the temperature variable's units, so code 1 is the temperature
    // variable here. Reading the assignments back gives the three codes that were written, 2, 0
    // and 1, without the fourth byte.
    std::uint8_t pv = 0, sv = 0, tv = 0;
    ASSERT_EQ(personality->readAssignments(&pv, &sv, &tv), 1);
    EXPECT_EQ((Bytes{pv, sv, tv}), (Bytes{2, 0, 1}));
}

TEST_F(PersonalityTest, EepromWritesEncodeEachFieldKind) {
    struct Case {
        EepromFieldRecord field;
        Bytes expected;
        // result defaults to 1, so only the refused case has to state its 0.
        int result = 1;
    };
    const Case cases[] = {
        {{66, 1000, 0.0f}, {0, 0, 66, 2, 0xE8, 0x03}},
        {{64, -1000, 0.0f}, {0, 0, 64, 2, 0x18, 0xFC}},
        {{92, 197121, 0.0f}, {0, 0, 92, 3, 0x01, 0x02, 0x03}},
        {{92, 0x7F030201, 0.0f}, {0, 0, 92, 3, 0x01, 0x02, 0x03}}, // only the low 24 bits
        {{30, 0x12C, 9.0f}, {0, 0, 30, 1, 0x2C}},                  // only the low byte
        {{58, 7, 1.0f}, {0, 0, 58, 4, 0x3F, 0x80, 0, 0}},          // float field: the float value
        // Not a field: the two zero bytes only, which the transmitter refuses as too few.
        {{40, 5, 5.0f}, {0, 0}, 0},
    };
    for (const Case& c : cases) {
        // int{} makes the trace show the field as a number.
        SCOPED_TRACE(int{c.field.field});
        // The case is copied because writeEeprom takes a non-const pointer and the cases are
        // const.
        EepromFieldRecord field = c.field;
        const TappedExchange exchange =
            exchangeOf(125, c.result, [&] { return personality->writeEeprom(&field); });
        EXPECT_EQ(exchange.request, c.expected);
    }
    // The simulator stored the last value of each field where the address says.
    const auto eeprom = simulator->model().eeprom();
    // Field 92 was written twice. The later value 0x7F030201 leaves the same three bytes, 01 02
    // 03, so the store also shows that the high byte was dropped and not written past address 94.
    EXPECT_EQ((Bytes{eeprom[66], eeprom[67]}), (Bytes{0xE8, 0x03}));
    EXPECT_EQ((Bytes{eeprom[92], eeprom[93], eeprom[94]}), (Bytes{1, 2, 3}));
}

// Each case writes a value and then reads it into a record that holds stale numbers, so a decode
// that leaves a value untouched is caught. Field 64 is two signed bytes: 18 FC reads as -1000.
// Field 92 is three unsigned bytes: FF FF FF reads as 16777215, not -1. Field 31 gives 250 from a
// single byte. Field 83 is a float and leaves intValue at 0.
TEST_F(PersonalityTest, EepromReadsDecodeEachFieldKind) {
    struct Case {
        EepromFieldRecord written;
        int expectedInt;
        float expectedFloat;
    };
    const Case cases[] = {
        {{64, -1000, 0.0f}, -1000, 0.0f},       // 18 FC, sign-extended
        {{92, 197121, 0.0f}, 197121, 0.0f},     // 01 02 03
        {{92, 0xFFFFFF, 0.0f}, 0xFFFFFF, 0.0f}, // unsigned: no sign
        {{31, 250, 0.0f}, 250, 0.0f},           {{83, 0, -6.25f}, 0, -6.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expectedInt);
        EepromFieldRecord written = c.written;
        ASSERT_EQ(personality->writeEeprom(&written), 1);
        EepromFieldRecord read{c.written.field, 12345, 99.0f}; // stale values are replaced
        const TappedExchange exchange = exchangeOf(126, 1, [&] { return personality->readEeprom(&read); });
        const EepromFieldInfo* info = EepromFields::find(c.written.field);
        ASSERT_NE(info, nullptr);
        // The read request takes the address and size from the EepromFields table, and the answer
        // carries one byte before the value's size bytes.
        EXPECT_EQ(exchange.request, (Bytes{0, 0, info->address, info->size}));
        EXPECT_EQ(exchange.response.size(), 1U + info->size);
        EXPECT_EQ(read.field, c.written.field);
        EXPECT_EQ(read.intValue, c.expectedInt);
        EXPECT_EQ(read.floatValue, c.expectedFloat);
    }
}

// Field 40 has no table entry. The request still has four bytes, with zero address and zero size,
// the read still returns 1, and both values are set to zero rather than left at 7.
TEST_F(PersonalityTest, EepromReadOfAnUnknownFieldSendsFourBytesAndGivesZeros) {
    EepromFieldRecord read{40, 7, 7.0f};
    const TappedExchange exchange = exchangeOf(126, 1, [&] { return personality->readEeprom(&read); });
    EXPECT_EQ(exchange.request, (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(read.intValue, 0);
    EXPECT_EQ(read.floatValue, 0.0f);
}

// The offset and range are written first, so the reads return known values that differ from the
// outputs' starting values. Each answer starts with one byte before the units at index 1.
TEST_F(PersonalityTest, SelectorReadsSendOneByteAndDecodeByPosition) {
    // A known offset and range to read back.
    ASSERT_EQ(personality->writeLevelOffset(1, 47, 2.5f), 1);
    ASSERT_EQ(personality->writeRangeValues(0, 10.0f, 100.0f, 47), 1);

    std::uint8_t units = 0;
    float offset = 0.0f;
    TappedExchange exchange =
        exchangeOf(131, 1, [&] { return personality->readLevelOffset(1, &units, &offset); });
    EXPECT_EQ(exchange.request, (Bytes{1}));
    // Each output is compared first with the bytes on the wire and then with what was written,
    // which checks the decoding and the round trip separately.
    EXPECT_EQ(units, exchange.response.at(1));
    EXPECT_EQ(offset, floatAt(exchange.response, 2));
    EXPECT_EQ(units, 47);
    EXPECT_FLOAT_EQ(offset, 2.5f);

    // Lower and upper both start at -1 and are written as 10 and 100, so a swapped decode shows.
    // The range answer keeps the write's order: upper at 2, lower at 6.
    float lower = -1.0f, upper = -1.0f;
    exchange = exchangeOf(135, 1, [&] { return personality->readRangeValues(0, &lower, &upper, &units); });
    EXPECT_EQ(exchange.request, (Bytes{0}));
    EXPECT_EQ(units, exchange.response.at(1));
    EXPECT_EQ(upper, floatAt(exchange.response, 2));
    EXPECT_EQ(lower, floatAt(exchange.response, 6));
    EXPECT_FLOAT_EQ(upper, 100.0f);
    EXPECT_FLOAT_EQ(lower, 10.0f);
}

// The request is empty. The answer holds flags at 0, gradient at 2, length units at 6, length at 7
// and head adder at 11. The read does not scale the gradient back: 9.0 was sent as 9e-6, and 9e-6
// is what comes out.
TEST_F(PersonalityTest, SystemConfigurationReadDecodesByPosition) {
    ASSERT_EQ(personality->writeConfiguration(0xA5, 9.0f, 120.0f, 1.5f, 48), 1);
    std::uint8_t flags = 0, lengthUnits = 0;
    float gradient = 0.0f, length = 0.0f, headAdder = 0.0f;
    const TappedExchange exchange = exchangeOf(129, 1, [&] {
        return personality->readConfiguration(&flags, &gradient, &length, &headAdder, &lengthUnits);
    });
    EXPECT_TRUE(exchange.request.empty());
    const Bytes& r = exchange.response;
    EXPECT_EQ(flags, r.at(0));
    EXPECT_EQ(gradient, floatAt(r, 2));
    EXPECT_EQ(lengthUnits, r.at(6));
    EXPECT_EQ(length, floatAt(r, 7));
    EXPECT_EQ(headAdder, floatAt(r, 11));
    // The transmitter keeps the millionth that was sent.
    EXPECT_EQ(gradient, 9.0f / 1000000.0f);
    EXPECT_EQ(lengthUnits, 48);
    EXPECT_EQ(flags, 0xA5);
}

// Command 50 carries the three codes at bytes 0 to 2. Until cacheAssignments runs, the cache holds
// 255 in each slot; afterwards it holds the codes just read.
TEST_F(PersonalityTest, AssignmentsAndUnitsDecodeByPosition) {
    std::uint8_t pv = 9, sv = 9, tv = 9;
    TappedExchange exchange = exchangeOf(50, 1, [&] { return personality->readAssignments(&pv, &sv, &tv); });
    EXPECT_TRUE(exchange.request.empty());
    EXPECT_EQ((Bytes{pv, sv, tv}),
              (Bytes{exchange.response.at(0), exchange.response.at(1), exchange.response.at(2)}));

    EXPECT_EQ(personality->cachedAssignments(), (std::array<std::uint8_t, 3>{255, 255, 255}));
    ASSERT_EQ(personality->cacheAssignments(), 1);
    EXPECT_EQ(personality->cachedAssignments(), (std::array<std::uint8_t, 3>{pv, sv, tv}));

    // Level 2 gets units 45 so that the SV units byte has a value that can be checked. readUnits
    // goes through command 3 and takes the units from bytes 4, 9 and 14, each just before its
    // float at 5, 10 or 15.
    ASSERT_EQ(personality->writeVariableUnits(2, 45), 1);
    exchange = exchangeOf(3, 1, [&] { return personality->readUnits(&pv, &sv, &tv); });
    EXPECT_TRUE(exchange.request.empty());
    EXPECT_EQ((Bytes{pv, sv, tv}),
              (Bytes{exchange.response.at(4), exchange.response.at(9), exchange.response.at(14)}));
    EXPECT_EQ(sv, 45); // level 2 is the simulator's SV
}

// Which field of command 3 each dynamic value is taken from: by the variable
// code the slot carries, level 1 from the PV field (5), temperature from the
// TV field (15), level 2 from the SV field (10); other codes give 0.0.
TEST_F(PersonalityTest, DynamicValuesArePickedByTheCachedAssignments) {
    // Worked case {2, 0, 1}: slot 0 holds code 2 and takes the SV field at 10, slot 1 holds code 0
    // and takes field 5, and slot 2 holds code 1 and takes field 15. The field follows the code,
    // not the slot's position.
    struct Case {
        std::array<std::uint8_t, 3> assignments;
        std::array<int, 3> fieldAt; // -1: no field, the value is 0.0
    };
    // The simulator fills the fields in assignment order; these cases keep
    // every field that is read a number.
    const Case cases[] = {
        {{0, 2, 1}, {5, 10, 15}},
        {{2, 0, 1}, {10, 5, 15}},
        {{1, 0, 2}, {15, 5, 10}},
        {{0, 3, 255}, {5, -1, -1}}, // after non-zero values: the volumes and "none" give 0.0
    };
    // All cases share one connection. The last case therefore also checks that the nonzero values
    // left by earlier cases are replaced with 0.0, not kept.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.assignments));
        ASSERT_EQ(personality->writeAssignments(c.assignments[0], c.assignments[1], c.assignments[2]), 1);
        ASSERT_EQ(personality->cacheAssignments(), 1);
        const TappedExchange exchange = exchangeOf(3, 1, [&] { return personality->readDynamicValues(); });
        for (unsigned i = 0; i < 3; ++i) {
            double expected = 0.0;
            if (c.fieldAt[i] >= 0) {
                const float wire = floatAt(exchange.response, static_cast<std::size_t>(c.fieldAt[i]));
                // The wire value must be a number and nonzero; otherwise a slot that was never
                // filled and stayed at 0.0 would pass unnoticed.
                ASSERT_FALSE(std::isnan(wire));
                ASSERT_NE(wire, 0.0f);
                expected = static_cast<double>(wire);
            }
            EXPECT_EQ(personality->cachedValue(i), expected) << "slot " << i;
        }
        // The fourth slot, past the three assignments, stays 0.0 in every case.
        EXPECT_EQ(personality->cachedValue(3), 0.0);
    }
}

TEST_F(PersonalityTest, NotANumberBecomesZero) {
    // Without "Float 2" the transmitter has no level 2 reading and sends NaN in the SV field.
    ASSERT_EQ(personality->writeConfiguration(0x88, 9.0f, 120.0f, 0.0f, 47), 1);
    // The simulator's default assignments put level 2 in slot 1. The NaN in SV field 10 therefore
    // lands there and becomes 0.0, while slot 0 keeps its PV number.
    ASSERT_EQ(personality->cacheAssignments(), 1);
    ASSERT_EQ(personality->cachedAssignments(), (std::array<std::uint8_t, 3>{0, 2, 1}));
    const TappedExchange exchange = exchangeOf(3, 1, [&] { return personality->readDynamicValues(); });
    ASSERT_TRUE(std::isnan(floatAt(exchange.response, 10)));
    EXPECT_EQ(personality->cachedValue(1), 0.0);
    EXPECT_EQ(personality->cachedValue(0), static_cast<double>(floatAt(exchange.response, 5)));
    EXPECT_NE(personality->cachedValue(0), 0.0);
}

// A successful read first gives slot 0 a nonzero value, so a value left unchanged after the
// failures can be told apart from a reset. The outputs start at 7 and must still be 7 afterwards.
// Only readUnits and readConfiguration report to the user, in call order; the other reads fail
// without a report.
TEST_F(PersonalityTest, FailedReadsLeaveOutputsAndTellTheUserWhereDue) {
    ASSERT_EQ(personality->cacheAssignments(), 1);
    ASSERT_EQ(personality->readDynamicValues(), 1);
    const double previous = personality->cachedValue(0);
    ASSERT_NE(previous, 0.0);
    // Every operation below is expected to fail; the short answer time-out keeps the failures
    // quick.
    answerTimeout(30);
    tap->setSilent(true);
    platform::ReportCapture reports;

    std::uint8_t a = 7, b = 7, c = 7;
    float f1 = 7.0f, f2 = 7.0f, f3 = 7.0f;
    EXPECT_EQ(personality->readUnits(&a, &b, &c), 0);
    EXPECT_EQ(personality->readConfiguration(&a, &f1, &f2, &f3, &b), 0);
    EXPECT_EQ(personality->readAssignments(&a, &b, &c), 0);
    EXPECT_EQ(personality->readLevelOffset(0, &a, &f1), 0);
    EXPECT_EQ(personality->readRangeValues(0, &f1, &f2, &a), 0);
    EXPECT_EQ(personality->readDynamicValues(), 0);
    EepromFieldRecord field{64, 7, 7.0f};
    EXPECT_EQ(personality->readEeprom(&field), 0);

    EXPECT_EQ((Bytes{a, b, c}), (Bytes{7, 7, 7}));
    EXPECT_EQ(f1, 7.0f);
    EXPECT_EQ(f2, 7.0f);
    EXPECT_EQ(f3, 7.0f);
    EXPECT_EQ(field.intValue, 7);
    EXPECT_EQ(field.floatValue, 7.0f);
    EXPECT_EQ(personality->cachedValue(0), previous);
    EXPECT_THAT(reports.messages(),
                ::testing::ElementsAre("Error reading Units", "Error reading SystemConfig from HART sensor"));
}

// Both writes return 0. drainMessages yields four messages, and the ones at indices 1 and 3 name
// the failed command: 51 for the assignments and 125 for the EEPROM write.
TEST_F(PersonalityTest, FailedWritesReturnTheLinksResult) {
    answerTimeout(30);
    tap->setSilent(true);
    EepromFieldRecord field{66, 1, 0.0f};
    EXPECT_EQ(personality->writeAssignments(0, 2, 1), 0);
    EXPECT_EQ(personality->writeEeprom(&field), 0);
    const auto messages = drainMessages();
    ASSERT_EQ(messages.size(), 4U);
    EXPECT_EQ(messages[1], "Failure writing HART Device command = 51");
    EXPECT_EQ(messages[3], "Failure writing HART Device command = 125");
}

// A stand-in link that records what the command set asks of it.
class RecordingLink : public BaseComponent {
public:
    // genericPointer points at this link's own HARTData, which is where the binding test finds the
    // command and length of the request. executeCommand records each call and reports 1.
    RecordingLink() { genericPointer = &data; }
    void init() override { ++inits; }
    int executeCommand(int command, const std::string& argument) override {
        calls.emplace_back(command, argument);
        return 1;
    }
    HARTData data;
    int inits = 0;
    std::vector<std::pair<int, std::string>> calls;
};

// attach calls init exactly once, and the write fills the link's HARTData with command 53 and two
// data bytes. The calls are cleared inside the scope, so the calls left afterwards come from
// destruction: 3 and then 6, each with "0".
TEST(PersonalityBindingTest, AttachInitialisesTheLinkAndDestructionReleasesIt) {
    RecordingLink link;
    {
        ZelmarAnalogPersonality personality;
        personality.attach(&link);
        EXPECT_EQ(link.inits, 1);
        EXPECT_EQ(personality.writeVariableUnits(0, 45), 1);
        EXPECT_EQ(link.data.command, 53);
        EXPECT_EQ(link.data.length, 2);
        link.calls.clear();
    }
    using Call = std::pair<int, std::string>;
    EXPECT_EQ(link.calls, (std::vector<Call>{{3, "0"}, {6, "0"}}));
}

// With no link attached, every operation returns 0, cachedValue gives 0.0, and nothing reaches the
// user's reports.
TEST(PersonalityBindingTest, UnboundCommandSetFailsEverythingQuietly) {
    platform::ReportCapture reports;
    {
        ZelmarAnalogPersonality personality;
        personality.attach(nullptr);
        std::uint8_t a = 0, b = 0, c = 0;
        float f = 0.0f;
        EepromFieldRecord field{64, 0, 0.0f};
        EXPECT_EQ(personality.connectDevice(), 0);
        EXPECT_EQ(personality.readAssignments(&a, &b, &c), 0);
        EXPECT_EQ(personality.readDynamicValues(), 0);
        EXPECT_EQ(personality.writeRangeValues(0, 0.0f, 1.0f, 47), 0);
        EXPECT_EQ(personality.readEeprom(&field), 0);
        EXPECT_EQ(personality.readLevelOffset(0, &a, &f), 0);
        EXPECT_EQ(personality.cachedValue(0), 0.0);
    }
    EXPECT_TRUE(reports.messages().empty());
}

} // namespace
