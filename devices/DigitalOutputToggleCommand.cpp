// Toggles a digital output of another component through its executeCommand.
#include "devices/DigitalOutputToggleCommand.h"

#include "core/BaseComponent.h"
#include "core/Registry.h"
#include "core/TestManager.h"
#include "platform/Numbers.h"

void DigitalOutputToggleCommand::readConfig(Registry* key) {
    BaseCommand::readConfig(key);
    // A disabled button does nothing, so its values are not asked for.
    if (key == nullptr || enabled != 1) {
        return;
    }
    component = key->getValueInt("Component", 0, 0);
    command = key->getValueInt("Command", 0, 0);
    bit = key->getValueInt("Bit", 0, 0);
}

int DigitalOutputToggleCommand::execute() {
    const int result = BaseCommand::execute();
    if (result != 1) {
        return result;
    }
    // Looked up at each press, not kept from configuration time: a rebuilt
    // component table deletes the objects a kept pointer would still name.
    BaseComponent* target = TestManager::instance()->getComponent(component);
    if (target == nullptr) {
        return result;
    }
    const int newState = lastState == 0 ? 1 : 0;
    const int answer = target->executeCommand(command, platform::formatC("%d:%d", bit, newState));
    if (answer == 1) {
        lastState = newState;
    }
    return answer;
}
