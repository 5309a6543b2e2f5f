// The station session on a scratch station with the demonstration brick: the
// components table and what is wrong with it, profile selection, runs whose
// questions and overrides a scripted operator answers, a stop during a wait,
// the report's log lines, and a shut-down while a question is still queued.
#include "stationhost/session/StationSession.h"

#include "support/ReportCapture.h"
#include "support/ScopedEnv.h"
#include "support/TempStation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using stationhost::ComponentInfo;
using stationhost::GraphData;
using stationhost::HostListener;
using stationhost::OverrideAnswer;
using stationhost::OverrideQuestion;
using stationhost::Question;
using stationhost::ReportInfo;
using stationhost::RunSummary;
using stationhost::StationSession;
using stationhost::WaitProgress;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Serves both as the deadline of pumpUntil and as the timeout of waitForMessages in the shut-down
// test, so a run that hangs fails the test instead of blocking it.
constexpr int waitMs = 30000; // an upper bound for a loaded machine, never a speed check

// The operator of the tests: answers from its settings and keeps what it was told.
class ScriptedOperator : public HostListener {
public:
    // Returned from every askQuestion; the run test sets it per case to answerYes or answerNo.
    int questionAnswer = stationhost::answerYes;
    // The first member decides acceptance and the second is the operator name; run results carry
    // "Supervisor" as their override operator only when the first member is true.
    OverrideAnswer overrideAnswer{true, "Supervisor"};
    // Called after the wait kind is recorded; the stop test calls session.stop() from inside it,
    // so the stop happens while the wait's Start message is being delivered.
    std::function<void(const WaitProgress&)> onWait;
    // Runs before askQuestion returns, so anything it does happens while the run is still waiting
    // for the answer.
    std::function<void()> onQuestion;

    // Set by the callbacks, which run during processMessages on the test thread; pumpUntil polls
    // these flags.
    bool built = false;
    bool allOk = false;
    bool started = false;
    bool ended = false;
    // A copy of the summary from the latest runEnded, so it stays valid after the session moves
    // on.
    RunSummary summary;
    std::vector<Question> questions;
    std::vector<OverrideQuestion> overrides;
    std::vector<std::string> statusTexts;
    std::vector<WaitProgress::Kind> waits;
    // Overwritten on each graphData, so it holds only the newest plot data; graphs counts the
    // deliveries.
    GraphData lastGraph;
    int graphs = 0;
    // Kept in delivery order; the report test looks for the Finished stage in the last entry.
    std::vector<ReportInfo> reports;

    // The component list is ignored here; the tests read session.components() instead.
    void componentsBuilt(bool ok, const std::vector<ComponentInfo>&) override {
        built = true;
        allOk = ok;
    }
    void runStarted() override { started = true; }
    void runEnded(const RunSummary& s) override {
        ended = true;
        summary = s;
    }
    int askQuestion(const Question& q) override {
        questions.push_back(q);
        if (onQuestion) {
            onQuestion();
        }
        return questionAnswer;
    }
    OverrideAnswer askOverride(const OverrideQuestion& q) override {
        overrides.push_back(q);
        return overrideAnswer;
    }
    void statusText(const std::string& text) override { statusTexts.push_back(text); }
    void waitProgress(const WaitProgress& p) override {
        waits.push_back(p.kind);
        if (onWait) {
            onWait(p);
        }
    }
    void graphData(const GraphData& data) override {
        lastGraph = data;
        ++graphs;
    }
    void report(const ReportInfo& info) override { reports.push_back(info); }
};

// Writes one registry-file dword line with the value as eight hex digits; for example
// dword("Unit", 2) gives "Unit"=dword:00000002. A negative value goes through unsigned, so
// dword("Slot", -1) gives ffffffff.
std::string dword(const std::string& name, int value) {
    char text[64];
    std::snprintf(text, sizeof text, "\"%s\"=dword:%08x\n", name.c_str(), static_cast<unsigned>(value));
    return text;
}

