// Oscilloscope of the TDS kind: signed byte waveforms scaled by the
// multiplier, offset and zero it reports; measurements by number.
#include "devices/TektronixTDSOscilloscope.h"

#include "core/HostStrings.h"
#include "core/Registry.h"
#include "platform/Numbers.h"

namespace {

using instrument::Argument;
using instrument::CommandRow;

// Largest point count a capture accepts, and the byte limit passed to the binary read.
constexpr int captureBytes = 4096;
// Sent at the start of each capture, before the channel is chosen and the scale factors are asked.
constexpr const char* captureSetUp[] = {"DAT:ENC RIB", "DAT:WID 1"};

constexpr CommandRow commands[] = {
    {.command = 4, .write = "*RST"},
    {.command = 19, .query = "HOR:DEL:POS?", .valueIndex = 0},
    {.command = 20, .write = "HOR:DEL:POS %s", .argument = Argument::NumericText},
};

} // namespace

TektronixTDSOscilloscope::TektronixTDSOscilloscope() {
    className = "TektronixTDSOscilloscope";
    // Two values, as getDataCount reports.
    valueMap = std::make_unique<double[]>(2);
}

void TektronixTDSOscilloscope::readConfig(Registry* key) {
    BaseOscilloscope::readConfig(key);
    if (key != nullptr) {
        secondaryPad = key->getValueInt("SecondaryPAD", -1, 1);
    }
}

void TektronixTDSOscilloscope::init() {
    std::lock_guard lock(lockComponent());
    BaseGPIBComponent::init();
    std::string identification;
    // Asked only when the device opened; a failed open counts as unidentified.
    int identified = okState == 1 ? query("*IDN?", identification) : 0;
    if (identified == 0 && secondaryPad != -1) {
        if (reopenAtAddress(secondaryPad) == 1) {
            identified = query("*IDN?", identification);
        }
    }
    // OK if either address answered the identity query.
    okState = identified;
    if (okState == 0) {
        return;
    }
    std::erase(identification, '\n');
    // The reset's result is not checked; init stays OK when only the reset fails.
    executeCommand(4, "");
    putMsg(formatHostMessage(1022, identification, pad));
}

int TektronixTDSOscilloscope::executeCommand(int command, const std::string& text) {
    std::lock_guard lock(lockComponent());
    if (BaseComponent::executeCommand(command, text) != 1) {
        return 0;
    }
    bool handled = false;
    // The base class gets each command first; the switch runs only for commands it did not handle.
    const int shared = sharedCommand(command, text, handled);
    if (handled) {
        return shared;
    }
    switch (command) {
    case 14:
        return capture(text);
    case 18:
        // Cleared before the check, so a refused text leaves 0 rather than the previous
        // measurement.
        valueMap[0] = 0.0;
        if (!instrument::acceptArgument(*this, 18, Argument::NumericText, text)) {
            return 0;
        }
        // The text is the measurement number: "2" asks "MEASU:MEAS2:VAL?".
        return queryNumber("MEASU:MEAS" + text + ":VAL?", valueMap[0]);
    default: {
        const CommandRow* row = instrument::findRow(commands, command);
        return row == nullptr ? 1 : runRow(*row, text, valueMap.get());
    }
    }
}

int TektronixTDSOscilloscope::capture(const std::string& channel) {
    // Data block and point count are cleared first, so any failure below leaves no waveform.
    setDataBlock({});
    valueMap[1] = 0.0;
    if (!instrument::acceptArgument(*this, 14, Argument::Number, channel)) {
        return 0;
    }
    double points = 0.0;
    double multiplier = 0.0;
    double offset = 0.0;
    double zero = 0.0;
    if (writeSequence(captureSetUp) == 0 ||
        gpibWrite(platform::formatC("DAT:SOU CH%d", platform::parseLeadingInt(channel))) == 0 ||
        queryNumber("WFMP:NR_P?", points) == 0 || queryNumber("WFMP:YMU?", multiplier) == 0 ||
        queryNumber("WFMP:YOF?", offset) == 0 || queryNumber("WFMP:YZE?", zero) == 0) {
        return 0;
    }
    // A count outside 1 to 4096 is refused before CURV? is sent.
    if (points < 1.0 || points > captureBytes) {
        reportCapture(platform::formatC("%g points cannot be read (1 to %d)", points, captureBytes));
        return 0;
    }
    const auto count = static_cast<std::size_t>(points);
    std::vector<std::uint8_t> answer;
    if (gpibWrite("CURV?") == 0 || readBinary(answer, captureBytes) == 0) {
        return 0;
    }
    std::size_t first = 0;
    std::size_t available = 0;
    std::string why;
    // first is used below as the index of the first sample in answer, and available as the number
    // of samples after it.
    if (!blockSamples(answer, 0, first, available, why)) {
        reportCapture(why);
        return 0;
    }
    // Every point must have arrived behind the header.
    if (available < count) {
        reportCapture(platform::formatC("%zu of %zu points arrived", available, count));
        return 0;
    }
    std::vector<double> volts(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Each byte is read as signed: 0xEC is -20; with offset 0, multiplier 0.04 and zero 0 that
        // gives -0.8 V.
        const auto sample = static_cast<std::int8_t>(answer[first + i]);
        volts[i] = (static_cast<double>(sample) - offset) * multiplier + zero;
    }
    setDataBlock(volts);
    // The point count is set only after the data block holds the waveform.
    valueMap[1] = static_cast<double>(count);
    return 1;
}
