// The model-number parser: part-number translation, the custom-modifier scan,
// the dispatch to a series decoder and the decoders, all driven by the tables
// of ModelNumberTables.
#include "database/ModelNumberParser.h"

#include "core/HostStrings.h"
#include "database/Database.h"
#include "platform/Numbers.h"
#include "platform/Report.h"
#include "profiles/DUTInfo.h"

#include <algorithm>
#include <cctype>
#include <climits>

using namespace modelnumber;

namespace {

// Host texts of the parser's failures.
constexpr unsigned msgUnknownModel = 84;
constexpr unsigned msgBadUnits = 85;
constexpr unsigned msgLengthNotNumeric = 86;
constexpr unsigned msgInvalidOutput = 87;
constexpr unsigned msgBadOutputCode = 181;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c) {
    return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

int hexValue(char c) {
    if (isDigit(c)) {
        return c - '0';
    }
    return (c >= 'a' ? c - 'a' : c - 'A') + 10;
}

// Printable ASCII only: anything else cannot be part of a model number and
// must not reach the database or the messages.
bool plainText(const std::string& text) {
    // An empty text passes this test, so parse checks for an empty model number separately after
    // translation.
    return std::all_of(text.begin(), text.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        return u >= 0x20 && u < 0x7f;
    });
}

std::string upper(std::string text) {
    for (char& c : text) {
        // The cast to unsigned char keeps std::toupper defined for bytes above 0x7f.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

void trimTrailingBlanks(std::string& text) {
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
}

// The run of digits (base 10 or 16) at the start of `text`, refusing values
// above INT_MAX instead of wrapping. False when there is no digit or the value
// does not fit.
bool leadingNumber(std::string_view text, int base, int& value) {
    // The value is kept in a long long and checked after each digit. Before each step it is at
    // most INT_MAX, so v * 16 + 15 cannot overflow. For example, "0C" in base 16 gives 0, then 0 *
    // 16 + 12 = 12.
    long long v = 0;
    std::size_t i = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (base == 10 ? !isDigit(c) : !isHexDigit(c)) {
            break;
        }
        v = v * base + hexValue(c);
        if (v > INT_MAX) {
            return false;
        }
    }
    // No digit was read, so `value` is left untouched.
    if (i == 0) {
        return false;
    }
    value = static_cast<int>(v);
    return true;
}

// A field of `text` by position, empty where it lies beyond the text. Fields
// after the length field move right by `shift`.
std::string cut(const std::string& text, Field field, int lengthPosition, int shift) {
    // A width of 0 is how a layout says the series has no such field.
    if (field.width == 0) {
        return {};
    }
    long n = static_cast<long>(text.size());
    long pos = field.position;
    // Negative positions count from the end and never shift. With text "ABCDEFGH" (n = 8) and
    // Field {-2, 2}, pos becomes 6 and the result is "GH". A field at the length position itself
    // is not shifted, because decode widens the length field instead.
    if (pos < 0) {
        pos += n;
    } else if (pos > lengthPosition) {
        pos += shift;
    }
    if (pos < 0 || pos >= n) {
        return {};
    }
    // Width -1 runs to the end of the text. Any other width is clipped to the characters that
    // remain, so a short text gives a short field rather than an error.
    long width = field.width < 0 ? n - pos : std::min<long>(field.width, n - pos);
    return text.substr(static_cast<std::size_t>(pos), static_cast<std::size_t>(width));
}

bool holds(const DecoderLayout& row, const std::string& text) {
    auto n = static_cast<int>(text.size());
    if (!text.starts_with(row.prefix)) {
        return false;
    }
    // charAt must lie inside the text. A text too short to have that character fails the row.
    if (row.charAt >= 0 && (row.charAt >= n || text[static_cast<std::size_t>(row.charAt)] != row.charIs)) {
        return false;
    }
    return (row.minLength == 0 || n >= row.minLength) && (row.maxLength == 0 || n <= row.maxLength);
}

} // namespace

