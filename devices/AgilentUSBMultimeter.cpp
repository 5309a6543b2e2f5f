// The USB multimeter: queries answered one at a time on the USB-TMC device.
#include "devices/AgilentUSBMultimeter.h"

#include "core/Registry.h"
#include "electronics/InstrumentKit.h"
#include "platform/Clock.h"
#include "platform/Numbers.h"
#include "platform/Report.h"

#include <algorithm>

namespace {

constexpr const char* connectFailedText =
    "Failed to connect the the Agilent 34410A Multimeter.\rPlease check the USB Ident String for "
    "correctness.\rThis can be found within the ports configuration\rAlso, make sure the device is powered "
    "and USB cable\ris connected.";
constexpr const char* initializedText = "Agilent 34410A USB Multimeter initialized properly.";
constexpr const char* readFailedText = "Error Reading Agilent USB Multimeter";

// These are the settling reads that preReads makes before AC averaging. Each AC volts query waits
// 5 ms before its answer is read and 10 ms after it, so the ten reads take at least 150 ms plus
// their own read time.
constexpr int preReadCount = 10;
constexpr int preReadAskMs = 5;
constexpr int preReadGapMs = 10;
constexpr const char* acVoltsQuery = "MEAS:VOLT:AC?";
// This relay value leaves the shunt relay as it is; monitor command 7 uses it.
constexpr int noRelay = -1;

// The AC averaging set-up: preset, the given configure line, two samples per reading, the AC
// bandwidth set to 200, and the average statistic switched on.
std::vector<std::string> acSetUp(const char* configure) {
    return {"SYST:PRES", configure, "SAMP:COUN 2", "VOLT:AC:BAND 200", "CALC:FUNC AVER", "CALC:STAT 1"};
}

} // namespace

AgilentUSBMultimeter::AgilentUSBMultimeter() {
    className = "AgilentUSBMultimeter";
    valueMap = std::make_unique<double[]>(4);
}

void AgilentUSBMultimeter::readConfig(Registry* key) {
    BaseComponent::readConfig(key);
    if (key == nullptr) {
        return;
    }
    key->getValueString("AgilentUSBIdentString", identString, "", 0);
    readTimeoutMs = key->getValueInt("ReadTimeoutMs", 3000, 1);
    shunt.readConfig(key);
}

void AgilentUSBMultimeter::setUsbConfig(const std::string& ident, int timeoutMs) {
    identString = ident;
    readTimeoutMs = timeoutMs;
}

void AgilentUSBMultimeter::setShuntConfig(int mode, double ohms, int outputIndex) {
    shunt.setConfig(mode, ohms, outputIndex);
}

void AgilentUSBMultimeter::init() {
    std::lock_guard lock(lockComponent());
    // Everything is reset before the checks, so any early return leaves the meter not OK and with
    // no measurement set up. A refused shunt configuration stops before the device is opened.
    okState = 0;
    mode = -1;
    modeQuery.clear();
    if (const auto refused = shunt.configure()) {
        putMsg(*refused);
        return;
    }
    if (!session.open(identString)) {
        putMsg("USB multimeter '" + identString + "': " + session.error());
        platform::report(connectFailedText);
        return;
    }
    // A failed preset returns with okState still 0; write has already reported the failure.
    if (write("SYST:PRES") != 1) {
        return;
    }
    putMsg(initializedText);
    okState = 1;
}

void AgilentUSBMultimeter::shutDown() {
    std::lock_guard lock(lockComponent());
    session.close();
    BaseComponent::shutDown();
}

int AgilentUSBMultimeter::write(const std::string& text) {
    std::string line = "USB:TX->";
    // Each byte of the text, and the line feed that ends the line, appears in the log as [XX] hex.
    for (const char c : text + "\n") {
        line += platform::formatC("[%02X]", static_cast<unsigned char>(c));
    }
    putLog(line);
    if (!session.writeLine(text)) {
        putMsg("Writing '" + text + "' to the USB multimeter failed: " + session.error());
        return 0;
    }
    return 1;
}

