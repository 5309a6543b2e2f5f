// Test monitors on a station whose table holds a scripted input component
// (slot 5) and a motion controller that records its commands (slot 2), with
// a fake clock; and monitors created from a brick by a profile's monitor keys.
#include "core/StationFixture.h"

#include "core/BaseComponent.h"
#include "core/HostStrings.h"
#include "core/Registry.h"
#include "core/StationMessages.h"
#include "platform/Clock.h"
#include "profiles/DigitalInputTestMonitor.h"
#include "support/FakeClock.h"
#include "support/QueueMessageTarget.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

// Exercises DigitalInputTestMonitor, and monitors created from a brick, on a station built from a
// written hive of 35 disabled slots plus each test's monitor keys. ScriptedInput in slot 5
// supplies readings: each executeCommand call moves the next scripted value into `value`, so one
// monitor reading is one command followed by one getDataDouble. MotionController sits in the
// monitor's motion slot and only records what it is sent. Time comes from a FakeClock installed
// for the whole fixture, so hold times move only with clock.advance. startStation must run before
// monitor(), because monitors read their settings from the hive it writes.
constexpr int inputSlot = 5;

// Each command makes the next scripted value the one getDataDouble reads.
class ScriptedInput : public BaseComponent {
public:
    // Always returns 1. When the script is empty, `value` is left as it was, so further readings
    // repeat the last value.
    int executeCommand(int command, const std::string& argument) override {
        commands.push_back(command);
        arguments.push_back(argument);
        if (!script.empty()) {
            value = script.front();
            script.pop_front();
        }
        return 1;
    }
    // Records each requested index so tests can confirm DataIndex 3 was read. The returned value
    // is whatever the latest command set.
    double getDataDouble(int index) override {
        indices.push_back(index);
        return value;
    }

    // Consumed front to back, one value per command. Tests either assign a whole script before
    // activate or push one value before each update.
    std::deque<double> script;
    double value = 0.0;
    std::vector<int> commands;
    std::vector<std::string> arguments;
    std::vector<int> indices;
};

// Tests check that a trip sends motionStopCommand here with an empty argument, and that nothing
// arrives unless SendMotionStop is set.
class MotionController : public BaseComponent {
public:
    int executeCommand(int command, const std::string& argument) override {
        commands.push_back(command);
        arguments.push_back(argument);
        return 1;
    }
    std::vector<int> commands;
    std::vector<std::string> arguments;
};

// Builds one hive section for monitor `number` of TestProfile0. The doubled backslashes in the
// literal become single path separators.
std::string monitorKey(int number, const std::string& values) {
    return "[TestProfiles\\TestProfile0\\Monitors\\Monitor" + std::to_string(number) + "]\n" + values + "\n";
}

// The values every digital-input monitor of these tests has; `extra` adds or overrides.
std::string inputMonitor(const std::string& extra) {
    // StringID 0xc80 is 3200, the ID that MessagesOfTheBase gives a host string. ComponentIndex 5
    // matches inputSlot, and ComponentCommand 7 and DataIndex 3 are what the first test expects on
    // every reading. Because `extra` comes last, tests such as DisabledMonitorIsNeverActive rely
    // on a repeated name overriding the value above it.
    return "\"Enabled\"=dword:00000001\n\"ClassName\"=\"DigitalInputTestMonitor\"\n"
           "\"BrickName\"=\"MonitorBrick\"\n\"StringID\"=dword:00000c80\n"
           "\"ComponentIndex\"=dword:00000005\n\"ComponentCommand\"=dword:00000007\n"
           "\"DataIndex\"=dword:00000003\n" +
           extra;
}

class MonitorTest : public StationFixture {
protected:
    void SetUp() override {
        StationFixture::SetUp();
        // Installed after the station setup and kept until after its teardown, so every time
        // reading in between comes from `clock`.
        scopedClock = std::make_unique<platform::ScopedClock>(clock);
    }

