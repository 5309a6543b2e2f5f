/*
 * Simulates a GPIB bus whose devices are scripted by JSON rules, and renders results as JSON text.
 * parseRules turns the text into a list of devices, each keyed by board and primary address, and
 * GpibBus::load installs that list under mutex_. A write is matched against the addressed device's
 * rules in order, and the first rule that fits either fails or queues an answer. Later reads drain
 * that queue with simulated delays and timeouts, and trigger replays a command stored by "*DDT".
 * All bus state lives in devices_, which every public method reads or changes only while holding
 * mutex_.
 */
#include "sim/gpib/GpibBus.h"

#include <optional>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>

namespace gpibsim {

namespace {

using nlohmann::json;

// Spaces are skipped and any other non-hex character or an odd digit count rejects the text; bytes
// is cleared only after those checks, so a failure leaves it untouched. For example, "0a 0B" gives
// the two bytes 0x0a and 0x0b, and an empty text gives no bytes.
bool hexToBytes(const std::string& hex, std::string& bytes) {
    std::string digits;
    for (char c : hex) {
        if (c == ' ') {
            continue; // "0a 0b" reads as well as "0a0b"
        }
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return false;
        }
        digits += c;
    }
    if (digits.size() % 2 != 0) {
        return false;
    }
    bytes.clear();
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
    }
    return true;
}

// One answer: a text, or {"hex":"..."} for bytes a JSON text cannot carry.
bool answerBytes(const json& value, std::string& bytes, std::string& error) {
    if (value.is_string()) {
        bytes = value.get<std::string>();
        return true;
    }
    // The object must hold "hex" as its only key, so {"hex":"41","x":1} is refused.
    if (value.is_object() && value.size() == 1 && value.contains("hex") && value["hex"].is_string()) {
        if (hexToBytes(value["hex"].get<std::string>(), bytes)) {
            return true;
        }
        error = "\"hex\" needs pairs of hex digits";
        return false;
    }
    error = "an answer is a text, a list of them or {\"hex\":\"..\"}";
    return false;
}

// Only JSON integers pass, so 5.0 is refused even though it is whole; out is written before the
// range test, so it can hold a rejected value.
bool wholeNumber(const json& value, long long low, long long high, long long& out) {
    if (!value.is_number_integer()) {
        return false;
    }
    out = value.get<long long>();
    return out >= low && out <= high;
}

// Keys may come in any order; an answer list appends every entry, and a rule with no "answer"
// still fits commands but queues nothing.
bool parseRule(const json& r, Rule& rule, std::string& error) {
    if (!r.is_object()) {
        error = "a rule is an object";
        return false;
    }
    int kinds = 0;
    for (const auto& [key, value] : r.items()) {
        if (key == "match" || key == "prefix" || key == "regex") {
            if (!value.is_string()) {
                error = "\"" + key + "\" needs a text";
                return false;
            }
            ++kinds;
            rule.text = value.get<std::string>();
            // Each matching key overwrites text and kind, which is harmless because the count
            // check below refuses a rule with more than one.
            rule.kind = key == "match"    ? Rule::Kind::Exact
                        : key == "prefix" ? Rule::Kind::Prefix
                                          : Rule::Kind::Regex;
        } else if (key == "answer") {
            std::string bytes;
            if (value.is_array()) {
                if (value.empty()) {
                    error = "an answer list needs at least one entry";
                    return false;
                }
                for (const json& entry : value) {
                    if (!answerBytes(entry, bytes, error)) {
                        return false;
                    }
                    rule.answers.push_back(bytes);
                }
            } else {
                if (!answerBytes(value, bytes, error)) {
                    return false;
                }
                rule.answers.push_back(bytes);
            }
        } else if (key == "delay_ms") {
            long long ms = 0;
            // The upper bound is one hour in milliseconds, which also keeps the cast to unsigned
            // exact.
            if (!wholeNumber(value, 0, 3600000, ms)) {
                error = "\"delay_ms\" needs whole milliseconds 0 to 3600000";
                return false;
            }
            rule.delayMs = static_cast<unsigned>(ms);
        } else if (key == "fail") {
            // A non-string value becomes an empty text and so falls through to the error.
            const std::string how = value.is_string() ? value.get<std::string>() : std::string();
            if (how == "timeout") {
                rule.fail = Outcome::Timeout;
            } else if (how == "nolisten") {
                rule.fail = Outcome::NoListener;
            } else {
                error = "\"fail\" is \"timeout\" or \"nolisten\"";
                return false;
            }
        } else {
            error = "unknown key \"" + key + "\" in a rule";
            return false;
        }
    }
    if (kinds != 1) {
        error = "a rule needs exactly one of \"match\", \"prefix\" and \"regex\"";
        return false;
    }
    // The pattern is compiled once here so that fits never recompiles it, and a bad pattern is
    // reported with the library's message.
    if (rule.kind == Rule::Kind::Regex) {
        try {
            rule.pattern = std::regex(rule.text, std::regex::ECMAScript);
        } catch (const std::regex_error& e) {
            error = "\"regex\" " + rule.text + " is not a regular expression: " + e.what();
            return false;
        }
    }
    return true;
}

