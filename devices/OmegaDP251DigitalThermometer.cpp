/*
 * Drives a GPIB thermometer with the component lock held throughout: init lets the base open the
 * device, waits out the start-up time and sends the set-up lines, and command 0 sends "D", waits
 * 500 ms, reads one answer and turns it into value 0 through readingOf.
 */
#include "devices/OmegaDP251DigitalThermometer.h"

#include "core/HostStrings.h"
#include "platform/Clock.h"

namespace {

// The thermometer needs this long after power-up before it takes commands.
constexpr std::uint32_t startUpMs = 10000;
// A reading is ready this long after it was asked for.
constexpr std::uint32_t readingMs = 500;

constexpr const char* setUp[] = {"R1\r\n", "U0\r\n", "P0\n"};

} // namespace

OmegaDP251DigitalThermometer::OmegaDP251DigitalThermometer() {
    className = "OmegaDP251DigitalThermometer";
    valueMap = std::make_unique<double[]>(1);
}

void OmegaDP251DigitalThermometer::init() {
    std::lock_guard lock(lockComponent());
    BaseGPIBComponent::init();
    if (okState == 0) {
        return;
    }
    platform::clock().sleepMs(startUpMs);
    okState = writeSequence(setUp);
    if (okState == 1) {
        putMsg(formatHostMessage(1059, className));
    }
}

std::optional<double> OmegaDP251DigitalThermometer::readingOf(const std::string& answer) {
    // An answer needs the sign place and at least one more character.
    if (answer.size() < 2) {
        return std::nullopt;
    }
    std::string text = answer;
    // The first character is blanked whatever it is, e.g. "+23.4" becomes " 23.4" before
    // answerNumber parses it.
    text[0] = ' ';
    bool negative = false;
    if (text[1] == '-') {
        text[1] = ' ';
        negative = true;
    }
    const std::optional<double> number = instrument::answerNumber(text);
    if (!number.has_value()) {
        return std::nullopt;
    }
    return negative ? -*number : *number;
}

int OmegaDP251DigitalThermometer::executeCommand(int command, const std::string& text) {
    std::lock_guard lock(lockComponent());
    if (BaseComponent::executeCommand(command, text) != 1) {
        return 0;
    }
    // Other commands the base accepts do nothing here and report success.
    if (command != 0) {
        return 1;
    }
    valueMap[0] = 0.0; // a failed reading shows no stale temperature
    if (gpibWrite("D\r\n") == 0) {
        return 0;
    }
    platform::clock().sleepMs(readingMs);
    std::string answer;
    if (gpibRead(answer) == 0) {
        return 0;
    }
    const std::optional<double> reading = readingOf(answer);
    if (!reading.has_value()) {
        putMsg("The answer '" + instrument::printable(answer) + "' of " + portWhere() +
               " holds no temperature");
        return 0;
    }
    valueMap[0] = *reading;
    return 1;
}
