// The GPIB counter: set-ups per dialect as tables, the measurement path as one
// decision, and the voltage queries built from their parts.
#include "devices/HPCounter.h"

#include "core/HostStrings.h"
#include "core/Registry.h"
#include "devices/HPCounterControlDialog.h"
#include "platform/Clock.h"
#include "platform/Numbers.h"

#include <algorithm>
#include <span>
#include <vector>

namespace {

using instrument::Argument;
using instrument::CommandRow;

// Set-ups holding this line make the counter read on a trigger. setUp() checks for it to decide
// whether UseGET may trigger readings.
constexpr const char* triggerReadSetting = "*DDT #15READ?";

constexpr const char* timeIntervalSetUp[] = {":FUNC 'TINT'",   ":TINT:ARM:SOUR EXT", ":INP1:COUP DC",
                                             ":INP2:COUP DC",  ":EVEN1:LEV 2.5",     ":EVEN1:SLOP NEG",
                                             ":EVEN2:LEV 2.5", triggerReadSetting};
constexpr const char* pulseExternalSetUp[] = {":CONF:PWID",      ":TINT:ARM:SOUR EXT", ":INP1:COUP DC",
                                              ":EVEN1:LEV 2.5",  ":INP2:COUP DC",      ":EVEN2:LEV 2.5",
                                              triggerReadSetting};
constexpr const char* pulseImmediateSetUp[] = {":CONF:PWID",      ":TINT:ARM:SOUR IMM", ":INP1:COUP DC",
                                               ":EVEN1:LEV 2.5",  ":INP2:COUP DC",      ":EVEN2:LEV 2.5",
                                               triggerReadSetting};
constexpr const char* pulseImmediateSetUp53220[] = {":CONF:PWID",   "TRIG:SOUR IMM", "INP:COUP DC",
                                                    "INP1:LEV 2.5", "INP2:COUP DC",  "INP2:LEV 2.5"};
constexpr const char* frequencySetUp[] = {":CONF:FREQ",      ":TINT:ARM:SOUR IMM", ":INP1:COUP DC",
                                          ":EVEN1:LEV 2.5",  ":INP2:COUP DC",      ":EVEN2:LEV 2.5",
                                          triggerReadSetting};
constexpr const char* frequencySetUp53220[] = {":CONF:FREQ",   "TRIG:SOUR IMM", "INP:COUP DC",
                                               "INP1:LEV 2.5", "INP2:COUP DC",  "INP2:LEV 2.5"};
constexpr const char* startStopSetUp[] = {
    ":CONF:TINT",    ":INP1:COUP DC",     ":EVEN1:LEV 2.5",  ":EVEN1:SLOP NEG",    ":INP1:FILT:STAT 1",
    ":INP2:COUP AC", ":EVEN2:LEV -0.200", ":EVEN2:SLOP NEG", ":TINT:ARM:SOUR EXT", triggerReadSetting};
constexpr const char* negativeWidthSetUp[] = {":CONF:NWID",      ":TINT:ARM:SOUR IMM", ":INP1:COUP DC",
                                              ":EVEN1:LEV 2.5",  ":INP2:COUP DC",      ":EVEN2:LEV 2.5",
                                              triggerReadSetting};

// One set-up command: its strings in each dialect and the mode it leaves.
struct SetUpRow {
    int command;
    std::span<const char* const> counter5313x;
    std::span<const char* const> counter53220A;
    int modeAfter;
};

// Set-ups 7 and 8 use their own 53220A lines, and those lack the trigger-read setting. The other
// set-ups send the same lines in both dialects.
constexpr SetUpRow setUps[] = {
    {5, timeIntervalSetUp, timeIntervalSetUp, HPCounter::timeInterval},
    {6, pulseExternalSetUp, pulseExternalSetUp, HPCounter::pulseWidthExternal},
    {7, pulseImmediateSetUp, pulseImmediateSetUp53220, HPCounter::pulseWidthImmediate},
    {8, frequencySetUp, frequencySetUp53220, HPCounter::frequency},
    {9, startStopSetUp, startStopSetUp, HPCounter::startStop},
    {19, negativeWidthSetUp, negativeWidthSetUp, HPCounter::pulseWidthImmediate},
};

// Levels and filters that take the operator's text, per dialect.
constexpr CommandRow rows5313x[] = {
    {.command = 11, .write = ":EVEN1:LEV %s", .argument = Argument::NumericText},
    {.command = 12, .write = ":EVEN2:LEV %s", .argument = Argument::NumericText},
    {.command = 13, .write = ":INP1:FILT:STAT %s", .argument = Argument::Text},
    {.command = 14, .write = ":INP2:FILT:STAT %s", .argument = Argument::Text},
};
// The 53220A has no rows for 13 and 14; executeCommand() handles its filters before the table
// look-up.
constexpr CommandRow rows53220A[] = {
    {.command = 11, .write = "INP1:LEV %s", .argument = Argument::NumericText},
    {.command = 12, .write = "INP2:LEV %s", .argument = Argument::NumericText},
};

// How one reading is started.
enum class Start { trigger, fetch, initiateAndFetch, read };

// UseGET x single-shot x dialect. The trigger reads only where the set-up
// told it to; elsewhere the reading is started as without UseGET.
Start startOf(bool trigger, bool singleShot, bool dialect53220A) {
    if (trigger) {
        return Start::trigger;
    }
    if (!singleShot) {
        return Start::fetch;
    }
    return dialect53220A ? Start::initiateAndFetch : Start::read;
}

constexpr int abortSettleMs = 333;
constexpr int initiateMs = 50;
constexpr int voltageSettleMs = 500;
constexpr int frequencyGateMs = 2000;

const char* const voltageWords[] = {"MIN", "MAX", "PTP"};

} // namespace

