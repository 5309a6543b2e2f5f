// Laser displacement meter on a serial port: readings in inches, zero and preset.
#include "devices/OptodyneLDDM3SerialDevice.h"

#include "core/Registry.h"
#include "devices/CommandPanelDialog.h"
#include "platform/Numbers.h"

#include <mutex>

OptodyneLDDM3SerialDevice::OptodyneLDDM3SerialDevice() {
    valueMap = std::make_unique<double[]>(1);
}

void OptodyneLDDM3SerialDevice::readConfig(Registry* key) {
    BaseSerialComponent::readConfig(key);
    if (key != nullptr) {
        eventCharTimeout = key->getValueInt("EventCharTimeout", 2000, 1);
    }
}

void OptodyneLDDM3SerialDevice::init() {
    std::lock_guard lock(lockComponent());
    BaseSerialComponent::init();
    if (okState != 1) {
        return;
    }
    // Each step only after the one before; the last outcome is the OK state.
    okState = BaseSerialComponent::executeCommand(0, "9600,N,8,1") == 1 &&
                      BaseSerialComponent::executeCommand(1, "50") == 1 &&
                      BaseSerialComponent::executeCommand(10, "RXFLAG") == 1
                  ? 1
                  : 0;
}

int OptodyneLDDM3SerialDevice::executeCommand(int command, const std::string& text) {
    std::lock_guard lock(lockComponent());
    if (isOK() != 1 || BaseComponent::executeCommand(command, text) != 1) {
        return 0;
    }
    switch (command) {
    case 0:
        return readPosition();
    case 4:
        return readyMark;
    case 5:
        return zero();
    case 6: {
        // Zeroing clears the old offset, so the reading below is the device's
        // own and every preset lands where asked, not only the first.
        if (zero() != 1 || readPosition() != 1) {
            return 0;
        }
        presetOffset = platform::parseLeadingDouble(text) - valueMap[0];
        valueMap[0] += presetOffset;
        return 1;
    }
    default:
        return 1;
    }
}

int OptodyneLDDM3SerialDevice::zero() {
    writeString("AR");
    presetOffset = 0.0;
    return 1;
}

int OptodyneLDDM3SerialDevice::readPosition() {
    auto port = lockPort();
    writeString("AS");
    if (!waitForEventCharacter(static_cast<std::uint32_t>(eventCharTimeout < 0 ? 0 : eventCharTimeout))) {
        putMsg(platform::formatC(
            "Optodyne LDDM3 on COM%d: no answer to AS within %d ms; the position is unchanged", portNumber,
            eventCharTimeout));
        return 0;
    }
    // The line up to the event character that was waited for.
    std::uint8_t line[readLineMaximum];
    const int count = serialReadToByte(line, readLineMaximum, getEventCharacter());
    const std::string answer(reinterpret_cast<const char*>(line), static_cast<std::size_t>(count));
    if (answer.size() < 3) {
        valueMap[0] = 0.0;
        return 0;
    }
    // Carriage returns and line feeds stripped; blanks count as separators.
    std::string text;
    for (const char c : answer) {
        if (c != '\r' && c != '\n') {
            text += c;
        }
    }
    readyMark = 0;
    if (!text.empty() && text[0] == 'A') {
        readyMark = 1;
        text.erase(0, 1);
    }
    const std::size_t first = text.find_first_not_of(' ');
    const std::string reading =
        first == std::string::npos ? std::string() : text.substr(first, text.find(' ', first) - first);
    const std::optional<double> inches = platform::findLeadingDouble(reading);
    if (!inches) {
        putMsg(platform::formatC(
            "Optodyne LDDM3 on COM%d: answer '%s' holds no reading; the position is unchanged", portNumber,
            text.c_str()));
        return 0;
    }
    valueMap[0] = *inches * 25.4 + presetOffset;
    return 1;
}

BaseDialog* OptodyneLDDM3SerialDevice::getControlDialog() {
    return new OptodyneLDDM3SerialDeviceControlDialog();
}
