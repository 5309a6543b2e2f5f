// newport-esp, optodyne-lddm3 and disto: the motion controller and the two
// laser meters of a linear test bed, on a serial line. A --script rules file
// (the GPIB rules format, its first device) is asked before each device's own
// behaviour, so a test can make an answer wrong or the device silent.
#include "platform/Numbers.h"
#include "sim/device/DevicePersonality.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace devicesim {

namespace {

// What the three share: requests split into lines, scripted rules first, a
// journal entry per request.
class LineDevice : public DevicePersonality {
public:
    // Each device gets its own copy of the rules. The `answered` counters that handle() advances
    // therefore belong to this device alone.
    LineDevice(DeviceJournal& journal, std::vector<gpibsim::Rule> rules)
        : journal_(journal), rules_(std::move(rules)) {}

protected:
    // The device's own answer to one request (without line end); false: silent.
    virtual bool answer(const std::string& request, std::string& out) = 0;

    // Rules are checked in file order, and only the first rule that fits is used. When a rule fits
    // but has no answers, or its outcome is not Ok, the device stays silent and its own answer()
    // is never asked. A test can silence one request this way.
    void handle(const std::string& request, DeviceOutput& out) {
        std::string reply;
        bool answered = false;
        bool scripted = false;
        for (gpibsim::Rule& rule : rules_) {
            if (!gpibsim::ruleFits(rule, request)) {
                continue;
            }
            scripted = true;
            if (!rule.answers.empty() && rule.fail == gpibsim::Outcome::Ok) {
                // Scripted answers are used in turn and the last one repeats. For answers
                // {"A","B"}: the first fit sends A, the second B, and the third and later fits
                // send B again.
                reply = rule.answers[std::min(rule.answered, rule.answers.size() - 1)];
                ++rule.answered;
                answered = true;
            }
            break;
        }
        // The device's own behaviour runs only when no rule fitted. Its state, such as a Newport
        // move, changes only in that case.
        if (!scripted) {
            answered = answer(request, reply);
        }
        // Every request is journalled, including silent ones. The answer is empty whenever nothing
        // was sent, and `scripted` tells whether a rule decided the outcome.
        journal_.record("request", gpibsim::JsonLine()
                                       .add("data", request)
                                       .add("answer", answered ? reply : std::string())
                                       .addBool("scripted", scripted));
        if (answered) {
            out.send(reply);
        }
    }

    // Requests ended by CR or LF (empty lines skipped).
    void splitLines(const std::string& bytes, DeviceOutput& out) {
        // CR and LF both end a request, so "CR LF" gives one request: the second byte finds
        // pending_ empty. An unfinished line stays in pending_ for the next call. For example,
        // "1TP\r\n2T" handles "1TP" and keeps "2T".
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

    DeviceJournal& journal_;
    std::vector<gpibsim::Rule> rules_;
    std::string pending_;
};

// One axis set: position, velocity, a move in progress counted in "MD?" polls.
class NewportEsp : public LineDevice {
public:
    // Defaults used when no --set overrides them. With polls = 2, every move needs three "MD?"
    // polls before it reports done.
    struct Settings {
        int polls = 2;
        std::string version = "ESP SIM Version 1.0";
        std::string identification = "SIM-STAGE, SN 0001";
        unsigned long status = 0;
        double travel = 100.0; // where a jog ends (the limit), either way
    };

    NewportEsp(DeviceJournal& journal, std::vector<gpibsim::Rule> rules, Settings settings)
        : LineDevice(journal, std::move(rules)), settings_(std::move(settings)) {}

    void received(const std::string& bytes, DeviceOutput& out) override { splitLines(bytes, out); }

private:
    struct Axis {
        double position = 0.0;
        double target = 0.0;
        double velocity = 0.0;
        int pollsLeft = 0; // "MD?" answers "0" this many more times
        bool motorOn = false;
    };