HPCounter::HPCounter() {
    className = "HPCounter";
    valueMap = std::make_unique<double[]>(1);
}

void HPCounter::readConfig(Registry* key) {
    BaseGPIBComponent::readConfig(key);
    if (key == nullptr) {
        return;
    }
    // A stored value of 0 or below still gives one reading per measurement.
    numAverages = std::max(1, key->getValueInt("NumAverages", 1, 1));
    useGET = key->getValueInt("UseGET", 0, 1);
    useFW3413Meas = key->getValueInt("UseFW3413Meas", 0, 1);
    use53220A = key->getValueInt("Use53220A", 0, 1);
}

// Starts from the after-reset, single-shot state with no trigger reads, so each init begins like a
// fresh reset. The identification (message 1021) sets the final OK state.
void HPCounter::init() {
    std::lock_guard lock(lockComponent());
    mode = afterReset;
    singleShot = 1;
    triggerReads = false;
    BaseGPIBComponent::init();
    if (okState == 0) {
        return;
    }
    // The reset runs as a command, which needs the OK state; a failure clears it.
    if (executeCommand(4, "") != 1) {
        okState = 0;
        return;
    }
    std::string identification;
    okState = identify(1021, identification);
}

// Commands handled in the switch return at once. The others fall through to the set-up table, then
// to the dialect's level and filter rows. A command found in none of them returns 1.
int HPCounter::executeCommand(int command, const std::string& text) {
    std::lock_guard lock(lockComponent());
    if (BaseComponent::executeCommand(command, text) != 1) {
        return 0;
    }
    switch (command) {
    case 0:
        return measure();
    case 1:
        numAverages = std::max(1, platform::parseLeadingInt(text));
        return 1;
    case 4:
        return reset();
    case 10:
        // Only the text "1" turns the display on; any other text turns it off.
        return gpibWrite(text == "1" ? "DISP:ENABLE ON" : "DISP:ENABLE OFF");
    case 13:
    case 14:
        if (use53220A == 1) {
            // The filter follows the text: "OFF" or "0" switch it off, anything else on.
            const bool off = text == "OFF" || text == "0";
            // command - 12 gives the input number: 13 is input 1 and 14 is input 2. On the 5313x,
            // 13 and 14 fall through to rows5313x.
            return gpibWrite(platform::formatC(":INP%d:FILT:STAT %s", command - 12, off ? "OFF" : "ON"));
        }
        break;
    case 15:
        if (gpibWrite(text == "1" ? "INIT:CONT ON" : "INIT:CONT OFF") != 1) {
            return 0;
        }
        // "1" selects continuous mode, so readings then only fetch. singleShot changes only after
        // the counter accepted the write.
        singleShot = text == "1" ? 0 : 1;
        return 1;
    case 16:
    case 17:
    case 18:
        return inputVoltage(command, text);
    default:
        break;
    }
    // Every set-up command goes through setUp(), which relies on this check to find its row.
    for (const SetUpRow& row : setUps) {
        if (row.command == command) {
            return setUp(command);
        }
    }
    const CommandRow* row =
        use53220A == 1 ? instrument::findRow(rows53220A, command) : instrument::findRow(rows5313x, command);
    return row == nullptr ? 1 : runRow(*row, text, valueMap.get());
}

// Returns to the after-reset state and allows the UseGET notice to be given again. The 333 ms
// pause after the abort comes before *RST and *CLS; only the 5313x also gets the
// external-reference check switched off.
int HPCounter::reset() {
    mode = afterReset;
    singleShot = 1;
    triggerReads = false;
    triggerFallbackSaid = false;
    if (gpibClear() != 1 || gpibWrite(":ABOR") != 1) {
        return 0;
    }
    platform::clock().sleepMs(abortSettleMs);
    std::vector<std::string> lines{"*RST", "*CLS"};
    if (use53220A != 1) {
        lines.emplace_back(":ROSC:EXT:CHECK OFF");
    }
    return writeSequence(lines);
}

