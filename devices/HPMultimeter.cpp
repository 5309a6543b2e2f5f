// The GPIB multimeter: set-ups as tables of command strings, the shunt relay
// switched only after a set-up went through, and the scanning mainframe's
// channel lists.
#include "devices/HPMultimeter.h"

#include "core/HostStrings.h"
#include "core/Registry.h"
#include "devices/MultimeterControlDialog.h"
#include "platform/Clock.h"
#include "platform/Numbers.h"

#include <algorithm>
#include <array>
#include <span>

namespace {

// What a set-up string is filled with.
enum Fill { none, withNplc, withNplcHiSpeed, withDataReads, withDataReadsHiSpeed };

// Holds a command string and which configured value, if any, fills its one placeholder. A %f
// placeholder must get a double (the NPLC values) and a %d an int (the read counts).
struct SetUpLine {
    const char* format;
    Fill fill = none;
};

// The order must match the spans in setUps, because an id is used as an index there.
enum SetUpId {
    dcVolts,
    dcVoltsHiSpeed,
    dcVolts20,
    dcCurrent,
    dcCurrentHiSpeed,
    acVolts,
    acCurrent,
    resistance,
    monitorPlain,
};

constexpr SetUpLine dcVoltsLines[] = {
    {"CONF:VOLT:DC 10.0,0.0001"}, {"VOLT:DC:NPLC %f", withNplc}, {"SAMP:COUN %d", withDataReads}};
constexpr SetUpLine dcVoltsHiSpeedLines[] = {{"CONF:VOLT:DC 10.0,0.0001"},
                                             {"VOLT:DC:NPLC %f", withNplcHiSpeed},
                                             {"SAMP:COUN %d", withDataReadsHiSpeed}};
constexpr SetUpLine dcVolts20Lines[] = {
    {"CONF:VOLT:DC 20.0,0.0001"}, {"VOLT:DC:NPLC %f", withNplc}, {"SAMP:COUN %d", withDataReads}};
constexpr SetUpLine dcCurrentLines[] = {
    {"CONF:CURR:DC 0.02,MAX"}, {"CURR:DC:NPLC %f", withNplc}, {"SAMP:COUN %d", withDataReads}};
constexpr SetUpLine dcCurrentHiSpeedLines[] = {
    {"CONF:CURR:DC 0.02,MAX"}, {"CURR:DC:NPLC %f", withNplcHiSpeed}, {"SAMP:COUN %d", withDataReadsHiSpeed}};
// Both AC set-ups turn on the averaging statistics. ripple reads the minimum and maximum from
// these, and preReads clears them.
constexpr SetUpLine acVoltsLines[] = {{"CONF:VOLT:AC 1.0,0.00001"},
                                      {"SAMP:COUN %d", withDataReads},
                                      {"VOLT:AC:BAND 200"},
                                      {"CALC:FUNC AVER"},
                                      {"CALC:STAT 1"}};
constexpr SetUpLine acCurrentLines[] = {{"CONF:CURR:AC 0.02,MAX"},
                                        {"SAMP:COUN %d", withDataReads},
                                        {"CURR:AC:BAND 200"},
                                        {"CALC:FUNC AVER"},
                                        {"CALC:STAT 1"}};
constexpr SetUpLine resistanceLines[] = {
    {"CONF:RES 1000"}, {"RES:NPLC %f", withNplc}, {"SAMP:COUN %d", withDataReads}};
// Has fixed NPLC and no fills, so DataReads and NPLC from the registry do not reach the monitor
// set-up.
constexpr SetUpLine monitorPlainLines[] = {{"CONF:VOLT:DC 5.0,MAX"}, {"VOLT:DC:NPLC 2.0"}};

// Indexed by SetUpId.
constexpr std::array<std::span<const SetUpLine>, 9> setUps{
    dcVoltsLines, dcVoltsHiSpeedLines, dcVolts20Lines,  dcCurrentLines,   dcCurrentHiSpeedLines,
    acVoltsLines, acCurrentLines,      resistanceLines, monitorPlainLines};

// A row with this value leaves the shunt relay as it was, because the measuring path's reset is
// told not to switch it.
constexpr int noRelay = -1;

// A measuring command: reset, a set-up (another with the shunt in use),
// then the shunt relay, the mode and, for AC with the shunt, the pre-reads.
struct MeasuringCommand {
    int command;
    // shuntSetUp is used instead of setUp while the shunt is in use. The current rows then measure
    // volts across the shunt.
    int setUp;
    int shuntSetUp;
    int relay; // state the shunt relay goes to, or noRelay
    // read and ripple look at this mode: modes 1 and 3 are the current modes whose readings they
    // divide by the shunt's ohms.
    int modeAfter;
    bool preReads = false;
};

// Example: command 6 with the shunt in use resets the meter, writes the dcVolts lines, sets the
// relay to 1 and sets mode 1. A later reading of 0.05 V over a 10 ohm shunt then gives 0.005.
constexpr MeasuringCommand measuringCommands[] = {
    {5, dcVolts, dcVolts, 0, 0},
    {6, dcCurrent, dcVolts, 1, 1},
    {9, acVolts, acVolts, 0, 2, true},
    {11, acCurrent, acVolts, 1, 3, true},
    {16, dcVolts20, dcVolts20, noRelay, 0},
    {17, resistance, resistance, noRelay, 4},
    {18, dcVoltsHiSpeed, dcVoltsHiSpeed, 0, 0},
    {19, dcCurrentHiSpeed, dcVoltsHiSpeed, 1, 1},
};

// Returns nullptr for a command with no row. executeCommand takes that as success with nothing
// sent.
const MeasuringCommand* findMeasuringCommand(int command) {
    for (const MeasuringCommand& row : measuringCommands) {
        if (row.command == command) {
            return &row;
        }
    }
    return nullptr;
}

// A text for inside '...' of an instrument command: quotes doubled, so the
// operator's text stays one string parameter.
std::string quotedParameter(const std::string& text) {
    std::string out;
    // Example: "it's" becomes "it''s". Characters below 0x20 are dropped, so a line break cannot
    // end the command.
    for (const char c : text) {
        if (c == '\'') {
            out += '\'';
        }
        if (static_cast<unsigned char>(c) >= 0x20) {
            out += c;
        }
    }
    return out;
}

// Every reset waits this long, including the reset in each measuring command, so each set-up takes
// at least 0.75 s.
constexpr int resetSettleMs = 750;
constexpr int preReadGapMs = 10;

} // namespace

