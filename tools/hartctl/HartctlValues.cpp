/*
 * Turns command-line words into checked values: numbers go through from_chars with full-length and
 * range checks, and variable, unit and EEPROM field names go through normalizedName and are
 * matched against the HartCodes and EepromFields tables and a few short aliases. Each lookup tries
 * the text as a number first and falls back to names only when it is not a whole number in range.
 * A refusal returns an empty optional or nullptr, or fills `error` with a message quoting the
 * text.
 */
#include "tools/hartctl/HartctlValues.h"

#include "hart/HartCodes.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace hartctl {
namespace {

struct Alias {
    const char* name;
    std::uint8_t code;
};

// Short names for typing, besides the names the pages show.
constexpr Alias variableAliases[] = {
    {"level1", HartCodes::levelFloat1},   {"level2", HartCodes::levelFloat2},
    {"temp", HartCodes::temperature},     {"volume1", HartCodes::volumeFloat1},
    {"volume2", HartCodes::volumeFloat2},
};

constexpr Alias unitAliases[] = {
    {"millimeters", HartCodes::millimeters},
    {"mm", HartCodes::millimeters},
    {"cm", HartCodes::centimeters},
    {"m", HartCodes::meters},
    {"ft", HartCodes::feet},
    {"in", HartCodes::inches},
    {"degc", HartCodes::degreesCelsius},
    {"degf", HartCodes::degreesFahrenheit},
};

// Parses quietly for the lookups below: the reason is dropped, and only whether the text is a
// whole number in range counts.
std::optional<long> wholeNumber(std::string_view text, long low, long high) {
    long value = 0;
    std::string error;
    if (!parseInteger(text, low, high, value, error)) {
        return std::nullopt;
    }
    return value;
}

} // namespace

// "Level Float-1" becomes "levelfloat1".
std::string normalizedName(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == ' ' || c == '-' || c == '_' || c == '\t') {
            continue;
        }
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

bool parseDouble(std::string_view text, double& out, std::string& error) {
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (first != last && *first == '+') {
        ++first; // from_chars takes no plus sign
        // Refused here because from_chars, once the plus is gone, would read "+-5" as -5.
        if (first != last && (*first == '-' || *first == '+')) {
            error = "\"" + std::string(text) + "\" is not a number";
            return false;
        }
    }
    double value = 0.0;
    const auto [end, ec] = std::from_chars(first, last, value);
    // Empty text, text that is not a number and trailing characters all land here; "0x10" stops at
    // the x and is refused.
    if (text.empty() || ec == std::errc::invalid_argument || end != last) {
        error = "\"" + std::string(text) + "\" is not a number";
        return false;
    }
    // "1e400" overflows, and from_chars also reads "inf" and "nan", which fail isfinite and are
    // reported as out of range.
    if (ec == std::errc::result_out_of_range || !std::isfinite(value)) {
        error = "\"" + std::string(text) + "\" is out of range";
        return false;
    }
    out = value;
    return true;
}

bool parseFloat(std::string_view text, float& out, std::string& error) {
    double value = 0.0;
    if (!parseDouble(text, value, error)) {
        return false;
    }
    // With "3.5e38" the magnitude is above the largest float, and the value is refused instead of
    // becoming infinity.
    if (std::fabs(value) > static_cast<double>(std::numeric_limits<float>::max())) {
        error = "\"" + std::string(text) + "\" is too large for a single-precision value";
        return false;
    }
    // A value that would arrive as 0 or lose its precision as a denormal is
    // not what was typed: refuse it rather than send something else.
    if (value != 0.0 && std::fabs(value) < static_cast<double>(std::numeric_limits<float>::min())) {
        error = "\"" + std::string(text) +
                "\" is too small for a single-precision value (use 0 or at least " + "1.2e-38)";
        return false;
    }
    out = static_cast<float>(value);
    return true;
}

bool parseInteger(std::string_view text, long low, long high, long& out, std::string& error) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    int base = 10;
    // The size check keeps a bare "0x" decimal, where from_chars stops at the x and the text is
    // refused; "-0x10" gives -16.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    }
    unsigned long magnitude = 0;
    // from_chars into an unsigned type takes no sign, so a second sign as in "--5" fails as not a
    // whole number.
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
    if (digits.empty() || ec == std::errc::invalid_argument || end != digits.data() + digits.size()) {
        error = "\"" + std::string(text) + "\" is not a whole number";
        return false;
    }
    // A magnitude above the largest long is refused as out of range before it is negated, so the
    // cast cannot overflow.
    const bool tooBig = ec == std::errc::result_out_of_range ||
                        magnitude > static_cast<unsigned long>(std::numeric_limits<long>::max());
    const long value = tooBig ? 0 : (negative ? -static_cast<long>(magnitude) : static_cast<long>(magnitude));
    if (tooBig || value < low || value > high) {
        error =
            "\"" + std::string(text) + "\" is outside " + std::to_string(low) + " to " + std::to_string(high);
        return false;
    }
    out = value;
    return true;
}

