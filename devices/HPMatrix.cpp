// Relay switch unit on GPIB: relay names to channel lists, and the closed
// relays read back from the channel list it answers.
#include "devices/HPMatrix.h"

#include "core/HostStrings.h"
#include "devices/InstrumentControlDialogs.h"
#include "devices/MatrixRelayName.h"
#include "platform/Numbers.h"

namespace {

using instrument::Argument;
using instrument::CommandRow;

constexpr CommandRow commands[] = {
    {.command = 4, .write = "*RST"},
    {.command = 8, .write = "DIAG:DISP:INFO '%s'", .argument = Argument::Text},
};

} // namespace

HPMatrix::HPMatrix() {
    className = "HPMatrix";
}

void HPMatrix::init() {
    std::lock_guard lock(lockComponent());
    BaseGPIBComponent::init();
    if (okState == 0) {
        return;
    }
    executeCommand(4, "");
    std::string identification;
    okState = identify(1023, identification);
}

int HPMatrix::executeCommand(int command, const std::string& text) {
    std::lock_guard lock(lockComponent());
    if (BaseComponent::executeCommand(command, text) != 1) {
        return 0;
    }
    if (command == 5) {
        return reportClosed();
    }
    if (command == 6 || command == 7) {
        return switchRelay(command, text);
    }
    if (command == 8 && text.find('\'') != std::string::npos) {
        // A quote would end the display text early and leave the rest as a command.
        putMsg(platform::formatC("Command 8 to %s not sent: '%s' holds a quote", portWhere().c_str(),
                                 instrument::printable(text).c_str()));
        return 0;
    }
    const CommandRow* row = instrument::findRow(commands, command);
    return row == nullptr ? 1 : runRow(*row, text, nullptr);
}

int HPMatrix::switchRelay(int command, const std::string& name) {
    const auto relay = matrix::parseRelayName(name);
    if (!relay) {
        putMsg(
            platform::formatC("Command %d to %s not sent: relay name '%s' is not two numbers joined by '-'",
                              command, portWhere().c_str(), instrument::printable(name).c_str()));
        return 0;
    }
    // Four banks per card slot; bank numbers beyond the eight slots' 32 are
    // the banks of slot 9.
    const auto [bankNumber, relayNumber] = *relay;
    const int slot = bankNumber < 32 ? bankNumber / 4 + 1 : 9;
    const int bank = bankNumber < 32 ? bankNumber % 4 : bankNumber - 32;
    return gpibWrite(platform::formatC(command == 6 ? "ROUT:CLOS (@%d%d%d)" : "ROUT:OPEN (@%d%d%d)", slot,
                                       bank, relayNumber));
}

int HPMatrix::reportClosed() {
    std::string answer;
    if (query("ROUT:CLOS:STAT?", answer) == 0) {
        return 0;
    }
    // The channel list's digits in groups of three (slot, bank, relay) up to
    // the end of the answer's line; a group cut short is not a relay.
    int digits[3] = {0, 0, 0};
    int taken = 0;
    for (const char c : answer) {
        if (c == '\n' || c == '\r') {
            break;
        }
        if (c < '0' || c > '9') {
            continue;
        }
        digits[taken++] = c - '0';
        if (taken == 3) {
            const int slot = digits[0];
            const int card = slot < 8 ? slot - 2 : slot;
            putMsg(formatHostMessage(1024, digits[1], digits[2], card));
            taken = 0;
        }
    }
    return 1;
}

BaseDialog* HPMatrix::getControlDialog() {
    return new MatrixControlDialog();
}