// Writes `query` and reads its answer's number into `value`; a failed read or
// an answer without a number gives 0 and the read-failure message.
int AgilentUSBMultimeter::ask(const std::string& query, double& value) {
    if (write(query) != 1) {
        return 0;
    }
    std::string answer;
    // A zero or negative timeout is raised to 1 ms before it is passed to the read.
    const bool got = session.readAnswer(answer, static_cast<std::uint32_t>(std::max(readTimeoutMs, 1)));
    std::string line = "USB:RX<-";
    for (const char c : answer) {
        line += platform::formatC("[%02X]", static_cast<unsigned char>(c));
    }
    putLog(line);
    // After a failed read the answer is not parsed; the message then carries the session's error
    // instead of the answer.
    const auto number = got ? instrument::answerNumber(answer) : std::nullopt;
    if (!number.has_value()) {
        putMsg(readFailedText);
        putMsg(
            "'" + query + "': " +
            (got ? "the answer '" + instrument::printable(answer) + "' holds no number" : session.error()));
        return 0;
    }
    value = *number;
    return 1;
}

int AgilentUSBMultimeter::writeAll(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        if (write(line) != 1) {
            return 0;
        }
    }
    return 1;
}

int AgilentUSBMultimeter::switchShunt(int state) {
    std::string failure;
    if (shunt.switchRelay(state, failure) != 1) {
        putMsg(failure);
        return 0;
    }
    return 1;
}

int AgilentUSBMultimeter::executeCommand(int command, const std::string& text) {
    std::lock_guard lock(lockComponent());
    if (BaseComponent::executeCommand(command, text) != 1) {
        return 0;
    }
    const bool viaShunt = shunt.inUse();
    switch (command) {
    case 0:
        return read();
    case 4:
        // Preset forgets the measurement, so command 0 fails until another measuring command has
        // run.
        mode = -1;
        modeQuery.clear();
        if (write("SYST:PRES") != 1) {
            return 0;
        }
        // The text NOCURRENTSHUNT keeps the relay as it is. Otherwise a shunt in use is switched
        // to state 0.
        return text != "NOCURRENTSHUNT" && viaShunt ? switchShunt(0) : 1;
    case 5:
        // The ranges are fixed: 10 V for command 5 and 20 V for command 16. Both leave mode 0,
        // with their query then reused by command 0.
        return measureWith({"VOLT:DC:RANG:AUTO OFF"}, "MEAS:VOLT:DC? 10.0", 0, 0);
    case 16:
        return measureWith({"VOLT:DC:RANG:AUTO OFF"}, "MEAS:VOLT:DC? 20.0", 0, 0);
    case 6:
        // Through the shunt the meter measures the volts across it.
        return viaShunt ? measureWith({"VOLT:DC:RANG:AUTO OFF"}, "MEAS:VOLT:DC? 10.0", 1, 1)
                        : measureWith({"CURR:DC:RANG:AUTO OFF"}, "MEAS:CURR:DC? 0.1", 1, 1);
    case 7:
        // The monitor reading presets again and sets mode 0 without touching the relay.
        return measureWith({"SYST:PRES", "CURR:DC:RANG:AUTO OFF", "VOLT:DC:NPLC 2.0"}, "MEAS:VOLT:DC? 5.0",
                           noRelay, 0);
    case 9:
    case 10:
    case 11:
        // "0" and "2" only switch the averaging; the mode stays as it was.
        if (text == "0" || text == "2") {
            return write(text == "0" ? "CALC:STAT 0" : "CALC:STAT 1");
        }
        // With the shunt, AC current is measured as AC volts and divided by the shunt's ohms in
        // mode 3, and pre-reads run. Without the shunt, current is measured directly and no
        // pre-reads run.
        if (command == 11) {
            return averaging(acSetUp(viaShunt ? "CONF:VOLT:AC 1.0,0.00001" : "CONF:CURR:AC 0.02,MAX"), 1, 3,
                             viaShunt);
        }
        // Commands 9 and 10 both set up AC volts averaging with relay state 0 and mode 2, always
        // with pre-reads.
        return averaging(acSetUp("CONF:VOLT:AC 1.0,0.00001"), 0, 2, true);
    case 12:
        return ripple();
    default:
        return 1;
    }
}

