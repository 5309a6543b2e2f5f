// Serial relay board: its start-up check, the relay byte table and the
// single-byte commands.
#include "devices/SerialRelayDLPI0R4.h"

#include "core/HostStrings.h"
#include "core/Registry.h"
#include "devices/InstrumentControlDialogs.h"
#include "platform/Numbers.h"
#include "platform/Trace.h"

#include <array>
#include <cerrno>

namespace {

// One row per relay: the relay's character in a relay text and the bytes sent to switch it on and
// off.
struct RelayBytes {
    char relay;
    std::uint8_t on;
    std::uint8_t off;
};

constexpr std::array<RelayBytes, 3> relayTable{{
    {'1', 'E', '3'},
    {'2', 'W', '2'},
    {'3', 'Q', '1'},
}};

// These are passed as text to the serial base's commands 0 (port mode) and 1 (time-outs).
constexpr const char* boardMode = "9600,N,8,1";
constexpr const char* boardTimeoutMs = "500";

} // namespace

SerialRelayDLPI0R4::SerialRelayDLPI0R4() {
    className = "SerialRelayDLPI0R4";
}

void SerialRelayDLPI0R4::readConfig(Registry* key) {
    BaseSerialComponent::readConfig(key);
    if (key != nullptr) {
        specialInit = key->getValueInt("SpecialInit", 0, 1);
    }
}

// Only an exact three-character text is accepted. "3:0" picks row '3' and its off byte. "4:1"
// passes the format check but matches no row, and "2:1 " fails on its length; both give nothing.
std::optional<std::uint8_t> SerialRelayDLPI0R4::relayByte(std::string_view text) {
    if (text.size() != 3 || text[1] != ':' || (text[2] != '0' && text[2] != '1')) {
        return std::nullopt;
    }
    for (const RelayBytes& row : relayTable) {
        if (row.relay == text[0]) {
            return text[2] == '1' ? row.on : row.off;
        }
    }
    return std::nullopt;
}

void SerialRelayDLPI0R4::init() {
    std::lock_guard lock(lockComponent());
    // The flag is cleared as it is used, so only one init is skipped and the next does the full
    // port and board check; the skipped init never opens the port.
    if (specialInit == 1) {
        specialInit = 0;
        okState = 1;
        return;
    }
    if (portNumber < 1) {
        const std::string text = "Relay COM port must be greater than 0.";
        platform::trace(text);
        putMsg(text);
        okState = 0;
        return;
    }
    BaseSerialComponent::init();
    if (okState == 0) {
        // The open failure is turned into an operator message naming the COM port; any reason not
        // listed falls back to the numeric error.
        switch (port.openError()) {
        case platform::SerialOpenError::DoesNotExist:
            putMsg(platform::formatC("COM%d specified for the Relay Device does not exist.", portNumber));
            break;
        case platform::SerialOpenError::InUse:
            putMsg(platform::formatC("COM%d specified for the Relay Device is already in use.", portNumber));
            break;
        default:
            putMsg(platform::formatC("COM%d specified for the Relay Device returned error %d.", portNumber,
                                     getLastOpenError()));
            break;
        }
        return;
    }
    // If setting the mode or the time-outs fails, the component is marked not OK with no message
    // of its own here.
    if (BaseSerialComponent::executeCommand(0, boardMode) != 1 ||
        BaseSerialComponent::executeCommand(1, boardTimeoutMs) != 1) {
        okState = 0;
        return;
    }
    std::string answer;
    {
        // The probe and its answer are done as one exchange under the port lock, so no other write
        // can come between them.
        auto exchange = lockPort();
        writeString("'");
        readLine(answer);
    }
    while (!answer.empty() && (answer.back() == '\r' || answer.back() == '\n')) {
        answer.pop_back();
    }
    // Trailing CR and LF are stripped first, so the board's answer must then be exactly "R".
    if (answer == "R") {
        putMsg("Relay Device responded correctly");
        return;
    }
    okState = 0;
    putMsg(platform::formatC(
        "The Relay Device connected to COM%d did not respond properly.\rPlease check to make "
        "sure this device is connected.",
        portNumber));
}

// Uses the port mutex directly and logs the byte before writing it. If the port reports no errno
// for a failed write, EIO is used in the host message.
int SerialRelayDLPI0R4::writeByte(std::uint8_t byte) {
    std::lock_guard lock(portMutex);
    logBytes("TX->", &byte, 1);
    if (port.write(&byte, 1) != 1) {
        putMsg(formatHostMessage(60, portNumber, port.lastErrno() != 0 ? port.lastErrno() : EIO));
        return 0;
    }
    return 1;
}

int SerialRelayDLPI0R4::executeCommand(int command, const std::string& text) {
    std::lock_guard lock(lockComponent());
    // Commands below 12, negatives included, go straight to the serial base. From 12 up they first
    // pass BaseComponent's check.
    if (command < switchRelayCommand) {
        return BaseSerialComponent::executeCommand(command, text);
    }
    if (BaseComponent::executeCommand(command, text) != 1) {
        return 0;
    }
    if (command == switchRelayCommand) {
        const auto byte = relayByte(text);
        if (!byte) {
            putMsg(platform::formatC(
                "Relay text '%s' is not a relay from 1 to 3 and a state 0 or 1 joined by ':'", text.c_str()));
            return 0;
        }
        return writeByte(*byte);
    }
    // The command number itself is the byte sent, so command 200 writes one byte of value 200;
    // numbers above 255 are refused.
    if (command <= lastByteCommand) {
        return writeByte(static_cast<std::uint8_t>(command));
    }
    putMsg(platform::formatC("Command %d is not a relay board command", command));
    return 0;
}

BaseDialog* SerialRelayDLPI0R4::getControlDialog() {
    return new SerialRelayControlDialog();
}
