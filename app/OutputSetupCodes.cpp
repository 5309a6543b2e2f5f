#include "app/OutputSetupCodes.h"

#include "app/ComboBox.h"
#include "hart/HartCodes.h"

#include <string>

namespace {

constexpr CodeComboEntry variables[] = {
    {"Level Float 1", HartCodes::levelFloat1},
    {"Temperature", HartCodes::temperature},
    {"Level Float 2", HartCodes::levelFloat2},
    {"Volume Float 1 (Unsupported)", HartCodes::volumeFloat1},
    {"Volume Float 2 (Unsupported)", HartCodes::volumeFloat2},
    {"None", HartCodes::noVariable},
};

constexpr CodeComboEntry lengthUnits[] = {
    {"Feet", HartCodes::feet},
    {"Meters", HartCodes::meters},
    {"Inches", HartCodes::inches},
    {"Centimeters", HartCodes::centimeters},
    {"Millimeters", HartCodes::millimeters},
};

constexpr CodeComboEntry temperatureUnits[] = {
    {"Celsius", HartCodes::degreesCelsius},
    {"Fahrenheit", HartCodes::degreesFahrenheit},
};

} // namespace

std::span<const CodeComboEntry> variableEntries() {
    return variables;
}

std::span<const CodeComboEntry> lengthUnitEntries() {
    return lengthUnits;
}

std::span<const CodeComboEntry> temperatureUnitEntries() {
    return temperatureUnits;
}

void fillCodeCombo(ComboBox& combo, std::span<const CodeComboEntry> entries) {
    for (const CodeComboEntry& entry : entries) {
        combo.addItem(std::string(entry.text), entry.code);
    }
    // A combo given its first entry selects it on its own; these start empty.
    combo.setCurrentIndex(-1);
}
