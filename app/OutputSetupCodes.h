#pragma once
// The entries of the Output Setup tabs' code combos: texts as the tabs show
// them, item data the transmitter's variable codes and HART unit codes.
#include <span>

class ComboBox;

struct CodeComboEntry {
    const char* text;
    int code;
};

std::span<const CodeComboEntry> variableEntries();
std::span<const CodeComboEntry> lengthUnitEntries();
std::span<const CodeComboEntry> temperatureUnitEntries();

// Adds the entries (a sorted combo places them alphabetically) and leaves the
// combo without a selection.
void fillCodeCombo(ComboBox& combo, std::span<const CodeComboEntry> entries);
