// relay-dlpi0r4: a small relay board on a serial line (9600 bit/s 8N1) that
// answers "'" with "R" and switches three relays by single bytes. A --script
// rules file (its first device) is asked first for each byte, so a test can
// make the board answer wrongly or not at all.
#include "sim/device/DevicePersonality.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>

namespace devicesim {

namespace {

// Simulates a three-relay board that treats every received byte as its own request. handle asks
// the script's rules first; otherwise it answers the quote byte with "R", and any other byte
// switches a relay if the table lists it. record journals each request, and each relay change is
// also journaled as a "relay" event carrying all three states. makeRelayBoard refuses any setting
// and takes the rules of the script's first device.
class RelayBoardPersonality : public DevicePersonality {
public:
    RelayBoardPersonality(DeviceJournal& journal, std::vector<gpibsim::Rule> rules)
        : journal_(journal), rules_(std::move(rules)) {}

    // There is no line framing: "E3" switches relay 1 on and then off.
    void received(const std::string& bytes, DeviceOutput& out) override {
        for (const char c : bytes) {
            handle(static_cast<unsigned char>(c), out);
        }
    }

private:
    struct RelayBytes {
        int relay;
        unsigned char on;
        unsigned char off;
    };
    // Each relay has one byte for on and one for off: "W" turns relay 2 on and "2" turns it off.
    static constexpr std::array<RelayBytes, 3> table{{{1, 'E', '3'}, {2, 'W', '2'}, {3, 'Q', '1'}}};

    // Every byte is a request: journaled with its answer, the script's
    // answer first, then the board's own.
    void handle(unsigned char byte, DeviceOutput& out) {
        const std::string request(1, static_cast<char>(byte));
        for (gpibsim::Rule& rule : rules_) {
            if (!gpibsim::ruleFits(rule, request)) {
                continue;
            }
            std::string answer;
            // A fitting rule with no answers or a failing outcome leaves the answer empty, and an
            // empty answer sends nothing. Once the answers run out, the last one repeats.
            if (!rule.answers.empty() && rule.fail == gpibsim::Outcome::Ok) {
                answer = rule.answers[std::min(rule.answered, rule.answers.size() - 1)];
                ++rule.answered;
            }
            record(request, answer, true);
            if (!answer.empty()) {
                out.send(answer);
            }
            return;
        }
        if (byte == '\'') {
            record(request, "R", false);
            out.send("R");
            return;
        }
        // Bytes outside the table are journaled with an empty answer and otherwise ignored.
        record(request, "", false);
        for (const RelayBytes& row : table) {
            if (byte == row.on || byte == row.off) {
                // After "W" from the start, relays_ is {false, true, false} and the event's relays
                // field is "010".
                relays_[static_cast<std::size_t>(row.relay - 1)] = byte == row.on;
                journal_.record("relay", gpibsim::JsonLine()
                                             .add("relay", row.relay)
                                             .add("state", byte == row.on ? 1 : 0)
                                             .add("relays", states()));
                return;
            }
        }
    }

    void record(const std::string& request, const std::string& answer, bool scripted) {
        journal_.record("request", gpibsim::JsonLine()
                                       .add("data", request)
                                       .add("value", static_cast<int>(static_cast<unsigned char>(request[0])))
                                       .add("answer", answer)
                                       .addBool("scripted", scripted));
    }

    // The three relays as "101" (relay 1 first).
    std::string states() const {
        std::string text;
        for (const bool on : relays_) {
            text += on ? '1' : '0';
        }
        return text;
    }

    DeviceJournal& journal_;
    std::vector<gpibsim::Rule> rules_;
    std::array<bool, 3> relays_{};
};

} // namespace

std::unique_ptr<DevicePersonality> makeRelayBoard(const PersonalityContext& context, std::string& error) {
    // The error names the first setting the container yields.
    if (!context.settings.empty()) {
        error = "unknown setting " + context.settings.begin()->first + " (the relay board takes none)";
        return nullptr;
    }
    std::vector<gpibsim::Rule> rules;
    if (!context.scriptPath.empty()) {
        // The script is read whole in binary mode and handed to parseRules.
        std::ifstream in(context.scriptPath, std::ios::binary);
        if (!in) {
            error = "cannot read the script " + context.scriptPath;
            return nullptr;
        }
        std::ostringstream text;
        text << in.rdbuf();
        std::vector<gpibsim::Device> devices;
        if (!gpibsim::parseRules(text.str(), devices, error)) {
            error = context.scriptPath + ": " + error;
            return nullptr;
        }
        // Only the first device's rules are used; with none, only the board's own bytes apply.
        if (!devices.empty()) {
            rules = std::move(devices.front().rules);
        }
    }
    return std::make_unique<RelayBoardPersonality>(*context.journal, std::move(rules));
}

} // namespace devicesim
