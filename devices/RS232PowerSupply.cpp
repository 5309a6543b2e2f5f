// Bench supply on a serial line in either of two command sets.
#include "devices/RS232PowerSupply.h"

#include "core/HostStrings.h"
#include "core/Registry.h"
#include "devices/PowerSupplyControlDialog.h"
#include "electronics/InstrumentKit.h"
#include "platform/Clock.h"
#include "platform/Numbers.h"

#include <cctype>
#include <cmath>

namespace {

using instrument::Argument;

// A read-back counts as the value asked for within this much.
constexpr double readBackTolerance = 0.011;
// The PSP series needs this long after each request.
constexpr std::uint32_t pspSettleMs = 400;
// And this long after a voltage change with the output on.
constexpr std::uint32_t pspOutputSettleMs = 4000;
// The voltage limit a reset sets ("SU").
constexpr int pspVoltageLimit = 40;

// Removes every CR and LF anywhere in the text, not only at the end.
std::string withoutLineEnds(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c != '\r' && c != '\n') {
            out += c;
        }
    }
    return out;
}

} // namespace

// The single value slot holds the current in milliamperes, written by measure.
RS232PowerSupply::RS232PowerSupply() {
    className = "RS232PowerSupply";
    valueMap = std::make_unique<double[]>(1);
}

// A null key keeps the previous series. Matching is exact and case-sensitive, so "_", "pss" or an
// empty value all select the other command set.
void RS232PowerSupply::readConfig(Registry* key) {
    BaseSerialComponent::readConfig(key);
    if (key == nullptr) {
        return;
    }
    key->getValueString("PowerSupplySeries", seriesText, "_", 1);
    series = seriesText == "PSS" ? pss : seriesText == "PSP" ? psp : other;
}

// Clears what came in before (a late answer would be taken for this one) but
// not what is still going out: with the output purged too, a request written
// right after a setting would cancel the setting on its way to the supply.
void RS232PowerSupply::send(const std::string& text) {
    getPortHandle().purge(true, false);
    serialWrite(reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<int>(text.size()), 0);
}

// portWrite, portRead and portWhere wrap send, readLine and the port number. portRead gives 1 only
// when readLine returned more than 0.
int RS232PowerSupply::portWrite(const std::string& text) {
    send(text);
    return 1;
}

int RS232PowerSupply::portRead(std::string& text) {
    return readLine(text) > 0 ? 1 : 0;
}

// For example, port 3 gives "COM3".
std::string RS232PowerSupply::portWhere() const {
    return "COM" + std::to_string(getPortNumber());
}

void RS232PowerSupply::settle(std::uint32_t ms) {
    platform::clock().sleepMs(ms);
}

std::string RS232PowerSupply::ask(const std::string& request, std::uint32_t settleMs) {
    send(request);
    if (settleMs != 0) {
        settle(settleMs);
    }
    std::string answer;
    readLine(answer);
    return withoutLineEnds(answer);
}

// The component lock is held throughout, and the port lock from lockPort onward, so no command
// interleaves with the setup. An unknown series only warns and carries on with the command set
// used for PSS. The PSP series runs at 2400, the others at 9600. Identification, the PSP "U" check
// and reset must all pass, or okState becomes 0.
void RS232PowerSupply::init() {
    std::lock_guard lock(lockComponent());
    channel = 1;
    BaseSerialComponent::init();
    if (okState == 0) {
        return;
    }
    const auto held = lockPort();
    const int port = getPortNumber();
    if (series == other) {
        putMsg(formatHostMessage(1071, seriesText, port));
    }
    if (BaseSerialComponent::executeCommand(0, series == psp ? "2400,N,8,1" : "9600,N,8,1") != 1 ||
        BaseSerialComponent::executeCommand(1, "500") != 1) {
        okState = 0;
        return;
    }
    const std::string identification = ask("*IDN?\r\n");
    if (identification.empty()) {
        okState = 0;
        putMsg(formatHostMessage(1070, port));
        return;
    }
    putMsg(formatHostMessage(1069, identification, port));
    if (series == psp) {
        const std::string limit = ask("U\r\n", pspSettleMs);
        // For example, "U40" fits, while "U4" or "V40" do not.
        const bool fits = limit.size() >= 3 && limit[0] == 'U' &&
                          std::isdigit(static_cast<unsigned char>(limit[1])) &&
                          std::isdigit(static_cast<unsigned char>(limit[2]));
        if (!fits) {
            okState = 0;
            putMsg(formatHostMessage(1070, port));
            return;
        }
        putMsg(formatHostMessage(1069, "PSP", port));
    }
    if (reset() != 1) {
        okState = 0;
        putMsg(formatHostMessage(1070, port));
    }
}