HPMultimeter::HPMultimeter() {
    className = "HPMultimeter";
    valueMap = std::make_unique<double[]>(1);
}

void HPMultimeter::readConfig(Registry* key) {
    BaseGPIBComponent::readConfig(key);
    // With no key, every setting keeps its member default.
    if (key == nullptr) {
        return;
    }
    dataReads = key->getValueInt("DataReads", 1, 1);
    terminalMode = key->getValueInt("TerminalMode", 0, 1);
    shunt.readConfig(key);
    key->getValueString("DisplayOffWin2Message", displayOffWin2Message, "", 1);
    nplc = key->getValueDouble("NPLC", 1.0, 1);
    scanDelay = key->getValueDouble("ScanDelay", 0.0, 1);
    ripplePreReads = key->getValueInt("RipplePreReads", 10, 1);
    // The default of -1 selects no mode. startUp acts only on 0 and 1.
    defaultMode = key->getValueInt("DefaultMode", -1, 1);
    nplcHiSpeed = key->getValueDouble("NPLCHiSpeed", 1.0, 1);
    dataReadsHiSpeed = key->getValueInt("DataReadsHiSpeed", 1, 1);
}

void HPMultimeter::init() {
    std::lock_guard lock(lockComponent());
    // These are cleared before the base init, so a failed or repeated init keeps no old
    // identification, mode or card counts.
    kind = otherMeter;
    mode = -1;
    cards = {};
    BaseGPIBComponent::init();
    if (okState == 0) {
        return;
    }
    // Commands run during the start-up need the OK state; any failure clears it.
    okState = startUp();
}

int HPMultimeter::startUp() {
    // A refused shunt configuration stops the start-up before anything is sent to the device.
    if (const auto refused = shunt.configure()) {
        putMsg(*refused);
        return 0;
    }
    std::string identification;
    if (query("*IDN?", identification) == 0) {
        return 0;
    }
    stripCharFromString(identification, '\n');
    // Any identification without either number stays otherMeter.
    if (identification.find("34410") != std::string::npos) {
        kind = meter34410;
    } else if (identification.find("34970") != std::string::npos) {
        kind = mainframe34970;
    }
    // NOCURRENTSHUNT keeps this reset from touching the shunt relay.
    if (executeCommand(4, "NOCURRENTSHUNT") != 1) {
        return 0;
    }
    // A mainframe counts the channels on its cards. Any other meter checks the front or rear
    // terminals against TerminalMode.
    if ((kind == mainframe34970 ? enumerateCards() : checkTerminals()) != 1) {
        return 0;
    }
    putMsg(formatHostMessage(1015, identification, pad));
    // The shunt's output card must already be up: it needs an earlier slot.
    if (defaultMode == 0 || defaultMode == 1) {
        // Mode 0 runs command 5 (DC volts) and mode 1 runs command 6 (DC current).
        return executeCommand(defaultMode == 0 ? 5 : 6, "") == 1 ? 1 : 0;
    }
    return 1;
}

