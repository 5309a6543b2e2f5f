// The profile base: configuration, records and results, monitors, messages,
// the step loop contract and the conversation with the station application.
#include "profiles/BaseTestProfile.h"

#include "core/BaseComponent.h"
#include "core/HostStrings.h"
#include "core/LanguageManager.h"
#include "core/LightStack.h"
#include "core/Registry.h"
#include "core/StationHost.h"
#include "core/StationMessages.h"
#include "core/TestManager.h"
#include "platform/Clock.h"
#include "platform/Numbers.h"
#include "platform/Sound.h"
#include "platform/TimeText.h"
#include "platform/Trace.h"
#include "profiles/BaseResult.h"
#include "profiles/BaseTestMonitor.h"
#include "profiles/BufferNumerics.h"
#include "profiles/DataBuffer.h"
#include "profiles/OperatorAnswer.h"
#include "profiles/ProfileReport.h"
#include "profiles/TesterLookups.h"

#include <algorithm>
#include <vector>

namespace {

// Month/day/four-digit year with a 12-hour clock and AM/PM, as getTestStartTimeString prints it.
constexpr const char* startTimeFormat = "%m/%d/%Y %I:%M:%S %p";
// Wiring check: the meter's overload reset and the time it needs each way.
constexpr int measureCommand = 0;
constexpr int overloadResetCommand = 8;
constexpr std::uint32_t overloadSettleMs = 2000;
// Wiring prompts 0 to 3 of checkForZeroCurrentDraw ask host texts 238 to 241.
constexpr unsigned firstWiringQuestion = 238;
// How often a waiting question looks for the answer.
constexpr std::uint32_t questionPollMs = 10;

bool validDUT(int dut) {
    // Checks against the array size dutPlaces, not the run's dutCount, so places beyond the active
    // ones are still valid here.
    return dut >= 0 && dut < BaseTestProfile::dutPlaces;
}

template <class T> T* entry(const CObArray& list, int number) {
    // Null for a negative or too large number, and also for a slot that holds null, such as a data
    // buffer never created.
    return number >= 0 && static_cast<std::size_t>(number) < list.size()
               ? static_cast<T*>(list[static_cast<std::size_t>(number)])
               : nullptr;
}

} // namespace

DataWatchInfo::DataWatchInfo() {
    std::fill(std::begin(slots), std::end(slots), -1);
}

BaseTestProfile::BaseTestProfile() : reportName(defaultReportFolder()) {
    // The station ID is fetched once per profile. The resets run on still empty lists here and
    // give the same state that testStarting sets up.
    TestManager::instance()->getStationID(stationID);
    resetDataBuffers();
    resetResults();
    resetComponents();
}

BaseTestProfile::~BaseTestProfile() {
    {
        // Cleared under the lock because the UI thread may be collecting messages through
        // getMessages at the same time.
        std::lock_guard guard(lock);
        messages.clear();
    }
    for (CObject* buffer : dataBuffers) {
        delete buffer;
    }
    for (int dut = 0; dut < dutPlaces; ++dut) {
        freeResults(results[dut]);
        freeResults(previousResults[dut]);
    }
    // Monitors go last through releaseTestMonitor, which deletes each monitor before letting go of
    // its brick.
    releaseMonitors();
}

void BaseTestProfile::freeResults(CObArray& list) {
    // The list is emptied after deleting, so no pointer to a deleted result stays behind.
    for (CObject* item : list) {
        delete item;
    }
    list.clear();
}

void BaseTestProfile::releaseMonitors() {
    // monitors and monitorBricks run in parallel: entry i of monitorBricks is the brick that
    // monitor i was made from, which releaseTestMonitor needs.
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        releaseTestMonitor(static_cast<BaseTestMonitor*>(monitors[i]), monitorBricks[i]);
    }
    monitors.clear();
    monitorBricks.clear();
}

int BaseTestProfile::activeDUTs() const {
    // A dutCount above dutPlaces is cut to dutPlaces, and a negative one to 0, so loops over
    // active places stay inside the arrays.
    return std::clamp(dutCount, 0, static_cast<int>(dutPlaces));
}

