// The station's named inputs, outputs, light stack, logic latch and wait
// timer on fake components in the test manager's table.
#include "StationFixture.h"

#include "core/AnalogInput.h"
#include "core/BaseComponent.h"
#include "core/DigitalInput.h"
#include "core/DigitalOutputActuator.h"
#include "core/LightStack.h"
#include "core/LogicLatch.h"
#include "core/StationMessages.h"
#include "core/WaitTimer.h"
#include "support/FakeClock.h"
#include "support/QueueMessageTarget.h"
#include "support/ScriptedStationHost.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <map>
#include <thread>
#include <utility>
#include <vector>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using Call = std::pair<int, std::string>;

// A card in the table: records its commands, answers with scripted results
// (1 when none is scripted) and serves the values the test sets.
class FakeCard : public BaseComponent {
public:
    // Records the call, then pops the next scripted result. With no result queued it answers 1,
    // which the station code treats as success.
    int executeCommand(int command, const std::string& argument) override {
        calls.emplace_back(command, argument);
        if (results.empty()) {
            return 1;
        }
        const int result = results.front();
        results.pop_front();
        return result;
    }
    // std::map's operator[] gives 0.0 for an index the test never set, and inserts that entry.
    double getDataDouble(int index) override {
        readIndexes.push_back(index);
        return values[index];
    }

    std::vector<Call> calls;
    std::deque<int> results;
    std::map<int, double> values;
    std::vector<int> readIndexes;
};

// Writes a registry dword line in eight hex digits; a negative value is cast to unsigned, so -3
// becomes fffffffd.
std::string dword(const std::string& name, int value) {
    char text[64];
    std::snprintf(text, sizeof text, "\"%s\"=dword:%08x\n", name.c_str(), static_cast<unsigned>(value));
    return text;
}

std::string text(const std::string& name, const std::string& value) {
    return "\"" + name + "\"=\"" + value + "\"\n";
}

class StationIOTest : public StationFixture {
protected:
    // Writes the station's keys, builds the (dummy) table and puts the fakes
    // into their slots.
    void station(const std::string& keys) {
        // The unnamed "[]" section holds the station's own values; the test's sections follow it.
        writeHive("[]\n\"StationID\"=\"ST-1\"\n\n" + keys);
        platform::setMainWindow(&window);
        TestManager::instance()->postInitComponents();
        platform::WindowMessage built;
        // Waits up to 10000 ms for the build to be reported and checks that it is
        // msgComponentsBuilt before the fakes replace their slots.
        ASSERT_TRUE(window.take(built, 10000));
        ASSERT_EQ(built.message, msgComponentsBuilt);
        TestManager::instance()->setComponent(5, &card);
        // The input card goes into the slot that LogicLatch reads, slot 16 per the field comment
        // below.
        TestManager::instance()->setComponent(LogicLatch::inputCardSlot, &inputCard);
        // The window is removed again, so code run by the test itself posts nowhere.
        platform::setMainWindow(nullptr);
        // Reports raised while building the table are dropped, so tests count only their own.
        reports->clear();
    }

    platform::QueueMessageTarget window;
    FakeCard card;      // slot 5
    FakeCard inputCard; // slot 16
};

// ---- AnalogInput ------------------------------------------------------------