// "board" is optional and keeps Device's default, while "pad" must appear; unknown keys are
// refused rather than ignored.
bool parseDevice(const json& d, Device& device, std::string& error) {
    if (!d.is_object()) {
        error = "a device is an object";
        return false;
    }
    bool havePad = false;
    for (const auto& [key, value] : d.items()) {
        long long number = 0;
        if (key == "board") {
            if (!wholeNumber(value, 0, 15, number)) {
                error = "\"board\" needs a whole number 0 to 15";
                return false;
            }
            device.board = static_cast<int>(number);
        } else if (key == "pad") {
            if (!wholeNumber(value, 0, 30, number)) {
                error = "\"pad\" needs a whole number 0 to 30";
                return false;
            }
            device.pad = static_cast<int>(number);
            havePad = true;
        } else if (key == "absent") {
            if (!value.is_boolean()) {
                error = "\"absent\" needs true or false";
                return false;
            }
            device.absent = value.get<bool>();
        } else if (key == "rules") {
            if (!value.is_array()) {
                error = "\"rules\" needs a list";
                return false;
            }
            for (const json& r : value) {
                Rule rule;
                if (!parseRule(r, rule, error)) {
                    // Earlier rules are already pushed, so size()+1 is the failing rule's 1-based
                    // position, as in "rule 2: unknown key ...".
                    error = "rule " + std::to_string(device.rules.size() + 1) + ": " + error;
                    return false;
                }
                device.rules.push_back(std::move(rule));
            }
        } else {
            error = "unknown key \"" + key + "\" in a device";
            return false;
        }
    }
    if (!havePad) {
        error = "a device needs \"pad\"";
        return false;
    }
    return true;
}

// Prefix uses compare, so a command shorter than the prefix does not fit and an empty prefix fits
// every command; Regex needs the whole command to match, not just a part of it.
bool fits(const Rule& rule, const std::string& command) {
    switch (rule.kind) {
    case Rule::Kind::Exact:
        return command == rule.text;
    case Rule::Kind::Prefix:
        return command.compare(0, rule.text.size(), rule.text) == 0;
    case Rule::Kind::Regex:
        return std::regex_match(command, rule.pattern);
    }
    // Reached only if kind holds a value outside the three listed.
    return false;
}

} // namespace

bool ruleFits(const Rule& rule, const std::string& command) {
    return fits(rule, command);
}

// Only a trailing run of '\n' and '\r' is dropped, so "*IDN?\r\n" becomes "*IDN?" while line ends
// inside the text stay.
std::string withoutLineEnd(const std::string& data) {
    std::size_t end = data.size();
    while (end > 0 && (data[end - 1] == '\n' || data[end - 1] == '\r')) {
        --end;
    }
    return data.substr(0, end);
}

