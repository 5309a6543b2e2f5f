/*
 * Converts text typed for an EEPROM field into a value, taking only text that is exactly a number.
 * Both parsers trim blanks and tabs and drop one leading plus sign, then require std::from_chars
 * to use up every remaining character. eepromValueFromText picks the float or whole-number parser
 * from the field's kind, and range-checks whole numbers against eepromFieldMinimum and
 * eepromFieldMaximum.
 */
#include "app/EepromValueText.h"

#include "platform/Numbers.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

namespace {

std::string_view trimmed(const std::string& text) {
    std::string_view view(text);
    const auto first = view.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = view.find_last_not_of(" \t");
    return view.substr(first, last - first + 1);
}

// from_chars takes no leading plus sign; a typed "+5" is still a number.
std::string_view withoutPlus(std::string_view view) {
    // Only a lone plus followed by a digit-like character is removed: "+5" becomes "5", while "+",
    // "++5" and "+-5" stay as typed and then fail to parse.
    if (view.size() > 1 && view.front() == '+' && view[1] != '-' && view[1] != '+') {
        view.remove_prefix(1);
    }
    return view;
}

} // namespace

bool parseWholeNumberText(const std::string& text, long long& value) {
    const std::string_view view = withoutPlus(trimmed(text));
    if (view.empty()) {
        return false;
    }
    long long parsed = 0;
    const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), parsed, 10);
    // An overflowing "99999999999999999999" gives result_out_of_range and is refused, as is
    // "12abc", whose parse stops before the end.
    if (error != std::errc() || end != view.data() + view.size()) {
        return false;
    }
    value = parsed;
    return true;
}

bool parseFloatText(const std::string& text, float& value) {
    const std::string_view view = withoutPlus(trimmed(text));
    if (view.empty()) {
        return false;
    }
    double parsed = 0.0;
    const auto [end, error] =
        std::from_chars(view.data(), view.data() + view.size(), parsed, std::chars_format::general);
    // A double beyond the float range, such as 1e39, is refused here rather than becoming infinity
    // in the cast below; "inf" and "nan" fail the finiteness test.
    if (error != std::errc() || end != view.data() + view.size() || !std::isfinite(parsed) ||
        std::fabs(parsed) > static_cast<double>(std::numeric_limits<float>::max())) {
        return false;
    }
    value = static_cast<float>(parsed);
    return true;
}

long long eepromFieldMinimum(EepromValueKind kind) {
    return kind == EepromValueKind::signed16 ? -32768 : 0;
}

long long eepromFieldMaximum(EepromValueKind kind) {
    switch (kind) {
    case EepromValueKind::unsignedByte:
        return 0xFF;
    case EepromValueKind::signed16:
        return 32767;
    case EepromValueKind::unsigned24:
        return 0xFFFFFF;
    case EepromValueKind::floating:
        break;
    }
    return 0;
}

std::string eepromValueFromText(const EepromFieldInfo& field, const std::string& text,
                                EepromFieldRecord& record) {
    // The record is reset and carries the field address even when an error text is returned.
    record = EepromFieldRecord{};
    record.field = field.address;
    if (trimmed(text).empty()) {
        return std::string(field.name) + " has no value to write";
    }
    if (field.kind == EepromValueKind::floating) {
        if (!parseFloatText(text, record.floatValue)) {
            return "\"" + text + "\" is not a number";
        }
        return {};
    }
    long long value = 0;
    if (!parseWholeNumberText(text, value)) {
        return "\"" + text + "\" is not a whole number";
    }
    const long long minimum = eepromFieldMinimum(field.kind);
    const long long maximum = eepromFieldMaximum(field.kind);
    // Example: an unsignedByte field given "300" parses to 300, above 0xFF (255), so the message
    // reads "… takes 0 to 255; 300 does not fit" and intValue stays 0.
    if (value < minimum || value > maximum) {
        return platform::formatC("%s takes %lld to %lld; %s does not fit", field.name, minimum, maximum,
                                 std::string(trimmed(text)).c_str());
    }
    record.intValue = static_cast<int>(value);
    return {};
}