    void TearDown() override {
        // Monitors are destroyed first, while the station and the components they point at still
        // exist. The clock is uninstalled only after the station is down.
        monitors.clear();
        StationFixture::TearDown();
        scopedClock.reset();
    }

    // Writes the station with the given monitor keys, builds the table (every
    // slot disabled) and puts the fakes into slots 2 and 5.
    void startStation(const std::string& monitorKeys) {
        std::string body = "[]\n\"StationID\"=\"ST-9\"\n\n";
        // Slots 0 to 34 are all disabled, which is why ComponentIndex 35 and -1 fall outside the
        // table in a later test.
        for (int slot = 0; slot < 35; ++slot) {
            body += "[Component" + std::to_string(slot) + "]\n\"Enabled\"=dword:00000000\n\n";
        }
        writeHive(body + monitorKeys);
        platform::setMainWindow(&window);
        TestManager::instance()->postInitComponents();
        platform::WindowMessage message;
        // The built message must be taken from the window queue before the components are placed,
        // so they go into the finished table.
        ASSERT_TRUE(window.take(message, 10000));
        ASSERT_EQ(message.message, msgComponentsBuilt);
        TestManager::instance()->setComponent(inputSlot, &input);
        // motionSlot is the monitor's own constant, so any stop the monitor sends lands in
        // `motion`.
        TestManager::instance()->setComponent(DigitalInputTestMonitor::motionSlot, &motion);
    }

    // A digital-input monitor configured from monitor key `number` and initialised.
    DigitalInputTestMonitor& monitor(int number) {
        // Opens monitor `number` of profile 0 as startStation wrote it; the test expects the call
        // to return 1.
        Registry key;
        EXPECT_EQ(key.openMonitorKey(0, number, 0), 1);
        // Each monitor lives behind a unique_ptr owned by the fixture, so the returned reference
        // stays valid as the vector grows, until TearDown clears it.
        monitors.push_back(std::make_unique<DigitalInputTestMonitor>());
        // Configuration is read before init, and both run before any test calls activate.
        monitors.back()->readConfig(&key);
        monitors.back()->init();
        return *monitors.back();
    }

    // Updates once per value; the number of the update that tripped (1-based), 0 for none.
    int tripsAt(DigitalInputTestMonitor& m, const std::vector<double>& values, std::uint64_t stepMs = 0) {
        // The clock moves before each update, so with stepMs 100 the nth update happens 100·n ms
        // after the first call. Each value is pushed just before update, so a monitor that reads
        // on that call gets exactly that value. The loop returns at the first trip and leaves any
        // unread values in the script. For example, {0, 0, 1} on a rising edge returns 3.
        for (std::size_t i = 0; i < values.size(); ++i) {
            clock.advance(stepMs);
            input.script.push_back(values[i]);
            m.update();
            if (m.isTripped() == 1) {
                return static_cast<int>(i) + 1;
            }
        }
        return 0;
    }

    platform::FakeClock clock;
    std::unique_ptr<platform::ScopedClock> scopedClock;
    platform::QueueMessageTarget window;
    ScriptedInput input;
    MotionController motion;
    std::vector<std::unique_ptr<DigitalInputTestMonitor>> monitors;
};