// ---- Configuration ----------------------------------------------------------

void BaseTestProfile::readConfig(Registry* key) {
    if (key == nullptr) {
        return;
    }
    key->getValueString("ClassName", className, "", 0);
    key->getValueString("BrickName", brickName, "", 0);
    key->getValueString(
        platform::formatC("Description_Lang%d", LanguageManager::instance()->getCurrentLanguage()),
        description, "", 0);
    flags = static_cast<std::uint32_t>(key->getValueInt("Flags", 0, 1));
    key->getValueString("ResultsTable", resultsTable, "", 1);
    // Without a "ReportName" value, the default report folder set in the constructor is used
    // again.
    key->getValueString("ReportName", reportName, defaultReportFolder(), 1);
    key->getValueString("CalCertChartReportName", calCertChartReportName, "", 1);
    trimFromFront = key->getValueInt("TrimFromFront", 0, 1);
    trimFromEnd = key->getValueInt("TrimFromEnd", 0, 1);
    minCurrentDraw = key->getValueDouble("MinCurrentDraw", 0.5, 1);
    maxDUTs = key->getValueInt("MaxDUTs", 4, 1);
    dontAskForNumberOfDUTs = key->getValueInt("DontAskForNumberOfDUTs", 0, 1);
    dontRequireRetests = key->getValueInt("DontRequireRetests", 0, 1);
    testProfileID = key->getValueInt("TestProfileID", 0, 1);
    key->getValueString("SoundPath_CheckWiring", checkWiringSound, "", 1);
    reportStyle = key->getValueInt("ReportStyle", 0, 1);

    // Read again, the profile starts over instead of adding a second set.
    for (int dut = 0; dut < dutPlaces; ++dut) {
        // Each place's old results are deleted before its keys are read again. Result keys are
        // numbered from 0 and read until the first one that cannot be opened, so a gap ends the
        // list. Each result is bound to its own place's dutInfo record.
        freeResults(results[dut]);
        for (int number = 0;; ++number) {
            Registry resultKey;
            if (resultKey.openResultKey(index, dut, number, 1) != 1) {
                break;
            }
            auto* made = new BaseResult(&dutInfo[dut]);
            made->readConfig(&resultKey);
            results[dut].push_back(made);
        }
        results[dut].shrink_to_fit();
    }

    // Monitors made by an earlier read are released first, so a second read replaces them instead
    // of adding to them.
    releaseMonitors();
    for (int number = 0;; ++number) {
        Registry monitorKey;
        if (monitorKey.openMonitorKey(index, number, 1) != 1) {
            break;
        }
        std::string monitorClass;
        std::string monitorBrick;
        monitorKey.getValueString("ClassName", monitorClass, "", 0);
        monitorKey.getValueString("BrickName", monitorBrick, "", 0);
        // A monitor key without a class or brick name ends the list, like a key that cannot be
        // opened. A monitor that cannot be made is only skipped, since instanceTestMonitor reports
        // it itself.
        if (monitorClass.empty() || monitorBrick.empty()) {
            break;
        }
        if (BaseTestMonitor* monitor = instanceTestMonitor(monitorBrick, monitorClass); monitor != nullptr) {
            monitor->readConfig(&monitorKey);
            monitors.push_back(monitor);
            monitorBricks.push_back(monitorBrick);
        }
    }
}

void BaseTestProfile::gainingFocus() {
    // Monitors are set up with init each time the profile gains focus, not at each run's start.
    // Each load message carries the monitor's zero-based position.
    messageBuffer = formatHostMessage(43, description, index);
    putMsg();
    for (std::size_t number = 0; number < monitors.size(); ++number) {
        auto* monitor = static_cast<BaseTestMonitor*>(monitors[number]);
        monitor->init();
        std::string text;
        monitor->getLoadMessage(static_cast<int>(number), text);
        putMsg(text);
    }
    dataBuffers.shrink_to_fit();
}

void BaseTestProfile::losingFocus() {}

// ---- The run ------------------------------------------------------------------

