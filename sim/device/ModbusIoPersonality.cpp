// modbus-io: a remote digital I/O module as a Modbus RTU slave behind a
// wireless modem: discrete inputs, coils and input registers (register 4 the
// supply voltage in counts of 47 mV). Faults by setting: another address, a
// bad CRC, a short answer, an exception answer, a wrong byte count, or
// silence; for one function only, and after some requests answered normally.
#include "electronics/ModbusRtu.h"
#include "sim/device/DevicePersonality.h"

#include <array>
#include <vector>

namespace devicesim {

namespace {

// Sizes of the three tables; each request's range is checked against them so an index stays inside
// its array.
constexpr int inputCount = 64;
constexpr int coilCount = 64;
constexpr int registerCount = 16;

// Accepts only plain decimal digits, at most seven so std::stol cannot overflow, and rejects
// values above maximum; empty text fails.
bool parseNumber(const std::string& text, long maximum, long& value) {
    if (text.empty() || text.size() > 7 || text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    value = std::stol(text);
    return value <= maximum;
}

// Answers fixed-length requests addressed to address_ from the inputs, coils and registers tables.
// Before sending, it bends the finished answer according to fault_, faultAfter_ and
// faultFunction_.
class ModbusIoPersonality : public DevicePersonality {
public:
    explicit ModbusIoPersonality(DeviceJournal& journal) : journal_(journal) {}

    // Applies one name=value setting, returning false with error set on an unknown name or an
    // out-of-range value.
    bool apply(const std::string& name, const std::string& value, std::string& error) {
        long number = 0;
        if (name == "address") {
            if (!parseNumber(value, 247, number) || number == 0) {
                error = "address needs a number 1 to 247";
                return false;
            }
            address_ = static_cast<std::uint8_t>(number);
        } else if (name == "inputs") {
            // Character i sets input i; inputs past the end of a shorter string keep their
            // previous state.
            if (value.size() > inputCount || value.find_first_not_of("01") != std::string::npos) {
                error = "inputs needs up to 64 of 0 and 1, input 0 first";
                return false;
            }
            for (std::size_t i = 0; i < value.size(); ++i) {
                inputs_[i] = value[i] == '1';
            }
        } else if (name == "voltage") {
            if (!parseNumber(value, 65535, number)) {
                error = "voltage needs the register value 0 to 65535";
                return false;
            }
            // Only register 4 can be set; the other registers stay zero.
            registers_[4] = static_cast<std::uint16_t>(number);
        } else if (name == "fault") {
            if (value != "none" && value != "wrong-address" && value != "bad-crc" && value != "short" &&
                value != "exception" && value != "silence" && value != "byte-count") {
                error = "fault needs none, wrong-address, bad-crc, short, exception, silence or byte-count";
                return false;
            }
            fault_ = value;
        } else if (name == "fault-after") {
            if (!parseNumber(value, 9999999, number)) {
                error = "fault-after needs a whole number of requests";
                return false;
            }
            faultAfter_ = number;
        } else if (name == "fault-function") {
            if (!parseNumber(value, 255, number)) {
                error = "fault-function needs a function code";
                return false;
            }
            faultFunction_ = static_cast<int>(number);
        } else {
            error =
                "unknown setting " + name + " (address, inputs, voltage, fault, fault-after, fault-function)";
            return false;
        }
        return true;
    }

    void received(const std::string& bytes, DeviceOutput& out) override {
        pending_.insert(pending_.end(), bytes.begin(), bytes.end());
        // Every request this module takes is 8 bytes long.
        while (pending_.size() >= modbus::requestLength) {
            // Copies the next 8 bytes out before erasing them, since handle() works on the request
            // after the buffer has moved on.
            std::vector<std::uint8_t> request(pending_.begin(), pending_.begin() + modbus::requestLength);
            // On a CRC mismatch everything buffered is discarded, including any bytes after this
            // frame, so framing restarts with the next bytes received.
            if (!modbus::crcMatches(request)) {
                // Out of step or damaged: a slave drops what it cannot frame.
                journal_.record("dropped", gpibsim::JsonLine().add("hex", gpibsim::toHex(asText(pending_))));
                pending_.clear();
                return;
            }
            pending_.erase(pending_.begin(), pending_.begin() + modbus::requestLength);
            handle(request, out);
        }
    }

private:
    static std::string asText(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

    void handle(const std::vector<std::uint8_t>& request, DeviceOutput& out) {
        const std::uint8_t function = request[1];
        // Both request words are big-endian; first is the start address or coil number, and second
        // is the quantity or the coil value.
        const int first = (request[2] << 8) | request[3];
        const int second = (request[4] << 8) | request[5];
        // Requests for another address get no answer and do not count towards fault-after.
        if (request[0] != address_) {
            journal_.record("other-address",
                            gpibsim::JsonLine().add("address", static_cast<int>(request[0])));
            return;
        }
        std::vector<std::uint8_t> answer = {address_, function};
        switch (function) {
        case 0x01:
        // Function 0x01 reads coils and readDiscreteInputs reads inputs; both share the bit
        // packing below.
        case modbus::readDiscreteInputs: {
            const bool coils = function == 0x01;
            const int limit = coils ? coilCount : inputCount;
            // The range must lie wholly inside the table: first 60 with second 5 reaches index 64
            // and gets exception 0x02.
            if (second < 1 || second > limit || first + second > limit) {
                answer = exception(function, 0x02);
                break;
            }
            // The data byte count rounds up to whole bytes, so 10 items need 2 bytes.
            answer.push_back(static_cast<std::uint8_t>((second + 7) / 8));
            for (int byte = 0; byte < (second + 7) / 8; ++byte) {
                std::uint8_t bits = 0;
                // Item first + 8 * byte + bit goes into that bit, least significant first. With
                // first 3 and second 10, byte 0 holds items 3 to 10, and bits 0 and 1 of byte 1
                // hold items 11 and 12, with the rest zero.
                for (int bit = 0; bit < 8 && byte * 8 + bit < second; ++bit) {
                    const int index = first + byte * 8 + bit;
                    if (coils ? coils_[static_cast<std::size_t>(index)]
                              : inputs_[static_cast<std::size_t>(index)]) {
                        bits = static_cast<std::uint8_t>(bits | (1 << bit));
                    }
                }
                answer.push_back(bits);
            }
            break;
        }
        case modbus::readInputRegisters:
            if (second < 1 || first + second > registerCount) {
                answer = exception(function, 0x02);
                break;
            }
            // Each register takes two bytes, high byte first, so the count is twice the quantity.
            answer.push_back(static_cast<std::uint8_t>(2 * second));
            for (int r = first; r < first + second; ++r) {
                answer.push_back(static_cast<std::uint8_t>(registers_[static_cast<std::size_t>(r)] >> 8));
                answer.push_back(static_cast<std::uint8_t>(registers_[static_cast<std::size_t>(r)] & 0xFF));
            }
            break;
        case modbus::writeSingleCoil:
            // Only 0xFF00 (on) and 0x0000 (off) are valid coil values; anything else gets
            // exception 0x03 before the coil number is checked.
            if (second != 0xFF00 && second != 0x0000) {
                answer = exception(function, 0x03);
                break;
            }
            if (first >= coilCount) {
                answer = exception(function, 0x02);
                break;
            }
            coils_[static_cast<std::size_t>(first)] = second == 0xFF00;
            journal_.record("coil", gpibsim::JsonLine().add("coil", first).addBool("on", second == 0xFF00));
            // The normal answer repeats the request's first six bytes (address, function, coil and
            // value); the CRC is added below.
            answer.assign(request.begin(), request.begin() + 6); // the echo
            break;
        default:
            answer = exception(function, 0x01);
            break;
        }
        // requests_ counts every request for this address, refused ones included. With fault-after
        // 3, the first three are answered normally and the fourth onward is faulty.
        ++requests_;
        const bool faulty =
            fault_ != "none" && requests_ > faultAfter_ && (faultFunction_ < 0 || faultFunction_ == function);
        const std::string applied = faulty ? fault_ : "none";
        // Faults that change the content run before the CRC is computed, so such answers still
        // carry a matching CRC.
        if (applied == "exception") {
            answer = exception(function, 0x04);
        } else if (applied == "wrong-address") {
            // Answers as the next address up, wrapping 247 to 1, so the reply never carries the
            // configured address.
            answer[0] = static_cast<std::uint8_t>(address_ == 247 ? 1 : address_ + 1);
        } else if (applied == "byte-count" && answer.size() > 2) {
            // Raises the third byte by one; in the read answers this is the byte count.
            ++answer[2];
        }
        appendCrc(answer);
        // Damage to the frame itself comes after the CRC: bad-crc flips bits of the CRC's high
        // byte, and short drops that byte.
        if (applied == "bad-crc") {
            answer.back() ^= 0x5A;
        } else if (applied == "short") {
            answer.pop_back();
        }
        journal_.record("request",
                        gpibsim::JsonLine()
                            .add("function", static_cast<int>(function))
                            .add("first", first)
                            .add("value", second)
                            .add("fault", applied)
                            .add("answer", applied == "silence" ? "" : gpibsim::toHex(asText(answer))));
        // Silence still counts and journals the request, but nothing goes out.
        if (applied != "silence") {
            out.send(asText(answer));
        }
    }

    // An exception answer is the address, the function with the exception bit set, and the code;
    // the CRC is appended later.
    std::vector<std::uint8_t> exception(std::uint8_t function, std::uint8_t code) const {
        return {address_, static_cast<std::uint8_t>(function | modbus::exceptionBit), code};
    }

    // The CRC is appended low byte first.
    static void appendCrc(std::vector<std::uint8_t>& frame) {
        const std::uint16_t crc = modbus::crc16(frame);
        frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
        frame.push_back(static_cast<std::uint8_t>(crc >> 8));
    }

    DeviceJournal& journal_;
    std::uint8_t address_ = 247;
    std::array<bool, inputCount> inputs_{};
    std::array<bool, coilCount> coils_{};
    std::array<std::uint16_t, registerCount> registers_{};
    std::string fault_ = "none";
    // -1 means the fault hits any function.
    int faultFunction_ = -1;
    long faultAfter_ = 0; // requests answered normally before the fault starts
    long requests_ = 0;
    std::vector<std::uint8_t> pending_;
};

} // namespace

// Settings are applied in order; the first invalid one stops the build with error set and no
// personality returned.
std::unique_ptr<DevicePersonality> makeModbusIo(const PersonalityContext& context, std::string& error) {
    auto personality = std::make_unique<ModbusIoPersonality>(*context.journal);
    for (const auto& [name, value] : context.settings) {
        if (!personality->apply(name, value, error)) {
            return nullptr;
        }
    }
    return personality;
}

} // namespace devicesim
