/*
 * Reads a transmitter's configuration through a FoundationHARTCommunicator, saves and loads it as
 * a versioned JSON document, compares two configurations, and writes one back. read fills a
 * TransmitterConfiguration with identity, system configuration, variable assignments, ranges and
 * level offsets, plus EEPROM fields when asked. toJson and save write that configuration out; load
 * and fromJson parse and check it through Reader, which keeps only the first error. differences
 * lists the settings where a held configuration differs from a file's, comparing numbers as the
 * transmitter holds them. restore writes the file's settings in a fixed order, stops at the first
 * refusal, then reads the transmitter back and reports what still differs.
 */
#include "hart/TransmitterBackup.h"

#include "hart/HARTDLL_2013Component.h"
#include "hart/HartCodes.h"
#include "platform/Json.h"
#include "platform/Numbers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

namespace {

using Config = TransmitterConfiguration;
using platform::JsonValue;

// The measured variables in the order of the document's list.
constexpr std::uint8_t measuredCodes[3] = {HartCodes::levelFloat1, HartCodes::temperature,
                                           HartCodes::levelFloat2};

// Only these two codes carry an offset, in read, toJson, fromJson, differences and restore alike.
bool isLevel(std::uint8_t code) {
    return code == HartCodes::levelFloat1 || code == HartCodes::levelFloat2;
}

// Codes without a name still give text: code 99 gives "variable 99".
std::string variableName(int code) {
    const char* name = HartCodes::transmitterVariableName(code);
    return name != nullptr ? name : "variable " + std::to_string(code);
}

std::string unitText(int code) {
    const char* name = HartCodes::unitName(code);
    return name != nullptr ? name : "units " + std::to_string(code);
}

// Searches the unit table for the code: a temperature unit fits only the temperature variable, and
// any other kind fits only the others. A code missing from the table never fits.
bool unitsFit(std::uint8_t variable, int units) {
    for (const HartUnitEntry& entry : HartCodes::units()) {
        if (entry.code == units) {
            return (entry.kind == HartUnitKind::temperature) == (variable == HartCodes::temperature);
        }
    }
    return false;
}

// Nine significant digits bring a float back to the same bits.
std::string floatText(float value) {
    // The float is widened to double to pass through the C-style formatter.
    return platform::formatC("%.9g", static_cast<double>(value));
}

// Whole-second UTC time in ISO 8601 form, used for savedAt.
std::string utcNow() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

const char* switchText(bool on) {
    return on ? "Enabled" : "Disabled";
}

// A single-precision value as the transmitter would hold it: finite, and 0 or a normal number.
bool holdsAsFloat(double value) {
    // Rejects what a float cannot hold: 1e39 is above FLT_MAX, and 1e-39 is below FLT_MIN, so it
    // would become subnormal. Zero passes.
    return std::isfinite(value) && std::fabs(value) <= FLT_MAX &&
           (value == 0.0 || std::fabs(value) >= FLT_MIN);
}

// Reads members of a document with one error for the first thing wrong.
class Reader {
public:
    // Holds the first message. Once it is set, member returns null, so later reads neither run
    // their checks nor replace it.
    std::string error;

    // Returns the member only when it exists and has `kind`; otherwise it returns null and sets an
    // error prefixed by `where`, such as "system: ".
    const JsonValue* member(const JsonValue& object, const char* key, JsonValue::Kind kind,
                            const std::string& where) {
        if (!error.empty()) {
            return nullptr;
        }
        const JsonValue* value = object.find(key);
        if (value == nullptr) {
            error = where + "\"" + key + "\" is missing";
        } else if (value->kind != kind) {
            error = where + "\"" + key + "\" has the wrong type";
            value = nullptr;
        }
        return value;
    }