// Precondition: command has a row in setUps, because row is used without checking it against end.
// Each set-up starts with a full reset.
int HPCounter::setUp(int command) {
    const auto row = std::find_if(std::begin(setUps), std::end(setUps),
                                  [command](const SetUpRow& r) { return r.command == command; });
    if (reset() != 1) {
        return 0;
    }
    const std::span<const char* const> lines = use53220A == 1 ? row->counter53220A : row->counter5313x;
    if (writeSequence(lines) != 1) {
        return 0;
    }
    mode = row->modeAfter;
    // triggerReads follows the lines actually sent, so the same command can allow triggering on
    // the 5313x and not on the 53220A (7 and 8).
    triggerReads = std::find_if(lines.begin(), lines.end(), [](const char* line) {
                       return std::string_view(line) == triggerReadSetting;
                   }) != lines.end();
    return 1;
}

// The fallback notice is given once per reset. Example: UseGET 1 after set-up 8 on the 53220A
// gives the notice, then FETCH? or INIT:IMM + FETCH?.
int HPCounter::startReading() {
    const bool trigger = useGET == 1 && triggerReads;
    if (useGET == 1 && !trigger && !triggerFallbackSaid) {
        triggerFallbackSaid = true;
        putMsg(
            platform::formatC("Counter at GPIB address %d: the present set-up does not read on the trigger "
                              "(no \"%s\"); UseGET is not used for its readings",
                              pad, triggerReadSetting));
    }
    // Paths: UseGET with trigger reads sends a trigger; continuous mode sends FETCH?; single-shot
    // sends INIT:IMM, waits 50 ms and fetches on the 53220A, and sends READ? on the 5313x.
    switch (startOf(trigger, singleShot == 1, use53220A == 1)) {
    case Start::trigger:
        return gpibTrigger();
    case Start::fetch:
        return gpibWrite("FETCH?");
    case Start::initiateAndFetch:
        if (gpibWrite("INIT:IMM") != 1) {
            return 0;
        }
        platform::clock().sleepMs(initiateMs);
        return gpibWrite("FETCH?");
    case Start::read:
        return gpibWrite("READ?");
    }
    return 0;
}

int HPCounter::readingNumber(double& value) {
    std::string answer;
    if (gpibRead(answer) != 1) {
        return 0;
    }
    const auto number = instrument::answerNumber(answer);
    if (!number.has_value()) {
        putMsg("The answer '" + instrument::printable(answer) + "' of the counter at GPIB address " +
               std::to_string(pad) + " holds no number");
        return 0;
    }
    value = *number;
    return 1;
}

// Example: with 3 averages and one failed start, the value is the mean of the other two. If none
// succeeds, value 0 is 0.0 and the result is 0.
int HPCounter::measure() {
    double sum = 0.0;
    int good = 0;
    for (int n = 0; n < numAverages; ++n) {
        if (startReading() != 1) {
            continue;
        }
        // In frequency mode each reading waits 2 s, the gate time, before the answer is read.
        if (mode == frequency) {
            platform::clock().sleepMs(frequencyGateMs);
        }
        double value = 0.0;
        // A failed read or an answer without a number is left out of the average.
        if (readingNumber(value) == 1) {
            sum += value;
            ++good;
        }
    }
    valueMap[0] = good > 0 ? sum / good : 0.0;
    return good > 0 ? 1 : 0;
}

// Commands 16, 17 and 18 map to MIN, MAX and PTP. Example on the 5313x with text "1":
// "MEAS:VOLT:PTP? (@1)". With UseFW3413Meas the query is ":CONF:SCAL:VOLT:PTP (@1)", followed by
// ":INIT;*WAI;FETC?". On the 53220A the text is not used.
int HPCounter::inputVoltage(int command, const std::string& text) {
    const std::string word = voltageWords[command - 16];
    int written = 0;
    if (use53220A == 1) {
        written = gpibWrite("INP1:RANG 50") == 1 && gpibWrite("INP1:LEV:" + word + "?") == 1 ? 1 : 0;
    } else {
        if (!text.empty() && !instrument::acceptArgument(*this, command, Argument::Text, text)) {
            return 0;
        }
        std::string query = (useFW3413Meas == 1 ? ":CONF:SCAL:VOLT:" : "MEAS:VOLT:") + word;
        if (useFW3413Meas == 0) {
            query += "?";
        }
        if (!text.empty()) {
            query += " (@" + text + ")";
        }
        written = gpibWrite(query);
    }
    if (written != 1) {
        return 0;
    }
    platform::clock().sleepMs(voltageSettleMs);
    // The mode is set to voltage once the query is written, even if the reading fails afterwards.
    mode = voltage;
    // The newer firmware's form measures on its own command; the 53220A has
    // already asked its question, and a second one would leave an answer queued.
    if (use53220A != 1 && useFW3413Meas == 1 && gpibWrite(":INIT;*WAI;FETC?") != 1) {
        return 0;
    }
    double value = 0.0;
    if (readingNumber(value) != 1) {
        // A failed voltage reading leaves 0.0, not the previous value.
        valueMap[0] = 0.0;
        return 0;
    }
    valueMap[0] = value;
    return 1;
}

BaseDialog* HPCounter::getControlDialog() {
    return new HPCounterControlDialog();
}
