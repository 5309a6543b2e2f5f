// The simulated transmitter's state file: "key = value" lines, one per setting,
// numbers in the C locale, the EEPROM image as hexadecimal bytes.
#include "sim/transmitter/HartBytes.h"
#include "sim/transmitter/TransmitterModel.h"
#include "sim/transmitter/Units.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

// One row per key of the state file, with its text form and its checks.
struct TransmitterStateKeys {
    // Each Key pairs a file key with two functions: format gives the text serialize writes, and
    // parse checks text read from the file and stores it in the model only when it is acceptable.
    struct Key {
        const char* key;
        std::function<std::string(const TransmitterModel&)> format;
        // Sets the value from its text; returns an empty string or what is wrong.
        std::function<std::string(TransmitterModel&, const std::string&)> parse;
    };
    // Built once on first use and shared by serialize and parse; its order is the order of the
    // lines serialize writes.
    static const std::vector<Key>& all();
};

namespace {

// Drops blanks, tabs and carriage returns at both ends, so files with CRLF line ends parse too; a
// line of only blanks comes back empty, which parse skips.
std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Reads decimal, or hexadecimal after a 0x or 0X prefix, and fails on a sign, trailing text, an
// empty number or a value above maximum; out is written only on success. For example "0x3F" with
// maximum 63 gives 63 and "64" fails, while "0x" alone is read as decimal and fails at the x.
bool parseUnsigned(const std::string& text, std::uint32_t maximum, std::uint32_t& out) {
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* begin = text.data() + (hex ? 2 : 0);
    const char* end = text.data() + text.size();
    std::uint32_t value = 0;
    const auto result = std::from_chars(begin, end, value, hex ? 16 : 10);
    if (result.ec != std::errc() || result.ptr != end || begin == end || value > maximum) {
        return false;
    }
    out = value;
    return true;
}

// Only a complete number in the C format is accepted, whatever the locale; from_chars does read
// inf and nan, but isfinite turns them away, so no non-finite value reaches the model from the
// file.
bool parseFinite(const std::string& text, double& out) {
    const char* end = text.data() + text.size();
    double value = 0.0;
    const auto result = std::from_chars(text.data(), end, value);
    if (result.ec != std::errc() || result.ptr != end || !std::isfinite(value)) {
        return false;
    }
    out = value;
    return true;
}

// to_chars without a precision writes the shortest text that reads back to the same double, so
// save and load round-trip exactly: 0.1 is written as 0.1, not 0.10000000000000001.
std::string formatDouble(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// digits pads with zeros after the prefix: formatHex(4660, 6) gives "0x001234", which
// parseUnsigned reads back through its 0x branch.
std::string formatHex(std::uint32_t value, int digits) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%0*X", digits, static_cast<unsigned>(value));
    return buffer;
}

using Model = TransmitterModel;
using StateKey = TransmitterStateKeys::Key;

// Checks of a byte value: empty when it is acceptable.
using ByteCheck = std::string (*)(std::uint8_t);

std::string anyByte(std::uint8_t) {
    return {};
}
// Accepts any code up to Model::Volume2 and also Model::NoVariable; every code in between is
// refused.
std::string assignable(std::uint8_t code) {
    return code <= Model::Volume2 || code == Model::NoVariable ? "" : "not a variable code (0 to 4, 255)";
}
// Delegates to units::isKind, so the accepted codes are exactly the Length rows of the table in
// Units.cpp.
std::string lengthUnits(std::uint8_t code) {
    return units::isKind(code, units::Kind::Length) ? "" : "not a length units code (44, 45, 47, 48, 49)";
}
std::string temperatureUnits(std::uint8_t code) {
    return units::isKind(code, units::Kind::Temperature) ? "" : "not a temperature units code (32, 33)";
}
// The mask 0x50 covers bits 4 and 6: 0x21 passes, while 0x41 gives 0x40 and is refused.
std::string configFlags(std::uint8_t flags) {
    return (flags & 0x50) == 0 ? "" : "bits 4 and 6 are not used and must be 0";
}

// access returns a reference to the field, so one lambda serves both reading and writing; the
// const_cast lets format reuse it on a const model, where it only reads. std::to_string prints the
// field as digits. Parsing first applies the range 0..maximum, then check, and writes the field
// only when check returns an empty string, so a refused value leaves the old one in place.
template <class Access>
StateKey byteKey(const char* key, Access access, std::uint32_t maximum = 255, ByteCheck check = anyByte) {
    return {key, [access](const Model& m) { return std::to_string(access(const_cast<Model&>(m))); },
            [access, maximum, check](Model& m, const std::string& text) -> std::string {
                std::uint32_t value = 0;
                if (!parseUnsigned(text, maximum, value)) {
                    return "expected a whole number from 0 to " + std::to_string(maximum);
                }
                std::string problem = check(static_cast<std::uint8_t>(value));
                if (problem.empty()) {
                    access(m) = static_cast<std::uint8_t>(value);
                }
                return problem;
            }};
}

// The parsed double is cast to whatever arithmetic type the accessor's reference names, so one
// helper serves every numeric field.
template <class Access> StateKey numberKey(const char* key, Access access) {
    return {key, [access](const Model& m) { return formatDouble(access(const_cast<Model&>(m))); },
            [access](Model& m, const std::string& text) -> std::string {
                double value = 0.0;
                if (!parseFinite(text, value)) {
                    return "expected a finite number";
                }
                using Target = std::remove_reference_t<decltype(access(m))>;
                access(m) = static_cast<Target>(value);
                return {};
            }};
}

// Refuses text longer than maximum or text that hartbytes::isPackedAscii rejects. The value handed
// in is already trimmed by parse, so leading and trailing blanks of a tag are never kept.
template <class Access> StateKey textKey(const char* key, Access access, std::size_t maximum) {
    return {key, [access](const Model& m) { return access(const_cast<Model&>(m)); },
            [access, maximum](Model& m, const std::string& text) -> std::string {
                if (text.size() > maximum || !hartbytes::isPackedAscii(text)) {
                    return "expected at most " + std::to_string(maximum) +
                           " characters of letters, digits, blanks and punctuation";
                }
                access(m) = text;
                return {};
            }};
}

} // namespace