// Devices are built in a local list and moved out only on full success, so a failed parse leaves
// the caller's list as it was. Errors name the device by its 1-based position, and two devices
// with the same board and pad are refused even if one is absent.
bool parseRules(const std::string& text, std::vector<Device>& devices, std::string& error) {
    json root;
    try {
        root = json::parse(text);
    } catch (const json::exception& e) {
        error = std::string("not JSON: ") + e.what();
        return false;
    }
    if (!root.is_object() || !root.contains("devices") || !root["devices"].is_array()) {
        error = "the rules need {\"devices\":[...]}";
        return false;
    }
    std::vector<Device> parsed;
    for (const json& d : root["devices"]) {
        Device device;
        if (!parseDevice(d, device, error)) {
            error = "device " + std::to_string(parsed.size() + 1) + ": " + error;
            return false;
        }
        for (const Device& other : parsed) {
            if (other.board == device.board && other.pad == device.pad) {
                error = "device " + std::to_string(parsed.size() + 1) + ": board " +
                        std::to_string(device.board) + " pad " + std::to_string(device.pad) +
                        " is listed twice";
                return false;
            }
        }
        parsed.push_back(std::move(device));
    }
    devices = std::move(parsed);
    return true;
}

// Parsing runs before the lock is taken, so a bad text leaves the current devices loaded and the
// mutex is never held during parsing.
bool GpibBus::load(const std::string& json, std::string& error) {
    std::vector<Device> devices;
    if (!parseRules(json, devices, error)) {
        return false;
    }
    std::lock_guard lock(mutex_);
    devices_ = std::move(devices);
    return true;
}

