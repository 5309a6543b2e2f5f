// Oscilloscope of the 6000 kind: capture of unsigned byte waveforms scaled
// by the increment, reference and origin it reports.
#include "devices/Agilent6000Oscilloscope.h"

#include "core/HostStrings.h"

namespace {

// readBinary keeps at most this many bytes of the data answer, which leaves room for the block
// header in front of the 1000 one-byte points asked for below. blockSamples then counts only the
// bytes that are actually held.
constexpr int captureBytes = 8192;
// These are written in this order before the source is chosen: 1000 points, one unsigned byte
// each. That makes every sample exactly one byte of the answer.
constexpr const char* captureSetUp[] = {":WAV:POIN 1000", ":WAV:FORM BYTE"};

} // namespace

Agilent6000Oscilloscope::Agilent6000Oscilloscope() {
    className = "Agilent6000Oscilloscope";
    valueMap = std::make_unique<double[]>(1);
}

void Agilent6000Oscilloscope::init() {
    std::lock_guard lock(lockComponent());
    BaseGPIBComponent::init();
    // When the base init leaves the component not OK, no reset or identification is tried.
    if (okState == 0) {
        return;
    }
    // The reset goes through executeCommand, which sends *RST. Identify's result then replaces
    // okState, so a failed identification leaves the component not OK.
    executeCommand(4, "");
    std::string identification;
    okState = identify(1022, identification);
}

int Agilent6000Oscilloscope::executeCommand(int command, const std::string& text) {
    std::lock_guard lock(lockComponent());
    if (BaseComponent::executeCommand(command, text) != 1) {
        return 0;
    }
    // sharedCommand takes 5, 6, 7, 16 and 17 and sets handled for them. Only the other commands
    // reach the switch below, and an unknown command returns 1.
    bool handled = false;
    const int shared = sharedCommand(command, text, handled);
    if (handled) {
        return shared;
    }
    switch (command) {
    case 4:
        return gpibWrite("*RST");
    case 14:
        return capture(text);
    default:
        return 1;
    }
}

int Agilent6000Oscilloscope::capture(const std::string& channel) {
    // The data block is cleared first, so any failure below leaves it empty rather than holding
    // the previous waveform.
    setDataBlock({});
    if (!instrument::acceptArgument(*this, 14, instrument::Argument::Text, channel)) {
        return 0;
    }
    double increment = 0.0;
    double reference = 0.0;
    double origin = 0.0;
    // The short-circuit order matters: set-up, source, the three scale factors, and only then
    // :WAV:DATA?. Any failed step stops the capture before the data is asked for.
    if (writeSequence(captureSetUp) == 0 || gpibWrite(":WAV:SOUR CHAN" + channel) == 0 ||
        queryNumber(":WAV:YINC?", increment) == 0 || queryNumber(":WAV:YREF?", reference) == 0 ||
        queryNumber(":WAV:YOR?", origin) == 0 || gpibWrite(":WAV:DATA?") == 0) {
        return 0;
    }
    std::vector<std::uint8_t> answer;
    if (readBinary(answer, captureBytes) == 0) {
        return 0;
    }
    std::size_t first = 0;
    std::size_t count = 0;
    std::string why;
    if (!blockSamples(answer, 0, first, count, why)) {
        reportCapture(why);
        return 0;
    }
    std::vector<double> volts(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Worked example: byte 200, reference 128, increment 0.01 and origin -0.5 give (200 - 128)
        // * 0.01 - 0.5 = 0.22 V.
        volts[i] = (static_cast<double>(answer[first + i]) - reference) * increment + origin;
    }
    setDataBlock(volts);
    return 1;
}