const std::vector<StateKey>& TransmitterStateKeys::all() {
    // A function-local static, so the language builds it exactly once, on the first call.
    // byteKey's maximum caps polling_address at 63, hardware_revision at 31 and signalling_code at
    // 7.
    static const std::vector<StateKey> keys = {
        byteKey(
            "polling_address", [](Model & m) -> auto& { return m.pollingAddress_; }, 63),
        byteKey(
            "manufacturer_id", [](Model & m) -> auto& { return m.identity_.manufacturerId; }),
        byteKey(
            "device_type", [](Model & m) -> auto& { return m.identity_.deviceType; }),
        {"device_id", [](const Model& m) { return formatHex(m.identity_.deviceId, 6); },
         [](Model& m, const std::string& text) -> std::string {
             // parseUnsigned writes deviceId only on success, so a bad value leaves the id as it
             // was; it takes decimal as well as the 0x form format writes, up to 0xFFFFFF.
             return parseUnsigned(text, 0xFFFFFF, m.identity_.deviceId) ? "" : "expected a 24-bit number";
         }},
        byteKey(
            "request_preambles", [](Model & m) -> auto& { return m.identity_.requestPreambles; }),
        byteKey(
            "universal_revision", [](Model & m) -> auto& { return m.identity_.universalRevision; }),
        byteKey(
            "device_revision", [](Model & m) -> auto& { return m.identity_.deviceRevision; }),
        byteKey(
            "software_revision", [](Model & m) -> auto& { return m.identity_.softwareRevision; }),
        byteKey(
            "hardware_revision", [](Model & m) -> auto& { return m.identity_.hardwareRevision; }, 31),
        byteKey(
            "signalling_code", [](Model & m) -> auto& { return m.identity_.signallingCode; }, 7),
        byteKey(
            "identity_flags", [](Model & m) -> auto& { return m.identity_.flags; }),
        textKey(
            "tag", [](Model & m) -> auto& { return m.tag_; }, 8),
        textKey(
            "descriptor", [](Model & m) -> auto& { return m.descriptor_; }, 16),
        {"date",
         [](const Model& m) {
             char buffer[32];
             // The year is kept in a byte as an offset from 1900, which is why the parser below
             // limits it to 1900..2155 (1900 + 255).
             std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", 1900 + m.yearSince1900_, m.month_,
                           m.day_);
             return std::string(buffer);
         },
         [](Model& m, const std::string& text) -> std::string {
             unsigned year = 0, month = 0, day = 0;
             char tail = 0;
             // The trailing %c catches anything after the day: clean input converts three fields,
             // while input with more characters converts four and is refused. The widths stop the
             // fields after 4, 2 and 2 digits, so a five-digit year leaves a digit where the dash
             // should be and fails.
             if (std::sscanf(text.c_str(), "%4u-%2u-%2u%c", &year, &month, &day, &tail) != 3 || year < 1900 ||
                 year > 2155 || month < 1 || month > 12 || day < 1 || day > 31) {
                 return "expected a date YYYY-MM-DD between 1900 and 2155";
             }
             m.yearSince1900_ = static_cast<std::uint8_t>(year - 1900);
             m.month_ = static_cast<std::uint8_t>(month);
             m.day_ = static_cast<std::uint8_t>(day);
             return {};
         }},
        byteKey(
            "pv_variable", [](Model & m) -> auto& { return m.assignments_[0]; }, 255, assignable),
        byteKey(
            "sv_variable", [](Model & m) -> auto& { return m.assignments_[1]; }, 255, assignable),
        byteKey(
            "tv_variable", [](Model & m) -> auto& { return m.assignments_[2]; }, 255, assignable),
        byteKey(
            "level1_units", [](Model & m) -> auto& { return m.level1Units_; }, 255, lengthUnits),
        byteKey(
            "level2_units", [](Model & m) -> auto& { return m.level2Units_; }, 255, lengthUnits),
        byteKey(
            "temperature_units", [](Model & m) -> auto& { return m.temperatureUnits_; }, 255,
            temperatureUnits),
        numberKey(
            "level1_lower_mm", [](Model & m) -> auto& { return m.level1Range_.lower; }),
        numberKey(
            "level1_upper_mm", [](Model & m) -> auto& { return m.level1Range_.upper; }),
        numberKey(
            "level2_lower_mm", [](Model & m) -> auto& { return m.level2Range_.lower; }),
        numberKey(
            "level2_upper_mm", [](Model & m) -> auto& { return m.level2Range_.upper; }),
        numberKey(
            "temperature_lower_c", [](Model & m) -> auto& { return m.temperatureRange_.lower; }),
        numberKey(
            "temperature_upper_c", [](Model & m) -> auto& { return m.temperatureRange_.upper; }),
        numberKey(
            "level1_offset_mm", [](Model & m) -> auto& { return m.level1OffsetMm_; }),
        numberKey(
            "level2_offset_mm", [](Model & m) -> auto& { return m.level2OffsetMm_; }),
        byteKey(
            "config_flags", [](Model & m) -> auto& { return m.configFlags_; }, 255, configFlags),
        numberKey(
            "gradient", [](Model & m) -> auto& { return m.gradient_; }),
        byteKey(
            "length_units", [](Model & m) -> auto& { return m.lengthUnits_; }, 255, lengthUnits),
        numberKey(
            "length", [](Model & m) -> auto& { return m.length_; }),
        numberKey(
            "head_adder", [](Model & m) -> auto& { return m.headAdder_; }),
        numberKey(
            "level1_mm", [](Model & m) -> auto& { return m.level1BaseMm_; }),
        numberKey(
            "level2_mm", [](Model & m) -> auto& { return m.level2BaseMm_; }),
        numberKey(
            "temperature_c", [](Model & m) -> auto& { return m.temperatureBaseC_; }),
        numberKey(
            "elapsed_seconds", [](Model & m) -> auto& { return m.elapsedSeconds_; }),
        {"eeprom",
         [](const Model& m) {
             std::string text;
             // Each byte becomes two uppercase hex digits, with single spaces between bytes and
             // none before the first, such as 0A FF 00; this is the form the parser below
             // requires.
             for (std::size_t i = 0; i < m.eeprom_.size(); ++i) {
                 char buffer[4];
                 std::snprintf(buffer, sizeof buffer, "%02X", m.eeprom_[i]);
                 text += (i == 0 ? "" : " ");
                 text += buffer;
             }
             return text;
         },
         [](Model& m, const std::string& text) -> std::string {
             // The bytes collect in a local image and are copied into eeprom_ only once all
             // EepromSize have been read, so a short, long or bad list leaves the model's image
             // untouched.
             std::array<std::uint8_t, Model::EepromSize> image{};
             std::size_t count = 0;
             std::istringstream in(text);
             std::string word;
             std::string problem =
                 "expected " + std::to_string(Model::EepromSize) + " bytes as two hexadecimal digits each";
             while (in >> word) {
                 std::uint32_t value = 0;
                 // The count test comes first, so a word past the last slot is refused before
                 // image is written. The 0x prefix makes parseUnsigned read the word as hex, so
                 // "7f" gives 127, while "7" and "123" fail on their size.
                 if (count == Model::EepromSize || word.size() != 2 ||
                     !parseUnsigned("0x" + word, 0xFF, value)) {
                     return problem;
                 }
                 image[count++] = static_cast<std::uint8_t>(value);
             }
             if (count != Model::EepromSize) {
                 return problem;
             }
             m.eeprom_ = image;
             return {};
         }},
    };
    return keys;
}

