#pragma once
// What a station session tells the program around it (a window or a console),
// and the plain records it tells it with. Every call comes on the thread that
// calls StationSession::processMessages (the program's UI thread); calls that
// return an answer may take as long as the operator needs (a modal dialog, a
// terminal prompt), since the test thread waits for them anyway.
#include <cstdint>
#include <string>
#include <vector>

namespace stationhost {

// One of the station's 35 component slots.
struct ComponentInfo {
    enum class State {
        Empty,        // no class configured
        Disabled,     // configured, "Enabled" 0
        Ok,           // built and initialised
        NotOk,        // built, its initialisation failed
        FailedToLoad, // enabled, but its brick or class could not be made: a dummy holds the slot
    };
    int slot = 0;
    std::string slotName;  // the slot's display name
    std::string className; // as configured ("ClassName"), empty for none
    std::string brickName; // as configured ("BrickName")
    State state = State::Empty;
    bool initInUIContext = false;
};

// Short English word for a state ("empty", "disabled", "ok", "not ok", "failed to load").
const char* stateName(ComponentInfo::State state);

// One "TestProfiles\TestProfile%d" entry.
struct ProfileInfo {
    int number = 0;
    std::string description; // in the current language; empty for a disabled profile
    bool enabled = false;
};

// A question of the profile (message 1079 with a code the profile waits for).
struct Question {
    int code = 0; // 0: the yes/no question of host text `parameter`; 15: failure labels; others: the brick's
    std::intptr_t parameter = 0;
    std::string text;            // code 0: the host text; code 15: a description of the offer; others: empty
    std::vector<int> failedDuts; // code 15: DUT numbers whose label flag is set
};

// Common answers of a yes/no question.
inline constexpr int answerNo = 0;
inline constexpr int answerYes = 1;

// The override question of a narrowly failed result (message 1082).
struct OverrideQuestion {
    int dut = 0;
    std::string name;  // the result's description
    std::string value; // as text, with its decimal places
    std::string units;
    std::string low, high; // error limits as text
};

struct OverrideAnswer {
    bool accept = false;      // true: the result counts as passed
    std::string operatorName; // recorded with the result when accepted
};

// Wait progress (message 1079 code 3).
struct WaitProgress {
    enum class Kind { Start, Elapsed, End };
    Kind kind = Kind::Start;
    long long totalMs = 0;   // the wait time (known from Start on)
    long long elapsedMs = 0; // Elapsed: milliseconds so far
};

// The graph data of message 1078: up to three graphs, each an X buffer and up
// to four Y buffers (copied, so they outlive the message).
struct GraphData {
    struct Graph {
        bool present = false; // an X buffer is named and holds points
        int xBuffer = -1;
        std::vector<double> x;
        int yBuffers[4] = {-1, -1, -1, -1};
        std::vector<double> y[4];
        int settings[4] = {-1, -1, -1, -1};
        int moreSettings[2] = {-1, -1};
        double scales[2] = {0.0, 0.0};
    };
    Graph graphs[3];
};

// One result of a run.
struct ResultInfo {
    int dut = 0;
    std::string serial; // the DUT's serial number
    std::string name;   // the result's description
    double value = 0.0;
    std::string valueText; // with the result's decimal places
    std::string units;
    int status = 0; // BaseResult status code
    bool passed = false;
    std::string low, high; // error limits as text
    std::string overrideOperator;
};

// Short English word for a result status ("passed", "below low limit", ...).
const char* resultStatusName(int status);

// The end of a run (message 1077).
struct RunSummary {
    bool aborted = false; // stopped, or a monitor tripped
    int duts = 0;
    std::vector<ResultInfo> results;
    int passedCount = 0;
    int failedCount = 0;
    bool passed = false; // every result of every DUT passed and the run was not aborted
};

// Where an operator message came from.
struct OperatorMessage {
    enum class Source { Component, Profile, Database, Host };
    Source source = Source::Host;
    int slot = -1; // Component: the slot
    std::string text;
};

// The report of a run (messages 1083 and 1084).
struct ReportInfo {
    enum class Stage { UpToGraph, Finished };
    Stage stage = Stage::UpToGraph;
    std::string file; // Finished: the report file (TestReport.html) in the profile's report folder
    std::string html; // Finished: its contents, empty when it cannot be read
};

class HostListener {
public:
    virtual ~HostListener() = default;

    // Message 1074 answered (UI-context components initialised): the table as
    // it now stands. `allOk` is 1074's own flag and the UI-context outcome.
    virtual void componentsBuilt(bool allOk, const std::vector<ComponentInfo>& components) {
        (void)allOk;
        (void)components;
    }
    virtual void runStarted() {}
    virtual void runEnded(const RunSummary& summary) { (void)summary; }

    // A question of the profile; the return value is the answer (never -1).
    virtual int askQuestion(const Question& question) = 0;
    // A result override; the answer is recorded with the result.
    virtual OverrideAnswer askOverride(const OverrideQuestion& question) = 0;

    // Status bar text (1079 code 7); empty clears it. Code 6 texts arrive as
    // operator messages of the host.
    virtual void statusText(const std::string& text) { (void)text; }
    virtual void waitProgress(const WaitProgress& progress) { (void)progress; }
    virtual void graphData(const GraphData& data) { (void)data; }
    virtual void report(const ReportInfo& info) { (void)info; }
    // Lines drained from getMessages of components, profile and database.
    virtual void operatorMessages(const std::vector<OperatorMessage>& messages) { (void)messages; }
    // A component's UI request (1081), after the session ran its
    // componentUIEvent on this thread.
    virtual void componentUIRequest(int slot, int parameter) {
        (void)slot;
        (void)parameter;
    }
    // A line added to the host's log (the lines a report asks for by 1080).
    virtual void logLine(const std::string& line) { (void)line; }
};

} // namespace stationhost
