// A named analog signal read through the component that measures it.
#include "core/AnalogInput.h"

#include "core/BaseComponent.h"
#include "core/Registry.h"
#include "core/StationSignal.h"

// A missing key returns without touching any field, so the input keeps its previous settings.
void AnalogInput::readConfig(int number) {
    Registry key;
    if (!stationsignal::openKey(key, "AnalogInput%d", number)) {
        return;
    }
    enabled = key.getValueInt("Enabled", 0, 0);
    // A disabled input stops here, leaving command, data index and component at their defaults, so
    // getValue answers 0.0.
    if (enabled != 1) {
        return;
    }
    command = key.getValueInt("Command", -1, 0);
    dataIndex = key.getValueInt("DataIndex", -1, 0);
    key.getValueString("Comment", description, "", 0);
    component = stationsignal::lookUpComponent(key.getValueInt("Component", -1, 0));
}

// Runs the component's command first, then reads the indexed value it measured.
double AnalogInput::getValue() {
    if (enabled != 1 || component == nullptr) {
        return 0.0;
    }
    if (component->executeCommand(command, "") != 1) {
        return 0.0;
    }
    return component->getDataDouble(dataIndex);
}
