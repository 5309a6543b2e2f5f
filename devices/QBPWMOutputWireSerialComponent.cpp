// The PWM electronics' output-wire link: its command numbers.
#include "devices/QBPWMOutputWireSerialComponent.h"

// Maps five command numbers onto OutputWireLink steps. Every other number, and any text for these
// five except 5, goes to BaseSerialComponent::executeCommand.
int QBPWMOutputWireSerialComponent::executeCommand(int command, const std::string& text) {
    switch (command) {
    case 5:
        return changePort(text);
    case 12:
        return startPump(pumpPwm);
    case 13:
        return stopPump();
    case 14:
        return linkCheck(true);
    case 18:
        return applyStandardMode(baudRate);
    default:
        return BaseSerialComponent::executeCommand(command, text);
    }
}