int BaseTestProfile::isReadyToRun() {
    // The start time is stamped even when a check below fails. A mechanicals look-up answer other
    // than 1 is returned as it is, stopping at the first place that fails.
    startTime = platform::secondsSince1970();
    const int duts = activeDUTs();
    if ((flags & flagFetchMechanicals) != 0) {
        for (int dut = 0; dut < duts; ++dut) {
            const int fetched = lookUpMechanicals(&dutInfo[dut]);
            if (fetched != 1) {
                return fetched;
            }
        }
        // Positions are set only after every place's look-up succeeded: the start is the null
        // distance and the end is one stroke further. Example: a null distance of 5.0 and a stroke
        // of 20.0 give 5.0 to 25.0.
        for (int dut = 0; dut < duts; ++dut) {
            dutInfo[dut].startPosition = dutInfo[dut].nullDistance;
            dutInfo[dut].endPosition = dutInfo[dut].nullDistance + dutInfo[dut].strokeLength;
        }
    }
    if ((flags & flagSameModelNumber) != 0) {
        for (int dut = 1; dut < duts; ++dut) {
            // Each place is compared with place 0 only; the first mismatch posts host text 142 and
            // stops the run.
            if (dutInfo[dut].modelNumber != dutInfo[0].modelNumber) {
                putMsg(142U);
                return 0;
            }
        }
    }
    if (duts >= 2 && (flags & flagAllowDuplicateSerials) == 0) {
        for (int dut = 1; dut < duts; ++dut) {
            // Each place's serial is compared with place 0's only, and an empty serial never
            // counts as a duplicate. A match posts host text 198.
            if (!dutInfo[dut].serialNumber.empty() && dutInfo[dut].serialNumber == dutInfo[0].serialNumber) {
                putMsg(198U);
                return 0;
            }
        }
    }
    return 1;
}

void BaseTestProfile::testStarting() {
    // Step 0 and stepAdvance 1 mean the first doStep moves to step 1.
    step = 0;
    status.store(running);
    stepAdvance = 1;
    resetDataBuffers();
    resetResults();
    resetComponents();
    // Only auto-activate monitors are armed here; the others stay as they were.
    for (CObject* item : monitors) {
        auto* monitor = static_cast<BaseTestMonitor*>(item);
        if (monitor->isAutoActivate() == 1) {
            monitor->activate(1);
        }
    }
    // Cleared so the wiring sound can play once in each run.
    wiringSoundPlayed = 0;
}

void BaseTestProfile::doStep() {
    // With stepAdvance at 1 the step moves on. Any other value holds the current step for this one
    // call and sets stepAdvance back to 1.
    if (stepAdvance == 1) {
        ++step;
    } else {
        stepAdvance = 1;
    }
}

void BaseTestProfile::testStopping() {
    endTime = platform::secondsSince1970();
    // The duration is in whole seconds. Every monitor is disarmed, so none acts between runs.
    duration = static_cast<int>(endTime - startTime);
    messageBuffer = formatHostMessage(41, duration);
    putMsg();
    activateTestMonitors(0);
}

void BaseTestProfile::reset() {
    // Unlike testStarting, this leaves the step, the start time, the monitors and the wiring-sound
    // mark untouched.
    status.store(running);
    stepAdvance = 1;
    resetDataBuffers();
    resetResults();
    resetComponents();
}

int BaseTestProfile::updateTestMonitors() {
    // Only armed monitors are updated, in configuration order. The first one that trips posts its
    // message and returns 1 so the caller can end the run, and the monitors after it are not
    // updated in this call.
    for (CObject* item : monitors) {
        auto* monitor = static_cast<BaseTestMonitor*>(item);
        if (monitor->isActive() != 1) {
            continue;
        }
        monitor->update();
        if (monitor->isTripped() == 1) {
            monitor->getMessage(messageBuffer);
            putMsg();
            return 1;
        }
    }
    return 0;
}

void BaseTestProfile::activateTestMonitors(int on) {
    for (CObject* item : monitors) {
        static_cast<BaseTestMonitor*>(item)->activate(on);
    }
}

