// The profile base on its own: readiness checks, the wiring check with a fake
// meter and a fake clock, limits, records of the previous run, the
// conversation with the station application, and bad slot and DUT numbers.
#include "core/StationFixture.h"

#include "core/BaseComponent.h"
#include "core/HostStrings.h"
#include "core/LightStack.h"
#include "core/Registry.h"
#include "core/StationMessages.h"
#include "profiles/BaseResult.h"
#include "profiles/BaseTestProfile.h"
#include "profiles/DataBuffer.h"
#include "profiles/TesterLookups.h"
#include "support/FakeClock.h"
#include "support/ScopedEnv.h"
#include "support/ScriptedStationHost.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

using stationtest::ScriptedStationHost;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using Call = std::pair<int, std::string>;

// The profile base with its protected tools in reach of the tests.
class OpenProfile : public BaseTestProfile {
public:
    using BaseTestProfile::checkForZeroCurrentDraw;
    using BaseTestProfile::clearStatusBarMsg;
    using BaseTestProfile::component;
    using BaseTestProfile::createDataBuffer;
    using BaseTestProfile::dataBuffer;
    using BaseTestProfile::dataPoint;
    using BaseTestProfile::postGraphDataReady;
    using BaseTestProfile::postUIEvent;
    using BaseTestProfile::previouslyFailed;
    using BaseTestProfile::previousResult;
    using BaseTestProfile::previousRunRecorded;
    using BaseTestProfile::promptToPrintFailures;
    using BaseTestProfile::putLastComLog;
    using BaseTestProfile::putStatusBarMsg;
    using BaseTestProfile::result;
    using BaseTestProfile::saveDUTInfoForNextRun;
    using BaseTestProfile::sendCommands;

    // These accessors write protected state directly, so a test can set up a situation without
    // running a whole test.
    std::string& buffer() { return messageBuffer; }
    void setFlags(std::uint32_t value) { flags = value; }
    void setSound(const std::string& path) { checkWiringSound = path; }
    void setTested(int dut, int mark) { testedMarks[dut] = mark; }
    void setDontRequireRetests(int value) { dontRequireRetests = value; }
    void setStart(std::int64_t seconds) { startTime = seconds; }
    int currentStep() const { return step; }
    void holdStep() { stepAdvance = 0; }
    DUTInfo* previousRecord(int dut) { return &previousDUTInfo[dut]; }
    TestCode& previousCode(int dut) { return previousTestCodes[dut]; }
    // Returns the messages queued since the last call; the tests also call it to throw earlier
    // messages away.
    CStringArray drain() {
        CStringArray out;
        getMessages(&out);
        return out;
    }
};

// A supply-current meter: value 0 the current, value 1 the overload mark.
// Each measure (command 0) moves to its next scripted reading.
class FakeMeter : public BaseComponent {
public:
    struct Reading {
        double current;
        double overload;
    };
    // Records every call. A measure first takes the next scripted result: any value other than 1
    // is returned at once and the reading stays as it was. Otherwise it moves to the next reading
    // if one is left, or keeps the last one. Every other command just succeeds.
    int executeCommand(int command, const std::string& argument) override {
        calls.emplace_back(command, argument);
        if (command == 0) {
            if (!measureResults.empty()) {
                const int result = measureResults.front();
                measureResults.pop_front();
                if (result != 1) {
                    return result;
                }
            }
            if (!readings.empty()) {
                now = readings.front();
                readings.pop_front();
            }
        }
        return 1;
    }
    // Any index other than 0 reads the overload mark.
    double getDataDouble(int index) override { return index == 0 ? now.current : now.overload; }

    std::deque<Reading> readings;
    std::deque<int> measureResults;
    Reading now{0.0, 0.0};
    std::vector<Call> calls;
};

class BaseTestProfileTest : public StationFixture {
protected:
    void SetUp() override {
        StationFixture::SetUp();
        // The hive holds the station root with its id, plus whatever keys a derived fixture adds
        // through stationKeys.
        writeHive("[]\n\"StationID\"=\"ST-4\"\n\n" + stationKeys());
        platform::setMainWindow(&host);
        // Answers scripted on the host are passed into the profile as the result of its question,
        // which is how postUIEvent gets a value back.
        host.setAnswerSink(
            [this](const ScriptedStationHost::Record&, int answer) { profile->setUIEventResult(answer); });
        profile = std::make_unique<OpenProfile>();
        // Slots 0 and 2 are the meter and slot 1 a plain component; slot 3 and negative slots are
        // outside the table.
        table = {&meter, &other, &meter};
        profile->setComponentPointers(&table);
    }
    void TearDown() override {
        // The profile goes first, while the station set up by the fixture still exists.
        profile.reset();
        StationFixture::TearDown();
    }
    // Keys of the station besides its root.
    virtual std::string stationKeys() { return ""; }

