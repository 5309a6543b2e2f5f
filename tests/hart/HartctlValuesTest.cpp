// What hartctl accepts from the command line: whole numbers only, in range,
// and names of variables, units and EEPROM fields as the pages show them.
#include "tools/hartctl/HartctlValues.h"

#include "hart/HartCodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace hartctl;

TEST(HartctlValues, NumbersMustBeCompleteAndFinite) {
    struct Case {
        const char* text;
        bool accepted;
        double value;
    };
    // Each refused text must also fill the error and leave the output at its sentinel, so
    // parseDouble writes the value only after the whole text has passed. "1e400" overflows a
    // double, and "nan" and "inf" are not finite numbers, so all three are refused along with
    // padded, partial or doubly signed text.
    const std::vector<Case> cases = {
        {"1.5", true, 1.5},  {"+2", true, 2.0}, {"-0.25", true, -0.25}, {"1e3", true, 1000.0},
        {"", false, 0},      {" 1", false, 0},  {"1.5x", false, 0},     {"12,5", false, 0},
        {"1e400", false, 0}, {"nan", false, 0}, {"inf", false, 0},      {"--1", false, 0},
        {"+-5", false, 0},   {"++5", false, 0}, {"+", false, 0},
    };
    for (const Case& c : cases) {
        double value = -99.0;
        std::string error;
        EXPECT_EQ(parseDouble(c.text, value, error), c.accepted) << c.text;
        if (c.accepted) {
            EXPECT_EQ(value, c.value) << c.text;
        } else {
            EXPECT_FALSE(error.empty()) << c.text;
            EXPECT_EQ(value, -99.0) << "a refused text leaves the output alone: " << c.text;
        }
    }
}

// Single precision tops out at about 3.4028e38, so -3e38 fits while 3.5e38 must fail with an error
// that mentions "too large".
TEST(HartctlValues, FloatsMustFitSinglePrecision) {
    float value = 0.0f;
    std::string error;
    EXPECT_TRUE(parseFloat("-3e38", value, error));
    EXPECT_FALSE(parseFloat("3.5e38", value, error));
    EXPECT_NE(error.find("too large"), std::string::npos);

    // What would arrive as 0 or as a denormal is not what was typed.
    struct Case {
        const char* text;
        bool accepted;
    };
    // The small cases straddle the smallest normal float, about 1.1755e-38. 1.2e-38 stays normal
    // and is kept; 1e-39 and -1.1e-38 would become denormals and 1e-50 would round to 0, so all
    // three are refused as too small. A typed 0 or -0 is still accepted.
    const Case cases[] = {{"1e-50", false}, {"1e-39", false},  {"-1.1e-38", false}, {"0", true},
                          {"-0", true},     {"1.2e-38", true}, {"-1.2e-38", true},  {"3.4e38", true}};
    for (const Case& c : cases) {
        value = -99.0f;
        error.clear();
        EXPECT_EQ(parseFloat(c.text, value, error), c.accepted) << c.text;
        if (c.accepted) {
            // An accepted text must come out as the double read by strtod, rounded once to float,
            // so the check compares against that instead of a float literal.
            EXPECT_EQ(value, static_cast<float>(std::strtod(c.text, nullptr))) << c.text;
            EXPECT_TRUE(value == 0.0f || std::isnormal(value)) << c.text;
        } else {
            EXPECT_NE(error.find("too small"), std::string::npos) << c.text << ": " << error;
            EXPECT_EQ(value, -99.0f) << c.text;
        }
    }
}

TEST(HartctlValues, IntegersAreWholeAndWithinTheirLimits) {
    struct Case {
        const char* text;
        long low;
        long high;
        std::optional<long> value;
    };
    // Limits are inclusive and a 0x prefix is read as hex ("0x1F" gives 31). Fractional text, a
    // trailing space, a bare prefix and the twenty nines, which overflow a long, are refused
    // rather than clamped or wrapped.
    const std::vector<Case> cases = {
        {"255", 0, 255, 255},
        {"0x1F", 0, 255, 31},
        {"-5", -10, 10, -5},
        {"256", 0, 255, {}},
        {"-1", 0, 255, {}},
        {"1.0", 0, 255, {}},
        {"12 ", 0, 255, {}},
        {"0x", 0, 255, {}},
        {"99999999999999999999", 0, 255, {}},
        {"-32768", -32768, 32767, -32768},
    };
    for (const Case& c : cases) {
        long value = 0;
        std::string error;
        // Refusals are checked only through the return value; the output is compared only when a
        // value is expected.
        EXPECT_EQ(parseInteger(c.text, c.low, c.high, value, error), c.value.has_value()) << c.text;
        if (c.value) {
            EXPECT_EQ(value, *c.value) << c.text;
        }
    }
}

