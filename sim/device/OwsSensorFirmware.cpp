// The sensor's boot firmware: request framing, answers, faults and state file.
#include "sim/device/OwsSensorFirmware.h"

#include "electronics/OutputWireProtocol.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

constexpr std::uint8_t ack = 0x06;
constexpr std::uint8_t nak = 0x15;

// Bytes of each request, its letter included; 0 for a byte that starts none.
std::size_t requestLength(char letter) {
    switch (letter) {
    case 'a':
        return 2;
    case 'A':
        return 4;
    case 'e':
        return 3;
    case 'E':
        return 4;
    case 'r':
    case 'L':
    case 'v':
    case '?': // the link check
        return 1;
    default:
        return 0;
    }
}

// Decimal digits only, at most ten, and within low to high; empty text fails.
bool parseWhole(const std::string& text, long low, long high, long& value) {
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::stol(text);
    return value >= low && value <= high;
}

// Writes no separators, so the state file's eeprom line is one run of digits that load() reads
// back two at a time.
std::string hexOf(const std::uint8_t* bytes, std::size_t count) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0x0F];
    }
    return out;
}

// Returns the value of one hex digit in either case, or -1 for any other character.
int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

OwsSensorFirmware::OwsSensorFirmware() {
    // An erased EEPROM reads 0xFF; the readings are a plausible supply set.
    eeprom_.fill(0xFF);
    voltages_ = {5000, 3300, 2500, 1800, 1200, 900};
}

void OwsSensorFirmware::setBoardVersion(int version, int revision) {
    // Masks instead of rejecting: version keeps its low 16 bits and revision its low 8.
    version_ = version & 0xFFFF;
    revision_ = revision & 0xFF;
}

void OwsSensorFirmware::setVoltageCount(int count) {
    // Clamps to 0..voltageSlots instead of rejecting.
    voltageCount_ =
        count < 0 ? 0 : (count > static_cast<int>(voltageSlots) ? static_cast<int>(voltageSlots) : count);
}

bool OwsSensorFirmware::setFault(const std::string& kind, const std::string& letters, std::string& error) {
    if (kind != "nak" && kind != "short" && kind != "silent") {
        error = "unknown fault " + kind;
        return false;
    }
    // Letters are mapped one by one, so a bad letter stops the loop with the letters before it
    // already set; a later fault for the same letter replaces the earlier kind.
    for (char letter : letters) {
        if (requestLength(letter) == 0) {
            error = std::string("fault ") + kind + ": '" + letter + "' is no request (a A e E r L v)";
            return false;
        }
        faults_[letter] = kind;
    }
    return true;
}

bool OwsSensorFirmware::applySetting(const std::string& name, const std::string& value, std::string& error) {
    long number = 0;
    if (name == "version") {
        if (!parseWhole(value, 0, 65535, number)) {
            error = "version needs a whole number 0 to 65535";
            return false;
        }
        version_ = static_cast<int>(number);
    } else if (name == "revision") {
        if (!parseWhole(value, 0, 255, number)) {
            error = "revision needs a whole number 0 to 255";
            return false;
        }
        revision_ = static_cast<int>(number);
    } else if (name == "voltage-count") {
        if (!parseWhole(value, 0, static_cast<long>(voltageSlots), number)) {
            error = "voltage-count needs a whole number 0 to 6";
            return false;
        }
        voltageCount_ = static_cast<int>(number);
    } else if (name == "voltages") {
        std::stringstream list(value);
        std::string item;
        std::size_t index = 0;
        // Values fill slots from the first; slots past the end of the list keep their values, and
        // an empty item fails.
        while (std::getline(list, item, ',')) {
            if (index >= voltageSlots || !parseWhole(item, 0, 65535, number)) {
                error = "voltages needs up to 6 whole numbers 0 to 65535, separated by commas";
                return false;
            }
            voltages_[index++] = static_cast<std::uint16_t>(number);
        }
    } else if (name == "nak" || name == "short" || name == "silent") {
        // The setting name is the fault kind and the value lists the request letters it hits, as
        // in nak=AE.
        return setFault(name, value, error);
    } else if (name == "answer-after") {
        if (!parseWhole(value, 0, 1000000, number)) {
            error = "answer-after needs a whole number 0 to 1000000";
            return false;
        }
        answerAfter_ = static_cast<int>(number);
        // Changing how the wake-up is answered puts the firmware back to sleep, so the new rule
        // applies from the next pattern.
        phase_ = Phase::Asleep;
    } else if (name == "wake") {
        if (value != "ack" && value != "nak" && value != "none") {
            error = "wake needs ack, nak or none";
            return false;
        }
        wakeAnswer_ = value;
        phase_ = Phase::Asleep;
    } else if (name == "check") {
        if (value != "pass" && value != "fail") {
            error = "check needs pass or fail";
            return false;
        }
        checkFails_ = value == "fail";
    } else {
        error =
            "unknown setting " + name +
            " (version, revision, voltages, voltage-count, nak, short, silent, answer-after, wake, check)";
        return false;
    }
    return true;
}