std::optional<std::uint8_t> variableCode(std::string_view text) {
    // A number never falls through to the name search: one from 0 to 255 with no variable name is
    // refused, while "300" is outside that range and is tried as a name.
    if (const auto number = wholeNumber(text, 0, 255)) {
        if (HartCodes::transmitterVariableName(static_cast<int>(*number)) != nullptr) {
            return static_cast<std::uint8_t>(*number);
        }
        return std::nullopt;
    }
    const std::string name = normalizedName(text);
    for (const HartCodeEntry& entry : HartCodes::transmitterVariables()) {
        const char* shortName = HartCodes::processDataVariableName(entry.code);
        // Both the long name and the short process-data name match, each after normalizing, so
        // spacing and case in the tables do not matter.
        if (name == normalizedName(entry.name) ||
            (shortName != nullptr && name == normalizedName(shortName))) {
            return entry.code;
        }
    }
    // Aliases are compared with the normalized text, so they must stay lower case without blanks;
    // "Level-1" reaches "level1".
    for (const Alias& alias : variableAliases) {
        if (name == alias.name) {
            return alias.code;
        }
    }
    return std::nullopt;
}

std::optional<std::uint8_t> unitCode(std::string_view text) {
    if (const auto number = wholeNumber(text, 0, 255)) {
        if (HartCodes::unitName(static_cast<int>(*number)) != nullptr) {
            return static_cast<std::uint8_t>(*number);
        }
        return std::nullopt;
    }
    const std::string name = normalizedName(text);
    for (const HartUnitEntry& entry : HartCodes::units()) {
        if (name == normalizedName(entry.name)) {
            return entry.code;
        }
    }
    for (const Alias& alias : unitAliases) {
        if (name == alias.name) {
            return alias.code;
        }
    }
    return std::nullopt;
}

// A known unit with no length name is refused, so "degc" gives nothing here.
std::optional<std::uint8_t> lengthUnitCode(std::string_view text) {
    const auto code = unitCode(text);
    if (code && HartCodes::lengthUnitName(*code) != nullptr) {
        return code;
    }
    return std::nullopt;
}

bool unitsFitVariable(std::uint8_t variable, std::uint8_t units) {
    // Units not in the table fit no variable; a known unit fits a level only if it is a length,
    // the temperature only if it is a temperature, the no-variable code never, and any other
    // variable always.
    for (const HartUnitEntry& entry : HartCodes::units()) {
        if (entry.code != units) {
            continue;
        }
        switch (variable) {
        case HartCodes::levelFloat1:
        case HartCodes::levelFloat2:
            return entry.kind == HartUnitKind::length;
        case HartCodes::temperature:
            return entry.kind == HartUnitKind::temperature;
        case HartCodes::noVariable:
            return false;
        default:
            return true; // the volumes have no units of their own in this program
        }
    }
    return false;
}

const EepromFieldInfo* eepromField(std::string_view text) {
    // An address in range that is not a field gives nullptr without trying names; "0x5C" is read
    // as 92.
    if (const auto number = wholeNumber(text, 0, 255)) {
        return EepromFields::find(static_cast<int>(*number));
    }
    const std::string name = normalizedName(text);
    for (const EepromFieldInfo& field : EepromFields::all()) {
        if (name == normalizedName(field.name)) {
            return &field;
        }
    }
    return nullptr;
}

bool parseEepromValue(const EepromFieldInfo& field, std::string_view text, EepromFieldRecord& out,
                      std::string& error) {
    // Set before parsing, so the field is filled even when the value is refused.
    out.field = field.address;
    long low = 0;
    long high = 255;
    switch (field.kind) {
    case EepromValueKind::floating:
        // Float fields return the parse's own error, without the field name that integer fields
        // get.
        return parseFloat(text, out.floatValue, error);
    case EepromValueKind::unsignedByte:
        break;
    case EepromValueKind::signed16:
        low = -32768;
        high = 32767;
        break;
    case EepromValueKind::unsigned24:
        // 0xFFFFFF is 16777215, the largest three-byte value; every range here fits an int, so the
        // cast below keeps the value.
        high = 0xFFFFFF;
        break;
    }
    long value = 0;
    if (!parseInteger(text, low, high, value, error)) {
        error = std::string(field.name) + ": " + error;
        return false;
    }
    out.intValue = static_cast<int>(value);
    return true;
}

std::string variableName(int code) {
    const char* name = HartCodes::transmitterVariableName(code);
    return name != nullptr ? name : "unknown";
}

std::string unitName(int code) {
    const char* name = HartCodes::unitName(code);
    return name != nullptr ? name : "unknown";
}

} // namespace hartctl
