// Edge watch on the station's digital input card.
#include "core/LogicLatch.h"

#include "core/BaseComponent.h"
#include "core/StationSignal.h"

// The card is looked up here, but the latch stays unarmed until reset is called.
LogicLatch::LogicLatch() : component(stationsignal::lookUpComponent(inputCardSlot)) {}

void LogicLatch::reset() {
    // A level of -1 means the first sample only records a level. A line that is already high at
    // reset therefore does not trip a rising latch until it has been seen low.
    previousLevel = -1;
    tripped = 0;
    component = stationsignal::lookUpComponent(inputCardSlot);
    armed = component != nullptr ? 1 : 0;
}

void LogicLatch::update() {
    if (armed != 1 || component == nullptr) {
        return;
    }
    component->executeCommand(0, "");
    const double value = component->getDataDouble(0);
    switch (edge) {
    case rising:
        // Only exactly 1.0 counts as high here, and only exactly 0.0 counts as low in the falling
        // case. Any edge value other than 0 or 1 samples the card but never trips.
        if (value == 1.0) {
            if (previousLevel == 0) {
                tripped = 1;
                armed = 0;
            }
            previousLevel = 1;
        } else {
            previousLevel = 0;
        }
        break;
    case falling:
        if (value == 0.0) {
            if (previousLevel == 1) {
                tripped = 1;
                armed = 0;
            }
            previousLevel = 0;
        } else {
            previousLevel = 1;
        }
        break;
    default:
        break;
    }
}

int LogicLatch::isTripped() {
    // Read-and-clear: a second call without a new trip returns 0.
    const int wasTripped = tripped;
    tripped = 0;
    return wasTripped;
}
