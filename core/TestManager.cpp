#include "core/TestManager.h"
#include "core/TestManagerWorker.h"

#include "core/BaseCommand.h"
#include "core/BaseComponent.h"
#include "core/BrickLoader.h"
#include "core/ComponentSlots.h"
#include "core/LanguageManager.h"
#include "core/Registry.h"
#include "core/StationMessages.h"
#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/MessageTarget.h"
#include "platform/Numbers.h"
#include "platform/Report.h"
#include "platform/Trace.h"

#include <algorithm>
#include <limits>
#include <system_error>
#include <utility>
#include <vector>

namespace {

std::mutex& instanceMutex() {
    static std::mutex mutex;
    return mutex;
}

TestManager*& instancePointer() {
    static TestManager* pThis__ = nullptr; // NOLINT(bugprone-reserved-identifier): the design's name
    return pThis__;
}

BaseComponent* makeDummy(int slot, int disabled) {
    auto* dummy = new BaseComponent;
    dummy->setDummyMode(slot, disabled);
    return dummy;
}

// Loads the brick and its language library and has the factory create
// `className`. `languageLoaded` tells whether the language library was loaded,
// which a failure after it leaves as it is.
CObject* createBrickObject(const std::string& brickName, const std::string& className, int slot,
                           bool& languageLoaded) {
    languageLoaded = false;
    return BrickLoader::createObject(
        brickName, className,
        [&](const std::string& brickFile) {
            int error = 0;
            if (LanguageManager::instance()->loadLanguageDLL(brickName, &error) == 1) {
                languageLoaded = true;
                return true;
            }
            platform::report(platform::formatC("Error loading language DLL for library '%s'. Error = %d",
                                               brickFile.c_str(), error));
            return false;
        },
        slot);
}

BaseComponent* createBrickComponent(const std::string& brickName, const std::string& className,
                                    int slot = -1) {
    bool languageLoaded = false;
    CObject* object = createBrickObject(brickName, className, slot, languageLoaded);
    if (object == nullptr) {
        return nullptr;
    }
    auto* component = dynamic_cast<BaseComponent*>(object);
    if (component == nullptr) {
        // Using another kind of object as a component would call functions it does not have.
        platform::report(platform::formatC("Class '%s' of library '%s' is not a component.",
                                           className.c_str(), (brickName + brickSuffix).c_str()));
        deleteBrickObject(object);
    }
    return component;
}

BaseComponent* createSlotComponent(int slot) {
    Registry key;
    if (key.openComponentKey(slot, 0) != 1) {
        return makeDummy(slot, 0);
    }
    if (key.getValueInt("Enabled", 0, 0) != 1) {
        return makeDummy(slot, 1);
    }
    std::string brickName;
    std::string className;
    key.getValueString("BrickName", brickName, "", 0);
    key.getValueString("ClassName", className, "", 0);
    BaseComponent* component = createBrickComponent(brickName, className, slot);
    if (component == nullptr) {
        return makeDummy(slot, 0);
    }
    component->readConfig(&key);
    component->setComponentID(slot);
    return component;
}

} // namespace

void TestManager::Worker::run() {
    for (;;) {
        const int signalled = platform::waitForAny(
            {&events[eventStartTest], &events[eventBuildComponents], &events[eventEndThread]});
        switch (signalled) {
        case eventBuildComponents:
            buildComponents();
            break;
        case eventEndThread:
            // The profile first: it may still hold pointers into the table.
            releaseProfile();
            releaseComponents();
            ended.set();
            return;
        case eventStartTest:
        default:
            runTest();
            break;
        }
    }
}