int BaseTestProfile::exportResults(int dut) {
    if (resultsTable.empty()) {
        return 0;
    }
    // The place number is zero-based here and shown one-based. This only posts host message 133;
    // without a results table nothing is posted and 0 is returned.
    messageBuffer = formatHostMessage(133, dut + 1, resultsTable);
    putMsg();
    return 1;
}

void BaseTestProfile::profileUIEvent() {}

void BaseTestProfile::printLabel(int /*dut*/, int /*copies*/) {}

// ---- Records, results, buffers ---------------------------------------------------

void BaseTestProfile::setComponentPointers(const CObArray* table) {
    // Only the pointers are copied. The profile never deletes the components, so the table's owner
    // keeps them.
    components = table != nullptr ? *table : CObArray{};
    components.shrink_to_fit();
}

DUTInfo* BaseTestProfile::getDUTInfo(int dut) {
    return validDUT(dut) ? &dutInfo[dut] : nullptr;
}

TestCode* BaseTestProfile::getTestCode(int dut) {
    return validDUT(dut) ? &testCodes[dut] : nullptr;
}

GraphInfo* BaseTestProfile::getGraphInfo(int graph) {
    return graph >= 0 && graph < graphCount ? &graphs[graph] : nullptr;
}

int BaseTestProfile::hasGraphDataAvailable() {
    // Only graph 0 is checked. It needs an x buffer with at least one point and at least one y
    // buffer holding points.
    const GraphInfo& graph = graphs[0];
    if (graph.xBuffer == -1) {
        return 0;
    }
    DataBuffer* x = dataBuffer(graph.xBuffer);
    if (x == nullptr || x->getCount() < 1) {
        return 0;
    }
    for (int y : graph.yBuffers) {
        if (DataBuffer* buffer = dataBuffer(y); buffer != nullptr && buffer->getCount() > 0) {
            return 1;
        }
    }
    return 0;
}

void BaseTestProfile::enumResults(int dut, CObArray* out) {
    if (out == nullptr) {
        return;
    }
    out->clear();
    // The copy shares the result objects; the profile still owns and deletes them, so the caller
    // must not.
    if (validDUT(dut)) {
        *out = results[dut];
    }
}

void BaseTestProfile::enumDataBuffers(CObArray* out) {
    if (out != nullptr) {
        *out = dataBuffers;
    }
}

int BaseTestProfile::didAllResultsPass(int dut) {
    // Returns the first answer other than 1. An invalid place, or a place without results, counts
    // as passing.
    if (!validDUT(dut)) {
        return 1; // no results
    }
    for (CObject* item : results[dut]) {
        const int passed = static_cast<BaseResult*>(item)->didPass();
        if (passed != 1) {
            return passed;
        }
    }
    return 1;
}

void BaseTestProfile::getBrickInformation(std::string& classNameOut, std::string& brickNameOut) const {
    classNameOut = className;
    brickNameOut = brickName;
}

int BaseTestProfile::getLinearityLimit(int dut, double* out) {
    int found = 0;
    if (!validDUT(dut)) {
        return 0;
    }
    // Each linearity result writes its error high into *out, so the last one remains. found
    // becomes 1 if any such high lies strictly between 0.000001 and 1000.
    for (CObject* item : results[dut]) {
        auto* candidate = static_cast<BaseResult*>(item);
        if (candidate->isLinearity() != 1) {
            continue;
        }
        double low = 0.0;
        double high = 0.0;
        candidate->getLimits(low, high);
        if (out != nullptr) {
            *out = high;
        }
        if (high > 0.000001 && high < 1000.0) {
            found = 1;
        }
    }
    return found;
}

int BaseTestProfile::getAmplitudeLimit(int dut, double* out) {
    int found = 0;
    if (!validDUT(dut)) {
        return 0;
    }
    // Like getLinearityLimit, but with amplitude results, their error low, and a range strictly
    // between 0.0001 and 10.
    for (CObject* item : results[dut]) {
        auto* candidate = static_cast<BaseResult*>(item);
        if (candidate->isAmplitude() != 1) {
            continue;
        }
        double low = 0.0;
        double high = 0.0;
        candidate->getLimits(low, high);
        if (out != nullptr) {
            *out = low;
        }
        if (low > 0.0001 && low < 10.0) {
            found = 1;
        }
    }
    return found;
}

