// gpib-controller: a "++" GPIB controller with the instruments of a rules file
// behind it, as USB and Ethernet controllers present a GPIB bus to a host.
// Lines from the host end at an unescaped CR or LF; a line starting with "++"
// is a command to the controller, any other is data for the addressed
// instrument (ESC makes the next byte data, even CR, LF, ESC or '+').
#include "sim/device/DevicePersonality.h"

#include <chrono>
#include <thread>

namespace devicesim {

namespace {

// ESC: makes the byte after it data.
constexpr char escapeByte = 0x1b;

class GpibControllerPersonality : public DevicePersonality {
public:
    GpibControllerPersonality(DeviceJournal& journal, gpibsim::GpibBus bus, int board)
        : journal_(journal), bus_(std::move(bus)), board_(board) {}

    // A byte-at-a-time state machine whose line, escape and count survive between calls, so a line
    // split across reads still works. The escape test comes first, so ESC ESC yields one literal
    // ESC. Empty lines are ignored.
    void received(const std::string& bytes, DeviceOutput& out) override {
        for (const char c : bytes) {
            if (escaped_) {
                escaped_ = false;
                append(c, true);
            } else if (c == escapeByte) {
                escaped_ = true;
            } else if (c == '\r' || c == '\n') {
                if (!line_.empty()) {
                    handleLine(out);
                }
                line_.clear();
                plainStart_ = 0;
            } else {
                append(c, false);
            }
        }
    }

    void disconnected() override {
        line_.clear();
        escaped_ = false;
        plainStart_ = 0;
    }

private:
    void append(char c, bool wasEscaped) {
        // Counts unescaped bytes only while no escaped byte has come yet. "ESC + ESC + x" then
        // leaves plainStart_ at 0, so "++x" goes out as data.
        if (line_.size() == plainStart_ && !wasEscaped) {
            ++plainStart_; // counts the unescaped bytes the line starts with
        }
        line_ += c;
    }

    void handleLine(DeviceOutput& out) {
        // Both leading '+' must be unescaped to make a command.
        if (plainStart_ >= 2 && line_.compare(0, 2, "++") == 0) {
            command(line_.substr(2), out);
            return;
        }
        std::string data = line_;
        // eos 0 appends CR LF, 1 appends CR, 2 appends LF, and 3 appends nothing.
        switch (eos_) {
        case 0:
            data += "\r\n";
            break;
        case 1:
            data += '\r';
            break;
        case 2:
            data += '\n';
            break;
        default:
            break;
        }
        const gpibsim::Outcome outcome = bus_.write(board_, address_, data);
        journal_.record("device-write", gpibsim::JsonLine()
                                            .add("pad", address_)
                                            .add("data", data)
                                            .add("hex", gpibsim::toHex(data))
                                            .addBool("ok", outcome == gpibsim::Outcome::Ok));
        // Auto-read follows only a successful write.
        if (autoRead_ && outcome == gpibsim::Outcome::Ok) {
            read(-1, out);
        }
    }

    // "name args" of a "++" command.
    void command(const std::string& text, DeviceOutput& out) {
        // The name ends at the first blank; only trailing blanks are trimmed from the argument, so
        // "++addr 5 " reads as addr with "5".
        const std::size_t blank = text.find(' ');
        const std::string name = text.substr(0, blank);
        std::string argument = blank == std::string::npos ? std::string() : text.substr(blank + 1);
        while (!argument.empty() && argument.back() == ' ') {
            argument.pop_back();
        }
        bool known = true;
        if (name == "addr") {
            // A bad argument makes the command count as unknown and gets "Unrecognized command".
            known = setting(argument, address_, 0, 30, out);
        } else if (name == "mode") {
            known = setting(argument, mode_, 0, 1, out);
        } else if (name == "auto") {
            known = setting(argument, autoRead_, 0, 1, out);
        } else if (name == "eoi") {
            known = setting(argument, eoi_, 0, 1, out);
        } else if (name == "eos") {
            known = setting(argument, eos_, 0, 3, out);
        } else if (name == "read_tmo_ms") {
            known = setting(argument, readTimeoutMs_, 1, 3000, out);
        } else if (name == "read") {
            // "++read" and "++read eoi" read to END; "++read 10" stops after a byte 10.
            if (argument.empty() || argument == "eoi") {
                read(-1, out);
            } else if (int byte = 0; number(argument, 0, 255, byte)) {
                read(byte, out);
            } else {
                known = false;
            }
        } else if (name == "clr") {
            // The outcome goes only to the journal; the host gets no reply.
            const gpibsim::Outcome outcome = bus_.clear(board_, address_);
            journal_.record(
                "clear",
                gpibsim::JsonLine().add("pad", address_).addBool("ok", outcome == gpibsim::Outcome::Ok));
        } else if (name == "trg") {
            trigger(argument);
        } else if (name == "ver") {
            out.send("device-sim gpib-controller\r\n");
        } else if (name == "ifc" || name == "loc" || name == "llo" || name == "rst" || name == "savecfg") {
            // Accepted; the simulated bus has nothing to do for them.
        } else {
            known = false;
        }
        // Every command is journaled with whether it was recognised.
        journal_.record("command", gpibsim::JsonLine().add("text", "++" + text).addBool("known", known));
        if (!known) {
            out.send("Unrecognized command\r\n");
        }
    }