// Writes a string value line; text("ErrorLow", "-1") gives "ErrorLow"="-1" plus a newline.
std::string text(const std::string& name, const std::string& value) {
    return "\"" + name + "\"=\"" + value + "\"\n";
}

// Aggregate order matters: open({1, 0, 0}) sets askConnected to 1 and leaves the wait and the
// report off. Each field goes into profile 0's key as a dword.
struct ProfileSettings {
    int askConnected = 0;
    int settleMs = 0;
    int writeReport = 0;
};

// Slot 5 names a brick that does not exist, slot 6 is disabled; profile 0 is
// the demonstration profile with two results without instruments (value 0):
// "Zero" passes, "Offset" fails below its limit and may be overridden;
// profile 1 is not enabled.
std::string stationHive(const ProfileSettings& p) {
    const std::string profile = "[TestProfiles\\TestProfile0]\n";
    // Left open on purpose: appending "0]\n" or "1]\n" completes the key name, as in
    // ...\DUT0\Result0].
    const std::string results = "[TestProfiles\\TestProfile0\\Results\\DUT0\\Result";
    // The root key "[]" comes first and carries the station ID. Both results have Slot -1 and the
    // same unit and mode. Offset's limits of 1 to 2 put a value of 0 below ErrorLow, which is what
    // makes it fail.
    return "[]\n" + text("StationID", "SESSION-TEST") + "\n" + "[Component5]\n" + dword("Enabled", 1) +
           text("ClassName", "MissingMeter") + text("BrickName", "NoSuchBrick") + "\n" + "[Component6]\n" +
           dword("Enabled", 0) + text("ClassName", "AgilentE364XPowerSupply") +
           text("BrickName", "stationdevices") + "\n" + profile + dword("Enabled", 1) +
           text("ClassName", "DemoProfile") + text("BrickName", "StationDemo") +
           text("Description_Lang0", "Session test") + dword("AskConnected", p.askConnected) +
           dword("SettleMs", p.settleMs) + dword("WriteReport", p.writeReport) + "\n" + results + "0]\n" +
           dword("Enabled", 1) + text("Description_Lang0", "Zero") + dword("Unit", 2) + dword("Mode", 0) +
           dword("DecimalPlaces", 2) + text("ErrorLow", "-1") + text("ErrorHigh", "1") + dword("Slot", -1) +
           "\n" + results + "1]\n" + dword("Enabled", 1) + text("Description_Lang0", "Offset") +
           dword("Unit", 2) + dword("Mode", 0) + dword("DecimalPlaces", 2) + text("ErrorLow", "1") +
           text("ErrorHigh", "2") + dword("Flags", 0x10) + dword("Slot", -1) + "\n" +
           "[TestProfiles\\TestProfile1]\n" + dword("Enabled", 0) + text("ClassName", "DemoProfile") +
           text("BrickName", "StationDemo") + "\n";
}

class SessionTest : public ::testing::Test {
protected:
    // A successful open is not enough: the components-built callback arrives as a message, so the
    // helper pumps until op.built is set.
    void open(const ProfileSettings& settings = {}) {
        station.writeHive(stationHive(settings));
        std::string error;
        ASSERT_TRUE(session.open(error)) << error;
        ASSERT_TRUE(pumpUntil([&] { return op.built; })) << "no components-built message";
    }