bool GpibBus::loadFile(const std::string& path, std::string& error) {
    // The whole file is read unchanged in binary mode, and any parse error is prefixed with the
    // path.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (!load(text.str(), error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

void GpibBus::reset() {
    std::lock_guard lock(mutex_);
    devices_.clear();
}

// A board counts even when every device on it is marked absent.
bool GpibBus::hasBoard(int board) const {
    std::lock_guard lock(mutex_);
    for (const Device& d : devices_) {
        if (d.board == board) {
            return true;
        }
    }
    return false;
}

std::vector<Address> GpibBus::addresses() const {
    std::lock_guard lock(mutex_);
    std::vector<Address> listed;
    for (const Device& d : devices_) {
        listed.push_back(Address{d.board, d.pad});
    }
    return listed;
}

// The caller must already hold mutex_. An absent device is found but reported as null, so it
// behaves like an empty address, and the returned pointer stays valid only until devices_ is
// replaced.
Device* GpibBus::listener(int board, int pad) {
    for (Device& d : devices_) {
        if (d.board == board && d.pad == pad) {
            return d.absent ? nullptr : &d;
        }
    }
    return nullptr;
}

namespace {

// The command of "*DDT #<n><length><command>" or "*DDT <command>"; nothing
// for any other write.
std::optional<std::string> definedTrigger(const std::string& command) {
    // With a length block the count is read from the digits, e.g. "*DDT #15READ?" gives body
    // "#15READ?", one digit, a length of 5 and the command "READ?". A length past the end takes
    // what remains, a non-digit in the count gives nothing, and "#0" is not a block, so the body
    // is returned whole.
    if (command.rfind("*DDT ", 0) != 0) {
        return std::nullopt;
    }
    const std::string body = command.substr(5);
    if (body.size() >= 2 && body[0] == '#' && body[1] >= '1' && body[1] <= '9') {
        const std::size_t digits = static_cast<std::size_t>(body[1] - '0');
        if (body.size() < 2 + digits) {
            return std::nullopt;
        }
        std::size_t length = 0;
        for (std::size_t i = 2; i < 2 + digits; ++i) {
            if (!std::isdigit(static_cast<unsigned char>(body[i]))) {
                return std::nullopt;
            }
            length = length * 10 + static_cast<std::size_t>(body[i] - '0');
        }
        return body.substr(2 + digits, length);
    }
    return body;
}

// Takes `command` as the device's rules say: queues the answer, or fails.
Outcome takeCommand(Device& device, const std::string& command) {
    for (Rule& rule : device.rules) {
        if (!fits(rule, command)) {
            continue;
        }
        if (rule.fail != Outcome::Ok) {
            return rule.fail;
        }
        if (!rule.answers.empty()) {
            const std::size_t index = std::min(rule.answered, rule.answers.size() - 1);
            device.queue.push_back(Message{rule.answers[index], rule.delayMs});
            ++rule.answered;
        }
        break;
    }
    return Outcome::Ok;
}

} // namespace

Outcome GpibBus::write(int board, int pad, const std::string& data) {
    std::lock_guard lock(mutex_);
    Device* device = listener(board, pad);
    if (device == nullptr) {
        return Outcome::NoListener;
    }
    // Matching sees the command without its line end, so rules need not spell out "\n".
    const std::string command = withoutLineEnd(data);
    const Outcome outcome = takeCommand(*device, command);
    if (outcome == Outcome::Ok) {
        // The trigger command is recorded or cleared only after the rules accept the write, so a
        // failing "*DDT" or "*RST" rule leaves it unchanged.
        if (const auto trigger = definedTrigger(command)) {
            device->triggerCommand = *trigger;
        } else if (command == "*RST") {
            device->triggerCommand.clear();
        }
    }
    return outcome;
}

ReadResult GpibBus::read(int board, int pad, std::size_t count, std::uint32_t timeoutMs) {
    std::lock_guard lock(mutex_);
    ReadResult result;
    Device* device = listener(board, pad);
    // An absent device and an empty queue both read as a timeout, as on a bus where no talker
    // answers.
    if (device == nullptr || device->queue.empty()) {
        result.outcome = Outcome::Timeout; // nobody talks
        return result;
    }
    Message& front = device->queue.front();
    // A timeout of 0 waits without limit. A delay longer than a nonzero timeout reports the
    // timeout as the time spent and zeroes the delay, so a second read gets the answer at once.
    if (timeoutMs != 0 && front.delayMs > timeoutMs) {
        result.outcome = Outcome::Timeout;
        result.delayMs = timeoutMs;
        front.delayMs = 0; // it is ready by the time anyone asks again
        return result;
    }
    result.delayMs = front.delayMs;
    front.delayMs = 0;
    // A short count splits a message: for "1.5\n", a count of 2 returns "1." without end, and the
    // next read returns "5\n" with end set and pops the message.
    const std::size_t taken = std::min(count, front.bytes.size());
    result.bytes = front.bytes.substr(0, taken);
    front.bytes.erase(0, taken);
    if (front.bytes.empty()) {
        result.end = true;
        device->queue.pop_front();
    }
    return result;
}

// Only the queued answers are dropped; each rule's answered count and the trigger command stay.
Outcome GpibBus::clear(int board, int pad) {
    std::lock_guard lock(mutex_);
    Device* device = listener(board, pad);
    if (device == nullptr) {
        return Outcome::NoListener;
    }
    device->queue.clear();
    return Outcome::Ok;
}

Outcome GpibBus::trigger(int board, int pad) {
    std::lock_guard lock(mutex_);
    Device* device = listener(board, pad);
    if (device == nullptr) {
        return Outcome::NoListener;
    }
    // Triggers are counted even when no command is defined. The stored command then goes through
    // the rules like a write, but without the "*DDT" and "*RST" handling.
    ++device->triggers;
    if (!device->triggerCommand.empty()) {
        return takeCommand(*device, device->triggerCommand);
    }
    return Outcome::Ok;
}

// body_ is taken to begin with one opening character, so a length above one means a member is
// already present and a comma is needed. The name is written without escaping.
void JsonLine::key(const char* name) {
    if (body_.size() > 1) {
        body_ += ',';
    }
    body_ += '"';
    body_ += name;
    body_ += "\":";
}

JsonLine& JsonLine::add(const char* name, const std::string& text) {
    key(name);
    body_ += '"';
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            body_ += '\\';
            body_ += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7f) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            body_ += escape;
        } else {
            body_ += static_cast<char>(c);
        }
    }
    body_ += '"';
    return *this;
}

JsonLine& JsonLine::add(const char* name, long long number) {
    key(name);
    body_ += std::to_string(number);
    return *this;
}

JsonLine& JsonLine::addBool(const char* name, bool value) {
    key(name);
    body_ += value ? "true" : "false";
    return *this;
}

// Copies the other line's members, skipping its first character, with a comma only when both sides
// already hold members; a line with no members adds nothing.
JsonLine& JsonLine::append(const JsonLine& more) {
    if (more.body_.size() > 1) {
        if (body_.size() > 1) {
            body_ += ',';
        }
        body_ += more.body_.substr(1);
    }
    return *this;
}

// Writes two lowercase digits per byte with no spaces, e.g. "\r\n" becomes "0d0a", which
// hexToBytes reads back unchanged.
std::string toHex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 0x0f];
    }
    return hex;
}

} // namespace gpibsim
