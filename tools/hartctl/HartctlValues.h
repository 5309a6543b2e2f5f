#pragma once
// Reading what a technician typed: whole numbers and names only. A value that
// does not parse completely, or does not fit its field, is refused with a
// reason, so nothing half-understood reaches the transmitter.
#include "hart/EepromFields.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace hartctl {

// Lower case without blanks, '-' and '_': "Head Adder", "head-adder" and
// "headAdder" are the same name.
std::string normalizedName(std::string_view text);

// The whole text must be the number (C locale); false with `error` otherwise.
bool parseDouble(std::string_view text, double& out, std::string& error);
// A finite value that single precision can hold: 0, or a normal number (one
// that would round to zero or to a denormal is refused).
bool parseFloat(std::string_view text, float& out, std::string& error);
// Decimal, or hexadecimal with "0x"; within low..high.
bool parseInteger(std::string_view text, long low, long high, long& out, std::string& error);

// A transmitter variable by code or name ("0", "Level Float 1", "level1", "temperature", "none").
std::optional<std::uint8_t> variableCode(std::string_view text);
// A HART unit code this program knows, by code or name ("47", "Inches").
std::optional<std::uint8_t> unitCode(std::string_view text);
// "Feet", "Meters", "Inches", "Centimeters", "Milimeters" (or their codes).
std::optional<std::uint8_t> lengthUnitCode(std::string_view text);
// Whether `units` fits `variable`: lengths for the levels, temperatures for the temperature.
bool unitsFitVariable(std::uint8_t variable, std::uint8_t units);

// An EEPROM field by address ("92", "0x5C") or name ("ID", "LCD Contrast"); nullptr when unknown.
const EepromFieldInfo* eepromField(std::string_view text);
// The value for `field` into the record member its kind uses; refused when it
// does not parse or does not fit the field's size.
bool parseEepromValue(const EepromFieldInfo& field, std::string_view text, EepromFieldRecord& out,
                      std::string& error);

// Name of a code for printing, "unknown" when there is none.
std::string variableName(int code);
std::string unitName(int code);

} // namespace hartctl