int HPMultimeter::enumerateCards() {
    // Slots 1 to 3 fill cards[0] to cards[2]. Only cards with a positive channel count are
    // reported.
    for (int slot = 1; slot <= 3; ++slot) {
        std::string answer;
        if (query(platform::formatC("SYST:CTYP? %d00", slot), answer) == 0) {
            return 0;
        }
        stripCharFromString(answer, '\n');
        const int channels = multimeter::cardChannels(answer);
        cards[static_cast<std::size_t>(slot - 1)] = channels;
        if (channels > 0) {
            putMsg(formatHostMessage(1053, slot, answer, channels));
        }
    }
    return 1;
}

int HPMultimeter::checkTerminals() {
    std::string answer;
    if (query("ROUT:TERM?", answer) == 0) {
        return 0;
    }
    // TerminalMode 0 requires the front terminals and 1 the rear ones. Any other value accepts
    // either.
    const bool rear = answer.find("REAR") != std::string::npos;
    if (terminalMode == 0 && rear) {
        putMsg(formatHostMessage(1016, pad));
        return 0;
    }
    if (terminalMode == 1 && !rear) {
        putMsg(formatHostMessage(1017, pad));
        return 0;
    }
    return 1;
}

int HPMultimeter::executeCommand(int command, const std::string& text) {
    std::lock_guard lock(lockComponent());
    if (BaseComponent::executeCommand(command, text) != 1) {
        return 0;
    }
    switch (command) {
    case 0:
        return read();
    case 1:
        // A text that parses to 0 or less still sets one sample.
        return gpibWrite(platform::formatC("SAMP:COUN %d", std::max(1, platform::parseLeadingInt(text))));
    case 4:
        return reset(text);
    case 7:
        return monitor(text);
    case 8:
        return display(text);
    case 9:
    // Any other text falls through to the measuring table and makes a full AC set-up.
    case 11:
        // "0" and "2" only switch the averaging; the mode stays as it was.
        if (text == "0" || text == "2") {
            return gpibWrite(text == "0" ? "CALC:STAT 0" : "CALC:STAT 1");
        }
        break;
    case 12:
        return ripple();
    case 13:
        // On other instruments, 13 and 14 fail without a message.
        return kind == mainframe34970 ? scanList(text) : 0;
    case 14:
        return kind == mainframe34970 ? scan() : 0;
    case 17:
        if (kind != meter34410) {
            putMsg(formatHostMessage(1072, pad));
            return 0;
        }
        break;
    default:
        break;
    }
    const MeasuringCommand* row = findMeasuringCommand(command);
    if (row == nullptr) {
        return 1;
    }
    // This reset sets mode to -1, and the relay is only switched after the set-up succeeded. A
    // failure part way through therefore leaves mode -1, and read does not divide by the shunt.
    if (reset("NOCURRENTSHUNT") != 1) {
        return 0;
    }
    if (writeSetUp(shunt.inUse() ? row->shuntSetUp : row->setUp) != 1) {
        return 0;
    }
    if (row->relay != noRelay && switchShunt(row->relay) != 1) {
        return 0;
    }
    // The mode changes only once the set-up and the relay have both succeeded.
    mode = row->modeAfter;
    if (row->preReads && shunt.inUse()) {
        return preReads();
    }
    return 1;
}

std::string HPMultimeter::expand(const char* format, int fill) const {
    switch (fill) {
    case withNplc:
        return platform::formatC(format, nplc);
    case withNplcHiSpeed:
        return platform::formatC(format, nplcHiSpeed);
    case withDataReads:
        return platform::formatC(format, dataReads);
    case withDataReadsHiSpeed:
        return platform::formatC(format, dataReadsHiSpeed);
    // Lines with no fill are sent as written, without formatting.
    default:
        return format;
    }
}