TEST_F(MonitorTest, EdgeCheckTakesItsStartingValueWhenArmedAndComparesExactly) {
    struct Case {
        const char* what;
        int transitionType;
        double atActivation;
        std::vector<double> values;
        int tripsAt;
    };
    // atActivation is the one value the monitor reads when activate(1) arms it. The edge test
    // compares that value and later readings with exact equality, so 0.5 or 0.999999 never count.
    // Type 0 waits for 0 then 1; type 1, and as case 7 shows any other type, waits for 1 then 0.
    const Case cases[] = {
        {"rising after two lows", 0, 0.0, {0, 0, 1}, 3},
        {"rising on the first update", 0, 0.0, {1}, 1},
        {"rising needs exactly 0 before", 0, 0.0, {0.5, 1, 1}, 0},
        {"rising needs exactly 1 after", 0, 0.0, {0.999999, 2, 0}, 0},
        {"already high when armed", 0, 1.0, {1, 1}, 0},
        {"falling", 1, 1.0, {1, 0}, 2},
        {"any other type is falling", 7, 1.0, {0}, 1},
        {"falling needs exactly 1 before", 1, 0.5, {0, 0}, 0},
        {"falling ignores a rise", 1, 0.0, {1, 1}, 0},
    };
    std::string keys;
    // The type is appended to seven zeros as a decimal string, so only types 0 to 9 give an
    // eight-digit dword equal to the type. All cases share one station, so each gets the key
    // numbered by its index.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        keys += monitorKey(static_cast<int>(i), inputMonitor("\"TransitionType\"=dword:0000000" +
                                                             std::to_string(cases[i].transitionType) +
                                                             "\n\"CheckType\"=dword:00000000\n"));
    }
    startStation(keys);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        DigitalInputTestMonitor& m = monitor(static_cast<int>(i));
        // Replaces the script with the single starting reading that activate takes.
        input.script = {c.atActivation};
        m.activate(1);
        EXPECT_EQ(m.isActive(), 1);
        EXPECT_EQ(tripsAt(m, c.values), c.tripsAt) << c.what;
    }
    // Every reading ran the configured command with an empty argument and read the configured value.
    EXPECT_THAT(input.commands, Not(IsEmpty()));
    EXPECT_THAT(input.commands, Each(7));
    EXPECT_THAT(input.arguments, Each(""));
    EXPECT_THAT(input.indices, Each(3));
    EXPECT_THAT(motion.commands, IsEmpty()) << "no motion stop unless configured";
    // Every monitor here is fully configured, so nothing is reported.
    EXPECT_THAT(reports->messages(), IsEmpty());
}

TEST_F(MonitorTest, BitCheckWordsAndMasksWithoutHoldTime) {
    struct Case {
        std::uint32_t mask;
        double reading;
        bool trips;
    };
    // The reading becomes a 32-bit word through wordOf and is ANDed with the mask. With no
    // TimePeriodOfActiveState, any set bit trips on the first update. For example, 6 & 4 = 4
    // trips, while 3 & 4 = 0 does not.
    const Case cases[] = {
        {4, 6.0, true},
        {4, 3.0, false},
        {4, 4.9, true},                     // truncated toward zero
        {4, -4.0, true},                    // 0xFFFFFFFC
        {4, std::nan(""), false},           // NaN is the word 0
        {4, 1e20, true},                    // saturates: low 32 bits all set
        {0x80000000u, 2147483648.0, true},  // bit 31
        {1, 4294967297.0, true},            // 2^32 + 1: only the low 32 bits count
        {0xFFFFFFFFu, 4294967296.0, false}, // 2^32: low 32 bits clear
        {0xFFFFFFFFu, -1e30, false},        // saturates to the smallest 64-bit number
        {0, 255.0, false},                  // no mask, no trip
    };
    std::string keys;
    char mask[16];
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // %08x gives the eight hex digits the dword format takes, so 0x80000000 is written as
        // 80000000. The 16-byte buffer holds them plus the terminator.
        std::snprintf(mask, sizeof mask, "%08x", cases[i].mask);
        keys += monitorKey(static_cast<int>(i),
                           inputMonitor("\"CheckType\"=dword:00000001\n\"LogicANDValue\"=dword:" +
                                        std::string(mask) + "\n"));
    }
    startStation(keys);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        DigitalInputTestMonitor& m = monitor(static_cast<int>(i));
        // No script is assigned, because a bit check takes no reading on activation. Each update
        // therefore consumes the value tripsAt pushes.
        m.activate(1);
        EXPECT_EQ(tripsAt(m, {cases[i].reading}), cases[i].trips ? 1 : 0)
            << "mask " << cases[i].mask << " reading " << cases[i].reading;
    }
    EXPECT_EQ(input.commands.size(), std::size(cases)) << "a bit check takes no starting value";
}