void TestManager::Worker::buildComponents() {
    {
        std::lock_guard<std::mutex> lock(tableMutex);
        if (ending) {
            build = Build::Idle;
            return;
        }
        build = Build::Running;
    }
    // A second build replaces the first table instead of leaking it.
    releaseComponents();

    std::vector<BaseComponent*> built;
    built.reserve(componentSlotCount);
    for (int slot = 0; slot < componentSlotCount; ++slot) {
        built.push_back(createSlotComponent(slot));
    }
    {
        std::lock_guard<std::mutex> lock(tableMutex);
        components = built;
        owned = built;
    }

    for (BaseComponent* component : built) {
        if (component->isEnabled() == 1 && component->initInUIContext() != 1) {
            component->init();
        }
    }
    int result = 1;
    for (std::size_t slot = 0; slot < built.size() && result == 1; ++slot) {
        if (built[slot]->initInUIContext() != 1) {
            result = built[slot]->isOK();
        }
    }
    lastInitResult.store(result);
    bool goingAway = false;
    {
        std::lock_guard<std::mutex> lock(tableMutex);
        ++tableGeneration;
        goingAway = ending;
        if (anotherBuild && !ending) {
            // Asked for again meanwhile: one more build, the table of this one
            // never reaches the UI thread.
            anotherBuild = false;
            build = Build::Pending;
            events[eventBuildComponents].set();
        } else {
            anotherBuild = false;
            build = Build::Idle;
        }
    }

    if (goingAway) {
        return; // nobody is to initialise this table any more
    }
    if (platform::MessageTarget* window = platform::mainWindow(); window != nullptr) {
        window->post(msgComponentsBuilt, static_cast<std::uintptr_t>(result), 0);
    } else {
        stopRequest.store(1);
    }
}

void TestManager::Worker::releaseComponents() {
    // The walk reads the live table slot by slot: a component's shutDown may
    // put back a slot's earlier entry (an overlay hands slot 8 back when its
    // device goes), and that entry must be found where it was put back. Only
    // what the manager made is shut down and deleted here; an entry placed
    // with setComponent is ended by whoever placed it. Entries put back
    // behind the walk are reached by another pass.
    std::vector<BaseComponent*> mine;
    {
        std::lock_guard<std::mutex> lock(tableMutex);
        mine = owned;
    }
    auto takeOwned = [&](BaseComponent* component) {
        const auto found = std::find(mine.begin(), mine.end(), component);
        if (component == nullptr || found == mine.end()) {
            return false;
        }
        *found = nullptr;
        return true;
    };
    for (bool progress = true; progress;) {
        progress = false;
        for (std::size_t slot = 0;; ++slot) {
            BaseComponent* component = nullptr;
            {
                std::lock_guard<std::mutex> lock(tableMutex);
                if (slot >= components.size()) {
                    break;
                }
                component = components[slot];
            }
            if (!takeOwned(component)) {
                continue;
            }
            progress = true;
            if (component->isEnabled() == 1 && component->initInUIContext() != 1) {
                component->shutDown();
            }
            {
                // No one may find the object in the table once it is gone.
                std::lock_guard<std::mutex> lock(tableMutex);
                std::replace(components.begin(), components.end(), component,
                             static_cast<BaseComponent*>(nullptr));
            }
            deleteBrickObject(component);
        }
    }
    {
        std::lock_guard<std::mutex> lock(tableMutex);
        components.clear();
        owned.clear();
    }
    // Created here but replaced in the table since: still ours to delete.
    for (BaseComponent* component : mine) {
        deleteBrickObject(component);
    }
}

TestManager* TestManager::instance() {
    std::lock_guard<std::mutex> lock(instanceMutex());
    TestManager*& pThis = instancePointer();
    if (pThis == nullptr) {
        pThis = new TestManager;
    }
    return pThis;
}

void TestManager::shutDown() {
    TestManager* manager = nullptr;
    {
        std::lock_guard<std::mutex> lock(instanceMutex());
        manager = instancePointer();
    }
    delete manager; // the destructor clears the instance pointer
}

TestManager::TestManager()
    : worker(std::make_shared<Worker>()), maxStroke(std::numeric_limits<double>::max()) {
    Registry root;
    if (root.openKey("", 0, 0) == 1) {
        root.getValueString("StationID", stationID, "", 0);
        maxStroke = root.getValueDouble("MaximumStroke", std::numeric_limits<double>::max(), 1);
    }
    startThread();
}