int HPMultimeter::writeSetUp(int setUpId) {
    std::vector<std::string> lines;
    for (const SetUpLine& line : setUps[static_cast<std::size_t>(setUpId)]) {
        lines.push_back(expand(line.format, line.fill));
    }
    // All lines go out as one sequence, and its result is returned.
    return writeSequence(lines);
}

int HPMultimeter::switchShunt(int state) {
    std::string failure;
    if (shunt.switchRelay(state, failure) != 1) {
        putMsg(failure);
        return 0;
    }
    return 1;
}

int HPMultimeter::reset(const std::string& text) {
    std::vector<std::string> lines{"*CLS", "*RST"};
    // Meters other than the mainframe also get auto-zero turned off after the reset.
    if (kind != mainframe34970) {
        lines.emplace_back("VOLT:DC:ZERO:AUTO 0");
    }
    mode = -1;
    if (writeSequence(lines) != 1) {
        return 0;
    }
    // Any text except NOCURRENTSHUNT also sets the shunt relay to state 0 when the shunt is in
    // use. The command-4 button with empty text does this.
    if (text != "NOCURRENTSHUNT" && shunt.inUse() && switchShunt(0) != 1) {
        return 0;
    }
    platform::clock().sleepMs(resetSettleMs);
    return 1;
}

int HPMultimeter::read() {
    double reading = 0.0;
    if (queryNumber("READ?", reading) != 1) {
        // The value is zeroed so that a failed read leaves no old reading.
        valueMap[0] = 0.0;
        return 0;
    }
    // In the current modes the meter measured volts across the shunt: volts divided by ohms gives
    // the current.
    if (shunt.inUse() && (mode == 1 || mode == 3)) {
        reading /= shunt.ohms();
    }
    valueMap[0] = reading;
    return 1;
}

int HPMultimeter::preReads() {
    // The pre-reads are 10 ms apart. Clearing the averages afterwards makes ripple's minimum and
    // maximum count only readings taken after settling. A count of 0 or less skips the reads but
    // still clears.
    for (int n = 0; n < ripplePreReads; ++n) {
        if (n > 0) {
            platform::clock().sleepMs(preReadGapMs);
        }
        // The meter settles on the AC signal; a failed pre-read is reported
        // by the read itself and does not stop the set-up.
        read();
    }
    return gpibWrite("CALC:AVER:CLE");
}

int HPMultimeter::display(const std::string& text) {
    // Only "1" turns the display on, which also puts the shunt relay to state 0. Any other text
    // turns it off.
    if (text == "1") {
        const int written =
            kind == meter34410
                ? writeSequence(std::vector<std::string>{"DISP:WIND1:STAT ON", "DISP:WIND2:TEXT:CLE"})
                : gpibWrite("DISP:STAT ON");
        if (written != 1) {
            return 0;
        }
        return shunt.inUse() ? switchShunt(0) : 1;
    }
    if (kind == meter34410) {
        // On the 34410, the second window shows the configured message, with its quotes doubled.
        return writeSequence(std::vector<std::string>{
            "DISP:WIND1:STAT OFF", "DISP:WIND2:TEXT '" + quotedParameter(displayOffWin2Message) + "'"});
    }
    return gpibWrite("DISP:STAT OFF");
}

int HPMultimeter::ripple() {
    // The value is zeroed first, so a failed query reports 0.
    valueMap[0] = 0.0;
    double minimum = 0.0;
    double maximum = 0.0;
    if (queryNumber("CALC:AVER:MIN?", minimum) != 1 || queryNumber("CALC:AVER:MAX?", maximum) != 1) {
        return 0;
    }
    // Only AC current (mode 3) is scaled here, since the statistics come from the AC set-ups.
    if (shunt.inUse() && mode == 3) {
        minimum /= shunt.ohms();
        maximum /= shunt.ohms();
    }
    // The midpoint of the range: a minimum of 0.98 and a maximum of 1.02 give 1.0.
    valueMap[0] = (minimum + maximum) / 2.0;
    return 1;
}

std::optional<multimeter::SlotChannel> HPMultimeter::channelOf(int command, const std::string& text) {
    const int channel = platform::parseLeadingInt(text);
    // The slot and number come from the card counts found at start-up. A channel that is not on
    // the cards is reported together with the total channel count.
    const auto place = multimeter::slotChannel(cards, channel);
    if (!place.has_value()) {
        putMsg(platform::formatC("Command %d to GPIB address %d not sent: channel '%s' is not one of the %d "
                                 "channels of the cards",
                                 command, pad, text.c_str(), cards[0] + cards[1] + cards[2]));
    }
    return place;
}