    // On any error this returns `low`, so callers can keep going and their narrowing casts stay in
    // range. A value such as 2.5, or one outside low to high, is rejected.
    long whole(const JsonValue& object, const char* key, long low, long high, const std::string& where) {
        const JsonValue* value = member(object, key, JsonValue::Kind::number, where);
        if (value == nullptr) {
            return low;
        }
        if (value->number != std::floor(value->number) || value->number < static_cast<double>(low) ||
            value->number > static_cast<double>(high)) {
            error = where + "\"" + key + "\" must be a whole number " + std::to_string(low) + " to " +
                    std::to_string(high);
            return low;
        }
        return static_cast<long>(value->number);
    }

    // Any error gives 0, and the value is kept only when holdsAsFloat accepts it.
    float single(const JsonValue& object, const char* key, const std::string& where) {
        const JsonValue* value = member(object, key, JsonValue::Kind::number, where);
        if (value == nullptr) {
            return 0.0f;
        }
        if (!holdsAsFloat(value->number)) {
            error = where + "\"" + key + "\" is outside what the transmitter can hold";
            return 0.0f;
        }
        return static_cast<float>(value->number);
    }
};

// The system configuration's settings by the General Parameters names, for comparing.
std::vector<std::pair<std::string, std::string>>
systemSettings(const FoundationHARTCommunicator::SystemConfig& c) {
    // Entry order matters: differences compares the first three entries (gradient, length, head
    // adder) by value and the rest by text. The gradient is shown multiplied by 1e6, so 0.0000091
    // reads "9.1 uSec / inch". Display Units come from the two lowest flag bits, and Display is
    // enabled when bit 0x20 is clear.
    const std::string units = unitText(c.lengthUnits);
    return {
        {"Gradient", platform::formatC("%.7g uSec / inch", static_cast<double>(c.gradient) * 1e6)},
        {"Length", platform::formatC("%.7g ", static_cast<double>(c.length)) + units},
        {"Head Adder", platform::formatC("%.7g ", static_cast<double>(c.headAdder)) + units},
        {"Length Units", units},
        {"Display Units", HartCodes::displayUnitsName(c.flags & 3)},
        {"Float 2", switchText((c.flags & 0x04) != 0)},
        {"Temperature", switchText((c.flags & 0x08) != 0)},
        {"Display", switchText((c.flags & 0x20) == 0)},
        {"Alarm", switchText((c.flags & 0x80) != 0)},
    };
}

} // namespace

// True only when the read-back ran, nothing differs, and every step is written; a failed step, or
// a step left not written after a stop, makes it false.
bool RestoreReport::succeeded() const {
    return readBack && mismatches.empty() && std::all_of(steps.begin(), steps.end(), [](const Step& s) {
               return s.state == Step::State::written;
           });
}

// Steps are grouped by state in their original order, and a heading appears only when its group
// has at least one step.
std::string RestoreReport::text() const {
    std::string written;
    std::string failed;
    std::string notWritten;
    for (const Step& step : steps) {
        switch (step.state) {
        case Step::State::written:
            written += "  " + step.name + "\n";
            break;
        case Step::State::failed:
            failed += "  " + step.name + (step.reason.empty() ? "" : ": " + step.reason) + "\n";
            break;
        case Step::State::notWritten:
            notWritten += "  " + step.name + "\n";
            break;
        }
    }
    std::string out;
    if (!written.empty()) {
        out += "Written:\n" + written;
    }
    if (!failed.empty()) {
        out += "Failed:\n" + failed;
    }
    if (!notWritten.empty()) {
        out += "Not written:\n" + notWritten;
    }
    if (!mismatches.empty()) {
        out += "Read back different from the file:\n";
        for (const ConfigurationChange& change : mismatches) {
            out += "  " + change.setting + ": " + change.transmitter + " (file: " + change.file + ")\n";
        }
    }
    return out;
}

// The tolerance is four float epsilons scaled by the larger magnitude, with FLT_MIN as a floor so
// values near zero compare. For 10.0 against 10.000001, the difference of 1e-6 is within about
// 4.8e-6, so they count as equal.
bool TransmitterBackup::sameHeldValue(double written, double held) {
    const double scale = std::max({std::fabs(written), std::fabs(held), static_cast<double>(FLT_MIN)});
    return std::fabs(written - held) <= 4.0 * FLT_EPSILON * scale;
}