    static bool number(const std::string& text, int low, int high, int& value) {
        // Digits only and at most five, so stoi cannot overflow.
        if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) {
            return false;
        }
        value = std::stoi(text);
        return value >= low && value <= high;
    }

    // "++name N" sets, "++name" answers the value.
    bool setting(const std::string& argument, int& value, int low, int high, DeviceOutput& out) {
        if (argument.empty()) {
            out.send(std::to_string(value) + "\r\n");
            return true;
        }
        return number(argument, low, high, value);
    }
    bool setting(const std::string& argument, bool& value, int low, int high, DeviceOutput& out) {
        // Goes through 0 or 1, so the query form answers "0" or "1".
        int number = value ? 1 : 0;
        const bool ok = setting(argument, number, low, high, out);
        value = number != 0;
        return ok;
    }

    void trigger(const std::string& argument) {
        std::vector<int> addresses;
        std::size_t at = 0;
        // Space-separated addresses with invalid tokens skipped: "3 x 5" triggers 3 and 5. None
        // valid falls back to the addressed instrument.
        while (at < argument.size()) {
            const std::size_t end = std::min(argument.find(' ', at), argument.size());
            if (int pad = 0; number(argument.substr(at, end - at), 0, 30, pad)) {
                addresses.push_back(pad);
            }
            at = end + 1;
        }
        if (addresses.empty()) {
            addresses.push_back(address_);
        }
        for (const int pad : addresses) {
            const gpibsim::Outcome outcome = bus_.trigger(board_, pad);
            journal_.record(
                "trigger",
                gpibsim::JsonLine().add("pad", pad).addBool("ok", outcome == gpibsim::Outcome::Ok));
        }
    }

    // Reads from the addressed instrument up to END, or up to `untilByte`
    // (-1: END only), and passes it on. Nothing goes out when the instrument
    // does not talk within the read time-out.
    void read(int untilByte, DeviceOutput& out) {
        std::string answer;
        unsigned waited = 0;
        for (;;) {
            // Without a terminator it asks for everything at once; with one it reads a byte at a
            // time to test each.
            const std::size_t count = untilByte < 0 ? static_cast<std::size_t>(-1) : 1;
            const gpibsim::ReadResult part =
                bus_.read(board_, address_, count, static_cast<std::uint32_t>(readTimeoutMs_));
            if (part.outcome != gpibsim::Outcome::Ok) {
                if (answer.empty()) {
                    // With nothing read, the wait is the time-out the bus reports; otherwise the
                    // delays of the parts read add up.
                    waited = part.delayMs;
                }
                break;
            }
            waited += part.delayMs;
            answer += part.bytes;
            if (part.end || (untilByte >= 0 && static_cast<unsigned char>(answer.back()) == untilByte)) {
                break;
            }
        }
        if (waited != 0) {
            // One sleep at the end gives the host the instrument's timing, and it blocks the
            // session loop meanwhile.
            std::this_thread::sleep_for(std::chrono::milliseconds(waited));
        }
        journal_.record(
            "read",
            gpibsim::JsonLine().add("pad", address_).add("data", answer).addBool("timeout", answer.empty()));
        if (!answer.empty()) {
            out.send(answer);
        }
    }

    DeviceJournal& journal_;
    gpibsim::GpibBus bus_;
    int board_;
    int address_ = 0;
    // Only stored and reported by ++mode; nothing else reads it, nor eoi_ below.
    bool mode_ = true; // controller
    bool autoRead_ = false;
    bool eoi_ = true;
    int eos_ = 0; // CR LF appended to data until the host says otherwise
    int readTimeoutMs_ = 500;
    std::string line_;
    // The number of unescaped bytes at the start of line_.
    std::size_t plainStart_ = 0;
    bool escaped_ = false;
};

} // namespace

std::unique_ptr<DevicePersonality> makeGpibController(const PersonalityContext& context, std::string& error) {
    if (context.scriptPath.empty()) {
        error = "gpib-controller needs --script RULES.json";
        return nullptr;
    }
    gpibsim::GpibBus bus;
    if (!bus.loadFile(context.scriptPath, error)) {
        return nullptr;
    }
    int board = 0;
    if (auto b = context.settings.find("board"); b != context.settings.end()) {
        // The value must be one or two digits; anything else fails the personality with an error.
        if (b->second.empty() || b->second.size() > 2 ||
            b->second.find_first_not_of("0123456789") != std::string::npos) {
            error = "--set board= needs a board number 0 to 15";
            return nullptr;
        }
        board = std::stoi(b->second);
    }
    return std::make_unique<GpibControllerPersonality>(*context.journal, std::move(bus), board);
}

} // namespace devicesim