// number may be just part of answer; the whole answer goes into the message. For example, wanting
// 5.0, a read-back of 5.01 fits and 5.02 does not.
bool RS232PowerSupply::readBackFits(int command, const std::string& answer, const std::string& number,
                                    double wanted) {
    const std::optional<double> seen = instrument::answerNumber(number);
    if (seen.has_value() && std::fabs(*seen - wanted) < readBackTolerance) {
        return true;
    }
    putMsg(platform::formatC("Command %d on COM%d: the supply read back '%s' for %g", command,
                             getPortNumber(), instrument::printable(answer).c_str(), wanted));
    return false;
}

// PSP reads field 1 to 5 of the "A" answer; the other series uses the whole answer of the current
// query for the channel. For example, 0.125 A is stored as 125.
int RS232PowerSupply::measure() {
    const std::string answer =
        series == psp ? ask("A\r\n", pspSettleMs) : ask(platform::formatC(":CHAN%d:MEAS:CURR?\r\n", channel));
    const std::optional<double> amperes =
        instrument::answerNumber(series == psp ? instrument::field(answer, 1, 5) : answer);
    if (!amperes.has_value()) {
        putMsg(platform::formatC("Command 0 on COM%d: the answer '%s' holds no current", getPortNumber(),
                                 instrument::printable(answer).c_str()));
        return 0;
    }
    valueMap[0] = *amperes * 1000.0;
    return 1;
}

// For other series, *RST is followed by a voltage query whose answer is discarded, and the result
// is always 1. For PSP, output off, 0 V and a 0 limit must each confirm, in that order, before KF,
// the voltage limit and EEP are sent, each followed by a settle.
int RS232PowerSupply::reset() {
    channel = 1;
    if (series != psp) {
        send("*RST\r\n");
        ask(":CHAN1:VOLT?\r\n");
        return 1;
    }
    if (switchOutput("0") != 1 || setVolts("0") != 1 || setLimit("0") != 1) {
        return 0;
    }
    send("KF\r\n");
    settle(pspSettleMs);
    send(platform::formatC("SU %d\r\n", pspVoltageLimit));
    settle(pspSettleMs);
    send("EEP\r\n");
    settle(pspSettleMs);
    return 1;
}

// For other series, the text is sent verbatim and only its leading number is compared with the
// read-back. PSP formats the value, for example 5 as "SV 05.00", and waits the extra 4 s when
// status character 1 is '1'.
int RS232PowerSupply::setVolts(const std::string& text) {
    if (series != psp) {
        if (!instrument::acceptArgument(*this, 6, Argument::NumericText, text)) {
            return 0;
        }
        send(platform::formatC(":CHAN%d:VOLT ", channel) + text + "\r\n");
        const std::string answer = ask(platform::formatC(":CHAN%d:VOLT?\r\n", channel));
        return readBackFits(6, answer, answer, platform::parseLeadingDouble(text)) ? 1 : 0;
    }
    if (!instrument::acceptArgument(*this, 6, Argument::Number, text)) {
        return 0;
    }
    const double volts = platform::parseLeadingDouble(text);
    send(platform::formatC("SV %05.2f\r\n", volts));
    settle(pspSettleMs);
    const std::string status = ask("F\r\n", pspSettleMs);
    if (status.size() < 7) {
        putMsg(platform::formatC("Command 6 on COM%d: status '%s' is too short", getPortNumber(),
                                 instrument::printable(status).c_str()));
        return 0;
    }
    if (status[1] == '1') {
        settle(pspOutputSettleMs);
    }
    const std::string answer = ask("V\r\n", pspSettleMs);
    // A "V" answer shorter than 6 characters is compared as an empty number, so it fails with a
    // message.
    if (answer.size() < 6) {
        return readBackFits(6, answer, std::string(), volts) ? 1 : 0;
    }
    return readBackFits(6, answer, instrument::field(answer, 1, 5), volts) ? 1 : 0;
}