void OwsSensorFirmware::note(const std::string& event, const Fields& fields) const {
    if (journal_)
        journal_(event, fields);
}

// Bytes are taken one at a time while not awake and as whole requests once awake. Because the
// phase can change mid-buffer, bytes that follow the station's ACK in the same call are already
// read as requests.
std::vector<std::string> OwsSensorFirmware::received(const std::string& bytes) {
    pending_ += bytes;
    std::vector<std::string> answers;
    std::size_t pos = 0;
    while (pos < pending_.size()) {
        if (phase_ != Phase::Awake) {
            std::string reply = wakeUpByte(static_cast<std::uint8_t>(pending_[pos++]));
            if (!reply.empty())
                answers.push_back(std::move(reply));
            continue;
        }
        const std::size_t length = requestLength(pending_[pos]);
        if (length == 0) {
            ++pos; // not a request letter: wake-up pattern or noise
            continue;
        }
        if (pending_.size() - pos < length)
            break; // the rest of this request is still on its way
        std::string reply = answer(pending_.substr(pos, length));
        pos += length;
        if (!reply.empty())
            answers.push_back(std::move(reply));
    }
    // Only consumed bytes are removed; a partial request stays at the front for the next call.
    pending_.erase(0, pos);
    return answers;
}

std::string OwsSensorFirmware::wakeUpByte(std::uint8_t byte) {
    // After acknowledging the wake-up, only the station's ACK matters; every other byte is
    // dropped.
    if (phase_ == Phase::WaitingForStation) {
        if (byte == outputwire::ack) {
            phase_ = Phase::Awake;
            note("station-ack", {});
        }
        return {};
    }
    // Asleep: count whole patterns, the single byte or the wake-up text.
    const std::string_view text = outputwire::wakeUpText;
    std::string kind;
    // The single-byte pattern counts at once and also breaks any partial text match.
    if (byte == outputwire::singleBytePattern) {
        kind = "byte";
        textMatched_ = 0;
    } else if (byte == static_cast<std::uint8_t>(text[textMatched_])) {
        if (++textMatched_ == text.size()) {
            kind = "text";
            textMatched_ = 0;
        }
    } else {
        // A mismatched byte restarts the text match at 1 if it is the text's first character, and
        // at 0 otherwise.
        textMatched_ = byte == static_cast<std::uint8_t>(text[0]) ? 1 : 0;
    }
    if (kind.empty())
        return {};
    ++patterns_;
    note("pattern", {{"kind", kind}, {"count", std::to_string(patterns_)}});
    // With answer-after 2, the first two patterns are only journaled; from the third on, the wake
    // answer is sent.
    if (patterns_ <= answerAfter_ || wakeAnswer_ == "none")
        return {};
    note("wake", {{"answer", wakeAnswer_}});
    // A NAK leaves the firmware asleep, so every further pattern is answered NAK again.
    if (wakeAnswer_ == "nak")
        return std::string(1, static_cast<char>(outputwire::nak));
    // An ACK moves on to waiting for the station's own ACK before any request is served.
    phase_ = Phase::WaitingForStation;
    return std::string(1, static_cast<char>(outputwire::ack));
}

