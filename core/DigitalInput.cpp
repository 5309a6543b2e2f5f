// A named digital input judged as an edge or a level.
#include "core/DigitalInput.h"

#include "core/BaseComponent.h"
#include "core/Registry.h"
#include "core/StationSignal.h"

// Reads the remaining settings only when Enabled is 1; otherwise every field keeps its default,
// and getState returns the stored state without sampling.
void DigitalInput::readConfig(int number) {
    Registry key;
    if (!stationsignal::openKey(key, "DigitalInput%d", number)) {
        return;
    }
    enabled = key.getValueInt("Enabled", 0, 0);
    if (enabled != 1) {
        return;
    }
    latch = key.getValueInt("Latch", 1, 1);
    command = key.getValueInt("Command", -1, 0);
    transitionType = key.getValueInt("TransitionType", risingEdge, 1);
    checkType = key.getValueInt("CheckType", 0, 1);
    dataIndex = key.getValueInt("DataIndex", -1, 0);
    mask = key.getValueInt("LogicANDBit", 0, 0);
    key.getValueString("CommandData", commandData, "", 1);
    key.getValueString("Comment", description, "", 0);
    // The default 35 is one past the last slot (0 to 34), so a missing "Component" setting passes
    // an out-of-table slot to lookUpComponent.
    component = stationsignal::lookUpComponent(key.getValueInt("Component", 35, 0));
}

int DigitalInput::getState() {
    if (enabled != 1 || component == nullptr) {
        return state;
    }
    // A latched input stays 1 without talking to the component until reset() clears the state.
    if (latch != 0 && state == 1) {
        return 1;
    }
    // A failed command leaves both the state and the previous sample unchanged, so the next good
    // sample is compared with the last good one.
    if (component->executeCommand(command, commandData) != 1) {
        return state;
    }
    const int value = stationsignal::truncateToInt(component->getDataDouble(dataIndex));
    // With a check type the masked bits give a level; without one the whole
    // value is compared (and must be exactly 0 or 1 for the edges).
    const int sample = checkType != 0 ? ((value & mask) > 0 ? 1 : 0) : value;
    switch (transitionType) {
    case risingEdge:
        // Only reset writes 0 for the edge types, so even with latch 0 the state stays 1 after the
        // input falls back.
        if (sample == 1 && previousValue == 0) {
            state = 1;
        }
        break;
    case fallingEdge:
        if (sample == 0 && previousValue == 1) {
            state = 1;
        }
        break;
    case levelHigh:
        state = sample;
        break;
    case levelLow:
        state = sample == 0 ? 1 : 0;
        break;
    default:
        break;
    }
    // Keeps the sample as judged: with check type 0, a raw value of 5 followed by 1 makes no
    // rising edge, because the previous value is 5 and not 0.
    previousValue = sample;
    return state;
}

void DigitalInput::reset() {
    state = 0;
    previousValue = -1;
}
