// The station session: start-up and shut-down order, the framework's window
// messages turned into listener calls, and the operator's calls.
#include "stationhost/session/StationSession.h"

#include "core/BaseCommand.h"
#include "core/BaseComponent.h"
#include "core/ComponentSlots.h"
#include "core/HiveStore.h"
#include "core/HostStrings.h"
#include "core/LanguageManager.h"
#include "core/Registry.h"
#include "core/StationHost.h"
#include "core/StationMessages.h"
#include "core/TestManager.h"
#include "database/Database.h"
#include "database/ModelNumberParser.h"
#include "database/SqlText.h"
#include "platform/MessageTarget.h"
#include "platform/Numbers.h"
#include "profiles/BaseResult.h"
#include "profiles/BaseTestProfile.h"
#include "profiles/DUTInfo.h"
#include "profiles/DataBuffer.h"
#include "stationhost/session/HostTexts.h"

#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <typeinfo>

namespace stationhost {

// Each enumerator maps to its word; "?" is reached only for a value outside the five enumerators,
// such as an integer cast to State.
const char* stateName(ComponentInfo::State state) {
    switch (state) {
    case ComponentInfo::State::Empty:
        return "empty";
    case ComponentInfo::State::Disabled:
        return "disabled";
    case ComponentInfo::State::Ok:
        return "ok";
    case ComponentInfo::State::NotOk:
        return "not ok";
    case ComponentInfo::State::FailedToLoad:
        return "failed to load";
    }
    return "?";
}

// Any status other than the seven BaseResult constants listed here, including a future one, yields
// "unknown".
const char* resultStatusName(int status) {
    switch (status) {
    case BaseResult::statusNotEvaluated:
        return "not evaluated";
    case BaseResult::statusPassed:
        return "passed";
    case BaseResult::statusBelowErrorLow:
        return "below low limit";
    case BaseResult::statusBelowWarningLow:
        return "below low warning";
    case BaseResult::statusAboveWarningHigh:
        return "above high warning";
    case BaseResult::statusAboveErrorHigh:
        return "above high limit";
    case BaseResult::statusNoLimits:
        return "no limits";
    default:
        return "unknown";
    }
}

namespace {

// This matches the 35 slots of ComponentInfo, and both drain and components walk slots 0 to 34
// with it.
constexpr int componentSlots = 35;

// A queued window message with its two raw parameters; for some messages lParam carries a station
// text copy that must be adopted, or it is never released.
struct Posted {
    std::uint32_t message = 0;
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;
};

// An unset low or high limit gives an empty string. Otherwise the decimal places are clamped to
// 0..12: 4.567 with 2 places gives "4.57", and with 20 places it is printed with 12.
std::string limitText(double limit, int decimals) {
    if (limit == BaseResult::unsetLow || limit == BaseResult::unsetHigh) {
        return {};
    }
    return platform::formatC("%.*f", decimals < 0 ? 0 : (decimals > 12 ? 12 : decimals), limit);
}

// Copies a result's fields into a plain record that outlives the framework object. It counts as
// passed only when didPass returns exactly 1, and both limits use the result's own decimal places.
ResultInfo describeResult(BaseResult* result, int dut, const std::string& serial) {
    ResultInfo info;
    info.dut = dut;
    info.serial = serial;
    result->getDescription(info.name);
    info.value = result->getValue();
    result->getValue(info.valueText);
    result->getUnitString(info.units);
    info.status = result->getStatus();
    info.passed = result->didPass() == 1;
    double low = 0.0;
    double high = 0.0;
    result->getLimits(low, high);
    info.low = limitText(low, result->getDecimalPlaces());
    info.high = limitText(high, result->getDecimalPlaces());
    result->getOverrideOperator(info.overrideOperator);
    return info;
}

// Returns an empty string when the file cannot be opened, so a missing report yields empty html
// rather than an error.
std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return {};
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

// Acts as the framework's main window. post may be called from any thread and only queues, while
// processMessages on the UI thread dispatches. queueMutex guards queue and closed, and logMutex
// guards log, because send reads log on the sender's thread.
struct StationSession::Impl : platform::MessageTarget {
    HostListener& listener;
    // Called after every accepted post so the UI loop knows to call processMessages; it may be
    // empty.
    Wake wake;