TEST_F(MonitorTest, WordConversionIsDefinedForEveryValue) {
    struct Case {
        double value;
        std::uint32_t word;
    };
    // The cases fix the conversion as truncation toward zero into a 64-bit integer that saturates
    // at its limits, with NaN giving 0, followed by keeping the low 32 bits. So -1.0 gives all
    // ones and 2^32 gives 0. The largest 64-bit number has its low 32 bits all set and the
    // smallest has them all clear, which decides the infinities and the 9.3e18 cases.
    const Case cases[] = {
        {0.0, 0},
        {4.9, 4},
        {-0.9, 0},
        {-1.0, 0xFFFFFFFFu},
        {4294967295.0, 0xFFFFFFFFu},
        {4294967296.0, 0},
        {9.3e18, 0xFFFFFFFFu}, // beyond 2^63: the largest 64-bit number
        {-9.3e18, 0},          // below -2^63: the smallest
        {std::numeric_limits<double>::infinity(), 0xFFFFFFFFu},
        {-std::numeric_limits<double>::infinity(), 0},
        {std::nan(""), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DigitalInputTestMonitor::wordOf(c.value), c.word) << c.value;
    }
}

TEST_F(MonitorTest, HeldBitsTripAfterTheHoldTimeAndAChangeRestartsTheWait) {
    struct Case {
        const char* what;
        std::vector<double> words; // one update per word, 100 ms apart
        int tripsAt;
    };
    const Case cases[] = {
        // First seen on update 1; unchanged for 500 ms on update 6.
        {"held", {4, 4, 4, 4, 4, 4, 4}, 6},
        // A change to 5 on update 3 restarts the wait: 500 ms later is update 8.
        {"changed", {4, 4, 5, 5, 5, 5, 5, 5}, 8},
        // Masked bits gone and back: the wait starts again from their return.
        {"gone and back", {4, 4, 0, 4, 4, 4, 4, 4, 4}, 9},
        {"no masked bit", {3, 3, 3, 3, 3, 3, 3, 3, 3, 3}, 0},
    };
    std::string keys;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // 0x1f4 is 500 ms, so with updates 100 ms apart the masked bits must stay unchanged across
        // five steps after they are first seen.
        keys += monitorKey(static_cast<int>(i), inputMonitor("\"CheckType\"=dword:00000001\n"
                                                             "\"LogicANDValue\"=dword:00000004\n"
                                                             "\"TimePeriodOfActiveState\"=dword:000001f4\n"));
    }
    startStation(keys);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        DigitalInputTestMonitor& m = monitor(static_cast<int>(i));
        m.activate(1);
        EXPECT_EQ(tripsAt(m, cases[i].words, 100), cases[i].tripsAt) << cases[i].what;
    }
}

TEST_F(MonitorTest, HoldTimeSpansTheWrapOfTheTickCount) {
    startStation(monitorKey(0, inputMonitor("\"CheckType\"=dword:00000001\n\"LogicANDValue\"=dword:00000004\n"
                                            "\"TimePeriodOfActiveState\"=dword:000001f4\n")));
    DigitalInputTestMonitor& m = monitor(0);
    // 200 ms before the 32-bit tick count wraps (about 49.7 days of uptime).
    clock.advance((std::uint64_t{1} << 32) - 200 - clock.nowMs());
    // Armed at tick 2^32 - 200; the first update, with no step, sees bit 4 and starts the wait.
    m.activate(1);
    EXPECT_EQ(tripsAt(m, {4}), 0);
    clock.advance(300); // the tick count is now 100
    EXPECT_EQ(tripsAt(m, {4}), 0) << "300 ms held";
    // These updates fall at ticks 200 and 300, that is 400 and 500 ms after the first sighting.
    // This holds only if the difference wraps modulo 2^32: 300 - (2^32 - 200) is 500.
    EXPECT_EQ(tripsAt(m, {4, 4}, 100), 2) << "500 ms held across the wrap";
}