int RS232PowerSupply::setLimit(const std::string& text) {
    if (!instrument::acceptArgument(*this, 7, Argument::Number, text)) {
        return 0;
    }
    // The text is in milliamperes. For example, "250" becomes 0.25, sent as ":CHANn:CURR 0.250" or
    // "SI 0.25".
    const double amperes = platform::parseLeadingDouble(text) / 1000.0;
    if (series != psp) {
        send(platform::formatC(":CHAN%d:CURR %05.3f\r\n", channel, amperes));
        const std::string answer = ask(platform::formatC(":CHAN%d:CURR?\r\n", channel));
        return readBackFits(7, answer, answer, amperes) ? 1 : 0;
    }
    send(platform::formatC("SI %04.2f\r\n", amperes));
    settle(pspSettleMs);
    const std::string answer = ask("I\r\n", pspSettleMs);
    return readBackFits(7, answer, answer.size() < 5 ? std::string() : instrument::field(answer, 1, 4),
                        amperes)
               ? 1
               : 0;
}

// For other series, success means the answer's first character equals the text's, for example "1"
// and "1". PSP accepts only a leading 1 or 0 and checks status character 1.
int RS232PowerSupply::switchOutput(const std::string& text) {
    if (series != psp) {
        if (!instrument::acceptArgument(*this, 8, Argument::Text, text) || text.empty()) {
            return 0;
        }
        send("OUTP:STAT " + text + "\r\n");
        const std::string answer = ask("OUTP:STAT?\r\n");
        if (!answer.empty() && answer[0] == text[0]) {
            return 1;
        }
    } else {
        if (text.empty() || (text[0] != '1' && text[0] != '0')) {
            putMsg("Command 8 on COM" + std::to_string(getPortNumber()) + " not sent: '" +
                   instrument::printable(text) + "' is neither 1 nor 0");
            return 0;
        }
        send(text[0] == '1' ? "KOE\r\n" : "KOD\r\n");
        settle(pspSettleMs);
        const std::string answer = ask("F\r\n", pspSettleMs);
        if (answer.size() >= 7 && answer[1] == text[0]) {
            return 1;
        }
    }
    putMsg(platform::formatC("Command 8 on COM%d: the supply's output did not follow '%s'", getPortNumber(),
                             instrument::printable(text).c_str()));
    return 0;
}

// Only commands 0 and 4 to 8 are handled here; any other command goes to the serial base class.
// These six run BaseComponent::executeCommand first, which bypasses BaseSerialComponent, and must
// get 1 from it.
int RS232PowerSupply::executeCommand(int command, const std::string& text) {
    std::lock_guard lock(lockComponent());
    switch (command) {
    case 0:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
        break;
    default:
        return BaseSerialComponent::executeCommand(command, text);
    }
    if (BaseComponent::executeCommand(command, text) != 1) {
        return 0;
    }
    const auto port = lockPort(); // a request and its answer belong together
    switch (command) {
    case 0:
        return measure();
    case 4:
        return reset();
    case 5:
        // Resets the channel to 1 whatever the text says.
        channel = 1;
        return 1;
    case 6:
        return setVolts(text);
    case 7:
        return setLimit(text);
    default:
        return switchOutput(text);
    }
}

BaseDialog* RS232PowerSupply::getControlDialog() {
    return new PowerSupplyControlDialog();
}
