// A brick with a small test profile that records what the test manager does
// with it, a monitor that trips after a configured number of updates, a
// station command, and an object that is neither.
#include "BrickJournal.h"

#include "core/BaseCommand.h"
#include "core/Registry.h"
#include "profiles/BaseTestMonitor.h"
#include "profiles/BaseTestProfile.h"

#include <chrono>
#include <string>
#include <thread>

namespace {

// Journal slot of the profile's entries (its value for "answer" entries).
constexpr int profileMark = -1;

// Each override writes its call to the journal and then defers to BaseTestProfile. testStopping
// writes its entry after the base call has returned, so that entry comes last in a run.
class StepProfile : public BaseTestProfile {
public:
    ~StepProfile() override { brickJournalRecord("destroyed", profileMark); }

    void readConfig(Registry* key) override {
        BaseTestProfile::readConfig(key);
        // Values that are absent keep the defaults, which match the fields: three steps, no
        // question, no pause and a ready result of 1.
        steps = key->getValueInt("Steps", 3, 1);
        askAtStep = key->getValueInt("AskAtStep", -1, 1);
        stepPauseMs = key->getValueInt("StepPauseMs", 0, 1);
        readyResult = key->getValueInt("ReadyResult", 1, 1);
    }
    void gainingFocus() override {
        brickJournalRecord("gainingFocus", profileMark);
        BaseTestProfile::gainingFocus();
    }
    int isReadyToRun() override {
        brickJournalRecord("isReadyToRun", profileMark);
        const int ready = BaseTestProfile::isReadyToRun();
        // Only a base result of 1 is replaced by ReadyResult, and every other base result passes
        // through. A configured value therefore never makes an unready profile run.
        return ready == 1 ? readyResult : ready;
    }
    void testStarting() override {
        brickJournalRecord("testStarting", profileMark);
        BaseTestProfile::testStarting();
    }
    void doStep() override {
        brickJournalRecord("doStep", profileMark);
        BaseTestProfile::doStep();
        // When the base class's step counter equals AskAtStep, the question is posted with a limit
        // of 250 and whatever postUIEvent returns is written to the journal as the entry's value.
        if (step == askAtStep) {
            brickJournalRecord("answer", postUIEvent(eventQuestion, 250));
        }
        if (stepPauseMs > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(stepPauseMs));
        }
        // Steps=0 never completes. Otherwise the profile completes once step reaches steps; with
        // Steps=3 that is the third doStep.
        if (steps > 0 && step >= steps) {
            setComplete();
        }
    }
    void testStopping() override {
        BaseTestProfile::testStopping();
        brickJournalRecord("testStopping", profileMark);
    }
    void losingFocus() override { brickJournalRecord("losingFocus", profileMark); }

private:
    int steps = 3; // 0: never complete
    int askAtStep = -1;
    int stepPauseMs = 0;
    int readyResult = 1;
};

class TripMonitor : public BaseTestMonitor {
public:
    ~TripMonitor() override { brickJournalRecord("monitorDestroyed", profileMark); }
    void readConfig(Registry* key) override {
        BaseTestMonitor::readConfig(key);
        tripAfter = key->getValueInt("TripAfter", 1, 1);
    }
    void activate(int on) override {
        BaseTestMonitor::activate(on);
        brickJournalRecord(on == 1 ? "monitorOn" : "monitorOff", profileMark);
        // Resetting the count on every activation makes each run start counting from zero.
        updates = 0;
    }
    void update() override {
        // Counts only the updates that okToUpdate allows. With TripAfter=2, tripped is set on the
        // second allowed update.
        if (okToUpdate() == 1 && ++updates >= tripAfter) {
            tripped = 1;
        }
    }

private:
    int tripAfter = 1;
    int updates = 0;
};

class JournalCommand : public BaseCommand {
public:
    ~JournalCommand() override { brickJournalRecord("commandDestroyed", profileMark); }
};

class PlainObject : public CObject {};

} // namespace

// Returns null for an unknown name, which the manager reports as a class that could not be
// created.
extern "C" __attribute__((visibility("default"))) CObject* ClassFactory(std::string className) {
    if (className == "StepProfile") {
        return new StepProfile;
    }
    if (className == "TripMonitor") {
        return new TripMonitor;
    }
    if (className == "JournalCommand") {
        return new JournalCommand;
    }
    if (className == "PlainObject") {
        return new PlainObject;
    }
    return nullptr;
}