// Revision and device id are ignored, so another unit of the same type matches.
bool TransmitterBackup::sameDeviceType(const Config::Identity& from, const Config::Identity& to) {
    return from.manufacturer == to.manufacturer && from.deviceType == to.deviceType;
}

bool TransmitterBackup::read(FoundationHARTCommunicator& communicator, bool factory, Config& out,
                             std::string& error) {
    Config config;
    config.savedAt = utcNow();
    using Item = FoundationHARTCommunicator::Item;
    config.identity.manufacturer = static_cast<std::uint8_t>(communicator.getItemInt(Item::manufacturerItem));
    config.identity.deviceType = static_cast<std::uint8_t>(communicator.getItemInt(Item::deviceTypeItem));
    config.identity.deviceRevision =
        static_cast<std::uint8_t>(communicator.getItemInt(Item::deviceRevisionItem));
    // Without a link, deviceId keeps the value Config starts with.
    if (const HARTDLL_2013Component* link = communicator.getLink()) {
        const auto identity = link->getDeviceIdentity();
        // Bytes 18 to 20 of the identity form the 24-bit id, high byte first.
        config.identity.deviceId =
            (std::uint32_t{identity[18]} << 16) | (std::uint32_t{identity[19]} << 8) | identity[20];
    }
    // The communicator calls count as successful only when they return 1; any other value ends the
    // read with an error.
    if (communicator.readSystemConfig() != 1 || !communicator.lastSystemConfig(config.system)) {
        error = "reading the system configuration failed";
        return false;
    }
    std::uint8_t units[3] = {};
    if (communicator.readVariableSetup(&config.assignments[0], &config.assignments[1], &config.assignments[2],
                                       &units[0], &units[1], &units[2]) != 1) {
        error = "reading the variable assignments failed";
        return false;
    }
    // Ranges are read per measured code in measuredCodes order, not in PV/SV/TV slot order.
    for (std::size_t i = 0; i < 3; ++i) {
        Config::Variable& variable = config.variables[i];
        variable.code = measuredCodes[i];
        if (communicator.readRange(variable.code, &variable.lower, &variable.upper, &variable.units) != 1) {
            error = "reading the range of " + variableName(variable.code) + " failed";
            return false;
        }
        if (isLevel(variable.code)) {
            std::uint8_t offsetUnits = 0;
            float offset = 0.0f;
            double converted = 0.0;
            if (communicator.readOffset(variable.code, &offsetUnits, &offset) != 1) {
                error = "reading the offset of " + variableName(variable.code) + " failed";
                return false;
            }
            // Kept in the variable's units, the ones its range is in.
            if (!HartCodes::convertUnits(offset, offsetUnits, variable.units, converted)) {
                error = "the offset of " + variableName(variable.code) +
                        " is in units this program does not know";
                return false;
            }
            // The converted offset is narrowed back to float to match how it is stored.
            variable.offset = static_cast<float>(converted);
        }
    }
    config.factory = factory;
    if (factory) {
        // Every field in the table is read, and any single failure fails the whole read.
        for (const EepromFieldInfo& field : EepromFields::all()) {
            EepromFieldRecord record{field.address, 0, 0.0f};
            if (communicator.readEepromField(field.address, &record.intValue, &record.floatValue) != 1) {
                error = std::string("reading EEPROM field ") + field.name + " failed";
                return false;
            }
            config.eeprom.push_back(record);
        }
    }
    // `out` is assigned only here, so a failed read leaves the caller's configuration as it was.
    out = std::move(config);
    return true;
}

