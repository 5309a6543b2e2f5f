// One axis of a motion controller of the ESP kind on RS-232.
#include "devices/NewportESPMotionController.h"

#include "core/HostStrings.h"
#include "core/Registry.h"
#include "devices/CommandPanelDialog.h"
#include "electronics/InstrumentKit.h"
#include "platform/Clock.h"
#include "platform/Numbers.h"

#include <cstdlib>
#include <mutex>

namespace {

// Drops every CR and LF wherever it sits, not only at the end, so "1.5\r\n" becomes "1.5"; every
// other character is kept in order.
std::string withoutLineEnds(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c != '\r' && c != '\n') {
            out += c;
        }
    }
    return out;
}

// Strips spaces, tabs, CR and LF from both ends, so " 1\r" becomes "1"; text made only of these
// characters gives an empty string.
std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

} // namespace

NewportESPMotionController::NewportESPMotionController() {
    // Three slots to match getDataCount: the position and the two status bits that command 10
    // reads.
    valueMap = std::make_unique<double[]>(3);
}

void NewportESPMotionController::readConfig(Registry* key) {
    BaseSerialComponent::readConfig(key);
    if (key == nullptr) {
        return;
    }
    // Only the low byte of the configured axis is kept, so 257 becomes axis 1.
    axis = key->getValueInt("Axis", 0, 0) & 0xFF;
    jogVelocity = key->getValueDouble("JogVelocity", 0.0, 0);
}

void NewportESPMotionController::init() {
    std::lock_guard lock(lockComponent());
    BaseSerialComponent::init();
    // Port settings and the "500" setting go out only when the base init left the component OK;
    // the && chain stops at the first step that fails.
    bool good = okState == 1 && BaseSerialComponent::executeCommand(0, "19200,N,8,1") == 1 &&
                BaseSerialComponent::executeCommand(1, "500") == 1;
    if (good) {
        // The port stays locked through each question and its answer so that no other exchange can
        // come between them.
        auto port = lockPort();
        writeString("VE?\r");
        std::string line;
        readLine(line);
        version = withoutLineEnds(line);
        // The identification question carries the axis prefix, while the version question above is
        // sent without one.
        axisCommand("ID?");
        line.clear();
        readLine(line);
        identification = withoutLineEnds(line);
        // Read results are not checked here; an empty version or identification line is what marks
        // the controller as silent.
        good = !version.empty() && !identification.empty();
    }
    if (good) {
        // axisCommand sends and then clears this argument, so only SN gets "2"; the 100 ms pauses
        // follow each set-up command.
        argument = "2";
        axisCommand("SN");
        platform::clock().sleepMs(100);
        axisCommand("MO");
        platform::clock().sleepMs(100);
        putMsg(formatHostMessage(1054, version, portNumber, identification));
    } else {
        putMsg(formatHostMessage(1055, portNumber));
    }
    // Until an init succeeds, executeCommand returns 0 without sending anything.
    okState = good ? 1 : 0;
}

void NewportESPMotionController::shutDown() {
    std::lock_guard lock(lockComponent());
    if (getPortHandle().isOpen()) {
        // Clears any leftover argument so that it is not appended to MF.
        argument.clear();
        axisCommand("MF");
    }
    BaseSerialComponent::shutDown();
}

void NewportESPMotionController::axisCommand(const char* mnemonic) {
    // With axis 1, mnemonic "PA" and argument "12.5", this sends "1PA12.5\r"; the argument is then
    // cleared so the next command goes without it.
    writeString(platform::formatC("%d%s%s\r", axis, mnemonic, argument.c_str()));
    argument.clear();
}

bool NewportESPMotionController::answerLine(std::string& line) {
    std::string raw;
    // A read result of zero or less counts as no answer: 1055 is reported and the caller gets
    // false.
    if (readLine(raw) <= 0) {
        putMsg(formatHostMessage(1055, portNumber));
        return false;
    }
    line = withoutLineEnds(raw);
    return true;
}

bool NewportESPMotionController::takeArgument(int command, const std::string& text) {
    if (const std::optional<std::string> refusal =
            instrument::refuseArgument(instrument::Argument::NumericText, text)) {
        putMsg(platform::formatC("Command %d to COM%d not sent: %s", command, portNumber, refusal->c_str()));
        return false;
    }
    argument = text;
    return true;
}

int NewportESPMotionController::executeCommand(int command, const std::string& text) {
    std::lock_guard lock(lockComponent());
    if (isOK() != 1) {
        return 0;
    }
    auto port = lockPort();
    std::string line;
    switch (command) {
    case 0:
        axisCommand("TP");
        if (!answerLine(line)) {
            return 0;
        }
        valueMap[0] = platform::parseLeadingDouble(line);
        return 1;
    case 4:
        axisCommand("ST");
        return 1;
    case 5:
    case 6:
        // Loads the jog velocity through command 12 first, formatted as in 2.5 → "2.500", and
        // ignores its result; MV then gets "+" for 5 or "-" for 6.
        executeCommand(12, platform::formatC("%01.03f", jogVelocity));
        argument = command == 5 ? "+" : "-";
        axisCommand("MV");
        return 1;
    case 8:
    case 9:
        if (!takeArgument(command, text)) {
            return 0;
        }
        axisCommand(command == 8 ? "PA" : "PR");
        return 1;
    case 10: {
        axisCommand("PH");
        if (!answerLine(line)) {
            return 0;
        }
        // The answer is read as hexadecimal: "105" is 0x105, so bit 0 and bit 8 are both set and
        // both values become 1.0.
        const unsigned long status = std::strtoul(trimmed(line).c_str(), nullptr, 16);
        valueMap[1] = (status & 0x1) != 0 ? 1.0 : 0.0;
        valueMap[2] = (status & 0x100) != 0 ? 1.0 : 0.0;
        return 1;
    }
    case 11:
        // OR always goes without an argument. Text "1" waits 250 ms and then waits for the move to
        // finish; any other text returns at once.
        argument.clear();
        axisCommand("OR");
        if (text == "1") {
            platform::clock().sleepMs(250);
            return executeCommand(13, std::string());
        }
        return 1;
    case 12:
        if (!takeArgument(command, text)) {
            return 0;
        }
        axisCommand("VA");
        return 1;
    case 13:
        return waitForMotionDone();
    case 14:
        axisCommand("MD?");
        // Done only on the answer "1": an error text holding a 1 is not done.
        return answerLine(line) && trimmed(line) == "1" ? 1 : 0;
    default:
        return 1;
    }
}

// Checks the 30000 ms limit before each MD? query, so no query goes out after the limit. It
// returns 1 on the answer "1", and 0 on timeout or when no answer comes; between queries it sleeps
// 250 ms.
int NewportESPMotionController::waitForMotionDone() {
    platform::Clock& clock = platform::clock();
    const std::uint64_t start = clock.nowMs();
    for (;;) {
        if (clock.nowMs() - start >= motionDoneLimitMs) {
            return 0;
        }
        axisCommand("MD?");
        std::string line;
        if (!answerLine(line)) {
            return 0;
        }
        if (trimmed(line) == "1") {
            return 1;
        }
        clock.sleepMs(motionDonePollMs);
    }
}

BaseDialog* NewportESPMotionController::getControlDialog() {
    // Each call creates a new dialog.
    return new MotionControlDialog();
}