void TestManager::startThread() {
    try {
        // The thread keeps the shared state alive by its own reference.
        thread = std::thread([state = worker] { state->run(); });
    } catch (const std::system_error& error) {
        platform::report(
            platform::formatC("Error stating TestManager thread. Error = %d", error.code().value()));
    }
    // Linux gives unprivileged threads no priority levels above normal, so the
    // worker runs at normal priority; nothing to set or report.
}

TestManager::~TestManager() {
    if (!thread.joinable()) {
        worker->releaseProfile(); // no worker thread ever ran
    }
    if (thread.joinable()) {
        bool idle = false;
        {
            std::lock_guard<std::mutex> lock(worker->tableMutex);
            worker->ending = true;
            worker->anotherBuild = false;
            idle = worker->build == Worker::Build::Idle;
        }
        // A table still being built has no UI-context component initialised
        // yet, and the worker may be deleting it: leave it to the worker.
        if (idle) {
            shutDownUIContextComponents();
        }
        // A running test ends at its next step (a question in progress ends
        // unanswered); the worker then releases the profile and the table.
        worker->stopRequest.store(1);
        worker->events[eventEndThread].set();
        // Reports from the worker while it ends must not wait for this thread.
        platform::UiThreadWait waiting;
        platform::Clock& clock = platform::clock();
        const std::uint64_t start = clock.nowMs();
        bool ended = false;
        // Real waits in short steps, measured by the injectable clock, so the
        // time bound can be tested without waiting for it.
        while (!(ended = worker->ended.wait(20))) {
            if (clock.nowMs() - start >= threadEndTimeoutMs) {
                break;
            }
        }
        if (ended) {
            thread.join();
        } else {
            // A thread cannot be ended safely from outside. It keeps its own
            // reference to the shared state and finishes the shut-down on its
            // own; the manager goes now.
            platform::trace("TestManager: worker thread did not end within 30 s; left to finish alone");
            thread.detach();
        }
    }
    std::lock_guard<std::mutex> lock(instanceMutex());
    if (instancePointer() == this) {
        instancePointer() = nullptr;
    }
}

void TestManager::postInitComponents() {
    {
        std::lock_guard<std::mutex> lock(worker->tableMutex);
        if (worker->ending) {
            return;
        }
        if (worker->build != Worker::Build::Idle || uiBusy) {
            // Coalesced: one more build once the current one (or the UI
            // thread's work on the table) is done.
            worker->anotherBuild = true;
            return;
        }
    }
    // No build runs and none can start but from here: the table is ours.
    // Building again replaces it, so components that run on this thread end
    // here first; the worker ends its own before it deletes the table.
    shutDownUIContextComponents();
    {
        std::lock_guard<std::mutex> lock(worker->tableMutex);
        worker->build = Worker::Build::Pending;
        worker->anotherBuild = false;
    }
    worker->events[eventBuildComponents].set();
}

int TestManager::initUIContextComponents() {
    std::uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> lock(worker->tableMutex);
        // A 1074 of a table that is being replaced (a build pending or
        // running) is stale, and one that was answered already is done: the
        // 1074 of the newest build comes after.
        if (worker->build != Worker::Build::Idle || uiBusy || worker->tableGeneration == 0 ||
            worker->uiGeneration == worker->tableGeneration) {
            return worker->uiResult;
        }
        generation = worker->tableGeneration;
        uiBusy = true;
    }
    int result = 1;
    for (BaseComponent* component : worker->table()) {
        if (component != nullptr && component->isEnabled() == 1 && component->initInUIContext() == 1) {
            component->init();
            if (component->isOK() == 0) {
                result = 0;
            }
        }
    }
    bool rebuild = false;
    {
        std::lock_guard<std::mutex> lock(worker->tableMutex);
        worker->uiGeneration = generation;
        worker->uiResult = result;
        uiBusy = false;
        rebuild = std::exchange(worker->anotherBuild, false);
    }
    if (rebuild) {
        // Asked for from inside a component's init (a nested event loop).
        postInitComponents();
    }
    return result;
}

