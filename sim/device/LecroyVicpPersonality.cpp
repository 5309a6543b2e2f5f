// lecroy-vicp: an oscilloscope's network protocol on TCP (electronics/
// VicpProtocol.h) with the answers of a rules file (--script, its first
// device). Each message the client ends (end-of-message flag) is one
// command, compared without its trailing line end; an answer goes back in
// packets of at most --set split=N bytes (whole by default), the last one
// flagged end-of-message. --set cut=N hangs up after N bytes of an answer's
// packets, as a scope that drops the connection mid-answer.
#include "electronics/VicpProtocol.h"
#include "platform/Numbers.h"
#include "sim/device/DevicePersonality.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace devicesim {

namespace {

// Renders bytes as two-digit lowercase hex separated by single spaces, for the journal; the bytes
// 0x01 0x02 0xab give "01 02 ab".
std::string hexOf(const std::uint8_t* bytes, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += platform::formatC(i == 0 ? "%02x" : " %02x", bytes[i]);
    }
    return text;
}

// Keeps the bytes of an unfinished packet in pending_ and the data of an unfinished message in
// message_ until a packet flagged end-of-message completes a command. handle() matches that
// command against the rules, and sendAnswer() sends the answer back in packets.
class LecroyVicpPersonality : public DevicePersonality {
public:
    LecroyVicpPersonality(DeviceJournal& journal, std::vector<gpibsim::Rule> rules, std::size_t split,
                          std::size_t cut)
        : journal_(journal), rules_(std::move(rules)), split_(split), cut_(cut) {}

    void received(const std::string& bytes, DeviceOutput& out) override {
        pending_ += bytes;
        // One call may carry several packets or only part of one; the loop takes each whole packet
        // in turn and leaves a partial one in pending_ for the next call.
        while (pending_.size() >= vicp::headerSize) {
            const auto* raw = reinterpret_cast<const std::uint8_t*>(pending_.data());
            const vicp::Header header = vicp::decode(raw);
            // The header gives the data length, so nothing is consumed until the header and all of
            // its data have arrived.
            if (pending_.size() < vicp::headerSize + header.length) {
                return;
            }
            journal_.record("packet", gpibsim::JsonLine()
                                          .add("header", hexOf(raw, vicp::headerSize))
                                          .add("flags", header.flags)
                                          .add("sequence", header.sequence)
                                          .add("length", static_cast<long long>(header.length)));
            message_ += pending_.substr(vicp::headerSize, header.length);
            pending_.erase(0, vicp::headerSize + header.length);
            // The answer's packets carry the sequence number of the latest packet taken from the
            // client.
            sequence_ = header.sequence;
            if ((header.flags & vicp::flagEoi) != 0) {
                std::string command;
                // Swapping empties message_, so the next command starts fresh even while handle()
                // runs.
                command.swap(message_);
                handle(command, out);
            }
        }
    }

    // Drops partial packets and messages so a new connection starts from nothing; the rules keep
    // their answer counters.
    void disconnected() override {
        pending_.clear();
        message_.clear();
    }

private:
    void handle(std::string command, DeviceOutput& out) {
        // Strips any mix of trailing CR and LF, so "C1:VDIV?\r\n" is matched as "C1:VDIV?".
        while (!command.empty() && (command.back() == '\n' || command.back() == '\r')) {
            command.pop_back();
        }
        std::string answer;
        bool answered = false;
        // Only the first fitting rule counts; a fitting rule without answers, or with a failure
        // outcome, ends the search and no answer is sent.
        for (gpibsim::Rule& rule : rules_) {
            if (!gpibsim::ruleFits(rule, command)) {
                continue;
            }
            if (!rule.answers.empty() && rule.fail == gpibsim::Outcome::Ok) {
                // Answers are given in order, and the last one repeats once they run out: with two
                // answers, the third request gets the second answer again.
                answer = rule.answers[std::min(rule.answered, rule.answers.size() - 1)];
                ++rule.answered;
                answered = true;
            }
            break;
        }
        journal_.record("request", gpibsim::JsonLine()
                                       .add("data", command.size() > 200 ? command.substr(0, 200) : command)
                                       .add("length", static_cast<long long>(command.size()))
                                       .add("answer", answered ? answer : std::string()));
        if (answered) {
            sendAnswer(answer, out);
        }
    }

    void sendAnswer(const std::string& answer, DeviceOutput& out) {
        // With no split the whole answer goes in one packet; the minimum of 1 lets an empty answer
        // still go out as one header-only packet flagged end-of-message.
        const std::size_t piece = split_ == 0 ? std::max<std::size_t>(answer.size(), 1) : split_;
        std::size_t sent = 0;
        std::size_t at = 0;
        do {
            // With split=4, a 10-byte answer goes out as 4, 4 and 2 bytes of data, and only the
            // last packet carries the end-of-message flag.
            const std::size_t length = std::min(piece, answer.size() - at);
            const bool last = at + length >= answer.size();
            const auto header =
                vicp::encode({static_cast<std::uint8_t>(vicp::flagData | (last ? vicp::flagEoi : 0)),
                              vicp::version, sequence_, static_cast<std::uint32_t>(length)});
            std::string packet(header.begin(), header.end());
            packet += answer.substr(at, length);
            // sent counts header bytes as well as data; with cut=5 and a first packet longer than
            // that, only its first 5 bytes go out before the hang-up.
            if (cut_ != 0 && sent + packet.size() > cut_) {
                out.send(packet.substr(0, cut_ - sent));
                journal_.record("hang-up", gpibsim::JsonLine().add("after", static_cast<long long>(cut_)));
                out.hangUp();
                return;
            }
            out.send(packet);
            sent += packet.size();
            at += length;
        } while (at < answer.size());
    }

    DeviceJournal& journal_;
    std::vector<gpibsim::Rule> rules_;
    std::size_t split_;
    std::size_t cut_;
    std::string pending_;
    std::string message_;
    std::uint8_t sequence_ = 0;
};

} // namespace

// Builds the personality from the first device of the rules file and the split and cut settings.
// Returns null with error set when the file cannot be read or parsed, or a setting is unknown or
// below 1.
std::unique_ptr<DevicePersonality> makeLecroyVicp(const PersonalityContext& context, std::string& error) {
    std::vector<gpibsim::Rule> rules;
    // Without a script there are no rules, so commands are journaled but never answered.
    if (!context.scriptPath.empty()) {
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
        // Rules of any later devices in the file are ignored.
        if (!devices.empty()) {
            rules = std::move(devices.front().rules);
        }
    }
    std::size_t split = 0;
    std::size_t cut = 0;
    for (const auto& [name, value] : context.settings) {
        const int number = platform::parseLeadingInt(value);
        if ((name != "split" && name != "cut") || number < 1) {
            error = "unknown setting " + name + "=" + value + " (split=BYTES, cut=BYTES)";
            return nullptr;
        }
        (name == "split" ? split : cut) = static_cast<std::size_t>(number);
    }
    return std::make_unique<LecroyVicpPersonality>(*context.journal, std::move(rules), split, cut);
}

} // namespace devicesim
