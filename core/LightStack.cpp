// The station's light stack on output lines of one component.
#include "core/LightStack.h"

#include "core/BaseComponent.h"
#include "core/Registry.h"
#include "core/StationSignal.h"
#include "platform/Numbers.h"

LightStack::~LightStack() {
    // Pattern 0 switches every fitted lamp off; nothing is sent for a disabled stack.
    if (enabled == 1) {
        actuateLights(0);
    }
}

void LightStack::readConfig(int number) {
    Registry key;
    if (!stationsignal::openKey(key, "LightStack%d", number)) {
        return;
    }
    enabled = key.getValueInt("Enabled", 0, 0);
    // Any value other than 1 leaves the stack disabled and the rest unread, so command, lines and
    // component keep their defaults.
    if (enabled != 1) {
        return;
    }
    command = key.getValueInt("Command", 35, 0);
    for (int light = 0; light < lightCount; ++light) {
        // A missing LightN value keeps -1, which marks that lamp as not fitted.
        lines[light] = key.getValueInt(platform::formatC("Light%d", light), -1, 1);
    }
    component = stationsignal::lookUpComponent(key.getValueInt("Component", 35, 0));
}

int LightStack::actuateLights(std::uint32_t pattern) {
    if (enabled != 1 || component == nullptr) {
        return 0;
    }
    int result = 1;
    for (int light = 0; light < lightCount && result == 1; ++light) {
        if (lines[light] == -1) {
            continue;
        }
        // For example, pattern 5 (binary 101) sends level 1 to lamps 0 and 2 and level 0 to lamp
        // 1.
        const int level = static_cast<int>((pattern >> light) & 1U);
        result = component->executeCommand(command, stationsignal::lineArgument(lines[light], level));
    }
    return result;
}
