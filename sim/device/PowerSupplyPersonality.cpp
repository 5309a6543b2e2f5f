// psu-pss and psu-psp: bench supplies on a serial line that keep their volts,
// current limit and output and answer the read-backs of their two command
// sets. A --script rules file (the GPIB rules format, its first device) is
// asked first, so a test can make a read-back wrong or the supply silent.
#include "platform/Numbers.h"
#include "sim/device/DevicePersonality.h"

#include <algorithm>
#include <array>

namespace devicesim {

namespace {

// Simulates a bench supply that speaks one of two command sets, chosen by Series. received splits
// the byte stream into lines. handle asks the script's rules first, otherwise passes the line to
// pss or psp, journals every request and sends any answer. Both command sets share one state: four
// outputs, one on/off flag for all of them, and a voltage limit that only psp uses. measured
// derives the read-back current from an output's volts, its limit and the load resistance fixed at
// construction. makeSupply builds the object from the script file and the idn= and load= settings.
enum class Series { Pss, Psp };

class PowerSupplyPersonality : public DevicePersonality {
public:
    PowerSupplyPersonality(Series series, DeviceJournal& journal, std::vector<gpibsim::Rule> rules,
                           std::string identification, double loadOhms)
        : series_(series), journal_(journal), rules_(std::move(rules)),
          identification_(std::move(identification)), loadOhms_(loadOhms) {}

    // A CR or an LF ends a line, so CR LF yields one line: the second terminator finds pending_
    // empty and is skipped, as is a blank line. Bytes after the last terminator wait in pending_
    // for the next call.
    void received(const std::string& bytes, DeviceOutput& out) override {
        for (const char c : bytes) {
            if (c != '\r' && c != '\n') {
                pending_ += c;
                continue;
            }
            if (!pending_.empty()) {
                const std::string line = pending_;
                pending_.clear();
                handle(line, out);
            }
        }
    }

private:
    struct Output {
        double volts = 0.0;
        double amperes = 0.0; // current limit
    };

    void handle(const std::string& line, DeviceOutput& out) {
        std::string answer;
        bool answered = false;
        bool scripted = false;
        // The first fitting rule decides alone. With no answers or a failing outcome it keeps the
        // supply silent. The built-in command set is then not consulted, so a setting matched by a
        // rule changes no state.
        for (gpibsim::Rule& rule : rules_) {
            if (!gpibsim::ruleFits(rule, line)) {
                continue;
            }
            scripted = true;
            if (!rule.answers.empty() && rule.fail == gpibsim::Outcome::Ok) {
                // Answers are used in order and the last one repeats: with two answers, the third
                // match takes index min(2, 1) = 1.
                answer = rule.answers[std::min(rule.answered, rule.answers.size() - 1)];
                ++rule.answered;
                answered = true;
            }
            break;
        }
        if (!scripted) {
            answered = series_ == Series::Pss ? pss(line, answer) : psp(line, answer);
            if (answered) {
                // Only built-in answers get CR LF; a scripted answer goes out exactly as the rules
                // file has it.
                answer += "\r\n";
            }
        }
        journal_.record("request", gpibsim::JsonLine()
                                       .add("data", line)
                                       .add("answer", answered ? answer : std::string())
                                       .addBool("scripted", scripted));
        if (answered) {
            out.send(answer);
        }
    }

    // The measured current: the load draws volts / ohms, at most the limit.
    double measured(const Output& o) const {
        if (!on_) {
            return 0.0;
        }
        // Example: 5 V into the default 100 ohms draws 0.05 A, under a 1 A limit. A load of 0
        // ohms, which makeSupply accepts, reads the limit itself. With the output off, every
        // channel reads 0.
        return std::min(o.amperes, loadOhms_ > 0.0 ? o.volts / loadOhms_ : o.amperes);
    }

    // ":CHANn:..." gives output n (1 to 4), or nothing.
    Output* channel(const std::string& line, std::string& rest) {
        // Example: ":CHAN2:VOLT 5" gives outputs_[1] and rest ":VOLT 5". The size check needs at
        // least one character after the digit.
        if (line.rfind(":CHAN", 0) != 0 || line.size() < 7 || line[5] < '1' || line[5] > '4') {
            return nullptr;
        }
        rest = line.substr(6);
        return &outputs_[static_cast<std::size_t>(line[5] - '1')];
    }

