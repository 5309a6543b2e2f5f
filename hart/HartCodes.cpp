/*
 * Looks up names and codes in fixed tables by linear search and converts values between the known
 * units. Each code lookup returns the table's name, or nullptr for an unknown code. The
 * display-units pair instead works on a separate three-name array, where the index is the code.
 */
#include "hart/HartCodes.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace {

constexpr std::array<HartCodeEntry, 6> variableTable{{
    {HartCodes::levelFloat1, "Level Float 1"},
    {HartCodes::temperature, "Temperature"},
    {HartCodes::levelFloat2, "Level Float 2"},
    {HartCodes::volumeFloat1, "Volume Float 1 (Unsupported)"},
    {HartCodes::volumeFloat2, "Volume Float 2 (Unsupported)"},
    {HartCodes::noVariable, "None"},
}};

constexpr std::array<HartCodeEntry, 5> processDataTable{{
    {HartCodes::levelFloat1, "Loop 1"},
    {HartCodes::temperature, "Temperature"},
    {HartCodes::levelFloat2, "Loop 2"},
    {HartCodes::volumeFloat1, "Volume (Loop 1)"},
    {HartCodes::volumeFloat2, "Volume (Loop 2)"},
}};

// "Milimeters" is the name the program has always shown and compares against;
// only the Output Setup tabs' lists spell it "Millimeters".
constexpr std::array<HartUnitEntry, 7> unitTable{{
    {HartCodes::degreesCelsius, HartUnitKind::temperature, "Celsius", "Celsius"},
    {HartCodes::degreesFahrenheit, HartUnitKind::temperature, "Fahrenheit", "Fahrenheit"},
    {HartCodes::feet, HartUnitKind::length, "Feet", "Feet"},
    {HartCodes::meters, HartUnitKind::length, "Meters", "Meters"},
    {HartCodes::inches, HartUnitKind::length, "Inches", "Inches"},
    {HartCodes::centimeters, HartUnitKind::length, "Centimeters", "Centimeters"},
    {HartCodes::millimeters, HartUnitKind::length, "Milimeters", "Millimeters"},
}};

// Returns the first entry with the code, or end() when there is none; codes are unique in each
// table, so the first match is the only one.
template <typename Table> auto findCode(const Table& table, int code) {
    return std::find_if(table.begin(), table.end(), [code](const auto& e) { return e.code == code; });
}

template <typename Table> const char* nameOf(const Table& table, int code) {
    auto it = findCode(table, code);
    return it == table.end() ? nullptr : it->name;
}

} // namespace

std::span<const HartCodeEntry> HartCodes::transmitterVariables() {
    return variableTable;
}

const char* HartCodes::transmitterVariableName(int code) {
    return nameOf(variableTable, code);
}

const char* HartCodes::processDataVariableName(int code) {
    return nameOf(processDataTable, code);
}

std::span<const HartUnitEntry> HartCodes::units() {
    return unitTable;
}

const char* HartCodes::unitName(int code) {
    return nameOf(unitTable, code);
}

const char* HartCodes::lengthUnitName(int code) {
    auto it = findCode(unitTable, code);
    // Gives name, not listName, so millimetres read "Milimeters", and a temperature code gives
    // nullptr.
    return it != unitTable.end() && it->kind == HartUnitKind::length ? it->name : nullptr;
}

// Matches against name only, so "Millimeters" gives -1 and "Milimeters" gives 49.
int HartCodes::lengthUnitCode(std::string_view name) {
    auto it = std::find_if(unitTable.begin(), unitTable.end(), [name](const HartUnitEntry& e) {
        return e.kind == HartUnitKind::length && name == e.name;
    });
    return it == unitTable.end() ? -1 : it->code;
}

namespace {
constexpr const char* displayUnitsNames[] = {"Normal", "mA", "Percent"};
constexpr int noDisplayUnits = 3;
} // namespace

const char* HartCodes::displayUnitsName(int code) {
    // Negative codes and codes of 3 and above read "None".
    return code >= 0 && code < noDisplayUnits ? displayUnitsNames[code] : "None";
}

int HartCodes::displayUnitsCode(std::string_view name) {
    for (int code = 0; code < noDisplayUnits; ++code) {
        if (name == displayUnitsNames[code]) {
            return code;
        }
    }
    // An unknown name and "None" both give 3, which displayUnitsName turns back into "None".
    return noDisplayUnits;
}

namespace {

// Millimetres per unit of each length unit.
double millimetresPer(int code) {
    // A value of 0.0 marks a code that is not a length unit, so convertUnits falls through to the
    // temperature cases.
    switch (code) {
    case HartCodes::feet:
        return 304.8;
    case HartCodes::meters:
        return 1000.0;
    case HartCodes::inches:
        return 25.4;
    case HartCodes::centimeters:
        return 10.0;
    case HartCodes::millimeters:
        return 1.0;
    default:
        return 0.0;
    }
}

} // namespace

bool HartCodes::convertUnits(double value, int from, int to, double& converted) {
    if (from == to) {
        converted = value;
        // For the same code, the value is copied and the result says whether the code is known: 44
        // to 44 gives true and 99 to 99 gives false, though converted is set either way.
        return unitName(from) != nullptr;
    }
    if (millimetresPer(from) != 0.0 && millimetresPer(to) != 0.0) {
        // Lengths convert through millimetres: 2 feet to inches is 2 * 304.8 / 25.4 = 24.
        converted = value * millimetresPer(from) / millimetresPer(to);
        return true;
    }
    if (from == degreesCelsius && to == degreesFahrenheit) {
        // 100 Celsius gives 100 * 9 / 5 + 32 = 212 Fahrenheit.
        converted = value * 9.0 / 5.0 + 32.0;
        return true;
    }
    if (from == degreesFahrenheit && to == degreesCelsius) {
        converted = (value - 32.0) * 5.0 / 9.0;
        return true;
    }
    // Mixed kinds, such as feet to Celsius, and unknown codes end here with converted unchanged.
    return false;
}
