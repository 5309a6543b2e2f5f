// The output-wire link of the ASIC electronics: its command numbers and SpecialInit.
#include "devices/OutputWireSerialComponent.h"

#include "core/Registry.h"
#include "devices/OutputWireSerialControlDialog.h"

void OutputWireSerialComponent::readConfig(Registry* key) {
    OutputWireLink::readConfig(key);
    // SpecialInit keeps its value when there is no key.
    if (key != nullptr) {
        specialInit = key->getValueInt("SpecialInit", 0, 1);
    }
}

void OutputWireSerialComponent::init() {
    // Only the first init() after SpecialInit = 1 skips the port: it reports OK without opening
    // the port or publishing any value.
    if (specialInit == 1) {
        // Up without the port this once; the next init() opens it.
        specialInit = 0;
        okState = 1;
        return;
    }
    OutputWireLink::init();
}

int OutputWireSerialComponent::executeCommand(int command, const std::string& text) {
    switch (command) {
    case 5:
        return changePort(text);
    case 12:
        return startPump(pumpSingleByte);
    case 15:
        return startPump(pumpPwm);
    case 19:
        return startPump(pumpWakeUpText);
    case 13:
    case 16:
    case 20:
        return stopPump();
    case 14:
    case 21:
        // The link checks run only once the pump has seen an answer. Before that they return 0
        // without touching the port.
        return hasAnswered() == 1 ? linkCheck(false) : 0;
    case 17:
        return hasAnswered() == 1 ? linkCheck(true) : 0;
    case 18:
        return applyStandardMode(baudRate);
    default:
        // Every other command, reading included, goes to the serial base.
        return BaseSerialComponent::executeCommand(command, text);
    }
}

BaseDialog* OutputWireSerialComponent::getControlDialog() {
    return new OutputWireSerialControlDialog;
}
