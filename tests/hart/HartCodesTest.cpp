/*
 * Tests the HartCodes tables, which map numeric codes to names for transmitter variables, units
 * and display units, and some names back to codes. Variable and unit lookups return nullptr for
 * any unknown code, including negative codes and codes above 255, while display units fall back to
 * a fixed name and code. It also checks that listings come in code order and that each length unit
 * round-trips.
 */
#include "hart/HartCodes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string text(const char* name) {
    return name == nullptr ? std::string("<none>") : std::string(name);
}

// The two variable tables share codes but not names, and 255 has an output-tab name, "None", but
// no process-data name.
TEST(HartCodes, VariableNames) {
    const struct {
        int code;
        const char* outputTab;
        const char* processData;
    } cases[] = {
        {0, "Level Float 1", "Loop 1"},
        {1, "Temperature", "Temperature"},
        {2, "Level Float 2", "Loop 2"},
        {3, "Volume Float 1 (Unsupported)", "Volume (Loop 1)"},
        {4, "Volume Float 2 (Unsupported)", "Volume (Loop 2)"},
        {255, "None", nullptr},
        {5, nullptr, nullptr},
        {254, nullptr, nullptr},
        {-1, nullptr, nullptr},
        {256 + 0, nullptr, nullptr}, // must not wrap onto code 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(text(HartCodes::transmitterVariableName(c.code)), text(c.outputTab));
        EXPECT_EQ(text(HartCodes::processDataVariableName(c.code)), text(c.processData));
    }
}

// transmitterVariables() lists entries in ascending code order, with 255 last.
TEST(HartCodes, VariablesAreListedInCodeOrder) {
    std::vector<int> codes;
    for (const auto& e : HartCodes::transmitterVariables()) {
        codes.push_back(e.code);
    }
    EXPECT_EQ(codes, (std::vector<int>{0, 1, 2, 3, 4, 255}));
}

// unitName covers both temperature and length units, while lengthUnitName covers only length
// units, so 32 and 33 give nullptr there. Code 46 is a gap between 45 and 47.
TEST(HartCodes, UnitNames) {
    const struct {
        int code;
        const char* name;
        const char* lengthName;
    } cases[] = {
        {32, "Celsius", nullptr},         {33, "Fahrenheit", nullptr}, {44, "Feet", "Feet"},
        {45, "Meters", "Meters"},         {47, "Inches", "Inches"},    {48, "Centimeters", "Centimeters"},
        {49, "Milimeters", "Milimeters"}, {46, nullptr, nullptr},      {0, nullptr, nullptr},
        {250, nullptr, nullptr},          {-1, nullptr, nullptr},      {256 + 44, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(text(HartCodes::unitName(c.code)), text(c.name));
        EXPECT_EQ(text(HartCodes::lengthUnitName(c.code)), text(c.lengthName));
    }
}

// Matching is exact and case-sensitive: "feet", "Feet " and the empty string give -1, as does a
// temperature unit name.
TEST(HartCodes, LengthUnitCodeFromName) {
    const struct {
        const char* name;
        int code;
    } cases[] = {
        {"Feet", 44},       {"Meters", 45}, {"Inches", 47},      {"Centimeters", 48},
        {"Milimeters", 49}, {"feet", -1},   {"Millimeters", -1}, {"ERROR", -1},
        {"Celsius", -1},    {"", -1},       {"Feet ", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HartCodes::lengthUnitCode(c.name), c.code);
    }
}

// Every length-kind unit must map name to code and back, and exactly five exist, so adding or
// removing one changes the count.
TEST(HartCodes, EveryLengthUnitNameLeadsBackToItsCode) {
    int lengthUnits = 0;
    for (const auto& unit : HartCodes::units()) {
        if (unit.kind == HartUnitKind::length) {
            ++lengthUnits;
            EXPECT_EQ(HartCodes::lengthUnitCode(HartCodes::lengthUnitName(unit.code)), unit.code);
        }
    }
    EXPECT_EQ(lengthUnits, 5);
}

} // namespace

// Codes 0 to 3 map both ways. An unknown code falls back to the name "None", and an unmatched name
// such as "percent" falls back to 3, the code of "None".
TEST(HartCodes, DisplayUnitsNamesAndCodesBothWays) {
    struct Case {
        int code;
        const char* name;
    };
    const Case cases[] = {{0, "Normal"}, {1, "mA"}, {2, "Percent"}, {3, "None"}};
    for (const Case& c : cases) {
        EXPECT_STREQ(HartCodes::displayUnitsName(c.code), c.name) << c.code;
        EXPECT_EQ(HartCodes::displayUnitsCode(c.name), c.code) << c.name;
    }
    EXPECT_STREQ(HartCodes::displayUnitsName(-1), "None");
    EXPECT_STREQ(HartCodes::displayUnitsName(7), "None");
    EXPECT_EQ(HartCodes::displayUnitsCode("percent"), 3) << "names compare exactly";
}
