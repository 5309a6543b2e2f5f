// usbtmc-34410: a 34410-class meter as its USB test-and-measurement device
// node shows it, on a raw pseudo-terminal: a command is a line ending in LF,
// each query gets exactly one answer ending in LF, settings get none. A
// --script rules file (the GPIB rules format, its first device) is asked
// first; a rule without answer keeps the meter silent for that command.
// --drop and --delay make it silent or late as a whole.
#include "platform/Numbers.h"
#include "sim/device/DevicePersonality.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace devicesim {

namespace {

// Simulates a meter that answers line by line. received cuts lines at LF and drops a trailing CR.
// handle asks the script's rules first, otherwise meter, then journals the request and sends any
// answer with an LF ensured. meter keeps one piece of state, the measuring function, and READ?
// reads it. The returned values come from the readings map fixed at construction, keyed by
// function name plus "idn", "min" and "max". makeUsbTmcMeter fills that map from defaults and
// --set values.
class UsbTmcMeterPersonality : public DevicePersonality {
public:
    UsbTmcMeterPersonality(DeviceJournal& journal, std::vector<gpibsim::Rule> rules,
                           std::map<std::string, std::string> readings)
        : journal_(journal), rules_(std::move(rules)), readings_(std::move(readings)) {}

    void received(const std::string& bytes, DeviceOutput& out) override {
        for (const char c : bytes) {
            // Only LF ends a command; CR LF works because the CR is dropped, and empty lines are
            // ignored.
            if (c == '\n') {
                std::string line = pending_;
                pending_.clear();
                if (!line.empty() && line.back() == '\r') {
                    line.pop_back();
                }
                if (!line.empty()) {
                    handle(line, out);
                }
            } else {
                pending_ += c;
            }
        }
    }

private:
    void handle(const std::string& line, DeviceOutput& out) {
        std::string answer;
        bool answered = false;
        bool scripted = false;
        for (gpibsim::Rule& rule : rules_) {
            if (!gpibsim::ruleFits(rule, line)) {
                continue;
            }
            scripted = true;
            // A fitting rule with no answers or a failing outcome keeps the meter silent for this
            // command. Once the list is used up, the last answer repeats.
            if (!rule.answers.empty() && rule.fail == gpibsim::Outcome::Ok) {
                answer = rule.answers[std::min(rule.answered, rule.answers.size() - 1)];
                ++rule.answered;
                answered = true;
            }
            break;
        }
        if (!scripted) {
            answered = meter(line, answer);
        }
        // Scripted and built-in answers alike get an LF if they lack one; an empty scripted answer
        // goes out as a lone LF.
        if (answered && (answer.empty() || answer.back() != '\n')) {
            answer += '\n';
        }
        journal_.record("request", gpibsim::JsonLine()
                                       .add("data", line)
                                       .add("answer", answered ? answer : std::string())
                                       .addBool("scripted", scripted));
        if (answered) {
            out.send(answer);
        }
    }

    std::string reading(const std::string& name) const {
        const auto it = readings_.find(name);
        // The stored text is parsed at answer time and printed in signed scientific notation:
        // "1.0" becomes "+1.00000000E+00". A name not in the map reads as 0.
        return platform::formatC("%+.8E",
                                 platform::parseLeadingDouble(it == readings_.end() ? "0" : it->second));
    }

    // The meter's own behaviour: the function of the last CONF or MEAS is
    // what READ? measures.
    bool meter(const std::string& line, std::string& answer) {
        if (line == "*IDN?") {
            // "idn" is always present, because makeUsbTmcMeter seeds it.
            answer = readings_.at("idn");
            return true;
        }
        if (line == "SYST:PRES" || line == "*RST") {
            // Only CONF, SYST:PRES and *RST change function_.
            function_ = "volts";
            return false;
        }
        static const std::pair<const char*, const char*> functions[] = {
            {"VOLT:DC", "volts"}, {"CURR:DC", "amps"}, {"VOLT:AC", "acvolts"}, {"CURR:AC", "acamps"}};
        // Matching is by prefix, so "CONF:VOLT:DC 10,0.001" selects volts and "MEAS:CURR:AC? 1"
        // answers acamps. CONF only changes the function and gets no answer.
        for (const auto& [prefix, name] : functions) {
            if (line.rfind(std::string("CONF:") + prefix, 0) == 0) {
                function_ = name;
                return false;
            }
            if (line.rfind(std::string("MEAS:") + prefix + "?", 0) == 0) {
                answer = reading(name);
                return true;
            }
        }
        // READ? reads the function function_ holds: volts at start or after a reset, otherwise the
        // last CONF's.
        if (line == "READ?") {
            answer = reading(function_);
            return true;
        }
        if (line == "CALC:AVER:MIN?" || line == "CALC:AVER:MAX?") {
            answer = reading(line == "CALC:AVER:MIN?" ? "min" : "max");
            return true;
        }
        // Any other command is taken silently.
        return false;
    }

    DeviceJournal& journal_;
    std::vector<gpibsim::Rule> rules_;
    std::map<std::string, std::string> readings_;
    std::string function_ = "volts";
    std::string pending_;
};

} // namespace

std::unique_ptr<DevicePersonality> makeUsbTmcMeter(const PersonalityContext& context, std::string& error) {
    std::vector<gpibsim::Rule> rules;
    if (!context.scriptPath.empty()) {
        std::ifstream in(context.scriptPath, std::ios::binary);
        if (!in) {
            error = "cannot read the script " + context.scriptPath;
            return nullptr;
        }
        std::stringstream text;
        text << in.rdbuf();
        std::vector<gpibsim::Device> devices;
        if (!gpibsim::parseRules(text.str(), devices, error)) {
            error = context.scriptPath + ": " + error;
            return nullptr;
        }
        // Only the first device's rules are used.
        if (!devices.empty()) {
            rules = std::move(devices.front().rules);
        }
    }
    // These are the defaults. Each --set must name one of these keys, and every value but idn must
    // start with a number; the value is kept as text.
    std::map<std::string, std::string> readings{
        {"idn", "SIM,34410A,0,2.35"}, {"volts", "1.0"}, {"amps", "0.01"}, {"acvolts", "0.5"},
        {"acamps", "0.005"},          {"min", "0.49"},  {"max", "0.51"}};
    for (const auto& [name, value] : context.settings) {
        if (readings.count(name) == 0) {
            error = "unknown setting " + name + " (idn=, volts=, amps=, acvolts=, acamps=, min=, max=)";
            return nullptr;
        }
        if (name != "idn" && !platform::findLeadingDouble(value).has_value()) {
            error = name + "=" + value + " is not a number";
            return nullptr;
        }
        readings[name] = value;
    }
    return std::make_unique<UsbTmcMeterPersonality>(*context.journal, std::move(rules), std::move(readings));
}

} // namespace devicesim