std::string OwsSensorFirmware::answer(const std::string& request) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(request[i]); };
    const char letter = request[0];
    // Every reply starts with the request letter; the cases append after it and the faults below
    // trim it.
    std::string reply(1, letter);
    const auto put = [&reply](unsigned value) { reply += static_cast<char>(value & 0xFF); };
    Fields fields{{"request", std::string(1, letter)}};

    switch (letter) {
    case 'a': {
        // The reply is the letter, the register index, then the value high byte first.
        const std::uint16_t value = registers_[byte(1)];
        put(byte(1));
        put(value >> 8);
        put(value);
        fields.emplace_back("register", std::to_string(byte(1)));
        break;
    }
    case 'A':
        // Stores the big-endian value, echoes index and value, and appends ACK: 'A' 3 0x12 0x34
        // sets register 3 to 0x1234.
        registers_[byte(1)] = static_cast<std::uint16_t>(byte(2) << 8 | byte(3));
        put(byte(1));
        put(byte(2));
        put(byte(3));
        put(ack);
        fields.emplace_back("register", std::to_string(byte(1)));
        fields.emplace_back("value", std::to_string(registers_[byte(1)]));
        break;
    case 'e': {
        // EEPROM addresses are two bytes, high byte first.
        const std::size_t address = static_cast<std::size_t>(byte(1)) << 8 | byte(2);
        fields.emplace_back("address", std::to_string(address));
        if (address >= eepromSize) {
            // Outside the chip: the firmware refuses with a short answer.
            put(nak);
            fields.emplace_back("refused", "address");
            break;
        }
        put(byte(1));
        put(byte(2));
        put(eeprom_[address]);
        break;
    }
    case 'E': {
        const std::size_t address = static_cast<std::size_t>(byte(1)) << 8 | byte(2);
        // The request is echoed before the address check, so a refused write answers with letter,
        // address, value and NAK.
        put(byte(1));
        put(byte(2));
        put(byte(3));
        fields.emplace_back("address", std::to_string(address));
        fields.emplace_back("value", std::to_string(byte(3)));
        if (address >= eepromSize) {
            put(nak);
            fields.emplace_back("refused", "address");
            break;
        }
        // ACK goes in first even when a nak fault refuses the write; the fault step below then
        // replaces it with NAK.
        put(ack);
        const auto fault = faults_.find('E');
        if (fault != faults_.end() && fault->second == "nak")
            break; // refused: the cell keeps its value
        eeprom_[address] = byte(3);
        // dirty_ marks state not yet saved; save() and load() clear it.
        dirty_ = true;
        note("eeprom-write", {{"address", std::to_string(address)}, {"value", std::to_string(byte(3))}});
        break;
    }
    case '?':
        // Not a request of the firmware: refused with NAK, which is what the
        // station's link check looks for.
        put(checkFails_ ? outputwire::ack : outputwire::nak);
        note("check", {{"result", checkFails_ ? "fail" : "pass"}});
        break;
    case 'r':
        // Version high byte, version low byte, then revision.
        put(static_cast<unsigned>(version_) >> 8);
        put(static_cast<unsigned>(version_));
        put(static_cast<unsigned>(revision_));
        break;
    case 'L':
        // programming_ is cleared only here, and the request is acknowledged.
        programming_ = false;
        put(ack);
        break;
    case 'v':
        // Two bytes per reading, high byte first, for the first voltageCount_ slots; a count of 0
        // answers the letter alone.
        for (int i = 0; i < voltageCount_; ++i) {
            put(voltages_[static_cast<std::size_t>(i)] >> 8);
            put(voltages_[static_cast<std::size_t>(i)]);
        }
        break;
    default:
        break;
    }

    const auto fault = faults_.find(letter);
    if (fault != faults_.end()) {
        fields.emplace_back("fault", fault->second);
        // silent gives an empty reply, which received() drops, so nothing is sent.
        if (fault->second == "silent") {
            reply.clear();
        } else if (fault->second == "short") {
            // short drops the last byte, such as the ACK of a write or the low byte of a reading.
            reply.pop_back();
        } else if (fault->second == "nak" && (letter == 'A' || letter == 'E' || letter == 'L')) {
            reply.back() = static_cast<char>(nak);
        }
    }
    fields.emplace_back("answer", hexOf(reinterpret_cast<const std::uint8_t*>(reply.data()), reply.size()));
    note("request", fields);
    return reply;
}

