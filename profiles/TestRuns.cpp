// The test manager's test runs: selecting the operator's profile, running it
// step by step on the worker thread, and releasing it. Kept beside the
// profile base, since they drive it; the table and the worker are in
// core/TestManager.cpp.
#include "core/BaseComponent.h"
#include "core/Registry.h"
#include "core/StationHost.h"
#include "core/StationMessages.h"
#include "core/TestManager.h"
#include "core/TestManagerWorker.h"
#include "platform/Trace.h"
#include "profiles/BaseTestProfile.h"
#include "profiles/OperatorAnswer.h"

#include <utility>

void TestManager::Worker::runTest() {
    BaseTestProfile* profile = nullptr;
    {
        std::lock_guard lock(tableMutex);
        profile = selectedProfile;
    }
    if (profile == nullptr) {
        platform::trace("TestManager: start of a test requested without a selected profile");
        return;
    }
    const auto initResult = static_cast<std::uintptr_t>(lastInitResult.load());
    profile->reset();
    if (!postToStation(msgTestStarting, initResult, 0)) {
        stopRequest.store(1); // nobody to show the run: it aborts at once
    }
    // Questions of this run end unanswered once a stop is requested (the
    // operator's, a monitor's or the manager's shutting down).
    StopRequestCheck previous = setStopRequestCheck([this] { return stopRequest.load() != 0; });
    profile->testStarting();
    while (profile->getStatus() == BaseTestProfile::running) {
        if (stopRequest.load() == 0) {
            profile->doStep();
            if (profile->updateTestMonitors() == 1) {
                stopRequest.store(1);
            }
        } else {
            profile->setAbort();
        }
    }
    profile->testStopping();
    setStopRequestCheck(std::move(previous));
    if (!postToStation(msgTestEnded, initResult, 0)) {
        stopRequest.store(1);
    }
}

void TestManager::Worker::releaseProfile() {
    BaseTestProfile* profile = nullptr;
    std::string brick;
    {
        std::lock_guard lock(tableMutex);
        profile = std::exchange(selectedProfile, nullptr);
        brick = std::move(selectedBrick);
    }
    if (profile == nullptr) {
        return;
    }
    profile->losingFocus();
    // The object goes first, then its brick and the brick's texts.
    releaseBrickObject(profile, brick);
}

int TestManager::instanceProfile(int profile) {
    worker->releaseProfile();
    Registry key;
    if (key.openTestProfileKey(profile, 0) != 1) {
        return 0;
    }
    std::string className;
    std::string brickName;
    key.getValueString("ClassName", className, "", 0);
    key.getValueString("BrickName", brickName, "", 0);
    auto* made = instanceBrickObjectOf<BaseTestProfile>(brickName, className, "test profile");
    if (made == nullptr) {
        return 0;
    }
    made->setIndex(profile);
    CObArray table;
    for (BaseComponent* component : worker->table()) {
        table.push_back(component);
    }
    made->setComponentPointers(&table);
    made->readConfig(&key);
    made->gainingFocus();
    std::lock_guard lock(worker->tableMutex);
    worker->selectedProfile = made;
    worker->selectedBrick = brickName;
    return 1;
}

BaseTestProfile* TestManager::getTestProfile() const {
    std::lock_guard lock(worker->tableMutex);
    return worker->selectedProfile;
}

int TestManager::startTest() {
    BaseTestProfile* profile = getTestProfile();
    if (profile == nullptr) {
        return 0;
    }
    const int ready = profile->isReadyToRun();
    if (ready == 1) {
        worker->stopRequest.store(0);
        worker->events[eventStartTest].set();
    }
    return ready;
}
