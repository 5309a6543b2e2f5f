#include "core/BaseCommand.h"

#include "core/Registry.h"

void BaseCommand::readConfig(Registry* key) {
    if (key == nullptr) {
        return;
    }
    enabled = key->getValueInt("Enabled", 0, 0);
    // A disabled button names nothing to load, so its names are not asked for.
    if (enabled == 1) {
        key->getValueString("BrickName", brickName, "", 0);
        key->getValueString("ClassName", className, "", 0);
    }
}

int BaseCommand::execute() {
    return enabled;
}