TEST_F(MonitorTest, UpdateIntervalReadsOnlyEveryNthCall) {
    startStation(monitorKey(0, inputMonitor("\"UpdateInterval\"=dword:00000003\n")) +
                 monitorKey(1, inputMonitor("\"UpdateInterval\"=dword:00000001\n")) +
                 monitorKey(2, inputMonitor("")));
    struct Case {
        int monitor;
        std::vector<std::size_t> readsAfterEachCall;
    };
    // With interval 3, reads happen on calls 3 and 6, so every third call counted from activation
    // reads. An interval of 1 and a missing value both read on every call.
    const Case cases[] = {
        {0, {0, 0, 1, 1, 1, 2, 2}},
        {1, {1, 2, 3}},
        {2, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        DigitalInputTestMonitor& m = monitor(c.monitor);
        // After the starting read the script is empty, so every later reading repeats 0 and the
        // edge never trips. Only the read count varies.
        input.script = {0.0};
        m.activate(1); // the edge check reads its starting value
        // Counting from here leaves out the read that activate takes.
        const std::size_t before = input.commands.size();
        std::vector<std::size_t> reads;
        for (std::size_t i = 0; i < c.readsAfterEachCall.size(); ++i) {
            m.update();
            reads.push_back(input.commands.size() - before);
        }
        EXPECT_EQ(reads, c.readsAfterEachCall) << "monitor " << c.monitor;
    }
}

TEST_F(MonitorTest, TripSendsTheMotionStopOnceUntilArmedAgain) {
    startStation(
        monitorKey(0, inputMonitor("\"SendMotionStop\"=dword:00000001\n")) +
        monitorKey(1, inputMonitor("\"SendMotionStop\"=dword:00000001\n\"CheckType\"=dword:00000001\n"
                                   "\"LogicANDValue\"=dword:00000001\n")));
    DigitalInputTestMonitor& edge = monitor(0);
    input.script = {0.0};
    edge.activate(1);
    // The trip on the 0 to 1 edge sends exactly one stop.
    EXPECT_EQ(tripsAt(edge, {0, 1}), 2);
    EXPECT_THAT(motion.commands, ElementsAre(DigitalInputTestMonitor::motionStopCommand));
    EXPECT_THAT(motion.arguments, ElementsAre(""));
    const std::size_t reads = input.commands.size();
    for (double v : {0.0, 1.0, 0.0, 1.0}) {
        input.script.push_back(v);
        edge.update();
    }
    EXPECT_EQ(input.commands.size(), reads) << "a tripped monitor reads nothing";
    EXPECT_EQ(motion.commands.size(), 1u);
    EXPECT_EQ(edge.isTripped(), 1);

    // activate(1) clears the trip and takes a new starting value of 0, so a single 1 trips again
    // and sends a second stop.
    input.script = {0.0};
    edge.activate(1);
    EXPECT_EQ(edge.isTripped(), 0) << "armed again";
    EXPECT_EQ(tripsAt(edge, {1}), 1);
    EXPECT_EQ(motion.commands.size(), 2u);

    // activate(0) clears both the active and the tripped flag, and later updates find no edge.
    edge.activate(0);
    EXPECT_EQ(edge.isTripped(), 0);
    EXPECT_EQ(edge.isActive(), 0);
    EXPECT_EQ(tripsAt(edge, {0, 1, 0, 1}), 0) << "disarmed";

    DigitalInputTestMonitor& bits = monitor(1);
    // The bit monitor reads nothing on activation, so its first update reads the pushed 1. That
    // trips mask 1 at once and sends the third stop.
    input.script.clear();
    bits.activate(1);
    EXPECT_EQ(tripsAt(bits, {1, 1, 1}), 1);
    EXPECT_EQ(motion.commands.size(), 3u);
}

TEST_F(MonitorTest, DisabledMonitorIsNeverActive) {
    startStation(monitorKey(0, inputMonitor("\"Enabled\"=dword:00000000\n")));
    DigitalInputTestMonitor& m = monitor(0);
    m.activate(1);
    EXPECT_EQ(m.isActive(), 0);
}

TEST_F(MonitorTest, ComponentIndexOutsideTheTableWatchesNothingAndIsReportedOnce) {
    startStation(
        monitorKey(0, inputMonitor("\"ComponentIndex\"=dword:00000023\n\"SendMotionStop\"=dword:1\n")) +
        monitorKey(1, inputMonitor("\"ComponentIndex\"=dword:ffffffff\n\"CheckType\"=dword:1\n"
                                   "\"LogicANDValue\"=dword:1\n")));
    for (int number : {0, 1}) {
        reports->clear();
        DigitalInputTestMonitor& m = monitor(number);
        m.init();
        const std::string index = number == 0 ? "35" : "-1";
        EXPECT_THAT(reports->messages(),
                    ElementsAre(AllOf(HasSubstr("'DigitalInputTestMonitor'"), HasSubstr("index " + index))))
            << "reported once though initialised twice";
        // With no component to read, each monitor stays armed but never trips and sends no stop,
        // even when SendMotionStop is set.
        input.script = {0.0};
        m.activate(1);
        EXPECT_EQ(m.isActive(), 1);
        EXPECT_EQ(tripsAt(m, {0, 1, 1}), 0);
    }
    EXPECT_THAT(input.commands, IsEmpty());
    EXPECT_THAT(motion.commands, IsEmpty());
}

TEST_F(MonitorTest, ValuesMissingFromTheKeyAreReportedAsTheirKindSays) {
    startStation(monitorKey(0, "\"AutoActivate\"=dword:1\n") + monitorKey(1, "\"CheckType\"=dword:1\n") +
                 monitorKey(2, "\"CheckType\"=dword:2\n"));
    struct Case {
        int number;
        std::vector<std::string> reported;
        std::vector<std::string> silent;
    };
    // Key 0 lacks the first seven values, and each is reported by name; the other seven are
    // optional and default silently. LogicANDValue is required only when CheckType is 1.
    const Case cases[] = {
        {0,
         {"Enabled", "ClassName", "BrickName", "StringID", "ComponentIndex", "ComponentCommand", "DataIndex"},
         {"AutoActivate", "UpdateInterval", "TransitionType", "CheckType", "SendMotionStop", "LogicANDValue",
          "TimePeriodOfActiveState"}},
        {1, {"LogicANDValue"}, {}},
        {2, {}, {"LogicANDValue"}}, // only check type 1 reads the mask
    };
    for (const Case& c : cases) {
        reports->clear();
        DigitalInputTestMonitor& m = monitor(c.number);
        const std::vector<std::string> seen = reports->messages();
        for (const std::string& name : c.reported) {
            EXPECT_THAT(seen, Contains(HasSubstr("'" + name + "'"))) << c.number << " " << name;
        }
        for (const std::string& name : c.silent) {
            EXPECT_THAT(seen, Not(Contains(HasSubstr("'" + name + "'")))) << c.number << " " << name;
        }
        if (c.number == 0) {
            // AutoActivate is the one value key 0 sets, and it is read through despite the missing
            // required values.
            EXPECT_EQ(m.isAutoActivate(), 1);
        }
    }
}

// What a profile does with its monitor keys: create each from its brick,
// configure, initialise, arm, update; then delete it and unload its brick.
TEST_F(MonitorTest, MonitorsFromABrickByTheProfilesMonitorKeys) {
    startStation(
        monitorKey(0, "\"Enabled\"=dword:1\n\"ClassName\"=\"JournalMonitor\"\n"
                      "\"BrickName\"=\"MonitorBrick\"\n\"StringID\"=dword:00000c80\n"
                      "\"AutoActivate\"=dword:1\n") +
        monitorKey(1, inputMonitor("\"CheckType\"=dword:1\n\"LogicANDValue\"=dword:2\n")) +
        monitorKey(2, "\"Enabled\"=dword:1\n\"ClassName\"=\"PlainObject\"\n\"BrickName\"=\"MonitorBrick\"\n"
                      "\"StringID\"=dword:0\n"));
    // The brick name is kept with each monitor because releaseTestMonitor needs both.
    struct Loaded {
        BaseTestMonitor* monitor;
        std::string brick;
    };
    std::vector<Loaded> loaded;
    for (int number = 0; number < 3; ++number) {
        Registry key;
        ASSERT_EQ(key.openMonitorKey(0, number, 1), 1);
        std::string className;
        std::string brickName;
        key.getValueString("ClassName", className, "", 0);
        key.getValueString("BrickName", brickName, "", 0);
        // For PlainObject this returns null after reporting that the class is not a test monitor,
        // so nothing of that key is configured or kept.
        BaseTestMonitor* m = instanceTestMonitor(brickName, className);
        if (m == nullptr) {
            continue;
        }
        m->readConfig(&key);
        loaded.push_back({m, brickName});
    }
    ASSERT_EQ(loaded.size(), 2u) << "the plain object is no monitor";
    EXPECT_THAT(
        reports->messages(),
        Contains(HasSubstr("Class 'PlainObject' of library 'MonitorBrick.BRK' is not a test monitor.")));
    // Two monitors from one brick share one loaded language library.
    EXPECT_EQ(LanguageManager::instance()->loadedLibraryCount(), 1u);

    for (std::size_t i = 0; i < loaded.size(); ++i) {
        loaded[i].monitor->init();
        std::string text;
        loaded[i].monitor->getLoadMessage(static_cast<int>(i), text);
        EXPECT_EQ(text, "Monitor " + std::to_string(i) + ": class '" + loaded[i].monitor->getClassName() +
                            "' of brick 'MonitorBrick' loaded");
    }
    EXPECT_EQ(brickJournalCount("monitorInit"), 1);
    EXPECT_EQ(loaded[0].monitor->isAutoActivate(), 1);
    for (const Loaded& l : loaded) {
        l.monitor->activate(1);
    }
    // The digital-input monitor reads 2, and 2 & mask 2 trips it on its first update because no
    // hold time is set.
    input.script = {2.0};
    for (const Loaded& l : loaded) {
        EXPECT_EQ(l.monitor->isActive(), 1);
        l.monitor->update();
        EXPECT_EQ(l.monitor->isTripped(), 1);
    }
    std::string message;
    loaded[0].monitor->getMessage(message);
    EXPECT_EQ(message, "Door switch opened during the test") << "from the brick's language library";

    // Releasing the first monitor destroys it but keeps the brick loaded for the other one.
    releaseTestMonitor(loaded[0].monitor, loaded[0].brick);
    EXPECT_EQ(brickJournalCount("monitorDestroyed"), 1);
    EXPECT_TRUE(isLoaded("MonitorBrick.BRK")) << "the second monitor still needs it";
    releaseTestMonitor(loaded[1].monitor, loaded[1].brick);
    // Releasing the last monitor unloads the brick, its _ERC library and the language library, and
    // leaves no live brick objects.
    EXPECT_FALSE(isLoaded("MonitorBrick.BRK"));
    EXPECT_FALSE(isLoaded("MonitorBrick_ERC.DLL"));
    EXPECT_EQ(LanguageManager::instance()->loadedLibraryCount(), 0u);
    EXPECT_EQ(BrickLoader::liveObjectCount(), 0u);
}

TEST_F(MonitorTest, MessagesOfTheBase) {
    startStation(monitorKey(0, inputMonitor("")) +
                 monitorKey(1, inputMonitor("\"StringID\"=dword:ffffffff\n")));
    DigitalInputTestMonitor& named = monitor(0);
    std::string text = "stale";
    named.getMessage(text);
    EXPECT_EQ(text, "") << "the brick's language library is not loaded";
    // The key's StringID 0xc80 is 3200, so once the host table has that ID, getMessage returns its
    // text.
    setHostString(3200, "Host text for 3200");
    named.getMessage(text);
    EXPECT_EQ(text, "Host text for 3200");
    // A StringID of 0xffffffff gives an empty message, which replaces the earlier text.
    monitor(1).getMessage(text);
    EXPECT_EQ(text, "") << "no string ID";
    // Clears the host strings so ID 3200 does not carry over into later tests.
    resetHostStrings();
}

} // namespace