std::string_view ModelNumberParser::decoderFor(std::string_view text) {
    for (const DispatchRule& rule : dispatchRules()) {
        // The rules are tried in table order and the first one that matches wins. A rule only
        // applies to texts of exactly its length.
        if (static_cast<std::size_t>(rule.length) != text.size() || !text.starts_with(rule.prefix)) {
            continue;
        }
        // A one-character text has no second character. '\0' then fails any non-empty secondAnyOf
        // and passes any secondNoneOf.
        char second = text.size() > 1 ? text[1] : '\0';
        if (!rule.secondAnyOf.empty() && rule.secondAnyOf.find(second) == std::string_view::npos) {
            continue;
        }
        if (!rule.secondNoneOf.empty() && rule.secondNoneOf.find(second) != std::string_view::npos) {
            continue;
        }
        return rule.decoder;
    }
    return {};
}

int ModelNumberParser::parse(DUTInfo* dut, std::string& message) {
    message.clear();
    if (dut == nullptr) {
        message = formatHostMessage(msgUnknownModel, 0);
        return 0;
    }
    dut_ = dut;
    dut->reset();
    const std::string entered = dut->modelNumber;
    // A stroke length of -1 means none is known yet. decodeLength and decode treat only positive
    // values as already set, for instance by the part-number table.
    dut->strokeLength = -1.0;
    // This default stays unless a well-formed custom stroke-length entry from the part-number
    // table replaces it.
    dut->testLengthSetting = 3;
    if (!plainText(entered)) {
        message = formatHostMessage(msgUnknownModel, static_cast<int>(entered.size()));
        return 0;
    }

    // Part numbers, told apart from model numbers by their length.
    std::string text = entered;
    const std::size_t n = entered.size();
    // Only the length tells part numbers apart. Lengths 6, 8 and 9 are first tried as keys of the
    // custom-parameter table, and a hit ends parsing with 1 and no decoding at all. Lengths 7 and
    // 13 always go through translation, reading the custom stroke length. Any other length is
    // taken as a model number as it stands.
    if (n == 6 || n == 8 || n == 9) {
        // The parameter table is keyed by the part number, which reset emptied.
        dut->partNumber = entered;
        if (getCustomParameters() == 1) {
            return 1;
        }
        // An 8- or 9-character text without a hyphen is decoded as a model number, so it keeps no
        // part number.
        if (n == 6 || entered.find('-') != std::string::npos) {
            if (translatePartNumber(entered, text, message, false) != 1) {
                return 0;
            }
        } else {
            dut->partNumber.clear();
        }
    } else if (n == 7 || n == 13) {
        if (translatePartNumber(entered, text, message, true) != 1) {
            return 0;
        }
    }

    // The record shows the translated model number from here on, even if the later decoding fails.
    dut->modelNumber = text;
    if (text.empty() || !plainText(text)) {
        message = formatHostMessage(msgUnknownModel, static_cast<int>(text.size()));
        return 0;
    }
    // The scan may shorten `text`, so the dispatch and the decoders only see the text without its
    // custom suffix.
    scanForCustomModifiers(text);

    int result = 0;
    std::string_view decoder = decoderFor(text);
    if (decoder.empty()) {
        message = formatHostMessage(msgUnknownModel, static_cast<int>(text.size()));
    } else {
        result = decode(decoder, text, message);
        if (result == 1) {
            // The connector and package type are only adjusted after a successful decode, since
            // they depend on fields decode fills.
            convertConnectorIfPigtail();
            determinePackageType(text);
        }
    }
    // The warning is given whatever the result, whenever decoding set the style to "O".
    if (dut->style == "O") {
        platform::report("You must use the S-Style Magnet when testing.");
    }
    return result;
}

int ModelNumberParser::translatePartNumber(const std::string& entered, std::string& model,
                                           std::string& message, bool customStrokeLength) {
    Database* db = Database::instance();
    std::string custom;
    if (db == nullptr || db->getModelNumberForPartNumber(entered, model, custom) != 1) {
        // When the database filled `custom` on failure, that text is shown as the reason.
        // Otherwise a generic message is built.
        message = !custom.empty()
                      ? custom
                      : platform::formatC("Part number '%s' could not be looked up", entered.c_str());
        return 0;
    }
    // When the database maps the text to itself, the text was already a model number, so no part
    // number is recorded.
    if (model != entered) {
        dut_->partNumber = entered;
    } else {
        dut_->partNumber.clear(); // no translation: the text is a model number
    }
    if (customStrokeLength && !custom.empty()) {
        // "%05d:%1d": stroke length in millimetres and the pipe-sensor flag.
        bool wellFormed = custom.size() == 7 && checkStringMustBeDigits(custom.substr(0, 5)) == 1 &&
                          custom[5] == ':' && isDigit(custom[6]);
        if (wellFormed) {
            dut_->strokeLength = platform::parseLeadingDouble(custom.substr(0, 5));
            dut_->testLengthSetting = custom[6] == '0' ? 1 : 0;
        } else {
            db->putMessage(platform::formatC("Part number '%s': custom stroke length '%s' is not of the form "
                                             "00000:0 and is ignored",
                                             entered.c_str(), custom.c_str()));
        }
    }
    return 1;
}