// The first line starts with '#', which parse skips as a comment; after it comes one "key = value"
// line for each entry of all(), in that order.
std::string TransmitterModel::serialize() const {
    std::string text = "# simulated level transmitter\n";
    for (const StateKey& key : TransmitterStateKeys::all()) {
        text += key.key;
        text += " = ";
        text += key.format(*this);
        text += '\n';
    }
    return text;
}

// Keys missing from the text keep the values the model already has, so a file may set only some
// settings. The model changes key by key while reading, so on failure the earlier lines are
// already applied; load parses into a copy for that reason.
bool TransmitterModel::parse(const std::string& text, std::string& error) {
    // Index of the keys by name, rebuilt on each call; the pointers point into the static list and
    // stay valid.
    std::map<std::string, const StateKey*> byName;
    for (const StateKey& key : TransmitterStateKeys::all()) {
        byName[key.key] = &key;
    }
    // The line where each key first appeared, for the duplicate message.
    std::map<std::string, int> seenOnLine;
    std::istringstream in(text);
    std::string line;
    int lineNumber = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        const std::string content = trim(line);
        if (content.empty() || content[0] == '#') {
            continue;
        }
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        // Only the first '=' splits the line, so the value keeps any later '='.
        const auto equals = content.find('=');
        if (equals == std::string::npos) {
            error = where + "expected \"key = value\"";
            return false;
        }
        const std::string name = trim(content.substr(0, equals));
        const std::string value = trim(content.substr(equals + 1));
        const auto found = byName.find(name);
        if (found == byName.end()) {
            error = where + "unknown key \"" + name + "\"";
            return false;
        }
        if (const auto seen = seenOnLine.find(name); seen != seenOnLine.end()) {
            error = where + "\"" + name + "\" already given on line " + std::to_string(seen->second);
            return false;
        }
        seenOnLine[name] = lineNumber;
        const std::string problem = found->second->parse(*this, value);
        if (!problem.empty()) {
            error = where + "\"" + name + "\": " + problem + ", found \"" + value + "\"";
            return false;
        }
    }
    // This check runs after every line, so the order of the lower and upper keys in the file does
    // not matter. The ends it compares may come from the file or from the model as it was. Only
    // equal ends are refused; a lower value above the upper one passes.
    const std::pair<const char*, const Range*> ranges[] = {
        {"level 1", &level1Range_}, {"level 2", &level2Range_}, {"temperature", &temperatureRange_}};
    for (const auto& [name, range] : ranges) {
        if (range->lower == range->upper) {
            error = std::string("the ") + name + " range has equal lower and upper values";
            return false;
        }
    }
    return true;
}