TEST_F(StationIOTest, AnalogInputReadsItsValueAfterItsCommandAndGivesZeroOtherwise) {
    // Input 0 reads index 2 of the card in slot 5 after command 7. Input 1 is disabled, and input
    // 2 points at component 40, outside the table.
    station("[AnalogInput0]\n" + dword("Enabled", 1) + dword("Command", 7) + dword("DataIndex", 2) +
            text("Comment", "Pressure") + dword("Component", 5) + "\n[AnalogInput1]\n" + dword("Enabled", 0) +
            "\n[AnalogInput2]\n" + dword("Enabled", 1) + dword("Command", 7) + dword("DataIndex", 2) +
            text("Comment", "Nowhere") + dword("Component", 40) + "\n");
    card.values[2] = 4.25;
    AnalogInput input;
    input.readConfig(0);
    std::string description;
    input.getDescription(description);
    EXPECT_EQ(description, "Pressure");
    // getValue sends command 7 with an empty argument, then reads index 2 only after the command
    // succeeded.
    EXPECT_EQ(input.getValue(), 4.25);
    EXPECT_THAT(card.calls, ElementsAre(Call{7, ""}));
    EXPECT_THAT(card.readIndexes, ElementsAre(2));

    // A scripted 0 makes the command fail, so getValue returns 0.0 without reading.
    card.results = {0};
    EXPECT_EQ(input.getValue(), 0.0) << "a failing command gives 0.0";
    EXPECT_EQ(card.readIndexes.size(), 1u) << "and reads no value";

    card.calls.clear();
    // Section 9 does not exist, so no key is found for it.
    for (int number : {1, 2, 9}) { // disabled, slot outside the table, no key
        AnalogInput other;
        other.readConfig(number);
        EXPECT_EQ(other.getValue(), 0.0) << number;
    }
    EXPECT_THAT(card.calls, IsEmpty());
    EXPECT_THAT(reports->messages(), IsEmpty()) << "a missing key is silent";
}

// ---- DigitalInput -----------------------------------------------------------

struct InputCase {
    const char* name;
    // 0 rising, 1 falling, 2 level high, 3 level low; any other value leaves the state alone.
    int transitionType;
    // 0 compares the whole value; any non-zero value tests (value AND mask) > 0.
    int checkType;
    int mask;
    std::vector<double> samples;
    std::vector<int> states; // after each sample
};

class DigitalInputCases : public StationIOTest, public ::testing::WithParamInterface<InputCase> {};

TEST_P(DigitalInputCases, JudgesEachSampleByTransitionAndCheckType) {
    const InputCase& c = GetParam();
    // Latch 0 keeps the input unlatched, so every getState sends command 4 with "port A" and reads
    // index 1.
    station("[DigitalInput0]\n" + dword("Enabled", 1) + dword("Latch", 0) + dword("Command", 4) +
            dword("TransitionType", c.transitionType) + dword("CheckType", c.checkType) +
            dword("DataIndex", 1) + dword("LogicANDBit", c.mask) + text("CommandData", "port A") +
            text("Comment", "Start") + dword("Component", 5) + "\n");
    DigitalInput input;
    input.readConfig(0);
    std::vector<int> states;
    for (double sample : c.samples) {
        card.values[1] = sample;
        states.push_back(input.getState());
    }
    EXPECT_EQ(states, c.states);
    // One command per sample shows that an unlatched state of 1 never skips sampling.
    EXPECT_EQ(card.calls.size(), c.samples.size());
    EXPECT_EQ(card.calls.front(), (Call{4, "port A"}));
}