int ModelNumberParser::getCustomParameters() {
    Database* db = Database::instance();
    // Without a database there are no custom parameters, so parse goes on to translation or
    // decoding.
    return db != nullptr ? db->getCustomParametersForPartNumber(dut_) : 0;
}

void ModelNumberParser::scanForCustomModifiers(std::string& text) {
    trimTrailingBlanks(text);
    // Texts starting with Y, Z, 6 or J are never scanned for suffixes.
    if (text.empty() || std::string_view("YZ6J").find(text[0]) != std::string_view::npos) {
        return;
    }
    const std::size_t n = text.size();
    const std::string prefix = text.substr(0, 2);

    // The option field: where custom suffixes may stand.
    std::string field;
    // Texts shorter than 12 get an all-blank field. None of the suffix tests below match it, so
    // nothing is removed from them.
    if (n < 12) {
        field = "     ";
    } else if (prefix == "VX") {
        field = n > 15 ? text.substr(15) : std::string();
    } else {
        // The field starts one place later when character 7 is a digit. That fits n >= 12 here, so
        // text[7] always exists.
        std::size_t start = (n >= 8 && isDigit(text[7])) ? 13 : 12;
        field = n > start ? text.substr(start) : std::string();
    }
    // A field starting with 'S' is a standard option and keeps its suffix.
    if (!field.empty() && field[0] == 'S') {
        return;
    }
    auto last = [&](std::size_t k) {
        return field.size() >= k ? field.substr(field.size() - k) : std::string();
    };

    std::size_t removed = 0;
    // The tests are tried from longest to shortest, and the first match decides. C01 to C06 are
    // matched case-insensitively and mark the record as custom.
    std::string three = upper(last(3));
    static constexpr std::string_view customSuffixes[] = {"C01", "C02", "C03", "C04", "C05", "C06"};
    if (std::find(std::begin(customSuffixes), std::end(customSuffixes), three) != std::end(customSuffixes)) {
        dut_->customFlag = 1;
        removed = 3;
    }
    if (removed == 0 && prefix != "QB") {
        std::string raw = last(3);
        // Unlike the C0n test, this one is case-sensitive and sets no custom flag. N counts only
        // for texts starting with V. `raw` is either empty or three characters long, so raw[1] and
        // raw[2] are in range once `letter` holds.
        bool letter = !raw.empty() && (raw[0] == 'C' || raw[0] == 'Z' || (raw[0] == 'N' && text[0] == 'V'));
        if (letter && isDigit(raw[1]) && isDigit(raw[2])) {
            removed = 3;
        }
    }
    if (removed == 0) {
        std::string two = upper(last(2));
        // CC, C2 and H4 are removed without the custom flag, while C0 sets it.
        if ((two == "CC" && prefix != "QB") || two == "C2" || two == "H4") {
            removed = 2;
        } else if (two == "C0") {
            removed = 2;
            dut_->customFlag = 1;
        }
    }
    if (removed == 0 && !field.empty()) {
        char c = field.back();
        // Example: in a text ending "D4C" the C is kept, because it belongs to the output code. In
        // a text ending "X4C" it is removed and the custom flag is set.
        if (c == 'C' && prefix != "QB" && prefix != "QX") {
            // "D", a letter and "C" is a digital output with address 0xC.
            if (n < 3 || text[n - 3] != 'D') {
                removed = 1;
                dut_->customFlag = 1;
            }
        } else if (c == '$') {
            // A trailing '$' only sets the special flag. It stays in the text.
            dut_->specialFlag = 1;
        }
    }
    // The field always runs to the end of the text, so the suffix is taken from the end of `text`
    // itself. Blanks before it are trimmed too.
    if (removed > 0) {
        dut_->customModifier = text.substr(n - removed);
        text.erase(n - removed);
        trimTrailingBlanks(text);
    }
}