    ScriptedStationHost host;
    FakeMeter meter; // slots 0 and 2
    BaseComponent other;
    CObArray table;
    std::unique_ptr<OpenProfile> profile;
};

// ---- Readiness ------------------------------------------------------------------

struct ReadyCase {
    const char* name;
    int dutCount;
    std::vector<std::string> serials;
    std::vector<std::string> models;
    std::uint32_t flags;
    int ready;
    unsigned message; // host string appended, 0 none
};

class ReadyCases : public BaseTestProfileTest, public ::testing::WithParamInterface<ReadyCase> {};

TEST_P(ReadyCases, DuplicateSerialsAndMixedModelsStopTheRun) {
    const ReadyCase& c = GetParam();
    profile->setDUTCount(c.dutCount);
    profile->setFlags(c.flags);
    // Serials are written even beyond the DUT count, as in OneDUT and NegativeCount, so a passing
    // case shows that only the first dutCount entries are compared.
    for (std::size_t dut = 0; dut < c.serials.size(); ++dut) {
        profile->getDUTInfo(static_cast<int>(dut))->serialNumber = c.serials[dut];
        profile->getDUTInfo(static_cast<int>(dut))->modelNumber = c.models.empty() ? "M" : c.models[dut];
    }
    EXPECT_EQ(profile->isReadyToRun(), c.ready);
    if (c.message != 0) {
        EXPECT_THAT(profile->drain(), ElementsAre(hostString(c.message)));
    } else {
        EXPECT_THAT(profile->drain(), IsEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReadyCases,
    ::testing::Values(ReadyCase{"SameSerial", 2, {"S1", "S1"}, {}, 0, 0, 198},
                      ReadyCase{"SameSerialAllowed", 2, {"S1", "S1"}, {}, 0x400, 1, 0},
                      ReadyCase{"EmptySerials", 2, {"", ""}, {}, 0, 1, 0},
                      ReadyCase{"ThirdRepeatsTheFirst", 3, {"S1", "S2", "S1"}, {}, 0, 0, 198},
                      ReadyCase{"OnlyAgainstTheFirst", 3, {"S1", "S2", "S2"}, {}, 0, 1, 0},
                      ReadyCase{"OneDUT", 1, {"S1", "S1"}, {}, 0, 1, 0},
                      ReadyCase{"NegativeCount", -2, {"S1", "S1"}, {}, 0, 1, 0},
                      ReadyCase{"MixedModels", 2, {"S1", "S2"}, {"M1", "M2"}, 0x8, 0, 142},
                      ReadyCase{"MixedModelsAllowed", 2, {"S1", "S2"}, {"M1", "M2"}, 0, 1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BaseTestProfileTest, MechanicalDataComesFromTheInstalledLookUp) {
    // With flag 0x4, readiness needs mechanical data for each DUT, which nothing can supply until
    // a lookup is installed.
    profile->setFlags(0x4);
    profile->setDUTCount(2);
    EXPECT_EQ(profile->isReadyToRun(), 0) << "no database: no mechanical data";

    std::vector<DUTInfo*> asked;
    // Worked example: each call sets nullDistance to 10 and strokeLength to 100 times the number
    // of calls, so DUT 1, the second call, gets a stroke of 200, a start of 10 and an end of 10 +
    // 200 = 210.
    setMechanicalsLookup([&](DUTInfo* dut) {
        asked.push_back(dut);
        dut->nullDistance = 10.0;
        dut->strokeLength = 100.0 * static_cast<double>(asked.size());
        return 1;
    });
    EXPECT_EQ(profile->isReadyToRun(), 1);
    EXPECT_THAT(asked, ElementsAre(profile->getDUTInfo(0), profile->getDUTInfo(1)));
    EXPECT_EQ(profile->getDUTInfo(1)->startPosition, 10.0);
    EXPECT_EQ(profile->getDUTInfo(1)->endPosition, 210.0);

    asked.clear();
    // The lookup fails with 3 for DUT 0; readiness returns that 3 and never asks about DUT 1.
    setMechanicalsLookup([&](DUTInfo* dut) {
        asked.push_back(dut);
        return 3;
    });
    EXPECT_EQ(profile->isReadyToRun(), 3) << "the first failing result, at once";
    EXPECT_EQ(asked.size(), 1u);
    // An empty lookup removes the installed one so later tests see no database again.
    setMechanicalsLookup({});
}

// ---- Wiring check -----------------------------------------------------------------

struct WiringCase {
    const char* name;
    std::vector<FakeMeter::Reading> readings;
    int prompt;
    int answer; // -1: not answered
    int result;
    std::vector<Call> calls;
    std::uint64_t sleptMs;
    std::vector<std::intptr_t> questions;
};

class WiringCases : public BaseTestProfileTest, public ::testing::WithParamInterface<WiringCase> {};

TEST_P(WiringCases, JudgesTheSupplyCurrent) {
    const WiringCase& c = GetParam();
    platform::FakeClock clock;
    // With the fake clock installed, waits are added to totalSlept instead of passing in real
    // time.
    platform::ScopedClock useClock(clock);
    meter.readings.assign(c.readings.begin(), c.readings.end());
    if (c.answer != -1) {
        host.setAnswer(msgProfileEvent, BaseTestProfile::eventQuestion, c.answer);
    }
    double current = -1.0;
    EXPECT_EQ(profile->checkForZeroCurrentDraw(2, current, c.prompt), c.result);
    EXPECT_EQ(current, meter.now.current);
    EXPECT_EQ(meter.calls, c.calls);
    EXPECT_EQ(clock.totalSlept(), c.sleptMs);
    std::vector<std::intptr_t> questions;
    // Each question's lParam is collected so the table can say which question was asked, if any.
    for (const auto& record : host.records(msgProfileEvent)) {
        questions.push_back(record.lParam);
    }
    EXPECT_EQ(questions, c.questions);
}

const Call measure{0, ""};

// Rules seen in the table: only a current above 0.5 counts as connected. Prompts 0 to 3 ask a
// question whose lParam is 238 plus the prompt, and other prompts ask nothing and fail. Answer 1
// measures again, answer 0 gives up. An overload sends command 8 with "0" then "1", waits 4000 ms
// and measures again without asking, and asks only if the overload remains.
INSTANTIATE_TEST_SUITE_P(
    Table, WiringCases,
    ::testing::Values(
        WiringCase{"Connected", {{0.6, 0.0}}, 0, -1, 1, {measure}, 0, {}},
        WiringCase{"ExactlyTheMinimumIsNotConnected", {{0.5, 0.0}}, 1, 0, 0, {measure}, 0, {239}},
        WiringCase{"RetryFindsItConnected", {{0.0, 0.0}, {0.9, 0.0}}, 3, 1, 1, {measure, measure}, 0, {241}},
        WiringCase{
            "RetryStillWithoutCurrent", {{0.0, 0.0}, {0.1, 0.0}}, 0, 1, 0, {measure, measure}, 0, {238}},
        WiringCase{"OverloadRecovers",
                   {{9.9, 1.0}, {0.8, 0.0}},
                   0,
                   -1,
                   1,
                   {measure, {8, "0"}, {8, "1"}, measure},
                   4000,
                   {}},
        WiringCase{"StillOverloadedAsks",
                   {{9.9, 1.0}, {9.9, 1.0}},
                   2,
                   0,
                   0,
                   {measure, {8, "0"}, {8, "1"}, measure},
                   4000,
                   {240}},
        WiringCase{"PromptBeyondThreeAsksNothing", {{0.0, 0.0}}, 4, 1, 0, {measure}, 0, {}},
        WiringCase{"NegativePromptAsksNothing", {{0.0, 0.0}}, -1, 1, 0, {measure}, 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BaseTestProfileTest, WiringCheckReturnsAFailedMeasurementAndRefusesASlotOutsideTheTable) {
    // The failed measure returns 0 and leaves the initial reading, so current is 0.
    meter.measureResults = {0};
    double current = -1.0;
    EXPECT_EQ(profile->checkForZeroCurrentDraw(0, current, 0), 0);
    EXPECT_EQ(current, 0.0);
    // The first measure succeeds with no readings, so current stays 0 and the question is asked.
    // Answer 1 repeats the measure, whose 5 is returned as it is.
    meter.measureResults = {1, 5};
    host.setAnswer(msgProfileEvent, BaseTestProfile::eventQuestion, 1);
    EXPECT_EQ(profile->checkForZeroCurrentDraw(0, current, 0), 5) << "the repeat's failed measurement";

    profile->drain();
    host.clearRecords();
    // Slots 3 and -1 return 0 without a question, each with one message.
    EXPECT_EQ(profile->checkForZeroCurrentDraw(3, current, 0), 0);
    EXPECT_EQ(profile->checkForZeroCurrentDraw(-1, current, 0), 0);
    EXPECT_TRUE(host.records().empty()) << "nothing asked";
    EXPECT_EQ(profile->drain().size(), 2u) << "each bad slot is a message";
}

TEST_F(BaseTestProfileTest, WiringSoundPlaysOncePerRunWithItsPathAsOneArgument) {
    const std::string folder = station_->dir();
    const std::string player = folder + "/player";
    const std::string played = folder + "/played";
    // Each start appends "$#|$1", so a line per launch records both the argument count and the
    // first argument.
    std::ofstream(player) << "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> \"" << played << "\"\n";
    ::chmod(player.c_str(), 0755);
    const std::string sound = folder + "/wire 'check' \"now\"; echo x.wav";
    std::ofstream(sound) << "RIFF";
    ScopedEnv usePlayer("OSTREL_SOUND_PLAYER", player);
    platform::FakeClock clock;
    platform::ScopedClock useClock(clock);
    profile->setSound(sound);

    auto playedLines = [&] {
        std::ifstream in(played);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    };
    auto waitForLines = [&](std::size_t count) {
        for (int i = 0; i < 2000 && playedLines().size() < count; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    double current = 0.0;
    // Three failing checks in one run play the sound only once; testStarting begins the run that
    // allows the next playing.
    profile->testStarting();
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Prompt 9 asks nothing and the meter has no readings, so every check fails without
        // waiting for an answer.
        EXPECT_EQ(profile->checkForZeroCurrentDraw(0, current, 9), 0);
    }
    waitForLines(1);
    profile->testStarting(); // the next run plays it again
    EXPECT_EQ(profile->checkForZeroCurrentDraw(0, current, 9), 0);
    waitForLines(2);
    // Gives a stray third launch time to write before the test checks that exactly two lines
    // exist.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_THAT(playedLines(), ElementsAre("1|" + sound, "1|" + sound));
}

// ---- Limits, records, previous run ----------------------------------------------

class ResultProfileTest : public BaseTestProfileTest {
protected:
    // Results of DUT 0: a linearity result, another one, an amplitude result.
    std::string stationKeys() override {
        // DUT 0 gets two results described as Linearity and one described as Amplitude, each with
        // ErrorLow 0.5 and ErrorHigh 2.
        return resultKey(0, 2, "Linearity") + resultKey(1, 2, "Linearity") + resultKey(2, 0, "Amplitude");
    }
    void SetUp() override {
        BaseTestProfileTest::SetUp();
        Registry key;
        ASSERT_EQ(key.openTestProfileKey(0, 0), 1);
        profile->readConfig(&key);
        reports->clear();
    }
    // The mode is appended after seven zeros, so it must be a single digit to form an eight-digit
    // dword.
    static std::string resultKey(int number, int mode, const std::string& description) {
        return "[TestProfiles\\TestProfile0\\Results\\DUT0\\Result" + std::to_string(number) +
               "]\n\"Enabled\"=dword:00000001\n\"Description_Lang0\"=\"" + description +
               "\"\n\"Unit\"=dword:00000000\n\"Mode\"=dword:0000000" + std::to_string(mode) +
               "\n\"DatabaseField\"=\"F\"\n\"ErrorLow\"=\"0.5\"\n\"ErrorHigh\"=\"2\"\n\n";
    }
};

TEST_F(ResultProfileTest, LinearityLimitIsTheLastLinearityResultsAndCountsOnlyInsideItsRange) {
    struct Case {
        double first;
        double second;
        int found;
        double out;
    };
    for (const Case& c :
         {Case{0.05, 0.02, 1, 0.02}, Case{0.05, 1000.0, 1, 1000.0}, Case{1000.0, 5000.0, 0, 5000.0},
          Case{0.0000005, 0.000001, 0, 0.000001}, Case{0.0, 999.9, 1, 999.9}}) {
        profile->result(0, 0)->setLimits(0.0, c.first);
        profile->result(1, 0)->setLimits(0.0, c.second);
        double out = -1.0;
        EXPECT_EQ(profile->getLinearityLimit(0, &out), c.found) << c.first << " " << c.second;
        EXPECT_EQ(out, c.second);
    }
    double untouched = -1.0;
    // DUT 1 has no results, so the output is left unchanged.
    EXPECT_EQ(profile->getLinearityLimit(1, &untouched), 0) << "a DUT without results";
    EXPECT_EQ(untouched, -1.0);

    // The amplitude limit is the lower limit: 0.5 is accepted, while 10.0 is rejected but still
    // written out.
    profile->result(2, 0)->setLimits(0.5, 3.0);
    double amplitude = -1.0;
    EXPECT_EQ(profile->getAmplitudeLimit(0, &amplitude), 1);
    EXPECT_EQ(amplitude, 0.5);
    profile->result(2, 0)->setLimits(10.0, 30.0);
    EXPECT_EQ(profile->getAmplitudeLimit(0, &amplitude), 0);
    EXPECT_EQ(amplitude, 10.0);
}

TEST_F(ResultProfileTest, SavedResultsAreBoundToThePreviousRecords) {
    profile->setDUTCount(2);
    profile->getDUTInfo(0)->serialNumber = "S-100";
    profile->getTestCode(0)->code = 5;
    profile->getTestCode(0)->passed = 1;
    profile->result(0, 0)->setValue(0.25);
    EXPECT_EQ(profile->previousRunRecorded(0), 0);
    // The copy holds the record, the test code and results bound to the copied record, so the
    // saved result is a separate object.
    profile->saveDUTInfoForNextRun();

    BaseResult* saved = profile->previousResult(0, 0);
    ASSERT_NE(saved, nullptr);
    EXPECT_NE(saved, profile->result(0, 0));
    EXPECT_EQ(saved->getDUT(), profile->previousRecord(0));
    EXPECT_EQ(saved->getValue(), 0.25);
    EXPECT_EQ(profile->previousRecord(0)->serialNumber, "S-100");
    EXPECT_EQ(profile->previousCode(0).code, 5);
    EXPECT_EQ(profile->previousRunRecorded(0), 1);
    EXPECT_EQ(profile->previousRunRecorded(1), 0) << "DUT 1 has no results";

    // The next run's record and results do not reach the saved ones.
    profile->getDUTInfo(0)->serialNumber = "S-101";
    profile->result(0, 0)->setValue(0.75);
    EXPECT_EQ(profile->previousRecord(0)->serialNumber, "S-100");
    EXPECT_EQ(saved->getValue(), 0.25);

    // Saved again with one DUT: the other places are cleared.
    profile->setDUTCount(0);
    profile->saveDUTInfoForNextRun();
    EXPECT_EQ(profile->previousResult(0, 0), nullptr);
    EXPECT_EQ(profile->previousRecord(0)->serialNumber, "");
    // The cleared test code reads -1.
    EXPECT_EQ(profile->previousCode(0).code, -1);
}

TEST_F(ResultProfileTest, DUTNumbersOutsideZeroToThreeGiveNothing) {
    for (int dut : {-1, -7, 4, 100}) {
        EXPECT_EQ(profile->getDUTInfo(dut), nullptr) << dut;
        EXPECT_EQ(profile->getTestCode(dut), nullptr) << dut;
        EXPECT_EQ(profile->result(0, dut), nullptr) << dut;
        EXPECT_EQ(profile->previousResult(0, dut), nullptr) << dut;
        EXPECT_EQ(profile->previousRunRecorded(dut), 0) << dut;
        // The array starts with one null entry, so the empty result shows that an invalid DUT
        // number clears it.
        CObArray out{nullptr};
        profile->enumResults(dut, &out);
        EXPECT_THAT(out, IsEmpty()) << dut;
    }
    CObArray out;
    profile->enumResults(0, &out);
    // The three results come from stationKeys; an index past them gives null, and a DUT without
    // results counts as passed.
    EXPECT_EQ(out.size(), 3u);
    EXPECT_EQ(profile->result(3, 0), nullptr);
    EXPECT_EQ(profile->didAllResultsPass(1), 1) << "no results: passed";
}

// ---- Results export -----------------------------------------------------------------

// The base only says where the results go; the rows themselves are the derived
// test's. A station's own wording of 133 is used.
TEST_F(BaseTestProfileTest, ExportResultsNamesTheDUTAndTheConfiguredTable) {
    struct Case {
        const char* keys;
        int dut;
        int returned;
        std::vector<std::string> messages;
    } cases[] = {
        {"\"ResultsTable\"=\"LinearityResults\"\n",
         1,
         1,
         {"Results of DUT 2 are exported to the table 'LinearityResults'"}},
        {"\"ResultsTable\"=\"Runs\"\n", 0, 1, {"Results of DUT 1 are exported to the table 'Runs'"}},
        {"\"ResultsTable\"=\"\"\n", 0, 0, {}},
        {"\"Description\"=\"no table\"\n", 3, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        // Each case rewrites the hive and reads it into a new profile; the drain below drops
        // messages left from reading the configuration.
        writeHive("[]\n\"StationID\"=\"ST-4\"\n\n[TestProfiles\\TestProfile0]\n" + std::string(c.keys) +
                  "\n");
        OpenProfile configured;
        Registry key;
        ASSERT_EQ(key.openTestProfileKey(0, 0), 1);
        configured.readConfig(&key);
        configured.drain();
        EXPECT_EQ(configured.exportResults(c.dut), c.returned);
        EXPECT_EQ(configured.drain(), c.messages);
    }

    struct ForgetWording {
        // The destructor restores the default wording even when an ASSERT leaves the test early.
        ~ForgetWording() { resetHostStrings(); }
    } forget;
    // With this wording, DUT index 2 and table Runs give "DUT 3 -> Runs".
    setHostString(133, "DUT %d -> %s");
    writeHive("[]\n\n[TestProfiles\\TestProfile0]\n\"ResultsTable\"=\"Runs\"\n\n");
    OpenProfile worded;
    Registry key;
    ASSERT_EQ(key.openTestProfileKey(0, 0), 1);
    worded.readConfig(&key);
    worded.drain();
    EXPECT_EQ(worded.exportResults(2), 1);
    EXPECT_THAT(worded.drain(), ElementsAre("DUT 3 -> Runs"));
}

// ---- Components -------------------------------------------------------------------

TEST_F(BaseTestProfileTest, SlotsOutsideTheTableAreAMessageAndAFailure) {
    CStringArray texts{"a", "b", "c"};
    EXPECT_EQ(profile->component(3), nullptr);
    EXPECT_EQ(profile->dataPoint(-1, 0), 0.0);
    // The three calls to slots outside the table leave three messages in all and never reach the
    // meter.
    EXPECT_EQ(profile->sendCommands(35, 4, &texts), 0);
    EXPECT_EQ(profile->drain().size(), 3u);
    EXPECT_TRUE(meter.calls.empty());

    EXPECT_EQ(profile->sendCommands(0, 4, &texts), 1);
    EXPECT_THAT(meter.calls, ElementsAre(Call{4, "a"}, Call{4, "b"}, Call{4, "c"}));
    CStringArray none;
    // An empty list of commands succeeds.
    EXPECT_EQ(profile->sendCommands(0, 4, &none), 1);
}

// ---- The station application --------------------------------------------------------

TEST_F(BaseTestProfileTest, StatusBarTextIsACopyAndClearingPostsZero) {
    profile->buffer() = "Measuring DUT 2";
    profile->putStatusBarMsg();
    // Changing the buffer after posting does not change the posted text, so the record holds a
    // copy.
    profile->buffer() = "written on by the test";
    profile->clearStatusBarMsg();
    const auto records = host.records(msgProfileEvent);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].wParam, 7u);
    ASSERT_TRUE(records[0].text.has_value());
    EXPECT_EQ(*records[0].text, "Measuring DUT 2");
    EXPECT_EQ(records[1].lParam, 0);
    EXPECT_FALSE(records[1].text.has_value());

    host.setFailPosts(true); // the profile frees the copy (a leak under the sanitizer otherwise)
    profile->putStatusBarMsg();
    host.setFailPosts(false);
    // A post that fails leaves no record.
    EXPECT_EQ(host.records().size(), 2u);
}

TEST_F(BaseTestProfileTest, QuestionsWithoutAMainWindowEndAtOnce) {
    // Without a main window a question returns -1 at once instead of waiting for an answer.
    platform::setMainWindow(nullptr);
    EXPECT_EQ(profile->postUIEvent(0, 238), -1);
    platform::setMainWindow(&host);
    host.setAnswer(msgProfileEvent, 21, 4);
    EXPECT_EQ(profile->postUIEvent(21, 0), 4);
    EXPECT_EQ(profile->postUIEvent(3, 100), -1) << "wait progress is never waited for";
    EXPECT_EQ(profile->postUIEvent(6, 0), -1);
}

TEST_F(BaseTestProfileTest, GraphDataNeedsPointsInTheXBufferAndInAYBuffer) {
    struct Case {
        const char* what;
        int x;
        int y[4];
        int available;
    };
    // Buffers: 0 and 2 hold points, 1 is empty; 5 was never made.
    const Case cases[] = {
        {"no X buffer", -1, {0, -1, -1, -1}, 0},
        {"an X buffer never made", 5, {0, -1, -1, -1}, 0},
        {"an empty X buffer", 1, {0, -1, -1, -1}, 0},
        {"no Y buffer", 0, {-1, -1, -1, -1}, 0},
        {"only empty or missing Y buffers", 0, {1, 5, -1, 1}, 0},
        {"a later Y buffer with points", 0, {-1, 1, 5, 2}, 1},
        {"the first Y buffer with points", 2, {0, -1, -1, -1}, 1},
    };
    // Buffers 0 and 2 get a point and buffer 1 stays empty, which gives the cases above their
    // three kinds of buffer.
    for (int number : {0, 1, 2}) {
        profile->createDataBuffer(number);
    }
    profile->dataBuffer(0)->putPoint(1.0);
    profile->dataBuffer(2)->putPoint(2.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GraphInfo* graph = profile->getGraphInfo(0);
        graph->xBuffer = c.x;
        std::copy(std::begin(c.y), std::end(c.y), graph->yBuffers);
        // Data is available only when the X buffer exists and holds points and at least one Y
        // buffer does too; -1 and 5 name no buffer.
        EXPECT_EQ(profile->hasGraphDataAvailable(), c.available);
    }
}

TEST_F(BaseTestProfileTest, GraphDataReadyPostsTheThreeDescriptions) {
    profile->postGraphDataReady();
    const auto records = host.records(msgGraphDataReady);
    ASSERT_EQ(records.size(), 1u);
    // wParam points at the profile's own array of three graph descriptions, and the message is
    // posted, not sent.
    auto* graphs = reinterpret_cast<GraphInfo*>(records[0].wParam);
    EXPECT_EQ(graphs, profile->getGraphInfo(0));
    EXPECT_EQ(&graphs[2], profile->getGraphInfo(2));
    EXPECT_FALSE(records[0].sent);

    platform::setMainWindow(nullptr);
    profile->postGraphDataReady(); // nobody to tell: nothing happens
    EXPECT_EQ(host.records(msgGraphDataReady).size(), 1u);
}

TEST_F(BaseTestProfileTest, LastComLogLineBecomesAMessage) {
    // The message is the last line logged by the slot's component; slot 7 is outside the table and
    // gives a message naming it.
    profile->putLastComLog(0); // an empty log adds nothing
    EXPECT_THAT(profile->drain(), IsEmpty());
    meter.putLog("TX-> MEAS?");
    meter.putLog("RX<- 0.42");
    profile->putLastComLog(0);
    profile->putLastComLog(7);
    const CStringArray messages = profile->drain();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "RX<- 0.42");
    EXPECT_THAT(messages[1], ::testing::HasSubstr("Component slot 7"));
}

// One flag per DUT marks a device offered a failure label: tested, failed, and with a serial other
// than TEST.
TEST_F(BaseTestProfileTest, FailureLabelsAreOfferedForTestedFailedProductionDevices) {
    struct Device {
        const char* serial;
        int tested;
        int passed;
    };
    struct Case {
        const char* what;
        int dontRequireRetests;
        Device devices[4];
        std::vector<int> offered; // flags of the question; empty: no question
    };
    const Case cases[] = {
        {"one tested failure among passes, untested and test-mode devices",
         0,
         {{"S1", 1, 0}, {"S2", 1, 1}, {"S3", 0, 0}, {"TEST", 1, 0}},
         {1, 0, 0, 0}},
        {"two failures", 0, {{"S1", 1, 0}, {"S2", 1, 0}, {"S3", 1, 1}, {"S4", 1, 1}}, {1, 1, 0, 0}},
        {"everything passed", 0, {{"S1", 1, 1}, {"S2", 1, 1}, {"S3", 1, 1}, {"S4", 1, 1}}, {}},
        {"retests not required", 1, {{"S1", 1, 0}, {"S2", 1, 0}, {"S3", 1, 0}, {"S4", 1, 0}}, {}},
    };
    host.setAnswer(msgProfileEvent, BaseTestProfile::eventPrintFailureLabels, 1);
    profile->setDUTCount(4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host.clearRecords();
        profile->setDontRequireRetests(c.dontRequireRetests);
        for (int dut = 0; dut < 4; ++dut) {
            profile->getDUTInfo(dut)->serialNumber = c.devices[dut].serial;
            profile->getDUTInfo(dut)->salesOrder = "SO-9";
            profile->setTested(dut, c.devices[dut].tested);
            profile->getTestCode(dut)->passed = c.devices[dut].passed;
        }
        profile->promptToPrintFailures();
        const auto records = host.records(msgProfileEvent);
        if (c.offered.empty()) {
            EXPECT_THAT(records, IsEmpty());
            continue;
        }
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].wParam, static_cast<std::uintptr_t>(BaseTestProfile::eventPrintFailureLabels));
        // lParam points at four ints, one per DUT.
        const auto* flags = reinterpret_cast<const int*>(records[0].lParam);
        EXPECT_EQ(std::vector<int>(flags, flags + 4), c.offered);
    }
    // Devices beyond the count of this run are never offered.
    profile->setDontRequireRetests(0);
    // DUTs 1 to 3 still carry failures from the last case, but lie beyond a count of one.
    profile->setDUTCount(1);
    profile->getTestCode(0)->passed = 1;
    host.clearRecords();
    profile->promptToPrintFailures();
    EXPECT_THAT(host.records(msgProfileEvent), IsEmpty());
}

TEST_F(BaseTestProfileTest, PreviousFailureAsksTheTesterTables) {
    // Without a lookup the answer is 0 with message 321; a hit gives 1 with message 322, and a
    // miss gives 0 silently.
    EXPECT_EQ(profile->previouslyFailed(0, "S-1"), 0);
    EXPECT_THAT(profile->drain(), ElementsAre(hostString(321)));
    std::string asked;
    setPreviousFailureLookup([&](const DUTInfo*, const std::string& serial) {
        asked = serial;
        return serial == "S-bad" ? 1 : 0;
    });
    EXPECT_EQ(profile->previouslyFailed(0, "S-bad"), 1);
    EXPECT_THAT(profile->drain(), ElementsAre(hostString(322)));
    EXPECT_EQ(profile->previouslyFailed(0, "S-good"), 0);
    EXPECT_THAT(profile->drain(), IsEmpty());
    EXPECT_EQ(asked, "S-good");
    setPreviousFailureLookup({});
}

TEST_F(BaseTestProfileTest, StepsCountUnlessHeldAndTheStartTimeReadsInTheCLocale) {
    profile->testStarting();
    profile->doStep();
    EXPECT_EQ(profile->currentStep(), 1);
    // A held step stays put for one doStep only; the following one advances again.
    profile->holdStep();
    profile->doStep();
    EXPECT_EQ(profile->currentStep(), 1);
    profile->doStep();
    EXPECT_EQ(profile->currentStep(), 2);

    ScopedEnv zone("TZ", "UTC0");
    profile->setStart(1700000000);
    std::string text;
    profile->getTestStartTimeString(text);
    // 1700000000 s in UTC is 10:13:20 PM on 11/14/2023, in the C locale's twelve-hour form.
    EXPECT_EQ(text, "11/14/2023 10:13:20 PM");
}

} // namespace

namespace {

// The light stack of the station shows the profile's outcome.
class LightStackProfileTest : public ResultProfileTest {
protected:
    std::string stationKeys() override {
        // The light stack sends command 9 to component slot 5, and Light0 and Light2 name lights 1
        // and 3, as in the expected "1:1" and "3:0".
        return ResultProfileTest::stationKeys() +
               "[LightStack0]\n\"Enabled\"=dword:00000001\n\"Command\"=dword:00000009\n\"Light0\"=dword:"
               "00000001\n"
               "\"Light2\"=dword:00000003\n\"Component\"=dword:00000005\n\n";
    }
};

TEST_F(LightStackProfileTest, GreenWhenDUTZeroPassedRedWhenNotOffWhenAborted) {
    // The components are built in the background, so the test waits for the completion message
    // before putting the meter into slot 5.
    TestManager::instance()->postInitComponents();
    ASSERT_TRUE(host.waitFor([](const auto& r) { return r.message == msgComponentsBuilt; }, 20000));
    TestManager::instance()->setComponent(5, &meter);
    {
        LightStack lights;
        lights.readConfig(0);
        EXPECT_EQ(lights.actuateFromProfileStatus(profile.get()), 1);
        EXPECT_THAT(meter.calls, ElementsAre(Call{9, "1:1"}, Call{9, "3:0"})) << "nothing judged yet: passed";
        meter.calls.clear();
        profile->result(2, 0)->setValue(5.0); // above its error limit
        EXPECT_EQ(lights.actuateFromProfileStatus(profile.get()), 1);
        EXPECT_THAT(meter.calls, ElementsAre(Call{9, "1:0"}, Call{9, "3:1"}));
        meter.calls.clear();
        profile->setAbort();
        EXPECT_EQ(lights.actuateFromProfileStatus(profile.get()), 1);
        // After an abort both lights go off, and without a profile nothing is actuated.
        EXPECT_THAT(meter.calls, ElementsAre(Call{9, "1:0"}, Call{9, "3:0"}));
        EXPECT_EQ(lights.actuateFromProfileStatus(nullptr), 0);
    }
    // The manager is shared by all tests, so slot 5 must not keep pointing at this fixture's meter
    // after it is destroyed.
    TestManager::instance()->setComponent(5, nullptr);
}

} // namespace
