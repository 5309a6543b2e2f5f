#include "app/OutputSetupCodes.h"

#include "app/ComboBox.h"
#include "hart/HartCodes.h"

#include <string>
#include <vector>

namespace {

// The lists are the code tables of HartCodes, in their order, with the names
// the tabs show; built once.
std::vector<CodeComboEntry> unitEntries(HartUnitKind kind) {
    std::vector<CodeComboEntry> entries;
    for (const HartUnitEntry& unit : HartCodes::units()) {
        if (unit.kind == kind) {
            entries.push_back({unit.listName, unit.code});
        }
    }
    return entries;
}

} // namespace

std::span<const CodeComboEntry> variableEntries() {
    static const std::vector<CodeComboEntry> entries = [] {
        std::vector<CodeComboEntry> made;
        for (const HartCodeEntry& variable : HartCodes::transmitterVariables()) {
            made.push_back({variable.name, variable.code});
        }
        return made;
    }();
    return entries;
}

std::span<const CodeComboEntry> lengthUnitEntries() {
    static const std::vector<CodeComboEntry> entries = unitEntries(HartUnitKind::length);
    return entries;
}

std::span<const CodeComboEntry> temperatureUnitEntries() {
    static const std::vector<CodeComboEntry> entries = unitEntries(HartUnitKind::temperature);
    return entries;
}

void fillCodeCombo(ComboBox& combo, std::span<const CodeComboEntry> entries) {
    for (const CodeComboEntry& entry : entries) {
        combo.addItem(std::string(entry.text), entry.code);
    }
    // A combo given its first entry selects it on its own; these start empty.
    combo.setCurrentIndex(-1);
}