// Builds the JSON text by hand with a fixed key order. Floats use floatText, so loading the file
// gives back the same bits. An offset appears only for level variables, and "eeprom" appears only
// when `factory` is set.
std::string TransmitterBackup::toJson(const Config& c) {
    std::string out = "{\n";
    out += "  \"format\": \"" + std::string(formatName) + "\",\n";
    out += "  \"version\": " + std::to_string(formatVersion) + ",\n";
    out += "  \"savedAt\": \"" + c.savedAt + "\",\n";
    out += platform::formatC(
        "  \"identity\": {\"manufacturer\": %u, \"deviceType\": %u, \"deviceRevision\": %u, "
        "\"deviceId\": %lu},\n",
        unsigned{c.identity.manufacturer}, unsigned{c.identity.deviceType},
        unsigned{c.identity.deviceRevision}, static_cast<unsigned long>(c.identity.deviceId));
    out += "  \"system\": {\"flags\": " + std::to_string(c.system.flags) +
           ", \"gradient\": " + floatText(c.system.gradient) +
           ", \"lengthUnits\": " + std::to_string(c.system.lengthUnits) +
           ", \"length\": " + floatText(c.system.length) +
           ", \"headAdder\": " + floatText(c.system.headAdder) + "},\n";
    out +=
        platform::formatC("  \"assignments\": {\"pv\": %u, \"sv\": %u, \"tv\": %u},\n",
                          unsigned{c.assignments[0]}, unsigned{c.assignments[1]}, unsigned{c.assignments[2]});
    out += "  \"variables\": [\n";
    for (std::size_t i = 0; i < c.variables.size(); ++i) {
        const Config::Variable& v = c.variables[i];
        out += "    {\"variable\": " + std::to_string(v.code) + ", \"name\": \"" + variableName(v.code) +
               "\", \"units\": " + std::to_string(v.units) + ", \"lower\": " + floatText(v.lower) +
               ", \"upper\": " + floatText(v.upper);
        if (isLevel(v.code)) {
            out += ", \"offset\": " + floatText(v.offset);
        }
        // Commas go between items, never after the last one.
        out += i + 1 < c.variables.size() ? "},\n" : "}\n";
    }
    out += "  ]";
    if (c.factory) {
        out += ",\n  \"eeprom\": [\n";
        for (std::size_t i = 0; i < c.eeprom.size(); ++i) {
            const EepromFieldRecord& record = c.eeprom[i];
            const EepromFieldInfo* field = EepromFields::find(record.field);
            const bool isFloat = field != nullptr && field->kind == EepromValueKind::floating;
            // A field missing from the table gets an empty name, and its value is written as an
            // integer.
            out += "    {\"address\": " + std::to_string(record.field) + ", \"name\": \"" +
                   (field != nullptr ? field->name : "") + "\", \"value\": " +
                   (isFloat ? floatText(record.floatValue) : std::to_string(record.intValue)) +
                   (i + 1 < c.eeprom.size() ? "},\n" : "}\n");
        }
        out += "  ]";
    }
    return out + "\n}\n";
}