int ModelNumberParser::checkStringMustBeDigits(const std::string& text) {
    // An empty text counts as all digits, which is why decodeLength rejects an empty length first.
    return std::all_of(text.begin(), text.end(), isDigit) ? 1 : 0;
}

int ModelNumberParser::decodeLength(const std::string& lengthText, std::string& message, double divisor) {
    // A positive length was already set by the part-number table, and it overrides the length
    // field of the text.
    if (dut_->strokeLength > 0.0) {
        return 1; // from the part-number table
    }
    bool badUnits = dut_->units != "U" && dut_->units != "M";
    if (badUnits) {
        message = formatHostMessage(msgBadUnits, dut_->units);
    }
    // "XXXX" (any case) means no length was given. It is accepted before the units check, so the
    // length stays -1.
    if (upper(lengthText) == "XXXX") {
        return 1; // length not specified
    }
    if (badUnits) {
        return 0;
    }
    // An empty length (a text too short for its series) is no number either.
    if (lengthText.empty() || checkStringMustBeDigits(lengthText) != 1) {
        message = formatHostMessage(msgLengthNotNumeric, lengthText);
        return 0;
    }
    int value = 0;
    // This catches lengths of digits too large for an int, such as "99999999999".
    if (!leadingNumber(lengthText, 10, value)) {
        message = formatHostMessage(msgLengthNotNumeric, lengthText);
        return 0;
    }
    // Inch lengths are in 1/divisor inch. For example, "0125" with divisor 10 gives 125 / 10 *
    // 25.4 = 317.5 mm. Millimetre lengths are taken as they stand here, and decode applies
    // metricDivisor afterwards.
    dut_->strokeLength = dut_->units == "U" ? value / divisor * 25.4 : static_cast<double>(value);
    return 1;
}

void ModelNumberParser::convertConnectorIfPigtail() {
    // A cable with its length: a letter E, F, H, P or R and two digits ("H05").
    const std::string& c = dut_->connector;
    // Only the letter is kept, so "H05" becomes "H".
    if (c.size() == 3 && std::string_view("EFHPR").find(c[0]) != std::string_view::npos && isDigit(c[1]) &&
        isDigit(c[2])) {
        dut_->connector = c.substr(0, 1);
    }
}

void ModelNumberParser::determinePackageType(const std::string& text) {
    if (dut_->model.empty()) {
        return;
    }
    char series = dut_->model[0];
    // W and V series read the package from the second character and F from the third. N is always
    // 0, and any other series leaves the record's value untouched.
    if (series == 'W' || series == 'V') {
        dut_->packageType = (text.size() > 1 && text[1] == 'P') ? 1 : 0;
    } else if (series == 'F') {
        dut_->packageType = (text.size() > 2 && text[2] == 'P') ? 1 : 0;
    } else if (series == 'N') {
        dut_->packageType = 0;
    }
}

int ModelNumberParser::decodeDigitalOutput(std::string& message) {
    std::string& code = dut_->outputCode;
    char first = code.empty() ? '\0' : code[0];
    bool ok = true;
    // A digit in the third place selects base 10, so "DE1A" reads address 1 and stops at 'A'. A
    // hex letter selects base 16, so "DEC" reads 12. Callers only run this when the code has at
    // least three characters.
    auto number = [&](int& value) {
        char third = code[2];
        if (isDigit(third)) {
            return leadingNumber(std::string_view(code).substr(2), 10, value);
        }
        if (isHexDigit(third)) {
            return leadingNumber(std::string_view(code).substr(2), 16, value);
        }
        return false;
    };
    if (first == 'D' || first == 'F' || first == 'W') {
        if (code.size() >= 2 && code[1] == 'E') {
            dut_->outputType = 39;
        } else if (code.size() >= 2 && code[1] == 'I') {
            dut_->outputType = 40;
        }
        if (code.size() >= 3) {
            int address = 0;
            if (code[2] == 'G') {
                address = 16;
            } else if (code[2] == 'K') {
                address = 20;
            } else {
                ok = number(address);
            }
            if (ok) {
                dut_->digitalAddress = address;
            }
        }
    } else if (first == 'L' || first == 'N' || first == 'R') {
        dut_->outputType = 38;
        if (code.size() >= 3) {
            int value = 0;
            ok = number(value);
            if (ok) {
                dut_->busValue = value;
                // The bus-value character is removed from the stored code. For example, "LX5Y"
                // becomes "LXY".
                code.erase(2, 1);
            }
        }
    }
    if (!ok) {
        message = formatHostMessage(msgBadOutputCode, code);
        return 0;
    }
    // The check against noOutputType also catches a D, F or W code whose second character set no
    // type. It rejects codes whose first letter matches neither group too.
    if (dut_->outputType == noOutputType) {
        message = formatHostMessage(msgInvalidOutput, code);
        return 0;
    }
    return 1;
}