void BaseTestProfile::getTestStartTime(std::tm& out) const {
    const auto seconds = static_cast<std::time_t>(startTime);
    // Zeroed first, so a failed conversion leaves an all-zero time.
    out = std::tm{};
    ::localtime_r(&seconds, &out);
}

void BaseTestProfile::getTestStartTimeString(std::string& out) const {
    out = platform::formatLocalTime(startTime, startTimeFormat);
}

int BaseTestProfile::calcTestDuration() const {
    // Same difference testStopping stores in duration. Called before testStopping, it uses the end
    // time of the earlier run.
    return static_cast<int>(endTime - startTime);
}

BaseComponent* BaseTestProfile::component(int slot) {
    // Misuse is reported as a profile message, and null is returned. dataPoint then gives 0.0 and
    // sendCommands gives 0.
    if (slot < 0 || static_cast<std::size_t>(slot) >= components.size()) {
        // A caller error: the derived test asked for a slot the table lacks.
        putMsg(platform::formatC("Component slot %d is outside the component table (%d slots).", slot,
                                 static_cast<int>(components.size())));
        return nullptr;
    }
    return static_cast<BaseComponent*>(components[static_cast<std::size_t>(slot)]);
}

double BaseTestProfile::dataPoint(int slot, int valueIndex) {
    BaseComponent* device = component(slot);
    return device != nullptr ? device->getDataDouble(valueIndex) : 0.0;
}

int BaseTestProfile::sendCommands(int slot, int command, const CStringArray* texts) {
    BaseComponent* device = component(slot);
    if (device == nullptr) {
        return 0;
    }
    // Each text runs in order until the first answer other than 1, which is returned. Without
    // texts, or with an empty list, nothing runs and 1 is returned.
    int outcome = 1;
    if (texts != nullptr) {
        for (const std::string& text : *texts) {
            outcome = device->executeCommand(command, text);
            if (outcome != 1) {
                break;
            }
        }
    }
    return outcome;
}

void BaseTestProfile::createDataBuffer(int number) {
    if (number < 0) {
        return;
    }
    const auto at = static_cast<std::size_t>(number);
    // The list grows with null slots, so creating buffer 3 first leaves 0 to 2 null; dataBuffer
    // and resetDataBuffers allow for that.
    if (at >= dataBuffers.size()) {
        dataBuffers.resize(at + 1, nullptr);
    }
    delete dataBuffers[at]; // a buffer made again starts empty
    dataBuffers[at] = new DataBuffer;
}

DataBuffer* BaseTestProfile::dataBuffer(int number) {
    return entry<DataBuffer>(dataBuffers, number);
}

void BaseTestProfile::resetDataBuffers() {
    for (CObject* item : dataBuffers) {
        if (item != nullptr) {
            static_cast<DataBuffer*>(item)->reset();
        }
    }
}

void BaseTestProfile::resetResults() {
    // Only active places are reset. Places beyond dutCount keep their results from before.
    for (int dut = 0; dut < activeDUTs(); ++dut) {
        for (CObject* item : results[dut]) {
            static_cast<BaseResult*>(item)->reset();
        }
    }
}

void BaseTestProfile::resetComponents() {
    for (CObject* item : components) {
        if (item != nullptr) {
            auto* device = static_cast<BaseComponent*>(item);
            device->resetDataMap();
            device->resetComLog();
        }
    }
}

BaseResult* BaseTestProfile::result(int resultIndex, int dut) {
    return validDUT(dut) ? entry<BaseResult>(results[dut], resultIndex) : nullptr;
}

BaseResult* BaseTestProfile::previousResult(int resultIndex, int dut) {
    return validDUT(dut) ? entry<BaseResult>(previousResults[dut], resultIndex) : nullptr;
}

int BaseTestProfile::previousRunRecorded(int dut) {
    return validDUT(dut) && !previousResults[dut].empty() ? 1 : 0;
}