// Checks "format" before anything else, so an unrelated JSON file gets one plain message. Every
// other problem is collected in Reader, and `out` is assigned only when no error was found.
bool TransmitterBackup::fromJson(const std::string& text, Config& out, std::string& error) {
    JsonValue doc;
    if (!platform::parseJson(text, doc, error)) {
        error = "not a complete JSON document (" + error + ")";
        return false;
    }
    const JsonValue* format = doc.find("format");
    if (doc.kind != JsonValue::Kind::object || format == nullptr || format->kind != JsonValue::Kind::string ||
        format->text != formatName) {
        error = "not a transmitter configuration file";
        return false;
    }
    Reader r;
    // The version must be a whole number from 1 to 1000000. Older versions are accepted, and only
    // newer ones are turned away here.
    const long version = r.whole(doc, "version", 1, 1000000, "");
    if (r.error.empty() && version > formatVersion) {
        error = "made by a newer program (format " + std::to_string(version) + "; this one reads format " +
                std::to_string(formatVersion) + ")";
        return false;
    }
    Config c;
    // Each section is required. A missing or mistyped section sets the error, and the blocks after
    // it then do nothing.
    if (const JsonValue* saved = r.member(doc, "savedAt", JsonValue::Kind::string, "")) {
        c.savedAt = saved->text;
    }
    if (const JsonValue* identity = r.member(doc, "identity", JsonValue::Kind::object, "")) {
        const std::string where = "identity: ";
        c.identity.manufacturer =
            static_cast<std::uint8_t>(r.whole(*identity, "manufacturer", 0, 255, where));
        c.identity.deviceType = static_cast<std::uint8_t>(r.whole(*identity, "deviceType", 0, 255, where));
        c.identity.deviceRevision =
            static_cast<std::uint8_t>(r.whole(*identity, "deviceRevision", 0, 255, where));
        c.identity.deviceId = static_cast<std::uint32_t>(r.whole(*identity, "deviceId", 0, 0xFFFFFF, where));
    }
    if (const JsonValue* system = r.member(doc, "system", JsonValue::Kind::object, "")) {
        const std::string where = "system: ";
        c.system.flags = static_cast<std::uint8_t>(r.whole(*system, "flags", 0, 255, where));
        c.system.gradient = r.single(*system, "gradient", where);
        c.system.lengthUnits = static_cast<std::uint8_t>(r.whole(*system, "lengthUnits", 0, 255, where));
        c.system.length = r.single(*system, "length", where);
        c.system.headAdder = r.single(*system, "headAdder", where);
        // A file setting bit 0x10 or 0x40 is rejected.
        if (r.error.empty() && (c.system.flags & 0x50) != 0) {
            r.error = where + "\"flags\" sets bits 4 or 6, which the transmitter does not have";
        }
        // Level Float 1 stands in for any non-temperature variable, so any known unit that is not
        // a temperature unit passes.
        if (r.error.empty() && !unitsFit(HartCodes::levelFloat1, c.system.lengthUnits)) {
            r.error = where + "\"lengthUnits\" is not a length unit";
        }
    }
    if (const JsonValue* assignments = r.member(doc, "assignments", JsonValue::Kind::object, "")) {
        static const char* const keys[3] = {"pv", "sv", "tv"};
        for (std::size_t i = 0; i < 3; ++i) {
            const long code = r.whole(*assignments, keys[i], 0, 255, "assignments: ");
            if (r.error.empty() && HartCodes::transmitterVariableName(static_cast<int>(code)) == nullptr) {
                r.error = std::string("assignments: \"") + keys[i] + "\" is not a transmitter variable";
            }
            c.assignments[i] = static_cast<std::uint8_t>(code);
        }
    }
    if (const JsonValue* variables = r.member(doc, "variables", JsonValue::Kind::array, "")) {
        // Exactly three entries are required. The loop condition below stops before indexing when
        // this check fails.
        if (r.error.empty() && variables->items.size() != 3) {
            r.error = "variables: there must be three (Level Float 1, Temperature, Level Float 2)";
        }
        for (std::size_t i = 0; r.error.empty() && i < 3; ++i) {
            const JsonValue& item = variables->items[i];
            const std::string where = "variables[" + std::to_string(i) + "]: ";
            Config::Variable& v = c.variables[i];
            if (item.kind != JsonValue::Kind::object) {
                r.error = where + "not an object";
                break;
            }
            v.code = static_cast<std::uint8_t>(r.whole(item, "variable", 0, 255, where));
            // Entries must come in measuredCodes order, matching the slots read and differences
            // use.
            if (r.error.empty() && v.code != measuredCodes[i]) {
                r.error = where + "expected " + variableName(measuredCodes[i]);
            }
            v.units = static_cast<std::uint8_t>(r.whole(item, "units", 0, 255, where));
            if (r.error.empty() && !unitsFit(v.code, v.units)) {
                r.error = where + unitText(v.units) + " are not units of " + variableName(v.code);
            }
            v.lower = r.single(item, "lower", where);
            v.upper = r.single(item, "upper", where);
            // Only equal values are rejected; a lower value above the upper one passes.
            if (r.error.empty() && v.lower == v.upper) {
                r.error = where + "the lower and upper range values are equal";
            }
            if (isLevel(v.code)) {
                v.offset = r.single(item, "offset", where);
            }
        }
    }
    // The section is optional, and its presence alone marks the configuration as factory, so even
    // an empty array sets `factory`.
    if (const JsonValue* eeprom = doc.find("eeprom"); eeprom != nullptr && r.error.empty()) {
        if (eeprom->kind != JsonValue::Kind::array) {
            r.error = "\"eeprom\" has the wrong type";
        }
        c.factory = true;
        for (std::size_t i = 0; r.error.empty() && i < eeprom->items.size(); ++i) {
            const JsonValue& item = eeprom->items[i];
            const std::string where = "eeprom[" + std::to_string(i) + "]: ";
            if (item.kind != JsonValue::Kind::object) {
                r.error = where + "not an object";
                break;
            }
            const long address = r.whole(item, "address", 0, 255, where);
            const EepromFieldInfo* field = EepromFields::find(static_cast<int>(address));
            if (r.error.empty() && field == nullptr) {
                r.error = where + "address " + std::to_string(address) + " is not an EEPROM field";
                break;
            }
            // Stops on an earlier error from reading "address", before `field` is used.
            if (!r.error.empty()) {
                break;
            }
            // A repeated address is rejected, so each field is restored at most once.
            if (std::any_of(c.eeprom.begin(), c.eeprom.end(),
                            [&](const EepromFieldRecord& e) { return e.field == field->address; })) {
                r.error = where + field->name + " is given twice";
                break;
            }
            EepromFieldRecord record{field->address, 0, 0.0f};
            // Each field kind has its own range: a signed16 field takes -32768 to 32767, for
            // example.
            switch (field->kind) {
            case EepromValueKind::floating:
                record.floatValue = r.single(item, "value", where);
                break;
            case EepromValueKind::unsignedByte:
                record.intValue = static_cast<int>(r.whole(item, "value", 0, 255, where));
                break;
            case EepromValueKind::signed16:
                record.intValue = static_cast<int>(r.whole(item, "value", -32768, 32767, where));
                break;
            case EepromValueKind::unsigned24:
                record.intValue = static_cast<int>(r.whole(item, "value", 0, 0xFFFFFF, where));
                break;
            }
            c.eeprom.push_back(record);
        }
    }
    if (!r.error.empty()) {
        error = r.error;
        return false;
    }
    out = std::move(c);
    return true;
}

