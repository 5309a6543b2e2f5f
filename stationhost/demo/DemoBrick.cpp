// The demonstration station's test brick: one profile that switches the bench
// supply on, asks the operator, waits for the device to settle, measures each
// configured result with its instrument, plots the readings, stores them in
// the results table and writes the report.
#include "core/BaseComponent.h"
#include "core/HostStrings.h"
#include "core/LanguageManager.h"
#include "core/Registry.h"
#include "core/TestManager.h"
#include "database/Database.h"
#include "platform/Clock.h"
#include "platform/Numbers.h"
#include "profiles/BaseResult.h"
#include "profiles/BaseTestProfile.h"
#include "profiles/DUTInfo.h"
#include "profiles/DataBuffer.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace {

// Texts of the brick's language library.
constexpr unsigned textConnected = 3950;    // "Is the device connected to the bench?"
constexpr unsigned textSupplyOn = 3951;     // "Switching the bench supply on"
constexpr unsigned textSettling = 3952;     // "Waiting %d ms for the device to settle"
constexpr unsigned textMeasuring = 3953;    // "Measuring %s"
constexpr unsigned textNotConnected = 3954; // "The operator says the device is not connected."
constexpr unsigned textReadFailed = 3955;   // "Reading '%s' from component slot %d failed."

// A text of the brick's language library, formatted.
std::string brickText(unsigned id, std::initializer_list<HostArg> args = {}) {
    // When loadString fails, the text becomes a placeholder that names the id, such as "<text
    // 3955>". A missing library entry therefore still shows up in the message instead of leaving
    // it blank.
    std::string text;
    if (!loadString(id, text)) {
        return "<text " + std::to_string(id) + ">";
    }
    return formatHostText(text, args);
}

// The profile is a phase machine. Each doStep does one unit of work, and the phases run SupplyOn,
// Ask (only when AskConnected is 1), Settle, Measure, Trivial (only when TrivialSteps is above 0),
// then Finish, which ends with setComplete.
class DemoProfile : public BaseTestProfile {
public:
    void readConfig(Registry* key) override {
        BaseTestProfile::readConfig(key);
        // Absent values take the defaults given here: no supply slot (-1), voltage "5.0", no
        // settling, no question, no trivial steps and a report.
        supplySlot = key->getValueInt("SupplySlot", -1, 1);
        key->getValueString("SupplyVoltage", supplyVoltage, "5.0", 1);
        settleMs = key->getValueInt("SettleMs", 0, 1);
        askConnected = key->getValueInt("AskConnected", 0, 1);
        trivialSteps = key->getValueInt("TrivialSteps", 0, 1);
        writeReport = key->getValueInt("WriteReport", 1, 1);
        // Each result names the component slot that measures it ("Slot";
        // command 0, value 0).
        measureSlots.clear();
        // Result keys are opened by number from 0 until openResultKey no longer returns 1. So
        // measureSlots holds one slot per consecutive result key, and a result without a Slot
        // value gets -1.
        for (int number = 0;; ++number) {
            Registry resultKey;
            if (resultKey.openResultKey(getIndex(), 0, number, 1) != 1) {
                break;
            }
            measureSlots.push_back(resultKey.getValueInt("Slot", -1, 1));
        }
    }

    // The phase and both counters are reset so that a repeated test starts over. Buffer 0 holds
    // the result numbers as x and buffer 1 the readings as y of graph 0.
    void testStarting() override {
        BaseTestProfile::testStarting();
        phase = Phase::SupplyOn;
        next = 0;
        waited = 0;
        createDataBuffer(0);
        createDataBuffer(1);
        resetDataBuffers();
        graphs[0].xBuffer = 0;
        graphs[0].yBuffers[0] = 1;
    }

    void doStep() override {
        BaseTestProfile::doStep();
        switch (phase) {
        case Phase::SupplyOn:
            status(brickText(textSupplyOn));
            // The supply is driven only when a slot is configured and holds a component. Without
            // one, the phase still advances.
            if (BaseComponent* supply = component(supplySlot); supplySlot >= 0 && supply != nullptr) {
                supply->executeCommand(6, supplyVoltage);
                supply->executeCommand(8, "1");
            }
            phase = askConnected == 1 ? Phase::Ask : Phase::Settle;
            break;
        case Phase::Ask:
            // Any answer other than 1 counts as not connected: the message is shown and the test
            // is aborted, with the phase left where it was.
            if (postUIEvent(eventQuestion, textConnected) != 1) {
                messageBuffer = brickText(textNotConnected);
                putMsg();
                setAbort();
                return;
            }
            phase = Phase::Settle;
            break;
        case Phase::Settle:
            settle();
            break;
        case Phase::Measure:
            measure();
            break;
        case Phase::Trivial:
            trivial();
            break;
        case Phase::Finish:
            finish();
            break;
        }
    }

    void testStopping() override {
        if (BaseComponent* supply = component(supplySlot); supplySlot >= 0 && supply != nullptr) {
            supply->executeCommand(8, "0");
        }
        clearStatusBarMsg();
        BaseTestProfile::testStopping();
    }

private:
    enum class Phase { SupplyOn, Ask, Settle, Measure, Trivial, Finish };
    static constexpr int settleSliceMs = 50;

