// A brick with test monitors: the framework's digital-input monitor, one of
// its own whose code (its destructor included) lives in this brick, and an
// object that is no monitor.
#include "BrickJournal.h"

#include "profiles/DigitalInputTestMonitor.h"

#include <string>

namespace {

class JournalMonitor : public BaseTestMonitor {
public:
    ~JournalMonitor() override { brickJournalRecord("monitorDestroyed", -1); }
    void init() override { brickJournalRecord("monitorInit", -1); }
    void update() override {
        if (okToUpdate() == 1) {
            brickJournalRecord("monitorUpdate", -1);
            tripped = 1;
        }
    }
};

class PlainObject : public CObject {};

} // namespace

extern "C" __attribute__((visibility("default"))) CObject* ClassFactory(std::string className) {
    if (className == "JournalMonitor") {
        return new JournalMonitor;
    }
    if (className == "DigitalInputTestMonitor") {
        return new DigitalInputTestMonitor;
    }
    if (className == "PlainObject") {
        return new PlainObject;
    }
    return nullptr;
}