void TestManager::shutDownUIContextComponents() {
    // Only while no build is pending or running (see postInitComponents and
    // the destructor), and only for a table whose UI-context components were
    // initialised: a table that never reached the UI thread has nothing to end.
    {
        std::lock_guard<std::mutex> lock(worker->tableMutex);
        if (worker->uiGeneration == 0 || worker->uiGeneration != worker->tableGeneration) {
            return;
        }
        worker->uiGeneration = 0;
        worker->uiResult = 1;
        uiBusy = true;
    }
    for (BaseComponent* component : worker->table()) {
        if (component != nullptr && component->isEnabled() == 1 && component->initInUIContext() == 1) {
            component->shutDown();
        }
    }
    std::lock_guard<std::mutex> lock(worker->tableMutex);
    uiBusy = false;
}

BaseComponent* TestManager::getComponent(int slot) const {
    return worker->at(slot);
}

void TestManager::setComponent(int slot, BaseComponent* component) {
    std::lock_guard<std::mutex> lock(worker->tableMutex);
    if (slot >= 0 && static_cast<std::size_t>(slot) < worker->components.size()) {
        worker->components[static_cast<std::size_t>(slot)] = component;
    }
}

void TestManager::getComponentString(int slot, std::string& out) {
    out = componentSlotDisplayName(slot);
}

BaseComponent* TestManager::instanceComponent(int slot) {
    return createSlotComponent(slot);
}

BaseComponent* TestManager::instanceComponent(const std::string& brickName, const std::string& className) {
    return createBrickComponent(brickName, className);
}

CObject* TestManager::instanceBrickObject(const std::string& brickName, const std::string& className) {
    bool languageLoaded = false;
    CObject* object = createBrickObject(brickName, className, -1, languageLoaded);
    // The caller releases the language library with the object; without an
    // object nobody would.
    if (object == nullptr && languageLoaded) {
        LanguageManager::instance()->unloadLanguageDLL(brickName);
    }
    return object;
}

void TestManager::refuseBrickObject(CObject* object, const std::string& brickName,
                                    const std::string& className, const char* kind) {
    platform::report(platform::formatC("Class '%s' of library '%s' is not a %s.", className.c_str(),
                                       (brickName + brickSuffix).c_str(), kind));
    releaseBrickObject(object, brickName);
}

void TestManager::releaseBrickObject(CObject* object, const std::string& brickName) {
    if (object == nullptr) {
        return;
    }
    deleteBrickObject(object);
    LanguageManager::instance()->unloadLanguageDLL(brickName);
}

void TestManager::getUser(std::string& out) const {
    std::lock_guard<std::mutex> lock(userMutex);
    out = user;
}

void TestManager::setUser(const std::string& name) {
    std::lock_guard<std::mutex> lock(userMutex);
    user = name;
}

int TestManager::getLastInitResult() const {
    return worker->lastInitResult.load();
}

int TestManager::getStopRequest() const {
    return worker->stopRequest.load();
}

void TestManager::stopTest() {
    // The motion controller stops first; the run ends at its next step.
    if (BaseComponent* motion = worker->at(motionControllerSlot); motion != nullptr) {
        motion->executeCommand(motionStopCommand, "");
    }
    worker->stopRequest.store(1);
}

void TestManager::enumTestProfiles(CStringArray* out) {
    if (out == nullptr) {
        return;
    }
    out->clear();
    const std::string descriptionName =
        platform::formatC("Description_Lang%d", LanguageManager::instance()->getCurrentLanguage());
    for (int number = 0;; ++number) {
        Registry key;
        if (key.openTestProfileKey(number, 1) != 1) {
            break; // the list ends at the first missing number
        }
        std::string entry;
        if (key.getValueInt("Enabled", 0, 0) == 1) {
            key.getValueString(descriptionName, entry, "", 0);
        }
        out->push_back(entry);
    }
}

BaseCommand* TestManager::instanceCommand(int button) {
    Registry key;
    if (key.openKey(platform::formatC("UIConfig\\Button%d", button), 0, 0) != 1) {
        return nullptr;
    }
    if (key.getValueInt("Enabled", 0, 0) != 1) {
        return nullptr;
    }
    std::string brickName;
    std::string className;
    key.getValueString("BrickName", brickName, "", 0);
    key.getValueString("ClassName", className, "", 0);
    return instanceBrickObjectOf<BaseCommand>(brickName, className, "station command");
}