    void status(const std::string& text) {
        messageBuffer = text;
        putStatusBarMsg();
    }

    // One slice of the settling wait per step, so a stop ends it at once.
    void settle() {
        // With SettleMs 120, three steps sleep 50 ms each and waited goes 50, 100, 150. The third
        // step reaches 120, posts -1 to end the progress display and moves on, so the wait is
        // rounded up to whole slices.
        if (settleMs <= 0) {
            phase = Phase::Measure;
            return;
        }
        // waited is 0 only on the first slice, so the status text and the progress total are
        // posted once per wait.
        if (waited == 0) {
            status(brickText(textSettling, {settleMs}));
            postUIEvent(eventWaitProgress, settleMs);
        }
        platform::clock().sleepMs(settleSliceMs);
        waited += settleSliceMs;
        if (waited >= settleMs) {
            postUIEvent(eventWaitProgress, -1);
            phase = Phase::Measure;
        } else {
            postUIEvent(eventWaitProgress, waited);
        }
    }

    void measure() {
        // Past the last result, next is reset to 0 so that the trivial phase can reuse it as its
        // step count.
        if (next >= static_cast<int>(measureSlots.size())) {
            next = 0;
            phase = trivialSteps > 0 ? Phase::Trivial : Phase::Finish;
            return;
        }
        // next advances before the enabled check, so a missing or disabled result still uses up
        // one step without a reading.
        const int number = next++;
        BaseResult* target = result(number, 0);
        if (target == nullptr || target->isEnabled() != 1) {
            return;
        }
        std::string name;
        target->getDescription(name);
        status(brickText(textMeasuring, {name}));
        const int slot = measureSlots[static_cast<std::size_t>(number)];
        // No slot (-1): a result without an instrument, set to 0.
        double value = 0.0;
        if (slot >= 0) {
            BaseComponent* instrument = component(slot);
            // The reading comes from data point 0 of the slot only when the command returns 1. On
            // failure, a message names the result and slot, and the result keeps 0.
            if (instrument != nullptr && instrument->executeCommand(0, "") == 1) {
                value = dataPoint(slot, 0);
            } else {
                messageBuffer = brickText(textReadFailed, {name, slot});
                putMsg();
            }
        }
        target->setValue(value);
        // Each measured result adds one point, x being the result number and y the value. For
        // example, result 2 reading 3.3 plots (2, 3.3).
        dataBuffer(0)->putPoint(static_cast<double>(number));
        dataBuffer(1)->putPoint(value);
        postGraphDataReady();
    }

    // Steps without a device, each setting a result: the host's own cost per step.
    void trivial() {
        if (next >= trivialSteps) {
            phase = Phase::Finish;
            return;
        }
        const int count = static_cast<int>(measureSlots.size());
        if (count > 0) {
            // next % count cycles over the results. With 3 results and 5 steps, results 0, 1, 2,
            // 0, 1 are rewritten with their own values.
            if (BaseResult* target = result(next % count, 0); target != nullptr && target->isEnabled() == 1) {
                target->setValue(target->getValue());
            }
        }
        ++next;
    }

    void finish() {
        // Export runs before the report and setComplete, so the database receives the values set
        // during this run.
        exportToDatabase();
        if (writeReport == 1) {
            printReport(0, 1);
        }
        setComplete();
    }

    void exportToDatabase() {
        // Without a results table nothing is exported, not even the device fields.
        if (resultsTable.empty()) {
            return;
        }
        Database* database = Database::instance();
        // Serial, model and sales order come from device record 0. They are set before the
        // per-result fields, and the whole set then goes out with resultsTable.
        const DUTInfo* record = getDUTInfo(0);
        database->setValue("SerialNumber", record->serialNumber);
        database->setValue("ModelNumber", record->modelNumber);
        database->setValue("SalesOrder", record->salesOrder);
        std::string started;
        getTestStartTimeString(started);
        database->setValue("TestTime", started);
        for (int number = 0; number < static_cast<int>(measureSlots.size()); ++number) {
            BaseResult* target = result(number, 0);
            std::string field;
            if (target == nullptr || target->isEnabled() != 1) {
                continue;
            }
            target->getDatabaseExportField(field);
            // Results without an export field are left out of the database.
            if (!field.empty()) {
                std::string text;
                target->getValue(text);
                database->setValue(field, text);
            }
        }
        database->exportResults(resultsTable);
        exportResults(0);
    }

    int supplySlot = -1;
    std::string supplyVoltage;
    int settleMs = 0;
    int askConnected = 0;
    int trivialSteps = 0;
    int writeReport = 1;
    std::vector<int> measureSlots;
    Phase phase = Phase::SupplyOn;
    // Shared counter: the result index during Measure and the step count during Trivial.
    int next = 0;
    // Milliseconds slept so far in the current settling wait.
    int waited = 0;
};

} // namespace

// Returns a new DemoProfile only for the exact name "DemoProfile", and null for any other name.
// The object is allocated with new and not kept here.
extern "C" __attribute__((visibility("default"))) CObject* ClassFactory(std::string className) {
    if (className == "DemoProfile") {
        return new DemoProfile;
    }
    return nullptr;
}