// Worked examples: RisingWhole {1,0,1,…} makes no edge on the first 1 and then rises on the next
// 1. LevelHigh returns the value truncated, so 7.9 gives 7. With mask 4, the samples 3 (011) and
// 11 (1011) have bit 2 clear, while 12 (1100) has it set. LevelLowMasked uses check type 2, since
// any non-zero type masks.
INSTANTIATE_TEST_SUITE_P(Table, DigitalInputCases,
                         ::testing::Values(
                             // Whole value compared (check type 0): edges need exactly 0 and 1;
                             // the first sample never makes an edge; an edge stays 1.
                             InputCase{"RisingWhole", 0, 0, 0, {1, 0, 1, 0, 0}, {0, 0, 1, 1, 1}},
                             InputCase{"RisingNeedsExactlyOne", 0, 0, 0, {0, 2, 0, -1}, {0, 0, 0, 0}},
                             InputCase{"FallingWhole", 1, 0, 0, {0, 1, 0, 1}, {0, 0, 1, 1}},
                             InputCase{
                                 "LevelHighIsTheValueItself", 2, 0, 0, {0, 1, 5, 0, 7.9}, {0, 1, 5, 0, 7}},
                             InputCase{"LevelLowWhole", 3, 0, 0, {1, 0, 2, 0}, {0, 1, 0, 1}},
                             // Masked (check type non-zero): a level from (value AND mask) > 0.
                             InputCase{"RisingMasked", 0, 1, 4, {0, 4, 6, 0}, {0, 1, 1, 1}},
                             InputCase{"RisingMaskedOtherBitsIgnored", 0, 1, 4, {0, 3, 11, 12}, {0, 0, 0, 1}},
                             InputCase{"FallingMasked", 1, 1, 4, {4, 3}, {0, 1}},
                             InputCase{"LevelHighMasked", 2, 1, 4, {4, 3, 12}, {1, 0, 1}},
                             InputCase{"LevelLowMasked", 3, 2, 4, {4, 3, 5}, {0, 1, 0}},
                             // Unknown transition types leave the state alone.
                             InputCase{"UnknownType", 7, 0, 0, {0, 1, 0}, {0, 0, 0}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StationIOTest, LatchedInputStopsSamplingAtOneUntilReset) {
    station("[DigitalInput0]\n" + dword("Enabled", 1) + dword("Command", 4) + dword("DataIndex", 0) +
            dword("LogicANDBit", 0) + text("Comment", "Foot switch") + dword("Component", 5) + "\n");
    DigitalInput input; // "Latch" missing: latched
    input.readConfig(0);
    card.values[0] = 0;
    EXPECT_EQ(input.getState(), 0);
    card.values[0] = 1;
    EXPECT_EQ(input.getState(), 1);
    card.values[0] = 0;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(input.getState(), 1);
    }
    // The first two samples sent commands; once latched at 1, getState answers without asking the
    // card.
    EXPECT_EQ(card.calls.size(), 2u) << "a latched 1 sends no command";

    // reset clears the latch and the previous sample, so sampling starts over.
    input.reset();
    card.values[0] = 1;
    EXPECT_EQ(input.getState(), 0) << "the first sample after reset makes no edge";
    EXPECT_EQ(card.calls.size(), 3u);
    std::string description;
    input.getDescription(description);
    EXPECT_EQ(description, "Foot switch");
}

TEST_F(StationIOTest, DigitalInputKeepsItsStateWhenTheCommandFailsOrItHasNoComponent) {
    // Input 1's component -3 is written as fffffffd and gives no component.
    station("[DigitalInput0]\n" + dword("Enabled", 1) + dword("Latch", 0) + dword("TransitionType", 2) +
            dword("Command", 4) + dword("DataIndex", 0) + dword("LogicANDBit", 0) + text("Comment", "Door") +
            dword("Component", 5) + "\n[DigitalInput1]\n" + dword("Enabled", 1) + dword("TransitionType", 2) +
            dword("Command", 4) + dword("DataIndex", 0) + dword("LogicANDBit", 0) + text("Comment", "Door") +
            dword("Component", -3) + "\n");
    DigitalInput input;
    input.readConfig(0);
    card.values[0] = 1;
    EXPECT_EQ(input.getState(), 1);
    card.values[0] = 0;
    // The failed command returns before any read, leaving the earlier state of 1. The next call
    // succeeds and reads the 0.
    card.results = {0};
    EXPECT_EQ(input.getState(), 1) << "failed command: unchanged state";
    EXPECT_EQ(card.readIndexes.size(), 1u) << "and no value read";
    EXPECT_EQ(input.getState(), 0);

    DigitalInput orphan;
    orphan.readConfig(1);
    card.calls.clear();
    // With no component, getState returns 0 and sends no command.
    EXPECT_EQ(orphan.getState(), 0);
    EXPECT_THAT(card.calls, IsEmpty());
}

TEST_F(StationIOTest, SignalsReportTheirMissingValuesButNotTheSilentOnes) {
    station("[DigitalInput0]\n" + dword("Enabled", 1) + "\n[DigitalOutput0]\n" + dword("Enabled", 1) +
            "\n[LightStack0]\n" + dword("Enabled", 1) + "\n");
    DigitalInput input;
    input.readConfig(0);
    const auto inputReports = reports->messages();
    // Command, DataIndex, LogicANDBit, Comment, Component: reported; Latch,
    // TransitionType, CheckType, CommandData: silent.
    EXPECT_EQ(inputReports.size(), 5u) << ::testing::PrintToString(inputReports);
    reports->clear();
    DigitalOutputActuator output;
    output.readConfig(0);
    // The output reports four missing values and the light stack two; the counts fix how many of
    // each reader's values are required.
    EXPECT_EQ(reports->messages().size(), 4u) << ::testing::PrintToString(reports->messages());
    reports->clear();
    {
        LightStack lights;
        lights.readConfig(0);
        EXPECT_EQ(reports->messages().size(), 2u) << ::testing::PrintToString(reports->messages());
    }
}

// ---- DigitalOutputActuator --------------------------------------------------

struct OutputCase {
    const char* name;
    int pulse;
    int waitAfterActuate; // -2: value missing
    int newState;
    std::vector<Call> calls;
    // Total milliseconds the fake clock recorded as slept; no real time passes.
    std::uint64_t sleptMs;
    int stateAfter;
};

class DigitalOutputCases : public StationIOTest, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(DigitalOutputCases, SwitchesOrPulsesItsLineAndWaits) {
    const OutputCase& c = GetParam();
    // Bit 3 gives arguments in bit:state form, "3:1" to switch on and "3:0" to switch off.
    std::string keys = "[DigitalOutput2]\n" + dword("Enabled", 1) + dword("Pulse", c.pulse) +
                       dword("Command", 6) + dword("Bit", 3) + text("Comment", "Clamp") +
                       dword("Component", 5);
    if (c.waitAfterActuate != -2) {
        keys += dword("WaitAfterActuate", c.waitAfterActuate);
    }
    station(keys + "\n");
    platform::FakeClock clock;
    // Makes the output's sleeps go to the fake clock for the rest of this test.
    platform::ScopedClock useClock(clock);
    DigitalOutputActuator output;
    output.readConfig(2);
    EXPECT_EQ(output.setState(c.newState), 1);
    EXPECT_EQ(card.calls, c.calls);
    EXPECT_EQ(clock.totalSlept(), c.sleptMs);
    EXPECT_EQ(output.getState(), c.stateAfter);
}

// A plain output sends one command and sleeps WaitAfterActuate only when that value is present. A
// pulse switches on, waits (1000 ms when the value is missing, else its value, 0 included) and
// switches off, ending at state 0. A pulse asked to switch off sends only the off command but
// still waits.
INSTANTIATE_TEST_SUITE_P(
    Table, DigitalOutputCases,
    ::testing::Values(OutputCase{"PlainOnWithoutWait", 0, -2, 1, {{6, "3:1"}}, 0, 1},
                      OutputCase{"PlainOnWaits", 0, 250, 1, {{6, "3:1"}}, 250, 1},
                      OutputCase{"PlainOffWaits", 0, 250, 0, {{6, "3:0"}}, 250, 0},
                      OutputCase{"PulseDefaultsToOneSecond", 1, -2, 1, {{6, "3:1"}, {6, "3:0"}}, 1000, 0},
                      OutputCase{"PulseWithItsWait", 1, 200, 1, {{6, "3:1"}, {6, "3:0"}}, 200, 0},
                      OutputCase{"PulseWithZeroWait", 1, 0, 1, {{6, "3:1"}, {6, "3:0"}}, 0, 0},
                      OutputCase{"PulseOutputSwitchedOff", 1, 200, 0, {{6, "3:0"}}, 200, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StationIOTest, OutputReturnsAFailingResultAtOnceAndKeepsItsState) {
    station("[DigitalOutput0]\n" + dword("Enabled", 1) + dword("Pulse", 1) + dword("Command", 6) +
            dword("Bit", 0) + text("Comment", "Valve") + dword("Component", 5) + "\n[DigitalOutput1]\n" +
            dword("Enabled", 0) + "\n");
    platform::FakeClock clock;
    platform::ScopedClock useClock(clock);
    DigitalOutputActuator output;
    output.readConfig(0);
    // A result of 2 is returned at once: no sleep and no switch-off follow.
    card.results = {2};
    EXPECT_EQ(output.setState(1), 2);
    EXPECT_EQ(clock.totalSlept(), 0u);
    // The switch-on succeeds with 1, the switch-off answers 0, and setState returns that last
    // result while the state becomes 0.
    card.results = {1, 0};
    EXPECT_EQ(output.setState(1), 0) << "the pulse's switch-off result";
    EXPECT_EQ(output.getState(), 0);

    DigitalOutputActuator disabled;
    disabled.readConfig(1);
    card.calls.clear();
    // A disabled output returns 0 without sending a command.
    EXPECT_EQ(disabled.setState(1), 0);
    EXPECT_THAT(card.calls, IsEmpty());
}

// ---- LightStack ---------------------------------------------------------------

TEST_F(StationIOTest, LightStackSetsEachFittedLampAndSwitchesOffWhenDestroyed) {
    // Stack 0 fits only Light2, on output 5. Stack 1 maps lights 0, 1 and 2 to outputs 1, 2 and 3.
    // Stack 2 fits none.
    station("[LightStack0]\n" + dword("Enabled", 1) + dword("Command", 9) + dword("Light2", 5) +
            dword("Component", 5) + "\n[LightStack1]\n" + dword("Enabled", 1) + dword("Command", 9) +
            dword("Light0", 1) + dword("Light1", 2) + dword("Light2", 3) + dword("Component", 5) +
            "\n[LightStack2]\n" + dword("Enabled", 1) + dword("Command", 9) + dword("Component", 5) + "\n");
    {
        LightStack onlyRed;
        onlyRed.readConfig(0);
        // The argument is a bit mask: 4 sets bit 2, so Light2's output 5 goes on, while 1 leaves
        // bit 2 clear and switches it off. Unfitted lamps send nothing.
        EXPECT_EQ(onlyRed.actuateLights(4), 1);
        EXPECT_EQ(onlyRed.actuateLights(1), 1);
        EXPECT_THAT(card.calls, ElementsAre(Call{9, "5:1"}, Call{9, "5:0"}));
        card.calls.clear();
    }
    EXPECT_THAT(card.calls, ElementsAre(Call{9, "5:0"})) << "all lights off at destruction";

    card.calls.clear();
    {
        LightStack full;
        full.readConfig(1);
        // 5 is binary 101: lights 0 and 2 on, light 1 off.
        EXPECT_EQ(full.actuateLights(5), 1);
        EXPECT_THAT(card.calls, ElementsAre(Call{9, "1:1"}, Call{9, "2:0"}, Call{9, "3:1"}));
        card.calls.clear();
        // The first command succeeds and the second answers 3, so actuateLights returns 3 and the
        // third lamp is not sent.
        card.results = {1, 3};
        EXPECT_EQ(full.actuateLights(2), 3) << "stops at the first failing command";
        EXPECT_THAT(card.calls, ElementsAre(Call{9, "1:0"}, Call{9, "2:1"}));
        card.calls.clear();
    }
    // Destruction still sends an off command for each of the three fitted lamps, even after the
    // earlier failure.
    EXPECT_EQ(card.calls.size(), 3u);

    card.calls.clear();
    LightStack none;
    none.readConfig(2);
    // A stack with no lamps succeeds without sending anything; a missing section (8) returns 0.
    EXPECT_EQ(none.actuateLights(7), 1) << "nothing fitted: nothing sent, success";
    LightStack missing;
    missing.readConfig(8);
    EXPECT_EQ(missing.actuateLights(7), 0);
    EXPECT_THAT(card.calls, IsEmpty());
}

// ---- LogicLatch -----------------------------------------------------------------

struct LatchCase {
    const char* name;
    // 0 rising, 1 falling; any other edge never trips.
    int edge;
    std::vector<double> samples;
    int tripAfter; // index of the sample that trips, -1 none
};

class LogicLatchCases : public StationIOTest, public ::testing::WithParamInterface<LatchCase> {};

TEST_P(LogicLatchCases, TripsOnceOnItsEdgeAndDisarms) {
    const LatchCase& c = GetParam();
    // An empty station is enough: the latch reads only the input card, with command 0 and an empty
    // argument, then index 0.
    station("");
    LogicLatch latch;
    latch.setEdge(c.edge);
    // reset arms the latch; without it, update does nothing, as the next test shows.
    latch.reset();
    int trippedAt = -1;
    for (std::size_t i = 0; i < c.samples.size(); ++i) {
        inputCard.values[0] = c.samples[i];
        latch.update();
        // isTripped reports a trip once; the immediate second call returns 0.
        if (latch.isTripped() == 1 && trippedAt == -1) {
            trippedAt = static_cast<int>(i);
            EXPECT_EQ(latch.isTripped(), 0) << "told once";
        }
    }
    EXPECT_EQ(trippedAt, c.tripAfter);
    // Once tripped, the latch is disarmed and sends no further commands, so the call count stops
    // at the tripping sample.
    const std::size_t expectedCalls = c.tripAfter == -1 ? c.samples.size() : c.tripAfter + 1;
    EXPECT_EQ(inputCard.calls.size(), expectedCalls) << "disarmed after the trip";
    EXPECT_EQ(inputCard.calls.front(), (Call{0, ""}));
}

// Rising needs a sample of exactly 1 after one that is not 1, so 0.5 counts as low while 0.999 and
// 1.001 never trip. Falling needs exactly 0 after a non-zero sample. The first sample only sets
// the previous value.
INSTANTIATE_TEST_SUITE_P(Table, LogicLatchCases,
                         ::testing::Values(LatchCase{"Rising", 0, {0, 0, 1, 0, 1}, 2},
                                           LatchCase{"RisingNotOnTheFirstSample", 0, {1, 1, 0, 1}, 3},
                                           LatchCase{"RisingAnyOtherValueIsLow", 0, {0.5, 1}, 1},
                                           LatchCase{"RisingNeedsExactlyOne", 0, {0, 0.999, 1.001}, -1},
                                           LatchCase{"Falling", 1, {1, 1, 0}, 2},
                                           LatchCase{"FallingAnyOtherValueIsHigh", 1, {0.2, 0}, 1},
                                           LatchCase{"FallingNotOnTheFirstSample", 1, {0, 0}, -1},
                                           LatchCase{"OtherEdgesNever", 2, {0, 1, 0, 1}, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StationIOTest, LogicLatchWatchesOnlyWhileArmed) {
    station("");
    LogicLatch latch;
    inputCard.values[0] = 1;
    // The latch starts disarmed, so update sends nothing before reset.
    latch.update();
    EXPECT_THAT(inputCard.calls, IsEmpty()) << "disarmed until reset";
    latch.reset();
    latch.update();
    // disable disarms the latch, so the later update sends no command and the count stays at the
    // single one from the armed update.
    latch.disable();
    inputCard.values[0] = 0;
    latch.update();
    EXPECT_EQ(inputCard.calls.size(), 1u);

    // Clearing the slot leaves reset with no card, so the latch stays disarmed and never trips.
    TestManager::instance()->setComponent(LogicLatch::inputCardSlot, nullptr);
    latch.reset();
    latch.update(); // no card: stays disarmed, nothing happens
    EXPECT_EQ(latch.isTripped(), 0);
}

// ---- WaitTimer ------------------------------------------------------------------

std::vector<std::intptr_t> progressOf(const stationtest::ScriptedStationHost& host) {
    // Collects the lParam of every profile event in order, checking that each one carries the
    // timer's progress code.
    std::vector<std::intptr_t> values;
    for (const auto& record : host.records(msgProfileEvent)) {
        EXPECT_EQ(record.wParam, WaitTimer::progressCode);
        values.push_back(record.lParam);
    }
    return values;
}

bool endPosted(const stationtest::ScriptedStationHost& host) {
    // An lParam of -1 marks the end of the wait; this waits up to 10 s for it.
    return host.waitFor([](const auto& r) { return r.message == msgProfileEvent && r.lParam == -1; }, 10000);
}

TEST(WaitTimerTest, QuantisedToTheTickAndPostsItsProgressInOrder) {
    struct Case {
        std::uint32_t waitMs;
        std::vector<std::intptr_t> progress;
        std::uint32_t ticks;
    };
    // 250 ms posts its total, then 100 and 200 at each tick, then -1, and counts 300 ticked ms,
    // rounding up to the 100 ms tick. 0 still runs one tick (100), and 100 posts no intermediate
    // value.
    for (const Case& c :
         {Case{250, {250, 100, 200, -1}, 300}, Case{0, {0, -1}, 100}, Case{100, {100, -1}, 100}}) {
        stationtest::ScriptedStationHost host;
        platform::setMainWindow(&host);
        WaitTimer timer;
        timer.setWaitTime(c.waitMs);
        // done is 0 before start and becomes 1 only after the end has been posted.
        EXPECT_EQ(timer.done(), 0);
        ASSERT_EQ(timer.start(), 1);
        ASSERT_TRUE(endPosted(host)) << c.waitMs;
        EXPECT_EQ(timer.done(), 1);
        EXPECT_EQ(timer.getTicks(), c.ticks);
        EXPECT_EQ(progressOf(host), c.progress) << c.waitMs;
        platform::setMainWindow(nullptr);
    }
}

TEST(WaitTimerTest, StopEndsTheTicksAndPostsTheEndOnce) {
    stationtest::ScriptedStationHost host;
    platform::setMainWindow(&host);
    {
        WaitTimer timer;
        timer.setWaitTime(60000);
        ASSERT_EQ(timer.start(), 1);
        // Waits for the first record and then for the 100 ms tick, so stop lands mid-wait.
        ASSERT_TRUE(host.waitFor(msgProfileEvent, WaitTimer::progressCode, 10000));
        ASSERT_TRUE(host.waitFor([](const auto& r) { return r.lParam == 100; }, 10000));
        timer.stop();
        const auto stopped = progressOf(host);
        // At least the total, one tick and the end are present.
        ASSERT_GE(stopped.size(), 3u);
        EXPECT_EQ(stopped.front(), 60000);
        EXPECT_EQ(stopped.back(), -1);
        // A stopped timer posts its end but does not report done.
        EXPECT_EQ(timer.done(), 0);
        // Sleeping for more than two ticks shows that no tick follows a stop, and the second stop
        // posts no second end.
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        timer.stop();
        EXPECT_EQ(progressOf(host), stopped) << "no tick after stop, and no second end";

        // Started again, then left to the destructor.
        ASSERT_EQ(timer.start(), 1);
    }
    const auto all = progressOf(host);
    EXPECT_EQ(all.back(), -1);
    // Two ends: one from the explicit stop, one posted when the restarted timer was destroyed.
    EXPECT_EQ(std::count(all.begin(), all.end(), -1), 2);
    platform::setMainWindow(nullptr);
}

TEST(WaitTimerTest, RunsWithoutAMainWindow) {
    platform::setMainWindow(nullptr);
    WaitTimer timer;
    timer.setWaitTime(0);
    ASSERT_EQ(timer.start(), 1);
    // Polls for up to 1000 × 10 ms while nothing can be posted, relying only on done.
    for (int i = 0; i < 1000 && timer.done() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(timer.done(), 1);
}

// A timer whose ticks cannot start, as when the system has no thread left.
class StarvedWaitTimer : public WaitTimer {
protected:
    // Fails the way a thread start can, with EAGAIN as the error number.
    bool startTicks(std::uint32_t, std::function<void()>, int& error) override {
        error = EAGAIN;
        return false;
    }
};

TEST(WaitTimerTest, ATimerThatCannotStartLeavesHostMessage58AndPostsNothing) {
    stationtest::ScriptedStationHost host;
    platform::setMainWindow(&host);
    StarvedWaitTimer timer;
    timer.setWaitTime(500);
    // start returns 0 when the ticks cannot start, leaving a message with the 100 ms resolution
    // and the error number.
    EXPECT_EQ(timer.start(), 0);
    std::string message;
    timer.getMessage(message);
    EXPECT_EQ(message, "The wait timer could not start with a resolution of 100 ms. Error = " +
                           std::to_string(EAGAIN));
    // stop on a timer that never started posts nothing, not even an end.
    timer.stop();
    EXPECT_THAT(host.records(), IsEmpty());
    platform::setMainWindow(nullptr);
}

} // namespace