int BaseTestProfile::previouslyFailed(int dut, const std::string& serialNumber) {
    // lookUpPreviousFailure answers 1 for an earlier failure and 0 for none. Any other answer
    // posts host text 321 and is then treated as no failure.
    const int answer = lookUpPreviousFailure(getDUTInfo(dut), serialNumber);
    if (answer == 1) {
        putMsg(322U);
        return 1;
    }
    if (answer != 0) {
        putMsg(321U); // the tester tables could not be asked
    }
    return 0;
}

void BaseTestProfile::saveDUTInfoForNextRun() {
    // All places are cleared first, so places beyond the active count hold no stale record. Each
    // active place then saves its record, test code and results. Every result copy is bound to
    // previousDUTInfo, so it does not follow later changes to dutInfo.
    for (int place = 0; place < dutPlaces; ++place) {
        previousDUTInfo[place] = DUTInfo();
        previousTestCodes[place] = TestCode();
        freeResults(previousResults[place]);
    }
    for (int dut = 0; dut < activeDUTs(); ++dut) {
        previousDUTInfo[dut].copyFromOtherDUT(&dutInfo[dut]);
        previousTestCodes[dut] = testCodes[dut];
        for (CObject* item : results[dut]) {
            previousResults[dut].push_back(
                static_cast<BaseResult*>(item)->duplicateThisResult(&previousDUTInfo[dut]));
        }
    }
}

// ---- Messages and the station application ---------------------------------------

void BaseTestProfile::appendMessage(std::string text) {
    // The text is taken by value and moved in under the lock, because getMessages swaps the list
    // out from another thread.
    std::lock_guard guard(lock);
    messages.push_back(std::move(text));
}

void BaseTestProfile::putMsg(const std::string& text) {
    appendMessage(text);
}

void BaseTestProfile::putMsg(unsigned stringID) {
    std::string text;
    // An id that cannot be loaded posts nothing and leaves messageBuffer unchanged.
    if (loadString(stringID, text)) {
        messageBuffer = text;
        putMsg();
    }
}

void BaseTestProfile::putMsg() {
    appendMessage(messageBuffer);
}

void BaseTestProfile::getMessages(CStringArray* out) {
    if (out == nullptr) {
        return;
    }
    // Swapping under the lock hands the caller every pending message at once and leaves the
    // profile with an empty list.
    std::lock_guard guard(lock);
    out->clear();
    out->swap(messages);
}

void BaseTestProfile::putLastComLog(int slot) {
    BaseComponent* device = component(slot);
    if (device == nullptr) {
        return;
    }
    std::string line;
    device->getLastComLog(line);
    if (!line.empty()) {
        messageBuffer = line;
        putMsg();
    }
}

void BaseTestProfile::putStatusBarMsg() {
    // Status-bar text is posted as a copy of messageBuffer, so the worker can go on writing the
    // buffer at once.
    postStringPtrUIEvent(eventStatusBar);
}

void BaseTestProfile::clearStatusBarMsg() {
    postUIEvent(eventStatusBar, 0);
}

int BaseTestProfile::postUIEvent(int code, std::intptr_t parameter) {
    const auto wParam = static_cast<std::uintptr_t>(code);
    // These three codes are posted without waiting, and noAnswerYet is returned. Every other code
    // goes through askOperator, which waits for the answer the UI stores in uiEventResult, looking
    // again every 10 ms.
    if (code == eventWaitProgress || code == eventNotWaited || code == eventStatusBar) {
        uiEventResult.store(noAnswerYet);
        postToStation(msgProfileEvent, wParam, parameter);
        return noAnswerYet;
    }
    return askOperator(uiEventResult, msgProfileEvent, wParam, parameter, questionPollMs);
}