    // The UI thread's loop: delivers messages until `done` holds.
    bool pumpUntil(const std::function<bool()>& done) {
        // The deadline is fixed once, so the total wait is bounded however many loop turns it
        // takes.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        // done is checked before any waiting, so a condition that already holds returns at once.
        // The function returns false only when the deadline passes first.
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) {
                return false;
            }
            // Blocks for at most 50 ms; the listener callbacks then run inside processMessages on
            // this thread.
            session.waitForMessages(50);
            session.processMessages();
        }
        return true;
    }

    // Declaration order matters. The station exists before the ScopedEnv initializers read its
    // paths, the environment is set before the session is built, and op is built before the
    // session that holds it. Destruction runs in reverse, so the session goes before the
    // environment is restored.
    stationtest::TempStation station;
    ScopedEnv hive{"OSTREL_REGISTRY", station.hivePath()};
    ScopedEnv config{"XDG_CONFIG_HOME", station.configHome()};
    ScopedEnv data{"XDG_DATA_HOME", station.dir() + "/data"};
    ScopedEnv bricks{"OSTREL_BRICK_PATH", STATION_BIN_DIR};
    ScopedEnv database{"OSTREL_DB", nullptr};
    platform::ReportCapture reportsMade;
    ScriptedOperator op;
    StationSession session{op};
};

TEST_F(SessionTest, TableShowsEachSlotStateAndNamesWhatFailedToLoad) {
    open();
    const std::vector<ComponentInfo> table = session.components();
    // The table always has 35 rows. Slot 0 has no key in the hive, so it shows as Empty.
    ASSERT_EQ(table.size(), 35u);
    EXPECT_EQ(table[0].state, ComponentInfo::State::Empty);
    EXPECT_EQ(table[5].state, ComponentInfo::State::FailedToLoad);
    EXPECT_EQ(table[5].className, "MissingMeter");
    EXPECT_EQ(table[6].state, ComponentInfo::State::Disabled);
    // ElementsAre requires exactly one problem: the disabled slot 6 adds none, and slot 5's
    // problem names the slot, the class and the brick.
    EXPECT_THAT(session.problems(), ElementsAre(AllOf(HasSubstr("Component 5"), HasSubstr("MissingMeter"),
                                                      HasSubstr("NoSuchBrick"))));
}

TEST_F(SessionTest, ProfilesListedAndOnlyEnabledOnesSelected) {
    open();
    const auto profiles = session.profiles();
    ASSERT_EQ(profiles.size(), 2u);
    EXPECT_TRUE(profiles[0].enabled);
    EXPECT_EQ(profiles[0].description, "Session test");
    EXPECT_FALSE(profiles[1].enabled);

    struct Case {
        int number;
        const char* why;
    };
    // Profile 1 exists but is disabled, while profiles 7 and -1 have no key. The error still names
    // the key, for example "TestProfile-1" for -1.
    for (const Case& c : {Case{1, "not enabled"}, Case{7, "not configured"}, Case{-1, "not configured"}}) {
        std::string error;
        EXPECT_FALSE(session.selectProfile(c.number, error)) << c.number;
        EXPECT_THAT(error, HasSubstr(c.why)) << c.number;
        EXPECT_THAT(error, HasSubstr("TestProfile" + std::to_string(c.number))) << c.number;
    }
    std::string error;
    EXPECT_TRUE(session.selectProfile(0, error)) << error;
    EXPECT_EQ(session.selectedProfile(), 0);
}

TEST_F(SessionTest, StartNeedsASelectedProfile) {
    open();
    std::string error;
    // start fails because no selectProfile call comes first, and the session does not count as
    // running afterwards.
    EXPECT_FALSE(session.start(error));
    EXPECT_THAT(error, HasSubstr("No test profile"));
    EXPECT_FALSE(session.running());
}