    mutable std::mutex queueMutex;
    std::condition_variable queued;
    std::deque<Posted> queue;

    mutable std::mutex logMutex;
    std::vector<std::string> log;

    // open is cleared first in shutDown, and closed makes post refuse messages. ready becomes true
    // when message 1074 is handled, and runGoing lasts from start or 1076 until 1077.
    bool open = false;
    bool closed = false;
    bool ready = false;
    bool runGoing = false;
    bool waitGoing = false;
    // The total of the wait in progress, taken from its Start message and repeated in each Elapsed
    // and End report.
    long long waitTotal = 0;
    int selected = -1;
    RunSummary last;
    // The main window that was set before open, put back by shutDown.
    platform::MessageTarget* previousWindow = nullptr;

    Impl(HostListener& l, Wake w) : listener(l), wake(std::move(w)) {}

    // Once closed, it returns false so the sender keeps ownership of any text copy. The notify and
    // wake run after the lock is released, so a woken waiter does not block on it.
    bool post(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override {
        {
            std::lock_guard lock(queueMutex);
            if (closed) {
                return false; // the sender frees a text copy itself
            }
            queue.push_back({message, wParam, lParam});
        }
        queued.notify_all();
        if (wake) {
            wake();
        }
        return true;
    }

    std::intptr_t send(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override {
        (void)lParam;
        if (message == msgFillReportLog && wParam != 0) {
            // Answered here, on the sender's thread: the UI thread may be busy
            // or waiting for the sender.
            auto* lines = reinterpret_cast<CStringArray*>(wParam);
            std::lock_guard lock(logMutex);
            // Appends to the sender's array rather than replacing it, and holds logMutex against
            // addLog and drain on the UI thread.
            lines->insert(lines->end(), log.begin(), log.end());
            return 1;
        }
        // Every other sent message is ignored and answered with 0.
        return 0;
    }

    // Adopting the carried text takes it over so it is released; messages without a text copy are
    // left alone.
    static void freeText(const Posted& posted) {
        if (carriesStationText(posted.message, posted.wParam, posted.lParam)) {
            adoptStationText(posted.lParam);
        }
    }

    // Swaps the queue out under the lock and frees the texts afterwards, so the lock is not held
    // while freeing. These messages are never dispatched.
    void dropQueue() {
        std::deque<Posted> dropped;
        {
            std::lock_guard lock(queueMutex);
            dropped.swap(queue);
        }
        for (const Posted& posted : dropped) {
            freeText(posted);
        }
    }

    // The line is stored under logMutex for send's thread, and the listener is called only after
    // the lock is released.
    void addLog(const std::string& line) {
        {
            std::lock_guard lock(logMutex);
            log.push_back(line);
        }
        listener.logLine(line);
    }

    // The selected profile; none while the station is not open (asking the
    // manager then would make one).
    BaseTestProfile* profile() const { return open ? TestManager::instance()->getTestProfile() : nullptr; }

    void dispatch(const Posted& m);
    void onProfileEvent(const Posted& m);
    void onGraphData(const Posted& m);
    void onOverride(const Posted& m);
    void onReport(const Posted& m);
    RunSummary summarise() const;
    void drain();
    std::vector<ComponentInfo> components() const;
};

void StationSession::Impl::dispatch(const Posted& m) {
    switch (m.message) {
    case msgComponentsBuilt: {
        // UI-context components are initialised here, on the UI thread, when 1074 arrives. ready
        // is set before components() runs, because components() reports real states only when
        // ready. For example, wParam 1 with uiOk 0 gives allOk false.
        const int uiOk = TestManager::instance()->initUIContextComponents();
        ready = true;
        listener.componentsBuilt(m.wParam == 1 && uiOk == 1, components());
        // Passes on the messages that building and initialising the components left behind.
        drain();
        break;
    }
    case msgTestStarting:
        runGoing = true;
        listener.runStarted();
        break;
    case msgTestEnded:
        runGoing = false;
        // Cleared so that the next wait-progress report opens a new wait.
        waitGoing = false;
        last = summarise();
        // The summary is taken first and the run's last messages are drained before runEnded, so
        // the listener sees them before the summary.
        drain();
        listener.runEnded(last);
        break;
    case msgGraphDataReady:
        onGraphData(m);
        break;
    case msgProfileEvent:
        onProfileEvent(m);
        break;
    case msgComponentUIEvent:
        // A message without a component is ignored. The component handles its event on this thread
        // before the listener is told.
        if (m.wParam != 0) {
            auto* component = reinterpret_cast<BaseComponent*>(m.wParam);
            component->componentUIEvent(static_cast<int>(m.lParam));
            listener.componentUIRequest(component->getComponentID(), static_cast<int>(m.lParam));
        }
        break;
    case msgResultOverride:
        onOverride(m);
        break;
    case msgReportUpToGraph:
    case msgReportFinished:
        onReport(m);
        break;
    default:
        // Unhandled messages are dropped, but a text copy they carry is still freed.
        freeText(m);
        break;
    }
}

// Has three paths: carried texts and the status-bar and not-waited codes, wait progress, and
// everything else, which is treated as a question the profile's thread waits on.
void StationSession::Impl::onProfileEvent(const Posted& m) {
    const int code = static_cast<int>(m.wParam);
    if (carriesStationText(m.message, m.wParam, m.lParam) || code == BaseTestProfile::eventStatusBar ||
        code == BaseTestProfile::eventNotWaited) {
        std::string text;
        if (m.lParam != 0) {
            // The copy is adopted exactly once here; lParam 0 leaves the text empty.
            text = *adoptStationText(m.lParam);
        }
        // A status-bar text goes on even when empty, because empty clears the bar. Other texts are
        // logged and shown only when they are not empty.
        if (code == BaseTestProfile::eventStatusBar) {
            listener.statusText(text);
        } else if (!text.empty()) {
            addLog(text);
            listener.operatorMessages({{OperatorMessage::Source::Host, -1, text}});
        }
        return;
    }
    // A negative lParam ends the wait, the first value while no wait is going starts one, and
    // later values are elapsed times. For example, 5000 gives Start with a total of 5000, then
    // 1200 gives Elapsed 1200 of 5000, then -1 gives End with 5000 of 5000.
    if (code == BaseTestProfile::eventWaitProgress) {
        WaitProgress progress;
        long long& total = waitTotal;
        if (m.lParam < 0) {
            progress.kind = WaitProgress::Kind::End;
            progress.totalMs = total;
            progress.elapsedMs = total;
            waitGoing = false;
        } else if (!waitGoing) {
            total = m.lParam;
            progress.kind = WaitProgress::Kind::Start;
            progress.totalMs = total;
            waitGoing = true;
        } else {
            progress.kind = WaitProgress::Kind::Elapsed;
            progress.totalMs = total;
            progress.elapsedMs = m.lParam;
        }
        listener.waitProgress(progress);
        return;
    }
    Question question;
    question.code = code;
    question.parameter = m.lParam;
    if (code == BaseTestProfile::eventQuestion) {
        // lParam is a host text number. When loadString cannot find it, formatHostMessage supplies
        // the text instead.
        if (!loadString(static_cast<unsigned>(m.lParam), question.text)) {
            question.text = formatHostMessage(static_cast<unsigned>(m.lParam));
        }
    } else if (code == BaseTestProfile::eventPrintFailureLabels && m.lParam != 0) {
        // Points to dutPlaces flags; only flags equal to 1 are listed, 0-based. With flags 1, 0, 1
        // for the first places, DUTs 0 and 2 are listed.
        const int* flags = reinterpret_cast<const int*>(m.lParam);
        for (int dut = 0; dut < BaseTestProfile::dutPlaces; ++dut) {
            if (flags[dut] == 1) {
                question.failedDuts.push_back(dut);
            }
        }
        question.text = "Print failure labels?";
    }
    int answer = listener.askQuestion(question);
    if (answer == -1) {
        answer = answerNo; // -1 would mean "still pending" to the waiting thread
    }
    // The answer goes to the profile's waiting thread. After shutDown has begun, profile() is null
    // and the answer is dropped.
    if (BaseTestProfile* p = profile(); p != nullptr) {
        p->setUIEventResult(answer);
    }
}

// Always calls graphData, with empty graphs when there is no info or no profile. Buffer numbers
// index the profile's enumerated buffers; an out-of-range number or a non-DataBuffer leaves that
// vector empty.
void StationSession::Impl::onGraphData(const Posted& m) {
    GraphData data;
    BaseTestProfile* p = profile();
    if (m.wParam == 0 || p == nullptr) {
        listener.graphData(data);
        return;
    }
    // Holds graphCount entries, one for each graph slot in GraphData.
    const auto* infos = reinterpret_cast<const GraphInfo*>(m.wParam);
    CObArray buffers;
    p->enumDataBuffers(&buffers);
    auto bufferAt = [&](int number) -> const DataBuffer* {
        if (number < 0 || number >= static_cast<int>(buffers.size())) {
            return nullptr;
        }
        return dynamic_cast<const DataBuffer*>(buffers[static_cast<std::size_t>(number)]);
    };
    for (int g = 0; g < BaseTestProfile::graphCount; ++g) {
        const GraphInfo& info = infos[g];
        GraphData::Graph& graph = data.graphs[g];
        graph.xBuffer = info.xBuffer;
        for (int i = 0; i < 4; ++i) {
            graph.yBuffers[i] = info.yBuffers[i];
            graph.settings[i] = info.settings[i];
        }
        graph.moreSettings[0] = info.moreSettings[0];
        graph.moreSettings[1] = info.moreSettings[1];
        graph.scales[0] = info.scales[0];
        graph.scales[1] = info.scales[1];
        if (const DataBuffer* x = bufferAt(info.xBuffer); x != nullptr) {
            graph.x = x->getDataAsArray();
            // A graph counts as present only when its X buffer holds points. Y buffers are copied
            // whether or not X is present.
            graph.present = !graph.x.empty();
        }
        for (int i = 0; i < 4; ++i) {
            if (const DataBuffer* y = bufferAt(info.yBuffers[i]); y != nullptr) {
                graph.y[i] = y->getDataAsArray();
            }
        }
    }
    listener.graphData(data);
}

// A message without a result is ignored and gets no answer. The result receives 1 for accept and 0
// for reject; the operator is recorded and logged only on accept.
void StationSession::Impl::onOverride(const Posted& m) {
    if (m.wParam == 0) {
        return;
    }
    auto* result = reinterpret_cast<BaseResult*>(m.wParam);
    OverrideQuestion question;
    question.dut = result->getDUTNumber();
    result->getDescription(question.name);
    result->getValue(question.value);
    result->getUnitString(question.units);
    double low = 0.0;
    double high = 0.0;
    result->getLimits(low, high);
    question.low = limitText(low, result->getDecimalPlaces());
    question.high = limitText(high, result->getDecimalPlaces());
    const OverrideAnswer answer = listener.askOverride(question);
    if (answer.accept) {
        result->setOverrideOperator(answer.operatorName);
        addLog("Result '" + question.name + "' overridden by " + answer.operatorName);
    }
    result->setUIEventResult(answer.accept ? 1 : 0);
}

void StationSession::Impl::onReport(const Posted& m) {
    ReportInfo info;
    // An UpToGraph report carries neither file nor html. A Finished report reads the file only
    // when wParam names the profile.
    info.stage = m.message == msgReportFinished ? ReportInfo::Stage::Finished : ReportInfo::Stage::UpToGraph;
    if (info.stage == ReportInfo::Stage::Finished && m.wParam != 0) {
        auto* p = reinterpret_cast<BaseTestProfile*>(m.wParam);
        info.file = p->getReportFolder() + "/TestReport.html";
        info.html = readWholeFile(info.file);
    }
    listener.report(info);
}

// Without a profile, it returns the default summary: not aborted, 0 DUTs and not passed. Only
// results whose isEnabled returns 1 are counted. With 0 failed and no abort the run passes, even
// when it has no enabled results at all.
RunSummary StationSession::Impl::summarise() const {
    RunSummary summary;
    BaseTestProfile* p = profile();
    if (p == nullptr) {
        return summary;
    }
    summary.aborted = p->getStatus() == BaseTestProfile::aborted;
    summary.duts = p->getDUTCount();
    for (int dut = 0; dut < summary.duts; ++dut) {
        CObArray results;
        p->enumResults(dut, &results);
        const DUTInfo* record = p->getDUTInfo(dut);
        // A DUT without an info record gets an empty serial.
        const std::string serial = record != nullptr ? record->serialNumber : std::string();
        for (CObject* object : results) {
            auto* result = dynamic_cast<BaseResult*>(object);
            if (result == nullptr || result->isEnabled() != 1) {
                continue;
            }
            ResultInfo info = describeResult(result, dut, serial);
            (info.passed ? summary.passedCount : summary.failedCount)++;
            summary.results.push_back(std::move(info));
        }
    }
    summary.passed = !summary.aborted && summary.failedCount == 0;
    return summary;
}

// Collects pending lines from every built component in slot order, then from the profile, then
// from the database. It logs them and hands them to the listener in one call.
void StationSession::Impl::drain() {
    std::vector<OperatorMessage> out;
    CStringArray lines;
    TestManager* manager = TestManager::instance();
    for (int slot = 0; slot < componentSlots; ++slot) {
        if (BaseComponent* component = manager->getComponent(slot); component != nullptr) {
            component->getMessages(&lines);
            for (std::string& line : lines) {
                out.push_back({OperatorMessage::Source::Component, slot, std::move(line)});
            }
        }
    }
    if (BaseTestProfile* p = profile(); p != nullptr) {
        p->getMessages(&lines);
        for (std::string& line : lines) {
            out.push_back({OperatorMessage::Source::Profile, -1, std::move(line)});
        }
    }
    Database::instance()->getMessages(lines);
    for (std::string& line : lines) {
        out.push_back({OperatorMessage::Source::Database, -1, std::move(line)});
    }
    // When no source had anything, nothing is logged and the listener is not called.
    if (out.empty()) {
        return;
    }
    {
        // All lines are logged together under one lock, before the listener sees them.
        std::lock_guard lock(logMutex);
        for (const OperatorMessage& message : out) {
            log.push_back(message.text);
        }
    }
    listener.operatorMessages(out);
}

// Builds the table from the station configuration. No class gives Empty; Enabled not 1 gives
// Disabled; before 1074 gives NotOk. A missing component or a bare BaseComponent dummy gives
// FailedToLoad, and otherwise isOK decides.
std::vector<ComponentInfo> StationSession::Impl::components() const {
    std::vector<ComponentInfo> table;
    TestManager* manager = ready ? TestManager::instance() : nullptr;
    for (int slot = 0; slot < componentSlots; ++slot) {
        ComponentInfo info;
        info.slot = slot;
        info.slotName = componentSlotDisplayName(slot);
        Registry key;
        bool enabled = false;
        // When the key is missing, className stays empty, so the slot reports Empty.
        if (key.openKey(platform::formatC("Component%d", slot), 1, 0) == 1) {
            key.getValueString("ClassName", info.className, "", 1);
            key.getValueString("BrickName", info.brickName, "", 1);
            enabled = key.getValueInt("Enabled", 0, 1) == 1;
            info.initInUIContext = key.getValueInt("InitInUIContext", 0, 1) == 1;
        }
        if (info.className.empty()) {
            info.state = ComponentInfo::State::Empty;
        } else if (!enabled) {
            info.state = ComponentInfo::State::Disabled;
        } else if (manager == nullptr) {
            info.state = ComponentInfo::State::NotOk;
        } else {
            BaseComponent* component = manager->getComponent(slot);
            if (component == nullptr || typeid(*component) == typeid(BaseComponent)) {
                info.state = ComponentInfo::State::FailedToLoad;
            } else {
                info.state = component->isOK() == 1 ? ComponentInfo::State::Ok : ComponentInfo::State::NotOk;
            }
        }
        table.push_back(std::move(info));
    }
    return table;
}

StationSession::StationSession(HostListener& listener, Wake wake)
    : impl(std::make_unique<Impl>(listener, std::move(wake))) {}

// Shutting down here means a session destroyed without shutDown still stops its run and gives the
// main window back.
StationSession::~StationSession() {
    shutDown();
}

// Calling it again on an open session does nothing. The configuration file, its damage flag and
// its root key are all checked before anything global is installed, so a failure leaves only the
// error set.
bool StationSession::open(std::string& error) {
    if (impl->open) {
        return true;
    }
    const std::string hive = HiveStore::location();
    struct stat info {};
    if (::stat(hive.c_str(), &info) != 0) {
        error = "Station configuration " + hive +
                " does not exist (set OSTREL_REGISTRY or import one with stationreg).";
        return false;
    }
    const auto snapshot = HiveStore::read(hive);
    if (snapshot->damaged) {
        error = "Station configuration is damaged: " + snapshot->error;
        return false;
    }
    {
        Registry root;
        if (root.openKey("", 1, 0) != 1) {
            error = "Station configuration " + hive + " has no key " + Registry::rootPath() + ".";
            return false;
        }
    }
    // Call order of a station application: main window and host strings,
    // then the language, then the test manager.
    impl->previousWindow = platform::setMainWindow(impl.get());
    {
        // Lets posts in again after an earlier shutDown closed the queue.
        std::lock_guard lock(impl->queueMutex);
        impl->closed = false;
    }
    int language = 0;
    {
        Registry root;
        root.openKey("", 1, 0);
        // Language defaults to 0, which is English, when the value is missing.
        language = root.getValueInt("Language", 0, 1);
    }
    installHostStrings(language);
    LanguageManager::instance()->setCurrentLanguage(language);
    // From here on, readiness comes only from msgComponentsBuilt in dispatch; until then, start
    // and runButton refuse.
    TestManager::instance()->postInitComponents();
    impl->open = true;
    return true;
}

bool StationSession::isOpen() const {
    return impl->open;
}

// Takes one message at a time and releases the lock before dispatching. A listener call that waits
// for the operator therefore never blocks post, and messages posted meanwhile are handled in the
// same call.
void StationSession::processMessages() {
    for (;;) {
        Posted next;
        {
            std::lock_guard lock(impl->queueMutex);
            if (impl->queue.empty()) {
                return;
            }
            next = impl->queue.front();
            impl->queue.pop_front();
        }
        impl->dispatch(next);
    }
}

bool StationSession::waitForMessages(int timeoutMs) {
    std::unique_lock lock(impl->queueMutex);
    // Returns true as soon as the queue holds anything, even if it already did. It removes
    // nothing; processMessages does that.
    return impl->queued.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                 [&] { return !impl->queue.empty(); });
}

std::vector<std::string> StationSession::problems() const {
    std::vector<std::string> out;
    // A closed session reports no problems.
    if (!impl->open) {
        return out;
    }
    for (const ComponentInfo& info : impl->components()) {
        if (info.state == ComponentInfo::State::FailedToLoad) {
            out.push_back(platform::formatC("Component %d (%s): class '%s' of brick '%s' could not be loaded "
                                            "(Component%d).",
                                            info.slot, info.slotName.c_str(), info.className.c_str(),
                                            info.brickName.c_str(), info.slot));
        }
    }
    // Indexed by connection id, so the ids from TesterInfo up to Aux0 must start at 0 and follow
    // this order.
    static constexpr const char* names[] = {"TesterInfo", "Results", "PartNumToModelNum",
                                            "PartNumToParameter"};
    Database* database = Database::instance();
    for (int id = Database::TesterInfo; id < Database::Aux0; ++id) {
        SqlConnection* connection = database->connection(static_cast<Database::ConnectionId>(id));
        // Only a configured connection that is not open is reported, with passwords masked in its
        // connect string.
        if (connection != nullptr && !connection->isOpen()) {
            out.push_back(platform::formatC(
                "Database connection %s cannot be reached (%s).", names[id],
                maskPasswords(Database::configuredConnectString(static_cast<Database::ConnectionId>(id)))
                    .c_str()));
        }
    }
    return out;
}

bool StationSession::componentsReady() const {
    return impl->ready;
}

std::vector<ComponentInfo> StationSession::components() const {
    return impl->components();
}

// A profile's number is its position in the list, and an empty description marks it disabled.
std::vector<ProfileInfo> StationSession::profiles() const {
    std::vector<ProfileInfo> out;
    if (!impl->open) {
        return out;
    }
    CStringArray descriptions;
    TestManager::instance()->enumTestProfiles(&descriptions);
    for (std::size_t i = 0; i < descriptions.size(); ++i) {
        ProfileInfo info;
        info.number = static_cast<int>(i);
        info.description = descriptions[i];
        info.enabled = !info.description.empty();
        out.push_back(std::move(info));
    }
    return out;
}

std::vector<ButtonInfo> StationSession::buttons() const {
    std::vector<ButtonInfo> out;
    // Reads Button0, Button1 and so on, and stops at the first missing key, so a gap ends the
    // list.
    for (int number = 0;; ++number) {
        Registry key;
        if (key.openKey(platform::formatC("UIConfig\\Button%d", number), 1, 0) != 1) {
            break;
        }
        ButtonInfo info;
        info.number = number;
        info.enabled = key.getValueInt("Enabled", 0, 1) == 1;
        key.getValueString("ClassName", info.className, "", 1);
        key.getValueString("BrickName", info.brickName, "", 1);
        key.getValueString("Caption", info.caption, "", 1);
        if (info.caption.empty()) {
            // The caption falls back to the class name, then to "Button N".
            info.caption = info.className.empty() ? platform::formatC("Button %d", number) : info.className;
        }
        out.push_back(std::move(info));
    }
    return out;
}

bool StationSession::selectProfile(int number, std::string& error) {
    if (!impl->open) {
        error = "The station is not open.";
        return false;
    }
    if (impl->runGoing) {
        error = "A test is running.";
        return false;
    }
    const std::vector<ProfileInfo> list = profiles();
    if (number < 0 || number >= static_cast<int>(list.size())) {
        error = platform::formatC("Test profile %d is not configured (TestProfiles\\TestProfile%d).", number,
                                  number);
        return false;
    }
    if (!list[static_cast<std::size_t>(number)].enabled) {
        error = platform::formatC("Test profile %d is not enabled (TestProfiles\\TestProfile%d).", number,
                                  number);
        return false;
    }
    // When loading fails, the selection is cleared and the profile's messages are drained so they
    // explain the failure.
    if (TestManager::instance()->instanceProfile(number) != 1) {
        impl->selected = -1;
        error = platform::formatC("Test profile %d could not be loaded (TestProfiles\\TestProfile%d).",
                                  number, number);
        impl->drain();
        return false;
    }
    impl->selected = number;
    impl->drain();
    return true;
}

int StationSession::selectedProfile() const {
    return impl->selected;
}

bool StationSession::setSerialNumber(int dut, const std::string& serial, std::string& error) {
    BaseTestProfile* p = impl->profile();
    DUTInfo* record = p != nullptr ? p->getDUTInfo(dut) : nullptr;
    if (record == nullptr) {
        // dut is 0-based, but the message counts from 1: dut 3 gives "No device 4."
        error = p == nullptr ? "No test profile is selected." : platform::formatC("No device %d.", dut + 1);
        return false;
    }
    record->serialNumber = serial;
    return true;
}

ModelInfo StationSession::setModelNumber(int dut, const std::string& model) {
    ModelInfo info;
    BaseTestProfile* p = impl->profile();
    DUTInfo* record = p != nullptr ? p->getDUTInfo(dut) : nullptr;
    if (record == nullptr) {
        info.message =
            p == nullptr ? "No test profile is selected." : platform::formatC("No device %d.", dut + 1);
        return info;
    }
    // The model number is stored even when parsing it fails; fields are filled only when the parse
    // succeeds.
    record->modelNumber = model;
    ModelNumberParser parser;
    info.ok = parser.parse(record, info.message) == 1;
    if (info.ok) {
        info.fields = {
            {"model", record->model},
            {"style", record->style},
            {"connector", record->connector},
            {"units", record->units},
            {"output code", record->outputCode},
            {"stroke length", platform::formatC("%g", record->strokeLength)},
            {"outputs", platform::formatC("%d", record->numberOfOutputs)},
        };
    }
    return info;
}

// Requires built components, no run going and a selected profile, checked in that order. A refused
// start drains the profile's messages for the reason.
bool StationSession::start(std::string& error) {
    if (!impl->ready) {
        error = "The components are not built yet.";
        return false;
    }
    if (impl->runGoing) {
        error = "A test is running.";
        return false;
    }
    if (impl->profile() == nullptr) {
        error = "No test profile is selected.";
        return false;
    }
    if (TestManager::instance()->startTest() != 1) {
        impl->drain();
        error = "The test profile is not ready to run (see its messages).";
        return false;
    }
    impl->runGoing = true; // until 1077; 1076 confirms it
    // The log of a run starts with its report header, which ends with the
    // separator line: what follows (operator messages, the host's lines) is
    // what the report takes from the log.
    CStringArray header;
    impl->profile()->generateReportHeader(&header, 0);
    {
        std::lock_guard lock(impl->logMutex);
        // Replaces any earlier run's log.
        impl->log = header;
    }
    for (const std::string& line : header) {
        impl->listener.logLine(line);
    }
    return true;
}

// Only asks for the stop; runGoing stays set until message 1077 arrives.
void StationSession::stop() {
    if (impl->open) {
        TestManager::instance()->stopTest();
    }
}

bool StationSession::running() const {
    return impl->runGoing;
}

RunSummary StationSession::lastRun() const {
    return impl->last;
}

bool StationSession::runButton(int number, int& result, std::string& error) {
    if (!impl->ready) {
        error = "The components are not built yet.";
        return false;
    }
    // A fresh command is made for each press, runs on the caller's thread and is released to its
    // brick afterwards. false means only that the command could not be made.
    BaseCommand* command = TestManager::instance()->instanceCommand(number);
    if (command == nullptr) {
        error = platform::formatC(
            "Button %d is not enabled or its command could not be made (UIConfig\\Button%d).", number,
            number);
        impl->drain();
        return false;
    }
    result = command->execute();
    const std::string brick = command->getBrickName();
    TestManager::releaseBrickObject(command, brick);
    impl->drain();
    return true;
}

void StationSession::drainMessages() {
    if (impl->open) {
        impl->drain();
    }
}

void StationSession::appendLog(const std::string& line) {
    impl->addLog(line);
}

std::vector<std::string> StationSession::logLines() const {
    // A copy is returned under the lock, because send may append from another thread.
    std::lock_guard lock(impl->logMutex);
    return impl->log;
}

void StationSession::shutDown() {
    if (!impl->open) {
        return;
    }
    // Cleared first, so profile() returns null during the teardown and no question answer or new
    // profile reaches the manager.
    impl->open = false;
    if (impl->runGoing) {
        TestManager::instance()->stopTest();
    }
    // The manager stops a run (questions end unanswered), shuts the
    // components down and releases the profile on its worker thread.
    TestManager::shutDown();
    {
        std::lock_guard lock(impl->queueMutex);
        impl->closed = true;
    }
    // What is still queued points into the table just deleted: never delivered.
    impl->dropQueue();
    LanguageManager::shutDown();
    Database::shutDown();
    setHostStringProvider({});
    // The previous window is put back only if this session is still the main window; a target set
    // later is left in place.
    if (platform::mainWindow() == impl.get()) {
        platform::setMainWindow(impl->previousWindow);
    }
    // Reset so that a later open starts with no components, no run and no selection; lastRun keeps
    // the final summary.
    impl->ready = false;
    impl->runGoing = false;
    impl->selected = -1;
}

} // namespace stationhost
