// ows-pwm: the PWM-output electronics behind the output wire, as far as the
// station's link reaches them: asleep until the PWM wake-up pattern has come
// --answer-after times, then one of 0xFF, 0xFE, 0xFD in answer; after the
// station's 0x04 the link check "?" is answered "?" 0xFF.
#include "electronics/OutputWireProtocol.h"
#include "sim/device/DevicePersonality.h"

namespace devicesim {

namespace {

// One pattern is the three bytes sent pwmPatternRepeats times in a row, so run_ must reach this
// count.
constexpr std::size_t patternLength = 3 * outputwire::pwmPatternRepeats;

// Digits only, at most seven, so std::stoi cannot overflow; there is no further range check.
bool parseCount(const std::string& text, int& value) {
    if (text.empty() || text.size() > 7 || text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    value = std::stoi(text);
    return true;
}

class OwsPwmPersonality : public DevicePersonality {
public:
    explicit OwsPwmPersonality(DeviceJournal& journal) : journal_(journal) {}

    bool apply(const std::string& name, const std::string& value, std::string& error) {
        if (name == "answer-after") {
            if (!parseCount(value, answerAfter_)) {
                error = "answer-after needs a whole number 0 to 9999999";
                return false;
            }
        } else if (name == "answer") {
            if (value == "ff" || value == "fe" || value == "fd") {
                // Parses the two hex digits, so "fe" becomes 0xFE; -1 for none keeps the module
                // silent however many patterns come.
                answer_ = std::stoi(value, nullptr, 16);
            } else if (value == "none") {
                answer_ = -1;
            } else {
                error = "answer needs ff, fe, fd or none";
                return false;
            }
        } else if (name == "check") {
            if (value != "pass" && value != "fail") {
                error = "check needs pass or fail";
                return false;
            }
            checkFails_ = value == "fail";
        } else {
            error = "unknown setting " + name + " (answer-after, answer, check)";
            return false;
        }
        return true;
    }

    void received(const std::string& bytes, DeviceOutput& out) override {
        for (char c : bytes) {
            const auto byte = static_cast<std::uint8_t>(c);
            // The link check is answered in every state, asleep or awake, before anything else is
            // looked at.
            if (byte == outputwire::checkRequest) {
                const std::uint8_t second = checkFails_ ? 0x00 : outputwire::checkAnswerPwm;
                journal_.record("check", gpibsim::JsonLine().add("result", checkFails_ ? "fail" : "pass"));
                out.send(std::string{static_cast<char>(outputwire::checkRequest), static_cast<char>(second)});
                continue;
            }
            // Once awake, every byte except the link check is ignored.
            if (awake_) {
                continue;
            }
            // After the wake answer, the module only waits for the station's reply byte; pattern
            // bytes no longer count.
            if (answered_) {
                if (byte == outputwire::pwmReply) {
                    awake_ = true;
                    journal_.record("station-reply");
                }
                continue;
            }
            patternByte(byte, out);
        }
    }

private:
    // Counts whole patterns: 40 times 0xFF 0xFE 0xFD in a row.
    void patternByte(std::uint8_t byte, DeviceOutput& out) {
        // run_ counts consecutive bytes that follow the repeating three-byte sequence; a wrong
        // byte restarts the run at 1 if it could begin a new pattern, and at 0 otherwise.
        if (byte == outputwire::pwmPatternBytes[run_ % 3]) {
            ++run_;
        } else {
            run_ = byte == outputwire::pwmPatternBytes[0] ? 1 : 0;
        }
        if (run_ < patternLength) {
            return;
        }
        // run_ resets so the next pattern is counted from scratch.
        run_ = 0;
        ++patterns_;
        journal_.record(
            "pattern",
            gpibsim::JsonLine().add("kind", "pwm").add("count", static_cast<long long>(patterns_)));
        // With answer-after 2, the first two patterns are only journaled and the third gets the
        // answer byte; patterns keep counting while the answer is none.
        if (patterns_ <= answerAfter_ || answer_ < 0) {
            return;
        }
        answered_ = true;
        journal_.record("wake", gpibsim::JsonLine().add("answer", static_cast<long long>(answer_)));
        out.send(std::string(1, static_cast<char>(answer_)));
    }

    DeviceJournal& journal_;
    int answerAfter_ = 0;
    int answer_ = 0xFF;
    bool checkFails_ = false;
    std::size_t run_ = 0;
    int patterns_ = 0;
    bool answered_ = false;
    bool awake_ = false;
};

} // namespace

std::unique_ptr<DevicePersonality> makeOwsPwm(const PersonalityContext& context, std::string& error) {
    auto personality = std::make_unique<OwsPwmPersonality>(*context.journal);
    for (const auto& [name, value] : context.settings) {
        if (!personality->apply(name, value, error)) {
            return nullptr;
        }
    }
    return personality;
}

} // namespace devicesim