bool OwsSensorFirmware::load(const std::string& path, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    // All entries go into a copy, so a file failing on any line leaves this firmware unchanged.
    // Entries absent from the file keep their present values, as do the faults and the wake-up
    // state.
    OwsSensorFirmware copy(*this);
    std::string line;
    int lineNumber = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        // Accepts CRLF line ends.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        const std::size_t equals = line.find('=');
        // A line without '=' becomes a name with an empty value, which then fails as an unknown
        // entry or a bad value.
        const std::string name = line.substr(0, equals);
        const std::string value = equals == std::string::npos ? std::string() : line.substr(equals + 1);
        if (name == "eeprom") {
            // Two hex digits per cell, in address order.
            if (value.size() != 2 * eepromSize) {
                error = "line " + std::to_string(lineNumber) + ": eeprom needs 512 hex digits";
                return false;
            }
            for (std::size_t i = 0; i < eepromSize; ++i) {
                const int high = hexDigit(value[2 * i]);
                const int low = hexDigit(value[2 * i + 1]);
                if (high < 0 || low < 0) {
                    error = "line " + std::to_string(lineNumber) +
                            ": eeprom holds a character that is no hex digit";
                    return false;
                }
                copy.eeprom_[i] = static_cast<std::uint8_t>(high << 4 | low);
            }
        } else if (name != "version" && name != "revision" && name != "voltages" && name != "voltage-count") {
            error = "line " + std::to_string(lineNumber) + ": unknown entry " + name;
            return false;
        } else if (!copy.applySetting(name, value, error)) {
            error = "line " + std::to_string(lineNumber) + ": " + error;
            return false;
        }
    }
    // The loaded state has no half-received request and counts as saved.
    copy.pending_.clear();
    copy.dirty_ = false;
    copy.journal_ = journal_;
    *this = copy;
    return true;
}

bool OwsSensorFirmware::save(const std::string& path, std::string& error) {
    // Writes to a side file first and renames it over path, so path changes only after the whole
    // state has been written.
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::trunc);
        // The format is the one load() reads back: a comment line, then name=value lines.
        out << "# ows-sensor state\n"
            << "version=" << version_ << "\nrevision=" << revision_ << "\nvoltage-count=" << voltageCount_
            << "\nvoltages=";
        // Every slot is written, not only the first voltageCount_ of them.
        for (std::size_t i = 0; i < voltageSlots; ++i)
            out << (i ? "," : "") << voltages_[i];
        out << "\neeprom=" << hexOf(eeprom_.data(), eeprom_.size()) << "\n";
        out.flush();
        if (!out) {
            error = "cannot write " + temporary;
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        error = "cannot replace " + path + ": " + ec.message();
        // After a failed rename the side file is removed and path keeps its old content.
        std::filesystem::remove(temporary, ec);
        return false;
    }
    // Only a successful save clears dirty_.
    dirty_ = false;
    return true;
}