    // A bare "VE?" is the controller version. Anything else must start with an axis number from 1
    // to 3, then a two-letter mnemonic, then an argument. For "2PA10.5" that gives axis 2, "PA"
    // and "10.5". "1T", "0TP" and "4TP" get no answer.
    bool answer(const std::string& request, std::string& out) override {
        if (request == "VE?") {
            out = settings_.version + "\r\n";
            return true;
        }
        std::size_t digits = 0;
        while (digits < request.size() && std::isdigit(static_cast<unsigned char>(request[digits])) != 0) {
            ++digits;
        }
        const int number = digits > 0 ? platform::parseLeadingInt(request.substr(0, digits)) : 0;
        if (digits == 0 || number < 1 || number > 3 || request.size() < digits + 2) {
            return false;
        }
        Axis& axis = axes_[static_cast<std::size_t>(number - 1)];
        const std::string mnemonic = request.substr(digits, 2);
        const std::string argument = request.substr(digits + 2);
        // The argument is parsed for every mnemonic, but only PA, PR and VA use `value`.
        const double value = platform::parseLeadingDouble(argument);
        // With polls set to 0 the move ends at once. Otherwise the position stays put until the
        // last "MD?" poll of the move.
        auto startMove = [&](double target) {
            axis.target = target;
            axis.pollsLeft = settings_.polls;
            if (axis.pollsLeft == 0) {
                axis.position = target;
            }
        };
        if (mnemonic == "TP") {
            out = platform::formatC("%.4f\r\n", axis.position);
            return true;
        }
        if (mnemonic == "PH") {
            // The status is printed as at least eight upper-case hex digits. For example, status
            // 0x1A gives "0000001AH, 00H\r\n".
            out = platform::formatC("%08lXH, 00H\r\n", settings_.status);
            return true;
        }
        // Traced with polls = 2 after "1PA5": the first poll takes pollsLeft from 2 to 1 and
        // answers "0". The second takes it to 0, sets the position to 5 and answers "0". The third
        // answers "1". "TP" shows 5 after the second poll.
        if (mnemonic == "MD" && argument == "?") {
            // The move ends at its last poll: the position is reached then.
            const bool done = axis.pollsLeft <= 0;
            if (!done && --axis.pollsLeft == 0) {
                axis.position = axis.target;
            }
            out = done ? "1\r\n" : "0\r\n";
            return true;
        }
        // The per-axis "nVE?" returns the velocity stored by "VA". It is distinct from the bare
        // "VE?" handled at the top of answer().
        if (mnemonic == "VE" && argument == "?") {
            out = platform::formatC("%.4f\r\n", axis.velocity);
            return true;
        }
        if (mnemonic == "ID" && argument == "?") {
            out = settings_.identification + "\r\n";
            return true;
        }
        // Motion and setup commands change state but send nothing back. A client sees them only
        // through later queries.
        if (mnemonic == "PA") {
            startMove(value);
        } else if (mnemonic == "PR") {
            startMove(axis.position + value);
        } else if (mnemonic == "VA") {
            axis.velocity = value;
        } else if (mnemonic == "MV") {
            // "-" jogs to minus travel, and any other argument jogs to plus travel. With travel
            // 100, "1MV-" targets -100 and "1MV+" targets 100.
            startMove(argument == "-" ? -settings_.travel : settings_.travel);
        } else if (mnemonic == "OR") {
            startMove(0.0);
        } else if (mnemonic == "ST") {
            // The position moves only at a move's last poll. Stopping therefore leaves the axis
            // where the interrupted move started and cancels the pending target.
            axis.pollsLeft = 0;
            axis.target = axis.position;
        } else if (mnemonic == "MO") {
            axis.motorOn = true;
        } else if (mnemonic == "MF") {
            axis.motorOn = false;
        }
        // "SN" (units) and anything else are taken silently.
        return false;
    }

    Settings settings_;
    // Axes 1 to 3 map to indices 0 to 2. The range check in answer() keeps the index in bounds.
    Axis axes_[3];
};

// The displacement meter: "AS" reads (inches from the zero), "AR" zeroes.
// Requests come without a line end.
class OptodyneLddm3 : public LineDevice {
public:
    OptodyneLddm3(DeviceJournal& journal, std::vector<gpibsim::Rule> rules, double position, bool ready)
        : LineDevice(journal, std::move(rules)), position_(position), ready_(ready) {}