int HPMultimeter::monitor(const std::string& text) {
    if (kind != mainframe34970) {
        // A single meter ignores the text and takes the plain monitor set-up.
        if (reset("NOCURRENTSHUNT") != 1 || writeSetUp(monitorPlain) != 1) {
            return 0;
        }
        mode = 0;
        return 1;
    }
    const auto place = channelOf(7, text);
    if (!place.has_value()) {
        return 0;
    }
    if (reset("NOCURRENTSHUNT") != 1) {
        return 0;
    }
    // The list runs from channel 101 to the chosen one. For example, slot 2 number 5 gives
    // "(@101:205)".
    const std::vector<std::string> lines{
        platform::formatC("CONF:VOLT:DC 5.0,MAX,(@101:%d%02d)", place->slot, place->number),
        platform::formatC("VOLT:DC:NPLC 2.0,(@101:%d%02d)", place->slot, place->number), "ROUT:MON:STAT 1"};
    if (writeSequence(lines) != 1) {
        return 0;
    }
    // Mode 0 keeps read from dividing by the shunt.
    mode = 0;
    return 1;
}

int HPMultimeter::scanList(const std::string& text) {
    const auto place = channelOf(13, text);
    if (!place.has_value()) {
        return 0;
    }
    // The delay is written with three decimals: 0.25 becomes "0.250".
    return writeSequence(std::vector<std::string>{
        platform::formatC("ROUT:SCAN (@101:%d%02d)", place->slot, place->number),
        platform::formatC("ROUT:CHAN:DELAY %01.03f,(@101:%d%02d)", scanDelay, place->slot, place->number)});
}

int HPMultimeter::scan() {
    // Cleared first, so a failed scan leaves no block.
    dataBlock.reset();
    dataBlockCount = 0;
    if (gpibWrite("READ?") != 1) {
        return 0;
    }
    std::array<std::uint8_t, scanBufferBytes> buffer{};
    // In, length is the buffer size; out, it is the number of bytes read.
    int length = scanBufferBytes;
    if (gpibReadBuffer(buffer.data(), length) != 1) {
        return 0;
    }
    constexpr int endStatus = 0x2000;
    // A full buffer without the end bit of the GPIB status means the answer goes on.
    if (length == scanBufferBytes && (getLastStatus() & endStatus) == 0) {
        // The answer goes on: read it to its end so the next query gets its
        // own answer, and keep no cut-off scan.
        long rest = 0;
        // The drain stops on a failed read, the end bit or an empty read, and after at most 1024
        // reads. rest counts the bytes thrown away.
        for (int reads = 0; reads < 1024; ++reads) {
            int more = scanBufferBytes;
            std::array<std::uint8_t, scanBufferBytes> scrap{};
            if (gpibReadBuffer(scrap.data(), more) != 1) {
                break;
            }
            rest += more;
            if ((getLastStatus() & endStatus) != 0 || more == 0) {
                break;
            }
        }
        putMsg(platform::formatC("The scan answer at GPIB address %d is longer than %d bytes (%ld more); the "
                                 "scan is not used",
                                 pad, scanBufferBytes, rest));
        return 0;
    }
    std::string text(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(length));
    stripCharFromString(text, '\n');
    // The added comma ends the last value like the others: "1.5,2.25" gives two pieces.
    text += ',';
    std::vector<double> values;
    std::size_t start = 0;
    for (std::size_t comma = text.find(','); comma != std::string::npos; comma = text.find(',', start)) {
        const std::string piece = text.substr(start, comma - start);
        const auto number = instrument::answerNumber(piece);
        // One piece without a number rejects the whole scan.
        if (!number.has_value()) {
            putMsg("The scan answer '" + instrument::printable(text.substr(0, text.size() - 1)) +
                   "' at GPIB address " + std::to_string(pad) + " holds a channel without a number ('" +
                   instrument::printable(piece) + "')");
            return 0;
        }
        values.push_back(*number);
        start = comma + 1;
    }
    dataBlock = std::make_unique<double[]>(values.size());
    std::copy(values.begin(), values.end(), dataBlock.get());
    // The count matches the block, so readers of dataBlock see every value.
    dataBlockCount = static_cast<int>(values.size());
    return 1;
}

BaseDialog* HPMultimeter::getControlDialog() {
    return new MultimeterControlDialog();
}
