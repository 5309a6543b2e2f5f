// A brick for the tests: components that record what the station does with
// them, a class name the factory refuses, an object that is no component, and
// class names whose factory call throws or ends the program.
#include "BrickJournal.h"

#include "core/BaseComponent.h"
#include "core/Registry.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace {

// Answer of executeCommand(identifyCommand): tells a brick component from a dummy.
constexpr int identifyCommand = 900;

class RecordingComponent : public BaseComponent {
public:
    ~RecordingComponent() override { brickJournalRecord("destroyed", componentID); }

    void readConfig(Registry* key) override {
        BaseComponent::readConfig(key);
        initResult = key->getValueInt("InitResult", 1, 1);
    }
    void init() override {
        brickJournalRecord("init", componentID);
        okState = initResult;
    }
    void shutDown() override { brickJournalRecord("shutDown", componentID); }
    int executeCommand(int command, const std::string& argument) override {
        return command == identifyCommand ? identifyCommand
                                          : BaseComponent::executeCommand(command, argument);
    }

private:
    int initResult = 1;
};

// Its shutDown hangs until the test lets it go.
class BlockingComponent : public RecordingComponent {
public:
    void shutDown() override {
        brickJournalWaitWhileHeld();
        RecordingComponent::shutDown();
    }
};

// Its init takes as long as the test holds it: a build in progress.
class SlowComponent : public RecordingComponent {
public:
    void init() override {
        brickJournalRecord("initStarted", componentID);
        brickJournalWaitWhileInitHeld();
        RecordingComponent::init();
    }
};

// Its shutDown reads a value its key lacks, without silence: a report from
// whichever thread ends it.
class ReportingComponent : public RecordingComponent {
public:
    void shutDown() override {
        Registry key;
        if (key.openComponentKey(componentID, 0) == 1) {
            key.getValueInt("ShutDownDelay", 0, 0);
        }
        RecordingComponent::shutDown();
    }
};

class PlainObject : public CObject {};

} // namespace

extern "C" __attribute__((visibility("default"))) CObject* ClassFactory(std::string className) {
    if (className == "RecordingComponent") {
        return new RecordingComponent;
    }
    if (className == "BlockingComponent") {
        return new BlockingComponent;
    }
    if (className == "SlowComponent") {
        return new SlowComponent;
    }
    if (className == "ReportingComponent") {
        return new ReportingComponent;
    }
    if (className == "PlainObject") {
        return new PlainObject;
    }
    if (className == "ThrowingComponent") {
        throw std::runtime_error("no calibration table");
    }
    if (className == "ThrowingSomething") {
        throw 42;
    }
    if (className == "CrashingComponent") {
        std::abort();
    }
    return nullptr;
}