int ModelNumberParser::decodeAnalogOutput(std::string& message) {
    const std::string& code = dut_->outputCode;
    const OutputCodeEntry* entry = nullptr;
    // Two-character entries are tried before one-character ones, and within a width the first
    // table match wins. So a code "A1..." takes an "A1" entry over an "A" entry.
    for (std::size_t width : {std::size_t{2}, std::size_t{1}}) {
        for (const OutputCodeEntry& e : outputCodes()) {
            if (entry == nullptr && e.code.size() == width && code.starts_with(e.code)) {
                entry = &e;
            }
        }
    }
    if (entry != nullptr) {
        dut_->outputType = entry->type;
        if (entry->hasRange) {
            dut_->outputStart = entry->start;
            dut_->outputEnd = entry->end;
        }
        // A third character '2' gives a second output only when the entry defines one. The entry's
        // other dual character is checked only when that test fails.
        if (code.size() >= 3 && code[2] == '2' && entry->dualSecondary != noOutputType) {
            dut_->numberOfOutputs = 2;
            dut_->secondaryOutputType = entry->dualSecondary;
        } else if (code.size() >= 3 && entry->otherDualChar != '\0' && code[2] == entry->otherDualChar) {
            dut_->numberOfOutputs = 2;
            dut_->secondaryOutputType = entry->otherDualSecondary;
        }
    }

    // Seven characters: a second output and a position in the last four.
    bool seven = code.size() == 7 && (code[0] == 'A' || code[0] == 'V');
    if (seven) {
        // This form overrides the primary output from the shared table, unless its type is -1. It
        // always sets the secondary output type.
        const auto forms = sevenCharacterForms();
        auto form = std::find_if(forms.begin(), forms.end(), [&](const SevenCharacterForm& f) {
            return f.first == code[0] && f.second == code[1];
        });
        if (form == forms.end()) {
            message = formatHostMessage(msgBadOutputCode, code);
            return 0;
        }
        if (form->type != -1) {
            dut_->outputType = form->type;
        }
        if (form->hasRange) {
            dut_->outputStart = form->start;
            dut_->outputEnd = form->end;
        }
        dut_->secondaryOutputType = form->secondary;
    }
    // The output type must have been set by the table or the seven-character form. A code that
    // neither table knows fails here.
    if (dut_->outputType == noOutputType) {
        message = formatHostMessage(msgInvalidOutput, code);
        return 0;
    }
    if (seven) {
        // For seven characters, positions 3 to 6 hold the second position.
        std::string digits = code.substr(3, 4);
        if (checkStringMustBeDigits(digits) != 1) {
            message = formatHostMessage(msgBadOutputCode, code);
            return 0;
        }
        // In millimetres, a leading '0' means tenths of a metre, so "0125" gives 12.5 * 1000 =
        // 12500. A leading '1' is dropped, so "1250" gives 250. Any other leading digit is read as
        // it stands, so "2500" gives 2500. In inches, the value is in tenths: "0125" gives 317.5.
        if (dut_->units == "M") {
            if (digits[0] == '0') {
                dut_->secondPosition = platform::parseLeadingDouble(digits) / 10.0 * 1000.0;
            } else {
                if (digits[0] == '1') {
                    digits[0] = '0';
                }
                dut_->secondPosition = platform::parseLeadingDouble(digits);
            }
        } else if (dut_->units == "U") {
            dut_->secondPosition = platform::parseLeadingDouble(digits) / 10.0 * 25.4;
        }
    }
    return 1;
}