    bool pss(const std::string& line, std::string& answer) {
        if (line == "*IDN?") {
            answer = identification_;
            return true;
        }
        if (line == "*RST") {
            // *RST zeroes all four outputs and switches off; like every setting, it gets no
            // answer.
            outputs_ = {};
            on_ = false;
            return false;
        }
        if (line.rfind("OUTP:STAT", 0) == 0) {
            if (line == "OUTP:STAT?") {
                answer.assign(1, on_ ? '1' : '0');
                return true;
            }
            // The value starts after "OUTP:STAT " (10 characters), so "OUTP:STAT ON" gives "ON".
            // Any value other than "1" or "ON" switches the output off.
            const std::string value = line.substr(std::min<std::size_t>(line.size(), 10));
            on_ = value == "1" || value == "ON";
            return false;
        }
        std::string rest;
        Output* o = channel(line, rest);
        if (o == nullptr) {
            return false;
        }
        if (rest == ":VOLT?") {
            answer = platform::formatC("%.3f", o->volts);
            return true;
        }
        if (rest == ":CURR?") {
            answer = platform::formatC("%.3f", o->amperes);
            return true;
        }
        if (rest == ":MEAS:CURR?") {
            // Four decimals here, three for the set values: 0.05 A reads "0.0500".
            answer = platform::formatC("%.4f", measured(*o));
            return true;
        }
        if (rest.rfind(":VOLT ", 0) == 0) {
            // Volts and limit take the leading number of the value and are stored without a range
            // check.
            o->volts = platform::parseLeadingDouble(rest.substr(6));
        } else if (rest.rfind(":CURR ", 0) == 0) {
            o->amperes = platform::parseLeadingDouble(rest.substr(6));
        }
        return false;
    }

    bool psp(const std::string& line, std::string& answer) {
        // This command set drives only the first output.
        Output& o = outputs_[0];
        if (line == "*IDN?") {
            answer = identification_;
        } else if (line == "U") {
            answer = platform::formatC("U%02d", voltageLimit_);
        } else if (line == "V") {
            answer = platform::formatC("V%05.2f", o.volts);
        } else if (line == "A") {
            answer = platform::formatC("A%05.3f", measured(o));
        } else if (line == "I") {
            answer = platform::formatC("I%04.2f", o.amperes);
        } else if (line == "F") {
            // The first digit is the output state and the other five are always 0: "F100000" when
            // on.
            answer = std::string("F") + (on_ ? '1' : '0') + "00000";
        } else {
            if (line.rfind("SV ", 0) == 0) {
                // SV is capped at the voltage limit in force at that moment.
                o.volts = std::min(platform::parseLeadingDouble(line.substr(3)), double(voltageLimit_));
            } else if (line.rfind("SI ", 0) == 0) {
                o.amperes = platform::parseLeadingDouble(line.substr(3));
            } else if (line.rfind("SU ", 0) == 0) {
                // The limit stays within 0 to 99 whole volts, so it always fits U's two digits.
                voltageLimit_ = std::clamp(platform::parseLeadingInt(line.substr(3)), 0, 99);
            } else if (line == "KOE") {
                on_ = true;
            } else if (line == "KOD") {
                on_ = false;
            }
            return false; // settings, "KF" and "EEP" are taken silently
        }
        return true;
    }

    Series series_;
    DeviceJournal& journal_;
    std::vector<gpibsim::Rule> rules_;
    std::string identification_;
    double loadOhms_;
    std::array<Output, 4> outputs_{};
    bool on_ = false;
    // Voltage limit in whole volts for psp, set by SU and reported by U.
    int voltageLimit_ = 40;
    std::string pending_;
};

std::unique_ptr<DevicePersonality> makeSupply(Series series, const PersonalityContext& context,
                                              std::string& error) {
    std::vector<gpibsim::Rule> rules;
    if (!context.scriptPath.empty()) {
        std::vector<gpibsim::Device> devices;
        std::string text;
        // The whole script is read in 4096-byte chunks; a file that cannot be opened fails the
        // build with an error naming its path.
        if (std::FILE* f = std::fopen(context.scriptPath.c_str(), "rb")) {
            char buffer[4096];
            std::size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
                text.append(buffer, n);
            }
            std::fclose(f);
        } else {
            error = "cannot read the script " + context.scriptPath;
            return nullptr;
        }
        if (!gpibsim::parseRules(text, devices, error)) {
            error = context.scriptPath + ": " + error;
            return nullptr;
        }
        // Only the first device of the rules file counts. A file with no devices leaves the rules
        // empty, so every line falls to the built-in command set.
        if (!devices.empty()) {
            rules = std::move(devices.front().rules);
        }
    }
    std::string identification = series == Series::Pss ? "SIM,PSS-3203,0,1.0" : "SIM,PSP-405,0,1.0";
    double loadOhms = 100.0;
    for (const auto& [name, value] : context.settings) {
        if (name == "idn") {
            identification = value;
        } else if (name == "load") {
            const std::optional<double> ohms = platform::findLeadingDouble(value);
            // load= takes the leading number of the value and refuses negatives; 0 is accepted.
            if (!ohms.has_value() || *ohms < 0.0) {
                error = "load=" + value + " is not a resistance in ohms";
                return nullptr;
            }
            loadOhms = *ohms;
        } else {
            // Any other setting name fails the build.
            error = "unknown setting " + name + " (idn=, load=)";
            return nullptr;
        }
    }
    return std::make_unique<PowerSupplyPersonality>(series, *context.journal, std::move(rules),
                                                    std::move(identification), loadOhms);
}

} // namespace

std::unique_ptr<DevicePersonality> makePowerSupplyPss(const PersonalityContext& context, std::string& error) {
    return makeSupply(Series::Pss, context, error);
}

std::unique_ptr<DevicePersonality> makePowerSupplyPsp(const PersonalityContext& context, std::string& error) {
    return makeSupply(Series::Psp, context, error);
}

} // namespace devicesim