int BaseTestProfile::postStringPtrUIEvent(int code) {
    if (code == eventNotWaited || code == eventStatusBar) {
        // Not waited for: the worker goes on writing the buffer, so the
        // application gets a copy of its own.
        uiEventResult.store(noAnswerYet);
        postTextToStation(msgProfileEvent, static_cast<std::uintptr_t>(code), messageBuffer);
        return noAnswerYet;
    }
    if (code == eventWaitProgress) {
        // Code 3 carries a number (the wait timer's); a text there would be
        // read as one and never freed.
        platform::trace("profile: a text cannot be posted with code 3 of message 1079");
        return noAnswerYet;
    }
    // Waited codes pass the address of messageBuffer itself. It stays unchanged because the worker
    // blocks until the answer arrives.
    return postUIEvent(code, reinterpret_cast<std::intptr_t>(&messageBuffer));
}

void BaseTestProfile::postGraphDataReady() {
    // The address of graphs[0] is posted, not a copy, so the graph is read where the profile keeps
    // it.
    postToStation(msgGraphDataReady, reinterpret_cast<std::uintptr_t>(&graphs[0]), 0);
}

int BaseTestProfile::checkForZeroCurrentDraw(int slot, double& current, int prompt) {
    current = 0.0;
    BaseComponent* meter = component(slot);
    if (meter == nullptr) {
        return 0;
    }
    // Data value 0 is read as the current and value 1 as the overload mark. An overloaded meter
    // gets its input reset and measured again, sleeping twice for the settle time, which takes 4 s
    // in all.
    int outcome = meter->executeCommand(measureCommand, "");
    if (outcome != 1) {
        return outcome;
    }
    if (meter->getDataDouble(1) == 1.0) {
        // Overloaded: reset the meter's input and measure again.
        meter->executeCommand(overloadResetCommand, "0");
        platform::clock().sleepMs(overloadSettleMs);
        meter->executeCommand(overloadResetCommand, "1");
        platform::clock().sleepMs(overloadSettleMs);
        meter->executeCommand(measureCommand, "");
    }
    current = meter->getDataDouble(0);
    // A reading passes only above minCurrentDraw without overload. Example: with a minimum of 0.5,
    // a reading of 0.3 fails, the sound plays at most once per run, and then the wiring question
    // is asked.
    if (current > minCurrentDraw && meter->getDataDouble(1) != 1.0) {
        return 1;
    }
    if (wiringSoundPlayed == 0) {
        wiringSoundPlayed = 1;
        if (!checkWiringSound.empty()) {
            platform::playSoundAsync(checkWiringSound);
        }
    }
    int answer = noAnswerYet;
    // A prompt outside 0 to 3 asks nothing, so the answer stays noAnswerYet and 0 is returned. On
    // a yes, one more measurement decides.
    if (prompt >= 0 && prompt <= 3) {
        answer = postUIEvent(eventQuestion, static_cast<std::intptr_t>(firstWiringQuestion) + prompt);
    }
    if (answer != 1) {
        return 0;
    }
    outcome = meter->executeCommand(measureCommand, "");
    if (outcome != 1) {
        return outcome;
    }
    current = meter->getDataDouble(0);
    return current > minCurrentDraw && meter->getDataDouble(1) != 1.0 ? 1 : 0;
}

void BaseTestProfile::promptToPrintFailures() {
    bool any = false;
    for (int dut = 0; dut < dutPlaces; ++dut) {
        // A place is flagged only when it is active, not in test mode, with retests required,
        // tested and failed. The flags array's address is sent, and postUIEvent waits for this
        // code's answer, so the array stays unchanged while the UI reads it.
        failureLabelFlags[dut] = dut < activeDUTs() && dutInfo[dut].inTestMode() == 0 &&
                                         dontRequireRetests == 0 && testedMarks[dut] != 0 &&
                                         testCodes[dut].passed == 0
                                     ? 1
                                     : 0;
        any = any || failureLabelFlags[dut] == 1;
    }
    if (any) {
        postUIEvent(eventPrintFailureLabels, reinterpret_cast<std::intptr_t>(failureLabelFlags));
    }
}

std::string BaseTestProfile::intToString(int value) {
    return platform::formatC("%d", value);
}

std::string BaseTestProfile::doubleToString(double value) {
    return platform::formatC("%f", value);
}

// ---- Numerics ------------------------------------------------------------------

void BaseTestProfile::lsq(const double* x, const double* y, int n, double& slope, double& intercept) {
    numerics::lsq(x, y, n, slope, intercept);
}

