#pragma once
// A test monitor watches a station signal while a test runs and ends the run
// when the signal shows its condition. Monitors are configured per test
// profile ("TestProfiles\TestProfile%d\Monitors\Monitor%d"), created by class
// name from bricks, and driven by the profile on the test manager's worker
// thread: activated at the start of a run, updated after every step,
// deactivated at its end.
//
// Lifetime: a monitor never releases its own brick, since its destructor runs
// in the brick's code. Its owner ends it with releaseTestMonitor, which
// deletes it and only then lets go of the brick and its language library.
#include "core/CObject.h"

#include <string>

class Registry;

class BaseTestMonitor : public CObject {
public:
    BaseTestMonitor();
    ~BaseTestMonitor() override;

    // Reads "Enabled", "ClassName", "BrickName", "StringID" (reported when
    // missing), "AutoActivate" and "UpdateInterval" (silent).
    virtual void readConfig(Registry* key);
    // Clears the trip and arms (on == 1) or disarms the monitor.
    virtual void activate(int on);
    // Looks up what the monitor watches; the base has nothing to look up.
    virtual void init();
    // Checks the condition; the base checks nothing.
    virtual void update();

    int isTripped() const { return tripped; }
    // 0 while not enabled, else whether it is armed.
    int isActive() const { return enabled == 0 ? 0 : active; }
    int isAutoActivate() const { return autoActivate; }
    // The text of the string resource "StringID" names (empty without one).
    void getMessage(std::string& text) const;
    // Host message 223 with the monitor's number, class name and brick name.
    void getLoadMessage(int monitorNumber, std::string& text) const;
    const std::string& getClassName() const { return className; }
    const std::string& getBrickName() const { return brickName; }

protected:
    // 1 when this update call is to act: armed, not tripped, and the n-th call
    // of an update interval n (every call for an interval of 0 or 1).
    int okToUpdate();

    int tripped = 0;
    int active = 0;
    int autoActivate = 0;
    int enabled = 0;
    int inputActiveMark = 0; // state of derived monitors; cleared by activate
    std::string className;
    std::string brickName;
    int stringID = -1;
    int updateCounter = 0;
    int updateInterval = 0;
};

// Creates a monitor of `className` from the brick `brickName` (with its
// language library); null when that fails or the object is no monitor (both
// reported).
BaseTestMonitor* instanceTestMonitor(const std::string& brickName, const std::string& className);
// Deletes a monitor made by instanceTestMonitor, then lets go of its brick and
// of the brick's language library. `brickName` is the name it was created
// from. Null is fine.
void releaseTestMonitor(BaseTestMonitor* monitor, const std::string& brickName);