TEST_F(SessionTest, OperatorAnswersDecideTheRun) {
    struct Case {
        int question;
        bool accept;
        bool aborted;
        bool passed;
        int overridesAsked;
        int failed;
    };
    const Case cases[] = {
        {stationhost::answerYes, true, false, true, 1, 0},   // the override makes "Offset" pass
        {stationhost::answerYes, false, false, false, 1, 1}, // refused: "Offset" fails
        {stationhost::answerNo, true, true, false, 0, 0},    // not connected: aborted before measuring
    };
    // askConnected is 1, so every run asks the connection question before measuring.
    open({1, 0, 0});
    // All three runs use the same open session, one after another.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "question " << c.question << " accept " << c.accept);
        // Replacing the object clears the previous run's records, while the session keeps
        // referring to the same op. built is set back to true because a fresh ScriptedOperator
        // starts with false.
        op = ScriptedOperator{};
        op.built = true;
        op.questionAnswer = c.question;
        op.overrideAnswer = {c.accept, "Supervisor"};
        std::string error;
        // The profile and serial number are set again before each start.
        ASSERT_TRUE(session.selectProfile(0, error)) << error;
        ASSERT_TRUE(session.setSerialNumber(0, "SN-7", error)) << error;
        ASSERT_TRUE(session.start(error)) << error;
        ASSERT_TRUE(pumpUntil([&] { return op.ended; }));
        EXPECT_TRUE(op.started);
        ASSERT_EQ(op.questions.size(), 1u);
        EXPECT_EQ(op.questions[0].code, 0);
        EXPECT_EQ(op.questions[0].text, "Is the device connected to the bench?");
        // The aborted case never reaches the measurements, so no override is asked there; in the
        // other cases it is asked once, for Offset.
        EXPECT_EQ(static_cast<int>(op.overrides.size()), c.overridesAsked);
        EXPECT_EQ(op.summary.aborted, c.aborted);
        EXPECT_EQ(op.summary.passed, c.passed);
        EXPECT_EQ(op.summary.failedCount, c.failed);
        if (!c.aborted) {
            ASSERT_EQ(op.summary.results.size(), 2u);
            EXPECT_EQ(op.summary.results[0].name, "Zero");
            EXPECT_EQ(op.summary.results[0].serial, "SN-7");
            EXPECT_EQ(op.summary.results[1].name, "Offset");
            // A refused override leaves the operator name empty.
            EXPECT_EQ(op.summary.results[1].overrideOperator, c.accept ? "Supervisor" : "");
            EXPECT_EQ(op.overrides[0].name, "Offset");
            // The plot got both readings (result number against value).
            EXPECT_THAT(op.lastGraph.graphs[0].x, ElementsAre(0.0, 1.0));
            EXPECT_THAT(op.lastGraph.graphs[0].y[0], ElementsAre(0.0, 0.0));
        }
        // lastRun keeps the same verdict after the run has ended and the session has stopped
        // running.
        EXPECT_EQ(session.lastRun().passed, c.passed);
        EXPECT_FALSE(session.running());
    }
}

TEST_F(SessionTest, StopDuringAWaitEndsTheRunAsAnAbort) {
    // SettleMs of 600000 is ten minutes, far beyond the pump deadline, so only the stop can end
    // the run in time.
    open({0, 600000, 0}); // a ten-minute settling wait
    op.onWait = [&](const WaitProgress& p) {
        if (p.kind == WaitProgress::Kind::Start) {
            session.stop();
        }
    };
    std::string error;
    ASSERT_TRUE(session.selectProfile(0, error)) << error;
    ASSERT_TRUE(session.start(error)) << error;
    ASSERT_TRUE(pumpUntil([&] { return op.ended; })) << "the stop did not end the wait";
    EXPECT_TRUE(op.summary.aborted);
    EXPECT_FALSE(op.summary.passed);
    // front() is valid only because the callback fired at least once; the run ended through the
    // stop made in that callback.
    EXPECT_EQ(op.waits.front(), WaitProgress::Kind::Start);
    EXPECT_THAT(op.statusTexts, Contains(HasSubstr("settle")));
}