// Variables and units resolve from either a name or a numeric code. A code that names no known
// entry, such as 5 for a variable or 46 for a unit, gives nullopt instead of being passed through.
TEST(HartctlValues, VariablesAndUnitsByCodeOrName) {
    EXPECT_EQ(variableCode("Level Float 2"), HartCodes::levelFloat2);
    EXPECT_EQ(variableCode("loop-1"), HartCodes::levelFloat1);
    EXPECT_EQ(variableCode("temperature"), HartCodes::temperature);
    EXPECT_EQ(variableCode("255"), HartCodes::noVariable);
    EXPECT_EQ(variableCode("5"), std::nullopt);
    EXPECT_EQ(variableCode("level3"), std::nullopt);

    // Both the spelling "Milimeters" and "millimeters" resolve to the same unit.
    EXPECT_EQ(unitCode("Milimeters"), HartCodes::millimeters);
    EXPECT_EQ(unitCode("millimeters"), HartCodes::millimeters);
    EXPECT_EQ(unitCode("33"), HartCodes::degreesFahrenheit);
    EXPECT_EQ(unitCode("46"), std::nullopt);
    // lengthUnitCode knows only length units, so a temperature unit name gives nullopt.
    EXPECT_EQ(lengthUnitCode("Celsius"), std::nullopt);

    // Level variables pair with length units and temperature with temperature units, while
    // noVariable fits no unit at all.
    EXPECT_TRUE(unitsFitVariable(HartCodes::levelFloat1, HartCodes::inches));
    EXPECT_FALSE(unitsFitVariable(HartCodes::levelFloat2, HartCodes::degreesCelsius));
    EXPECT_TRUE(unitsFitVariable(HartCodes::temperature, HartCodes::degreesFahrenheit));
    EXPECT_FALSE(unitsFitVariable(HartCodes::temperature, HartCodes::meters));
    EXPECT_FALSE(unitsFitVariable(HartCodes::noVariable, HartCodes::inches));
}

TEST(HartctlValues, EepromValuesMustFitTheirField) {
    struct Case {
        const char* field;
        const char* text;
        bool accepted;
        int intValue;
        float floatValue;
    };
    // Fields are looked up by name in any letter case, or by address. Traced limits: the ID takes
    // 0..16777215, the DAC span endpoint takes -32768, LCD contrast takes 0..255, and each field
    // given by address refuses a value just past the matching limit. 1e39 is refused because it
    // exceeds single precision.
    const std::vector<Case> cases = {
        {"ID", "16777215", true, 16777215, 0.0f},
        {"0x5C", "16777216", false, 0, 0.0f},
        {"Loop 2 DAC Span Endpoint", "-32768", true, -32768, 0.0f},
        {"70", "32768", false, 0, 0.0f},
        {"lcd contrast", "255", true, 255, 0.0f},
        {"LCD Contrast", "-1", false, 0, 0.0f},
        {"Auto Trim Ratio", "0.5", true, 0, 0.5f},
        {"26", "1e39", false, 0, 0.0f},
    };
    for (const Case& c : cases) {
        const EepromFieldInfo* field = eepromField(c.field);
        ASSERT_NE(field, nullptr) << c.field;
        EepromFieldRecord record;
        std::string error;
        EXPECT_EQ(parseEepromValue(*field, c.text, record, error), c.accepted) << c.field << " " << c.text;
        if (c.accepted) {
            // An accepted value is stored in the record under the field's address, and whichever
            // of intValue or floatValue is unused stays 0.
            EXPECT_EQ(record.field, field->address);
            EXPECT_EQ(record.intValue, c.intValue) << c.field;
            EXPECT_EQ(record.floatValue, c.floatValue) << c.field;
        }
    }
    EXPECT_EQ(eepromField("93"), nullptr) << "inside the ID field, but not a field";
    EXPECT_EQ(eepromField("Serial"), nullptr);
}

} // namespace
