#pragma once
// Turns the text a user typed for an EEPROM field into the value to write.
// The EEPROM holds the transmitter's calibration, so only a text that is
// exactly a number of the field's kind, within the field's size, is taken:
// no trailing characters, no silent truncation of 300 into a one-byte field.
#include "hart/EepromFields.h"

#include <string>

// Strict parsers: blanks around the number are allowed, nothing else.
bool parseWholeNumberText(const std::string& text, long long& value);
// A finite number that fits a single-precision float.
bool parseFloatText(const std::string& text, float& value);

// The smallest and largest integer a field of that kind stores as typed.
long long eepromFieldMinimum(EepromValueKind kind);
long long eepromFieldMaximum(EepromValueKind kind);

// Fills `record` (field code, integer or float value) from `text`. Returns
// why the text cannot be written, for the user; empty when it can.
std::string eepromValueFromText(const EepromFieldInfo& field, const std::string& text,
                                EepromFieldRecord& record);