// Reads at most one byte more than the limit, which is enough to detect an oversized file without
// reading all of it.
bool TransmitterBackup::load(const std::string& path, Config& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot be read: " + std::strerror(errno);
        return false;
    }
    // A configuration is a few kilobytes; anything far larger is not one of ours.
    constexpr std::streamsize maxBytes = 1 << 20;
    // A 2 MB file reads 1048577 bytes, and the size check below then rejects it.
    std::string text(static_cast<std::size_t>(maxBytes) + 1, '\0');
    in.read(text.data(), maxBytes + 1);
    text.resize(static_cast<std::size_t>(in.gcount()));
    // Only bad() counts as a read error; the eof and fail flags are expected when the file is
    // shorter than the buffer.
    if (in.bad()) {
        error = path + ": cannot be read";
        return false;
    }
    if (text.size() > static_cast<std::size_t>(maxBytes)) {
        error = path + ": not a transmitter configuration file (too large)";
        return false;
    }
    if (!fromJson(text, out, error)) {
        // Parse errors get the path in front, so the caller can show them as they are.
        error = path + ": " + error;
        return false;
    }
    return true;
}

// Writes a temporary file in the target's folder and renames it over the target, so an existing
// file is either replaced whole or left untouched. The temporary name is hidden and unique:
// "dir/cfg.json" gives "dir/.cfg.json.XXXXXX", and "cfg.json" gives "./.cfg.json.XXXXXX".
bool TransmitterBackup::save(const std::string& path, const Config& configuration, std::string& error) {
    const std::string text = toJson(configuration);
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temporary = folder + (slash == std::string::npos ? "/." : ".") + name + ".XXXXXX";
    // mkstemp replaces the X's in `temporary` itself and creates the file with owner-only
    // permissions; the fchmod below widens them to 0644.
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        error = path + ": cannot be written: " + std::strerror(errno);
        return false;
    }
    bool ok = true;
    std::size_t done = 0;
    // Keeps writing until every byte is out. A call interrupted by a signal is retried, and a
    // zero-byte write counts as failure, so the loop cannot spin.
    while (ok && done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ok = n > 0;
        done += ok ? static_cast<std::size_t>(n) : 0;
    }
    // Keeps the errno left by the write loop for the message, before fchmod, fsync and close can
    // change it.
    const int savedErrno = errno;
    ok = ok && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
    // close runs first in this expression, so the descriptor is closed even when an earlier step
    // failed.
    ok = ::close(fd) == 0 && ok;
    // On any failure the temporary file is removed and the target is not touched.
    if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
        error = path + ": cannot be written: " + std::strerror(ok ? errno : savedErrno);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