TEST_F(SessionTest, ReportCarriesTheHostsLogLinesOfTheRun) {
    // Asks the connection question (1), has no settling wait (0) and writes a report (1).
    open({1, 0, 1});
    // Logged before the run starts, so the report must leave it out.
    session.appendLog("a line of an earlier run");
    // Added while the test thread waits for the answer, so before the report.
    op.onQuestion = [&] { session.appendLog("operator note 42"); };
    std::string error;
    ASSERT_TRUE(session.selectProfile(0, error)) << error;
    ASSERT_TRUE(session.setSerialNumber(0, "SN-8", error)) << error;
    ASSERT_TRUE(session.start(error)) << error;
    // The finished report may arrive after runEnded, so a second pump waits for it.
    ASSERT_TRUE(pumpUntil([&] { return op.ended; }));
    ASSERT_TRUE(pumpUntil([&] {
        return !op.reports.empty() && op.reports.back().stage == ReportInfo::Stage::Finished;
    })) << "no finished report";
    const ReportInfo& finished = op.reports.back();
    EXPECT_TRUE(std::filesystem::exists(finished.file)) << finished.file;
    EXPECT_THAT(finished.html, HasSubstr("operator note 42"));
    EXPECT_THAT(finished.html, Not(HasSubstr("earlier run")));
    // The log shown to the operator starts with the run's header.
    EXPECT_THAT(session.logLines(), Contains(HasSubstr("Serial Number = SN-8")));
    EXPECT_THAT(finished.html, HasSubstr("SN-8"));
}

TEST_F(SessionTest, ShutDownWithAQuestionStillQueuedEndsTheRun) {
    // askConnected is 1, so the run posts a question soon after start.
    open({1, 0, 0});
    std::string error;
    ASSERT_TRUE(session.selectProfile(0, error)) << error;
    ASSERT_TRUE(session.start(error)) << error;
    // The question is posted but never delivered: the UI thread is busy.
    ASSERT_TRUE(session.waitForMessages(waitMs));
    // Shuts down with the question still queued; the checks before and after processMessages show
    // it is never handed to op.
    session.shutDown();
    EXPECT_TRUE(op.questions.empty());
    EXPECT_FALSE(session.isOpen());
    session.processMessages(); // nothing is left to deliver
    EXPECT_TRUE(op.questions.empty());
}

TEST_F(SessionTest, ModelNumberDecodedForTheSelectedProfile) {
    open();
    // Fails while no profile is selected, even for the number that is accepted after selection.
    EXPECT_FALSE(session.setModelNumber(0, "VRO0100MD601A0").ok) << "no profile selected yet";
    std::string error;
    ASSERT_TRUE(session.selectProfile(0, error)) << error;
    const stationhost::ModelInfo good = session.setModelNumber(0, "VRO0100MD601A0");
    EXPECT_TRUE(good.ok) << good.message;
    EXPECT_FALSE(good.fields.empty());
    // The same number without its last two characters is rejected, with a non-empty message.
    const stationhost::ModelInfo bad = session.setModelNumber(0, "VRO0100MD601");
    EXPECT_FALSE(bad.ok);
    EXPECT_FALSE(bad.message.empty());
}

TEST(SessionOpen, RefusesAMissingOrDamagedConfiguration) {
    stationtest::TempStation station;
    // OSTREL_REGISTRY is set per case inside the loop and restored at the end of each iteration.
    ScopedEnv config{"XDG_CONFIG_HOME", station.configHome()};
    platform::ReportCapture reports;
    struct Case {
        const char* name;
        const char* contents; // null: no file
        const char* why;
    };
    for (const Case& c :
         {Case{"missing", nullptr, "does not exist"}, Case{"damaged", "this is not a hive\n", "damaged"}}) {
        SCOPED_TRACE(c.name);
        const std::string path = station.dir() + "/" + c.name + ".reg";
        if (c.contents != nullptr) {
            // The temporary stream is closed at the end of the statement, so the file is complete
            // before open reads it. The missing case writes no file.
            std::ofstream(path) << c.contents;
        }
        ScopedEnv hive{"OSTREL_REGISTRY", path};
        ScriptedOperator op;
        // A new session per case keeps the outcome of one case from affecting the other.
        StationSession session(op);
        std::string error;
        EXPECT_FALSE(session.open(error));
        EXPECT_THAT(error, HasSubstr(c.why));
        // The error must name the configuration path as well as the reason.
        EXPECT_THAT(error, HasSubstr(path));
        EXPECT_FALSE(session.isOpen());
    }
}

} // namespace