    // Requests are exactly two characters, with CR and LF dropped wherever they fall. "ASAR" gives
    // "AS" then "AR", and an "A" and an "S" from separate calls still pair up. One extra byte
    // shifts all later pairs.
    void received(const std::string& bytes, DeviceOutput& out) override {
        for (const char c : bytes) {
            if (c == '\r' || c == '\n') {
                continue;
            }
            pending_ += c;
            if (pending_.size() == 2) {
                const std::string request = pending_;
                pending_.clear();
                handle(request, out);
            }
        }
    }

private:
    bool answer(const std::string& request, std::string& out) override {
        if (request == "AS") {
            // Example: position 1.25 after zeroing at 0.25, and ready, gives "A 1.00000 \r\n".
            // When not ready, a space replaces the A.
            out = platform::formatC("%s %.5f \r\n", ready_ ? "A" : " ", position_ - zero_);
            return true;
        }
        if (request == "AR") {
            // position_ never changes after construction, so every "AS" after "AR" reads 0.00000.
            zero_ = position_;
        }
        return false;
    }

    double position_;
    bool ready_;
    double zero_ = 0.0;
};

// The hand-held distance meter: asleep for a number of "o" wake-ups, then
// "?"; "G" measures with an 18-byte answer in tenths of a millimetre.
class Disto : public LineDevice {
public:
    Disto(DeviceJournal& journal, std::vector<gpibsim::Rule> rules, double distance, int asleep, int error)
        : LineDevice(journal, std::move(rules)), distance_(distance), asleep_(asleep), error_(error) {}

    void received(const std::string& bytes, DeviceOutput& out) override { splitLines(bytes, out); }

private:
    // A countdown of unanswered wake-ups. With asleep = 2, the first two "o" requests are silent
    // and the third answers "?". After that, every "o" answers.
    bool answer(const std::string& request, std::string& out) override {
        if (request == "o") {
            if (asleep_ > 0) {
                --asleep_;
                return false;
            }
            out = "?\r\n";
            return true;
        }
        if (request == "G") {
            // An error code wins over the distance, so 7 gives "@E007\r\n". Otherwise 500 mm
            // becomes 5000 tenths: "31..00+00005000 \r\n", which is 18 bytes with CR LF.
            out = error_ != 0 ? platform::formatC("@E%03d\r\n", error_)
                              : platform::formatC("31..00+%08ld \r\n", std::lround(distance_ * 10.0));
            return true;
        }
        return false; // "p" and the rest are taken silently
    }

    double distance_;
    int asleep_;
    int error_;
};

// Without --script there are no rules and the device behaves on its own. The whole file is read in
// binary, parsed, and a parse error is prefixed with the script path.
bool loadRules(const PersonalityContext& context, std::vector<gpibsim::Rule>& rules, std::string& error) {
    if (context.scriptPath.empty()) {
        return true;
    }
    std::string text;
    std::FILE* f = std::fopen(context.scriptPath.c_str(), "rb");
    if (f == nullptr) {
        error = "cannot read the script " + context.scriptPath;
        return false;
    }
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        text.append(buffer, n);
    }
    std::fclose(f);
    std::vector<gpibsim::Device> devices;
    if (!gpibsim::parseRules(text, devices, error)) {
        error = context.scriptPath + ": " + error;
        return false;
    }
    if (!devices.empty()) {
        // Only the first device of the rules file is used; any later devices are ignored. A file
        // with no devices leaves the rules empty.
        rules = std::move(devices.front().rules);
    }
    return true;
}

// Reads the settings through `take` (name, value, error); false on the first it refuses.
bool readSettings(const PersonalityContext& context,
                  const std::function<bool(const std::string&, const std::string&)>& take, const char* known,
                  std::string& error) {
    // Settings are checked in command-line order and stop at the first refusal. The callback gives
    // no reason of its own, so the message names the setting and the accepted list, e.g. "setting
    // polls=-1 is not taken (polls=, ...)".
    for (const auto& [name, value] : context.settings) {
        if (!take(name, value)) {
            error = "setting " + name + "=" + value + " is not taken (" + known + ")";
            return false;
        }
    }
    return true;
}

// `out` is left unchanged on failure, so a refused value never overwrites the caller's default.
bool number(const std::string& text, double& out) {
    const std::optional<double> value = platform::findLeadingDouble(text);
    if (!value) {
        return false;
    }
    out = *value;
    return true;
}

} // namespace