// Each change records the setting, the transmitter's value, and the file's value, in that order.
// Settings that match produce nothing, so an empty result means the two agree.
std::vector<ConfigurationChange> TransmitterBackup::differences(const Config& transmitter,
                                                                const Config& file) {
    std::vector<ConfigurationChange> changes;
    const auto note = [&changes](const std::string& setting, const std::string& held,
                                 const std::string& wanted) {
        if (held != wanted) {
            changes.push_back({setting, held, wanted});
        }
    };
    const auto heldSystem = systemSettings(transmitter.system);
    const auto fileSystem = systemSettings(file.system);
    const FoundationHARTCommunicator::SystemConfig& a = transmitter.system;
    const FoundationHARTCommunicator::SystemConfig& b = file.system;
    // Numbers compare as the transmitter holds them, not through their rounded texts.
    const bool sameNumber[3] = {sameHeldValue(b.gradient, a.gradient), sameHeldValue(b.length, a.length),
                                sameHeldValue(b.headAdder, a.headAdder)};
    // The first three system settings differ only when their numbers differ; the others differ
    // when their texts differ.
    for (std::size_t i = 0; i < heldSystem.size(); ++i) {
        if (i < 3) {
            if (!sameNumber[i]) {
                changes.push_back({heldSystem[i].first, heldSystem[i].second, fileSystem[i].second});
            }
            continue;
        }
        note(heldSystem[i].first, heldSystem[i].second, fileSystem[i].second);
    }
    static const char* const slots[3] = {"PV", "SV", "TV"};
    for (std::size_t i = 0; i < 3; ++i) {
        // Assignments are compared by their names, so two codes without a name still differ by
        // their numbers.
        note(slots[i], variableName(transmitter.assignments[i]), variableName(file.assignments[i]));
    }
    for (std::size_t i = 0; i < 3; ++i) {
        const Config::Variable& held = transmitter.variables[i];
        const Config::Variable& wanted = file.variables[i];
        // Names come from the file's code, which fromJson has already checked against the slot.
        const std::string name = variableName(wanted.code);
        note(name + " Units", unitText(held.units), unitText(wanted.units));
        // Values compare in the file's units: the transmitter converts when the units change.
        const auto compare = [&](const char* what, float heldValue, float wantedValue) {
            double converted = 0.0;
            // Units that cannot be converted count as a difference, and so do values outside the
            // float tolerance after conversion.
            if (!HartCodes::convertUnits(heldValue, held.units, wanted.units, converted) ||
                !sameHeldValue(wantedValue, converted)) {
                changes.push_back(
                    {name + " " + what,
                     platform::formatC("%g ", static_cast<double>(heldValue)) + unitText(held.units),
                     platform::formatC("%g ", static_cast<double>(wantedValue)) + unitText(wanted.units)});
            }
        };
        compare("Lower Range Value", held.lower, wanted.lower);
        compare("Upper Range Value", held.upper, wanted.upper);
        if (isLevel(wanted.code)) {
            compare("Offset", held.offset, wanted.offset);
        }
    }
    // EEPROM is compared only when both sides have factory data, and fields that either side lacks
    // are skipped.
    if (transmitter.factory && file.factory) {
        for (const EepromFieldRecord& wanted : file.eeprom) {
            const EepromFieldInfo* field = EepromFields::find(wanted.field);
            const auto held =
                std::find_if(transmitter.eeprom.begin(), transmitter.eeprom.end(),
                             [&](const EepromFieldRecord& e) { return e.field == wanted.field; });
            if (field == nullptr || held == transmitter.eeprom.end()) {
                continue;
            }
            const bool isFloat = field->kind == EepromValueKind::floating;
            const auto text = [isFloat](const EepromFieldRecord& r) {
                return isFloat ? floatText(r.floatValue) : std::to_string(r.intValue);
            };
            // EEPROM values are raw bytes: exactly equal or not.
            if (isFloat ? held->floatValue != wanted.floatValue : held->intValue != wanted.intValue) {
                changes.push_back({std::string("EEPROM ") + field->name, text(*held), text(wanted)});
            }
        }
    }
    return changes;
}