int AgilentUSBMultimeter::measureWith(const std::vector<std::string>& setUp, const std::string& query,
                                      int relay, int modeAfter) {
    if (writeAll(setUp) != 1) {
        return 0;
    }
    // The relay is switched only after the set-up lines, and only when a shunt is in use and a
    // state was given.
    if (relay != noRelay && shunt.inUse() && switchShunt(relay) != 1) {
        return 0;
    }
    // Mode and query are stored before reading, so a later command 0 repeats this query even when
    // this first read fails.
    mode = modeAfter;
    modeQuery = query;
    return read();
}

int AgilentUSBMultimeter::averaging(const std::vector<std::string>& setUp, int relay, int modeAfter,
                                    bool withPreReads) {
    if (writeAll(setUp) != 1) {
        return 0;
    }
    if (shunt.inUse() && switchShunt(relay) != 1) {
        return 0;
    }
    mode = modeAfter;
    modeQuery = "READ?";
    // Averaging modes read with READ?. Without pre-reads nothing is read now, and the first value
    // comes from command 0.
    return withPreReads ? preReads() : 1;
}

int AgilentUSBMultimeter::preReads() {
    for (int n = 0; n < preReadCount; ++n) {
        if (write(acVoltsQuery) != 1) {
            return 0;
        }
        platform::clock().sleepMs(preReadAskMs);
        std::string answer;
        // Settling reads: the answer is only taken off the device.
        if (!session.readAnswer(answer, static_cast<std::uint32_t>(std::max(readTimeoutMs, 1)))) {
            putMsg(readFailedText);
        }
        platform::clock().sleepMs(preReadGapMs);
    }
    return write("CALC:AVER:CLE");
}

int AgilentUSBMultimeter::read() {
    // Refuses command 0 after a preset or before any measurement has been set up.
    if (mode < 0 || mode > 3 || modeQuery.empty()) {
        putMsg(
            platform::formatC("The USB multimeter has no measurement set up (mode %d): nothing read", mode));
        return 0;
    }
    double value = 0.0;
    if (ask(modeQuery, value) != 1) {
        valueMap[0] = 0.0;
        return 0;
    }
    // In modes 1 and 3 through a shunt, the meter measured volts: 0.05 V across 0.5 ohm gives 0.1
    // A.
    if (shunt.inUse() && (mode == 1 || mode == 3)) {
        value /= shunt.ohms();
    }
    valueMap[0] = value;
    return 1;
}

int AgilentUSBMultimeter::ripple() {
    valueMap[0] = 0.0;
    // In AC modes each statistic query is followed by one more AC volts reading, which is read and
    // not kept.
    const bool ac = mode == 2 || mode == 3;
    double limits[2] = {0.0, 0.0};
    const char* queries[2] = {"CALC:AVER:MIN?", "CALC:AVER:MAX?"};
    for (int i = 0; i < 2; ++i) {
        // Each answer is read before the next query goes out.
        if (ask(queries[i], limits[i]) != 1) {
            return 0;
        }
        double dropped = 0.0;
        if (ac && ask(acVoltsQuery, dropped) != 1) {
            return 0;
        }
    }
    if (shunt.inUse() && mode == 3) {
        limits[0] /= shunt.ohms();
        limits[1] /= shunt.ohms();
    }
    valueMap[1] = limits[0];
    valueMap[2] = limits[1];
    // Value 0 becomes the midpoint: minimum 0.2 and maximum 0.4 give 0.3. On failure it stays 0,
    // as set above.
    valueMap[0] = (limits[0] + limits[1]) / 2.0;
    return 1;
}