int ModelNumberParser::decode(std::string_view decoder, const std::string& text, std::string& message) {
    const auto rows = decoderLayouts();
    // The first layout row of this decoder whose conditions hold is used. Rows of other decoders
    // are never considered, even if their conditions match.
    auto found = std::find_if(rows.begin(), rows.end(),
                              [&](const DecoderLayout& r) { return r.decoder == decoder && holds(r, text); });
    if (found == rows.end()) {
        message = formatHostMessage(msgUnknownModel, static_cast<int>(text.size()));
        return 0;
    }
    const DecoderLayout& row = *found;
    DUTInfo& dut = *dut_;

    // When the text has a digit at longLengthDigitAt, the length is one digit longer. Every field
    // after it is then read one place further right.
    int shift = 0;
    if (row.longLengthDigitAt >= 0 && static_cast<std::size_t>(row.longLengthDigitAt) < text.size() &&
        isDigit(text[static_cast<std::size_t>(row.longLengthDigitAt)])) {
        shift = 1;
    }
    auto field = [&](Field f) { return cut(text, f, row.length.position, shift); };

    // The series code is clipped to the text, so a shorter text gives a shorter model.
    dut.model = text.substr(0, std::min<std::size_t>(static_cast<std::size_t>(row.modelWidth), text.size()));
    dut.style = field(row.style);
    dut.units = row.fixedUnits.empty() ? field(row.units) : std::string(row.fixedUnits);
    dut.connector = row.fixedConnector.empty() ? field(row.connector) : std::string(row.fixedConnector);
    dut.codeAfterConnector = field(row.codeAfterConnector);
    dut.outputCode = field(row.outputCode);
    dut.outputOption = field(row.outputOption);
    dut.seriesField2 = field(row.optionLetter);
    // Without a field in the layout, the suffix found by the custom-modifier scan stays in the
    // record.
    if (row.customModifier.width != 0) {
        dut.customModifier = field(row.customModifier);
    }
    Field length = row.length;
    if (shift == 1 && length.width > 0) {
        length.width += 1;
    }
    std::string lengthText = field(length);

    auto applyFixed = [&] {
        if (!row.fixedStyle.empty()) {
            dut.style = row.fixedStyle;
        }
        if (!row.fixedCodeAfterConnector.empty()) {
            dut.codeAfterConnector = row.fixedCodeAfterConnector;
        }
        if (!row.fixedOutputCode.empty()) {
            dut.outputCode = row.fixedOutputCode;
        }
        if (!row.fixedOutputOption.empty()) {
            dut.outputOption = row.fixedOutputOption;
        }
        if (!row.fixedOptionLetter.empty()) {
            dut.seriesField2 = row.fixedOptionLetter;
        }
        if (row.fixedSeriesSetting != -1) {
            dut.seriesSetting = row.fixedSeriesSetting;
        }
        if (row.testVoltage > 0.0) {
            dut.testVoltage = row.testVoltage;
        }
        if (row.outputs == OutputScheme::Fixed) {
            dut.outputType = row.outputType;
        }
    };
    // With fixedAfterLength set, a failed length returns before these values are applied.
    // Otherwise they are already in the record, including fixed units, which decodeLength needs.
    if (!row.fixedAfterLength) {
        applyFixed();
    }
    // A length from the part-number table is in millimetres already, and an
    // unspecified one stays -1: only a length read here is scaled.
    bool fromText = !(dut.strokeLength > 0.0) && upper(lengthText) != "XXXX";
    if (decodeLength(lengthText, message, row.divisor) != 1) {
        return 0;
    }
    // Example: a millimetre length "1234" with metricDivisor 10 becomes 123.4 mm. Lengths from the
    // part-number table are not divided.
    if (fromText && dut.units == "M" && row.metricDivisor > 0.0) {
        dut.strokeLength /= row.metricDivisor;
    }
    if (row.fixedAfterLength) {
        applyFixed();
    }

    switch (row.outputs) {
    case OutputScheme::None:
    case OutputScheme::Fixed:
        return 1;
    case OutputScheme::ByLength:
        // An unspecified length stays -1, so it takes the short-stroke code unless
        // longStrokeFromMm is below -1.
        dut.outputCode = dut.strokeLength >= row.longStrokeFromMm ? row.longStrokeCode : row.shortStrokeCode;
        return 1;
    case OutputScheme::Analog:
        // A code whose first letter is a bus letter is decoded as a node address or bus value. All
        // others go to the shared analog table.
        if (!dut.outputCode.empty() && row.busLetters.find(dut.outputCode[0]) != std::string_view::npos) {
            return decodeDigitalOutput(message);
        }
        return decodeAnalogOutput(message);
    }
    // This is reached only for a value outside the OutputScheme enumerators.
    return 0;
}
