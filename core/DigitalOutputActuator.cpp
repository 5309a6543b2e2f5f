// A named digital output, switched or pulsed through its card's component.
#include "core/DigitalOutputActuator.h"

#include "core/BaseComponent.h"
#include "core/Registry.h"
#include "core/StationSignal.h"
#include "platform/Clock.h"

void DigitalOutputActuator::readConfig(int number) {
    Registry key;
    if (!stationsignal::openKey(key, "DigitalOutput%d", number)) {
        return;
    }
    enabled = key.getValueInt("Enabled", 0, 0);
    if (enabled != 1) {
        return;
    }
    pulse = key.getValueInt("Pulse", 0, 1);
    command = key.getValueInt("Command", 0, 0);
    bit = key.getValueInt("Bit", 0, 0);
    // -1 means a plain switch does not wait afterwards.
    waitAfterActuateMs = key.getValueInt("WaitAfterActuate", -1, 1);
    if (pulse == 1 && waitAfterActuateMs < 0) {
        // A pulse without a length would be switched off at once.
        waitAfterActuateMs = defaultPulseMs;
    }
    key.getValueString("Comment", description, "", 0);
    component = stationsignal::lookUpComponent(key.getValueInt("Component", 35, 0));
}

int DigitalOutputActuator::setState(int newState) {
    if (enabled != 1 || component == nullptr) {
        return 0;
    }
    const int result = component->executeCommand(command, stationsignal::lineArgument(bit, newState));
    // On failure the recorded state is kept, so getState still reports the last state that was set
    // successfully.
    if (result != 1) {
        return result;
    }
    // A pulse returns the result of the switch-off command as it is and never records a state;
    // with the default length the call blocks for about a second.
    if (newState == 1 && pulse == 1) {
        platform::clock().sleepMs(static_cast<std::uint32_t>(waitAfterActuateMs));
        return component->executeCommand(command, stationsignal::lineArgument(bit, 0));
    }
    // A plain switch waits its settling time before recording the new state; a value of -1 skips
    // the wait.
    if (waitAfterActuateMs >= 0) {
        platform::clock().sleepMs(static_cast<std::uint32_t>(waitAfterActuateMs));
    }
    state = newState;
    return 1;
}