std::unique_ptr<DevicePersonality> makeNewportEsp(const PersonalityContext& context, std::string& error) {
    std::vector<gpibsim::Rule> rules;
    NewportEsp::Settings settings;
    double polls = 0.0;
    // The script is loaded before the settings, so a bad script is reported even when a setting is
    // also wrong.
    const bool good = loadRules(context, rules, error) &&
                      readSettings(
                          context,
                          [&](const std::string& name, const std::string& value) {
                              if (name == "polls") {
                                  if (!number(value, polls) || polls < 0) {
                                      return false;
                                  }
                                  // The poll count is read as a number and truncated, so "2.7"
                                  // gives 2 polls. Negative values are refused just above.
                                  settings.polls = static_cast<int>(polls);
                                  return true;
                              }
                              if (name == "version") {
                                  settings.version = value;
                                  return true;
                              }
                              if (name == "id") {
                                  settings.identification = value;
                                  return true;
                              }
                              if (name == "status") {
                                  char* end = nullptr;
                                  // The status is read in base 16, and the whole value must be
                                  // consumed. "1A" and "0x1A" pass, while "" and "1Ag" are
                                  // refused.
                                  settings.status = std::strtoul(value.c_str(), &end, 16);
                                  return end != value.c_str() && *end == '\0';
                              }
                              if (name == "travel") {
                                  return number(value, settings.travel);
                              }
                              return false;
                          },
                          "polls=, version=, id=, status=HEX, travel=", error);
    if (!good) {
        return nullptr;
    }
    return std::make_unique<NewportEsp>(*context.journal, std::move(rules), settings);
}

std::unique_ptr<DevicePersonality> makeOptodyneLddm3(const PersonalityContext& context, std::string& error) {
    std::vector<gpibsim::Rule> rules;
    double position = 0.0;
    double ready = 1.0;
    const bool good =
        loadRules(context, rules, error) && readSettings(
                                                context,
                                                [&](const std::string& name, const std::string& value) {
                                                    if (name == "position") {
                                                        return number(value, position);
                                                    }
                                                    if (name == "ready") {
                                                        return number(value, ready);
                                                    }
                                                    return false;
                                                },
                                                "position=INCHES, ready=0|1", error);
    if (!good) {
        return nullptr;
    }
    // Any non-zero `ready` counts as ready, so ready=0.5 sets the "A" flag in "AS" answers.
    return std::make_unique<OptodyneLddm3>(*context.journal, std::move(rules), position, ready != 0.0);
}

std::unique_ptr<DevicePersonality> makeDisto(const PersonalityContext& context, std::string& error) {
    std::vector<gpibsim::Rule> rules;
    // The distance is in millimetres and defaults to 500. An error code of 0 means measuring
    // works.
    double distance = 500.0;
    double asleep = 0.0;
    double code = 0.0;
    const bool good = loadRules(context, rules, error) &&
                      readSettings(
                          context,
                          [&](const std::string& name, const std::string& value) {
                              if (name == "distance") {
                                  return number(value, distance);
                              }
                              if (name == "asleep") {
                                  return number(value, asleep) && asleep >= 0;
                              }
                              if (name == "error") {
                                  // Codes are limited to 0 to 999, so a code always fits the three
                                  // digits of "@E%03d".
                                  return number(value, code) && code >= 0 && code < 1000;
                              }
                              return false;
                          },
                          "distance=MM, asleep=N, error=CODE", error);
    if (!good) {
        return nullptr;
    }
    // Both values pass through double. asleep=2.9 becomes 2 unanswered wake-ups, and a fractional
    // code is truncated the same way.
    return std::make_unique<Disto>(*context.journal, std::move(rules), distance, static_cast<int>(asleep),
                                   static_cast<int>(code));
}

} // namespace devicesim