void BaseTestProfile::linFit(const double* x, double* out, int n, double slope, double intercept) {
    numerics::linFit(x, out, n, slope, intercept);
}

void BaseTestProfile::center(double* values, int n) {
    numerics::center(values, n);
}

void BaseTestProfile::multiply(double* values, int n, double factor) {
    numerics::multiply(values, n, factor);
}

void BaseTestProfile::subtract(const double* a, double* b, int n) {
    numerics::subtract(a, b, n);
}

double BaseTestProfile::findMin(const double* values, int n, int* index) {
    return numerics::findMin(values, n, index);
}

double BaseTestProfile::findMax(const double* values, int n, int* index) {
    return numerics::findMax(values, n, index);
}

double BaseTestProfile::calculateLSQLinearity(DataBuffer* reference, DataBuffer* measured,
                                              DataBuffer* residuals, int dut, double& gradient, int report) {
    // Messages from the numerics arrive through the lambda and join this profile's message list
    // like any putMsg.
    return numerics::calculateLSQLinearity(reference, measured, residuals, getDUTInfo(dut), gradient, report,
                                           [this](const std::string& text) { putMsg(text); });
}

double BaseTestProfile::correctGradientCalcLSQLinearity(DataBuffer* reference, DataBuffer* measured,
                                                        DataBuffer* residuals, double factor,
                                                        double& gradient, int report) {
    return numerics::correctGradientCalcLSQLinearity(reference, measured, residuals, factor, gradient, report,
                                                     [this](const std::string& text) { putMsg(text); });
}

double BaseTestProfile::calcSubtractedLinearity(DataBuffer* reference, DataBuffer* measured,
                                                DataBuffer* residuals, double& slope) {
    return numerics::calcSubtractedLinearity(reference, measured, residuals, slope,
                                             [this](const std::string& text) { putMsg(text); });
}

double BaseTestProfile::calcAnalogAlgebraicLinearity(DataBuffer* reference, DataBuffer* measured,
                                                     DataBuffer* residuals, DUTInfo* record) {
    return numerics::calcAnalogAlgebraicLinearity(reference, measured, residuals, record,
                                                  [this](const std::string& text) { putMsg(text); });
}

double BaseTestProfile::linearInterpolate(double x, DUTInfo* record, int output, int reversed) {
    return numerics::linearInterpolate(x, record, output, reversed);
}

double BaseTestProfile::analyzePipeLengthBuffer(DataBuffer* position, DataBuffer* flag, int needed) {
    return numerics::analyzePipeLengthBuffer(position, flag, needed);
}

void BaseTestProfile::trimDataBufferEnds(DataBuffer* buffer, int front, int end) {
    numerics::trimDataBufferEnds(buffer, front, end);
}

int BaseTestProfile::removeSpikes(int bufferNumber, int secondNumber) {
    // The numerics get plain pointers in the same order, null slots included, so buffer numbers
    // mean the same there.
    std::vector<DataBuffer*> buffers;
    buffers.reserve(dataBuffers.size());
    for (CObject* item : dataBuffers) {
        buffers.push_back(static_cast<DataBuffer*>(item));
    }
    return numerics::removeSpikes(buffers, bufferNumber, secondNumber);
}

double BaseTestProfile::calculateStepSize(int unused, double current, double maximumStep, int steps,
                                          double target, double tolerance, double range, int maximumSteps) {
    return numerics::calculateStepSize(unused, current, maximumStep, steps, target, tolerance, range,
                                       maximumSteps);
}

// ---- The light stack shows a profile's outcome ------------------------------------

int LightStack::actuateFromProfileStatus(BaseTestProfile* profile) {
    if (profile == nullptr) {
        return 0;
    }
    // An aborted run sets light pattern 0 whatever the results. Otherwise only place 0's results
    // choose between pattern 1 (all passed) and pattern 4.
    if (profile->getStatus() == BaseTestProfile::aborted) {
        return actuateLights(0);
    }
    return actuateLights(profile->didAllResultsPass(0) == 1 ? 1U : 4U);
}