bool TransmitterModel::save(const std::string& path, std::string& error) const {
    // Written beside the target under a name of its own (two simulators on one
    // folder never share it), flushed to disk and renamed over the target, so a
    // failed save or a power cut leaves the old file whole. A link keeps
    // pointing at the file it names.
    std::error_code ec;
    // weakly_canonical follows the links in the path, so rename replaces the real file and not the
    // link entry; for a plain path the path is used as given.
    const std::string target =
        std::filesystem::is_symlink(path, ec) ? std::filesystem::weakly_canonical(path, ec).string() : path;
    const std::string folder = std::filesystem::path(target).parent_path().string();
    // The temporary sits in the target's folder because rename replaces a file atomically only
    // within one filesystem. A bare name uses ".": state.txt gives ./.state.txt.XXXXXX.
    std::string temporary = (folder.empty() ? std::string(".") : folder) + "/." +
                            std::filesystem::path(target).filename().string() + ".XXXXXX";
    // mkstemp replaces the six X characters inside temporary and creates the file exclusively with
    // mode 0600, hence the fchmod below.
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        error = "cannot write \"" + temporary + "\": " + std::strerror(errno);
        return false;
    }
    const std::string text = serialize();
    bool ok = true;
    // A short write continues from done; EINTR retries without counting, and a return of 0 or any
    // other error ends the loop with ok false.
    for (std::size_t done = 0; ok && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ok = n > 0;
        done += ok ? static_cast<std::size_t>(n) : 0;
    }
    // fchmod and fsync run only if every byte was written; fsync puts the data on disk before the
    // rename makes it the target.
    ok = ok && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
    if (!ok) {
        error = "cannot write \"" + temporary + "\": " + std::strerror(errno);
    }
    // A close failure is reported only when nothing failed before, so the message of the first
    // error is kept.
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = "cannot write \"" + temporary + "\": " + std::strerror(errno);
    }
    if (ok && std::rename(temporary.c_str(), target.c_str()) != 0) {
        ok = false;
        error = "cannot replace \"" + target + "\": " + std::strerror(errno);
    }
    // Any failure removes the temporary, so the folder keeps only the old target.
    if (!ok) {
        std::remove(temporary.c_str());
        return false;
    }
    // An fsync of the folder makes the rename itself durable; if the folder cannot be opened, the
    // save still counts as done.
    const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

bool TransmitterModel::load(const std::string& path, std::string& error) {
    // Binary mode keeps the bytes as they are, so carriage returns reach parse, where trim removes
    // them.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    // Parsed into a copy, so a damaged file changes nothing.
    TransmitterModel loaded = *this;
    std::string problem;
    if (!loaded.parse(text.str(), problem)) {
        error = "\"" + path + "\" " + problem;
        return false;
    }
    *this = loaded;
    return true;
}
