// A brick with a profile that plays one run of a station the way a real test
// does, for the window tests: a status text, graph data, a question, a result
// that may need an override, an optional long wait, and the report.
#include "BrickJournal.h"

#include "core/Registry.h"
#include "core/WaitTimer.h"
#include "platform/Numbers.h"
#include "profiles/BaseResult.h"
#include "profiles/BaseTestProfile.h"
#include "profiles/DataBuffer.h"

#include <chrono>
#include <string>
#include <thread>

namespace {

constexpr int profileMark = -1;
constexpr int graphPoints = 20;

class ScriptedRunProfile : public BaseTestProfile {
public:
    ~ScriptedRunProfile() override { brickJournalRecord("destroyed", profileMark); }

    void readConfig(Registry* key) override {
        BaseTestProfile::readConfig(key);
        question = key->getValueInt("Question", 0, 1);
        waitMs = key->getValueInt("WaitMs", 0, 1);
        std::string text;
        key->getValueString("OutputValue", text, "1.0", 1);
        outputValue = platform::parseLeadingDouble(text);
        createDataBuffer(0);
        createDataBuffer(1);
    }
    void testStarting() override {
        BaseTestProfile::testStarting();
        waiting = false;
    }
    void doStep() override {
        BaseTestProfile::doStep();
        switch (step) {
        case 1:
            messageBuffer = "Measuring the output";
            putStatusBarMsg();
            for (int k = 0; k < graphPoints; ++k) {
                dataBuffer(0)->putPoint(k);
                dataBuffer(1)->putPoint(2.0 * k);
            }
            graphs[0].xBuffer = 0;
            graphs[0].yBuffers[0] = 1;
            postGraphDataReady();
            break;
        case 2:
            if (question != 0) {
                const int answer = postUIEvent(eventQuestion, question);
                result(0, 0)->setValue(answer == 1 ? 1.0 : 0.0);
            }
            break;
        case 3:
            result(1, 0)->setValue(outputValue); // asks for an override when outside its limits
            break;
        case 4:
            if (waitMs > 0) {
                if (!waiting) {
                    timer.setWaitTime(static_cast<std::uint32_t>(waitMs));
                    timer.start();
                    waiting = true;
                }
                if (timer.done() == 0) {
                    stepAdvance = 0; // this step again, until the wait is over
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            }
            break;
        default:
            printReport(0, 1);
            setComplete();
            break;
        }
    }
    void testStopping() override {
        timer.stop();
        BaseTestProfile::testStopping();
        brickJournalRecord("testStopping", profileMark);
    }

private:
    int question = 0;
    int waitMs = 0;
    double outputValue = 1.0;
    bool waiting = false;
    WaitTimer timer;
};

} // namespace

extern "C" __attribute__((visibility("default"))) CObject* ClassFactory(std::string className) {
    if (className == "ScriptedRunProfile") {
        return new ScriptedRunProfile;
    }
    return nullptr;
}
