// The base of test monitors: configuration, arming and the update interval.
#include "profiles/BaseTestMonitor.h"

#include "core/HostStrings.h"
#include "core/LanguageManager.h"
#include "core/Registry.h"
#include "core/TestManager.h"

namespace {

constexpr unsigned msgMonitorLoaded = 223; // monitor number, class name, brick name

} // namespace

BaseTestMonitor::BaseTestMonitor() = default;

// Nothing to release here: the owner lets go of the brick after this has run.
BaseTestMonitor::~BaseTestMonitor() = default;

void BaseTestMonitor::readConfig(Registry* key) {
    // Every field is read whatever "Enabled" says, so a disabled monitor still has its class and
    // brick names.
    enabled = key->getValueInt("Enabled", 0, 0);
    key->getValueString("ClassName", className, "", 0);
    key->getValueString("BrickName", brickName, "", 0);
    stringID = key->getValueInt("StringID", -1, 0);
    autoActivate = key->getValueInt("AutoActivate", 0, 1);
    updateInterval = key->getValueInt("UpdateInterval", 0, 1);
}

void BaseTestMonitor::activate(int on) {
    // Arming and disarming both clear the trip, the derived state and the update counter, so each
    // run's interval count starts at zero.
    tripped = 0;
    inputActiveMark = 0;
    active = on;
    updateCounter = 0;
}

void BaseTestMonitor::init() {}

void BaseTestMonitor::update() {}

void BaseTestMonitor::getMessage(std::string& text) const {
    text.clear();
    if (stringID >= 0) {
        loadString(static_cast<unsigned>(stringID), text);
    }
}

void BaseTestMonitor::getLoadMessage(int monitorNumber, std::string& text) const {
    text = formatHostMessage(msgMonitorLoaded, monitorNumber, className, brickName);
}

// Example with an interval of 3: the first and second calls return 0, and the third returns 1 and
// sets the counter back to 0. An interval of 1, or a negative one, lets every call act, since the
// first increment already reaches it.
int BaseTestMonitor::okToUpdate() {
    if (active != 1 || tripped != 0) {
        return 0;
    }
    if (updateInterval == 0) {
        return 1;
    }
    if (++updateCounter < updateInterval) {
        return 0;
    }
    updateCounter = 0;
    return 1;
}

BaseTestMonitor* instanceTestMonitor(const std::string& brickName, const std::string& className) {
    // The test manager loads the brick and makes the object. The same brick name must later go to
    // releaseTestMonitor.
    return TestManager::instance()->instanceBrickObjectOf<BaseTestMonitor>(brickName, className,
                                                                           "test monitor");
}

void releaseTestMonitor(BaseTestMonitor* monitor, const std::string& brickName) {
    TestManager::releaseBrickObject(monitor, brickName);
}