// Every step is listed as not written before any write runs, so the report names all of them even
// after an early stop. The order is system configuration, units, assignments, ranges, offsets,
// then EEPROM.
RestoreReport TransmitterBackup::restore(FoundationHARTCommunicator& communicator, const Config& file) {
    RestoreReport report;
    std::vector<std::function<int()>> writes;
    // The step name and its write share one index, which the write loop uses to update that step's
    // state.
    const auto step = [&](std::string name, std::function<int()> write) {
        report.steps.push_back({std::move(name), RestoreReport::Step::State::notWritten, {}});
        writes.push_back(std::move(write));
    };
    step("System configuration", [&] { return communicator.writeSystemConfigValues(file.system); });
    // Units before the ranges and offsets, which the transmitter reads back in its variables' units.
    for (const Config::Variable& v : file.variables) {
        // Each lambda copies its variable, so it does not depend on the loop variable after the
        // loop ends.
        step("Units of " + variableName(v.code),
             [&communicator, v] { return communicator.writeVariableUnits(v.code, v.units); });
    }
    step("Variable assignments", [&] {
        return communicator.writeVariableSetup(file.assignments[0], file.assignments[1], file.assignments[2],
                                               0, 0, 0);
    });
    for (const Config::Variable& v : file.variables) {
        step("Range of " + variableName(v.code),
             [&communicator, v] { return communicator.writeRange(v.code, v.lower, v.upper, v.units); });
    }
    for (const Config::Variable& v : file.variables) {
        if (isLevel(v.code)) {
            step("Offset of " + variableName(v.code),
                 [&communicator, v] { return communicator.writeOffset(v.code, v.units, v.offset); });
        }
    }
    if (file.factory) {
        for (const EepromFieldRecord& record : file.eeprom) {
            const EepromFieldInfo* field = EepromFields::find(record.field);
            step(std::string("EEPROM ") + (field != nullptr ? field->name : std::to_string(record.field)),
                 [&communicator, record] {
                     return communicator.writeEepromField(record.field, record.intValue, record.floatValue);
                 });
        }
    }
    // Writes run in order, and only a return of 1 counts as written.
    for (std::size_t i = 0; i < writes.size(); ++i) {
        if (writes[i]() != 1) {
            report.steps[i].state = RestoreReport::Step::State::failed;
            // Uses the transmitter's refusal when there is one; otherwise the step failed without
            // an answer.
            report.steps[i].reason = communicator.lastRefusal();
            if (report.steps[i].reason.empty()) {
                report.steps[i].reason = "the transmitter did not answer";
            }
            return report; // the rest stays not written
        }
        report.steps[i].state = RestoreReport::Step::State::written;
    }
    Config held;
    std::string error;
    // Reads back with the file's factory flag, so EEPROM is compared only when the file carries
    // it.
    if (!read(communicator, file.factory, held, error)) {
        // A failed read-back is recorded as a mismatch, and readBack stays false, so succeeded()
        // is false.
        report.mismatches.push_back({"Read-back", error, "every setting"});
        return report;
    }
    report.readBack = true;
    // Replaces the mismatch list with the differences between the read-back and the file, which is
    // empty when the restore took effect.
    report.mismatches = differences(held, file);
    return report;
}
