/*
 * Checks BaseComponent's shared behaviour through thin subclasses. ProbeComponent opens its
 * protected fields and helpers, ValueComponent adds a value map and a data block, and
 * UIAnsweringComponent plays the main window's side of a UI request. The UI tests install a
 * yielding fake clock and a queued main window. A second thread can then take the posted request
 * and answer it while the poster sleeps in fake time.
 */
#include "core/BaseComponent.h"
#include "core/HostStrings.h"
#include "core/StationMessages.h"
#include "platform/Clock.h"
#include "platform/MessageTarget.h"
#include "support/FakeClock.h"
#include "support/QueueMessageTarget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Opens the protected parts of the base to the tests, the way a derived
// device component uses them.
class ProbeComponent : public BaseComponent {
public:
    using BaseComponent::postUIComponentEvent;
    using BaseComponent::stripCharFromString;

    int command3() const { return command3Value; }
    void setOkState(int ok) { okState = ok; }
    void setEnabled(int value) { enabled = value; }
    // Fill the buffers that the argument-less putMsg and putLog post.
    void formatMessage(const std::string& text) { messageBuffer = text; }
    void formatLog(const std::string& text) { logBuffer = text; }
};

// A device with three live values and a captured block of samples.
class ValueComponent : public ProbeComponent {
public:
    // With withMap false the map stays null while getDataCount still answers 3, so lookups must
    // check the pointer and not only the count.
    explicit ValueComponent(bool withMap = true) {
        if (withMap) {
            valueMap = std::make_unique<double[]>(3);
            valueMap[0] = 1.5;
            valueMap[1] = 2.5;
            valueMap[2] = 3.5;
        }
        // The block is kept apart from the map and only its last slot is set, so block[3] shows
        // whether a map reset reached it.
        dataBlockCount = 4;
        dataBlock = std::make_unique<double[]>(4);
        dataBlock[3] = 9.0;
    }
    int getDataCount() override { return 3; }
};

// Seeds the list with "stale" so every check also proves getMessages replaces the caller's
// contents instead of appending to them.
std::vector<std::string> drain(BaseComponent& c) {
    std::vector<std::string> out{"stale"};
    c.getMessages(&out);
    return out;
}

struct DummyCase {
    int slot;
    int disabled;
    const char* message;
    int commandResult;
};

void PrintTo(const DummyCase& c, std::ostream* os) {
    *os << "slot " << c.slot << " disabled " << c.disabled;
}

class BaseComponentDummyMode : public ::testing::TestWithParam<DummyCase> {
protected:
    // Slot names can come from host strings, so they are cleared on both sides to keep one test's
    // setHostString from reaching another.
    void SetUp() override { resetHostStrings(); }
    void TearDown() override { resetHostStrings(); }
};

// Whatever the disabled value, dummy mode makes the component OK and not enabled, and queues
// exactly one message.
TEST_P(BaseComponentDummyMode, LeavesOneMessageAndStaysOK) {
    const DummyCase& c = GetParam();
    BaseComponent dummy;
    dummy.setDummyMode(c.slot, c.disabled);
    EXPECT_EQ(dummy.isOK(), 1);
    EXPECT_EQ(dummy.isEnabled(), 0);
    EXPECT_EQ(dummy.executeCommand(7, ""), c.commandResult);
    EXPECT_EQ(drain(dummy), std::vector<std::string>{c.message});
}

// Only disabled == 1 gives the named message and a command result of 1; slot 7 with 0 and slot 12
// with 2 both get the warning and 0.
INSTANTIATE_TEST_SUITE_P(
    Table, BaseComponentDummyMode,
    ::testing::Values(DummyCase{2, 1, "Component at index 2 is Motion Controller", 1},
                      DummyCase{29, 1, "Component at index 29 is Agilent 34410A USB Multimeter", 1},
                      DummyCase{34, 1, "Component at index 34 is Pelix", 1},
                      DummyCase{7, 0, "**** Warning! Component at index 7 operating in dummy mode!", 0},
                      DummyCase{12, 2, "**** Warning! Component at index 12 operating in dummy mode!", 0}));

// Slot 0 takes its name from host string 13, so the expected name can only come from what the test
// set there.
TEST_F(BaseComponentDummyMode, DisabledSlotUsesTheApplicationsSlotName) {
    setHostString(13, "Netzteil");
    BaseComponent dummy;
    dummy.setDummyMode(0, 1);
    EXPECT_EQ(drain(dummy), std::vector<std::string>{"Component at index 0 is Netzteil"});
}

TEST(BaseComponentState, FreshComponentHasTheDocumentedDefaults) {
    ProbeComponent c;
    EXPECT_EQ(c.isEnabled(), 0);
    EXPECT_EQ(c.isOK(), 1) << "not enabled counts as OK";
    EXPECT_EQ(c.initInUIContext(), 0);
    EXPECT_EQ(c.getFlags(), 0u);
    EXPECT_EQ(c.getResolution(), 0.0);
    EXPECT_EQ(c.getComponentID(), -1);
    EXPECT_EQ(c.getUIEventResult(), -1);
    EXPECT_EQ(c.getGenericPointer(), nullptr);
    EXPECT_EQ(c.getControlDialog(), nullptr);
    EXPECT_EQ(c.getDataMapPtr(), nullptr);
    // Preset to 99 so the test sees getDataDoubleArray write 0 when there is no block, not merely
    // leave the count alone.
    int count = 99;
    EXPECT_EQ(c.getDataDoubleArray(count), nullptr);
    EXPECT_EQ(count, 0);
    std::uint8_t buffer[4] = {};
    EXPECT_EQ(c.serialRead(buffer, 4), 0);
    EXPECT_EQ(c.serialReadToByte(buffer, 4, '\n'), 0);
    c.setComponentID(17);
    EXPECT_EQ(c.getComponentID(), 17);
    c.readConfig(nullptr); // no key: nothing read, nothing changed
    EXPECT_EQ(c.isEnabled(), 0);
}

// isOK follows okState only while enabled is exactly 1: enabled 1 with ok 0 gives 0, with ok 1
// gives 1, and enabled 2 with ok 0 gives 1 again.
TEST(BaseComponentState, EnabledComponentReportsItsOkState) {
    ProbeComponent c;
    c.setEnabled(1);
    EXPECT_EQ(c.isOK(), 0);
    c.setOkState(1);
    EXPECT_EQ(c.isOK(), 1);
    c.setOkState(0);
    c.setEnabled(2);
    EXPECT_EQ(c.isOK(), 1) << "only Enabled == 1 counts as enabled";
}

struct CommandCase {
    int command;
    const char* argument;
    double resolution;
    int command3;
};

void PrintTo(const CommandCase& c, std::ostream* os) {
    *os << "command " << c.command << " '" << c.argument << "'";
}

class BaseComponentCommand : public ::testing::TestWithParam<CommandCase> {};

// Each row runs with okState 0 and 1, since every command here answers the ok state; the baseline
// of resolution 5.0 and command3 11 is what a row expects back when it leaves a value alone.
TEST_P(BaseComponentCommand, BaseCommandsSetTheirValueAndAnswerTheOkState) {
    const CommandCase& c = GetParam();
    for (int ok : {0, 1}) {
        ProbeComponent comp;
        comp.setResolution(5.0);
        comp.executeCommand(3, "11");
        comp.setOkState(ok);
        EXPECT_EQ(comp.executeCommand(c.command, c.argument), ok);
        EXPECT_DOUBLE_EQ(comp.getResolution(), c.resolution)
            << "command " << c.command << " '" << c.argument << "'";
        EXPECT_EQ(comp.command3(), c.command3) << "command " << c.command << " '" << c.argument << "'";
    }
}

// Command 2 parses a leading number into the resolution and gives 0.0 when there is none ("
// -2.5e-3 mm" skips the spaces, stops at the unit and yields -0.0025). Command 3 parses a leading
// integer into command3, giving 0 for "x". Commands 1, 4 and 99 change neither value.
INSTANTIATE_TEST_SUITE_P(Table, BaseComponentCommand,
                         ::testing::Values(CommandCase{2, "0.001", 0.001, 11},
                                           CommandCase{2, "no number", 0.0, 11}, CommandCase{2, "", 0.0, 11},
                                           CommandCase{2, "  -2.5e-3 mm", -0.0025, 11},
                                           CommandCase{3, "42 steps", 5.0, 42}, CommandCase{3, "x", 5.0, 0},
                                           CommandCase{3, "-3", 5.0, -3}, CommandCase{1, "500", 5.0, 11},
                                           CommandCase{4, "", 5.0, 11}, CommandCase{99, "0.5", 5.0, 11}));

// getDataDouble answers -1.0 for any index outside 0 to getDataCount() - 1, and for every index
// when there is no map.
TEST(BaseComponentValues, OutOfRangeIndexesGiveMinusOne) {
    ProbeComponent plain;
    for (int index : {-1, 0, 1, 1000}) {
        EXPECT_EQ(plain.getDataDouble(index), -1.0) << "index " << index;
    }
    ValueComponent values;
    EXPECT_EQ(values.getDataDouble(-1), -1.0);
    EXPECT_EQ(values.getDataDouble(0), 1.5);
    EXPECT_EQ(values.getDataDouble(2), 3.5);
    EXPECT_EQ(values.getDataDouble(3), -1.0) << "index equal to getDataCount";
    ValueComponent countWithoutMap(false);
    EXPECT_EQ(countWithoutMap.getDataDouble(0), -1.0);
    countWithoutMap.resetDataMap(); // nothing to reset, must not touch memory
}

// resetDataMap zeros only the getDataCount() entries of the map; the data block keeps its four
// values and its count.
TEST(BaseComponentValues, ResetDataMapZerosTheValuesButNotTheDataBlock) {
    ValueComponent c;
    c.resetDataMap();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(c.getDataDouble(i), 0.0) << "index " << i;
    }
    int count = 0;
    double* block = c.getDataDoubleArray(count);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(block[3], 9.0);
    EXPECT_EQ(c.getDataMapPtr()[1], 0.0);
}

// putMsg with text queues that text, and putMsg() queues messageBuffer; getMessages hands them out
// oldest first and empties the queue.
TEST(BaseComponentQueues, MessagesAreDeliveredOnceOldestFirst) {
    ProbeComponent c;
    c.putMsg("first");
    c.formatMessage("second");
    c.putMsg();
    EXPECT_EQ(drain(c), (std::vector<std::string>{"first", "second"}));
    EXPECT_TRUE(drain(c).empty()) << "a second call finds nothing and still empties the caller's list";
    c.getMessages(nullptr); // tolerated
}

// getLastComLog writes only when the log has an entry, so the caller's string survives both a
// fresh log and a reset one; reading it does not consume the log.
TEST(BaseComponentQueues, LastComLogLeavesTheStringAloneWhenTheLogIsEmpty) {
    ProbeComponent c;
    std::string last = "unchanged";
    c.getLastComLog(last);
    EXPECT_EQ(last, "unchanged");
    c.putLog("TX->01 02");
    c.formatLog("RX<-03");
    c.putLog();
    c.getLastComLog(last);
    EXPECT_EQ(last, "RX<-03");
    EXPECT_EQ(c.getComLog(), (CStringArray{"TX->01 02", "RX<-03"}));
    c.resetComLog();
    last = "kept";
    c.getLastComLog(last);
    EXPECT_EQ(last, "kept");
    EXPECT_TRUE(c.getComLog().empty());
}

// The static helper drops every copy of the character, runs and trailing ones included; an empty
// text or an absent character leaves the text as it was.
TEST(BaseComponentQueues, StripCharRemovesEveryOccurrence) {
    const struct {
        const char* text;
        char strip;
        const char* expected;
    } cases[] = {
        {"a,b,,c,", ',', "abc"}, {"", 'x', ""}, {"xxx", 'x', ""}, {"abc", 'z', "abc"}, {"1 2 3", ' ', "123"}};
    for (const auto& c : cases) {
        std::string text = c.text;
        ProbeComponent::stripCharFromString(text, c.strip);
        EXPECT_EQ(text, c.expected) << "'" << c.text << "' without '" << c.strip << "'";
    }
}

// One thread adds while another drains: nothing may be lost, doubled or reordered.
TEST(BaseComponentQueues, ConcurrentAddAndDrainKeepEveryEntryOnceInOrder) {
    constexpr int entryCount = 200000;
    ProbeComponent c;
    std::atomic<bool> done{false};
    std::thread producer([&] {
        for (int i = 0; i < entryCount; ++i) {
            const std::string text = std::to_string(i);
            c.putMsg(text);
            c.putLog(text);
        }
        done.store(true);
    });

    std::vector<std::string> received;
    std::vector<std::string> batch;
    // The producer logs increasing numbers, so a value below the last one seen means getLastComLog
    // gave an older line than before.
    long lastLogSeen = -1;
    bool logWentBack = false;
    auto drainOnce = [&] {
        c.getMessages(&batch);
        received.insert(received.end(), batch.begin(), batch.end());
        std::string last;
        c.getLastComLog(last);
        if (!last.empty()) {
            const long value = std::stol(last);
            logWentBack = logWentBack || value < lastLogSeen;
            lastLogSeen = value;
        }
    };
    while (!done.load()) {
        drainOnce();
    }
    // One drain after join picks up what the producer added after the loop's last check of done.
    producer.join();
    drainOnce();

    EXPECT_FALSE(logWentBack);
    ASSERT_EQ(received.size(), static_cast<std::size_t>(entryCount));
    // The com log is only read, never drained, so it must still hold every line in order.
    const CStringArray log = c.getComLog();
    ASSERT_EQ(log.size(), static_cast<std::size_t>(entryCount));
    for (int i = 0; i < entryCount; ++i) {
        ASSERT_EQ(received[static_cast<std::size_t>(i)], std::to_string(i)) << "message " << i;
        ASSERT_EQ(log[static_cast<std::size_t>(i)], std::to_string(i)) << "log line " << i;
    }
}

// A fake clock that also gives the other thread a chance to run.
class YieldingClock : public platform::FakeClock {
public:
    // Fake sleeps return at once; yielding after each lets the answering or closing thread run
    // while the poster loops on the clock.
    void sleepMs(std::uint32_t ms) override {
        FakeClock::sleepMs(ms);
        std::this_thread::yield();
    }
};

// Installs a main window for one test and restores the previous one.
class ScopedMainWindow {
public:
    // setMainWindow returns the window it replaces, which the destructor puts back; copying is
    // deleted so the restore happens once.
    explicit ScopedMainWindow(platform::MessageTarget* window) : previous_(platform::setMainWindow(window)) {}
    ~ScopedMainWindow() { platform::setMainWindow(previous_); }
    ScopedMainWindow(const ScopedMainWindow&) = delete;
    ScopedMainWindow& operator=(const ScopedMainWindow&) = delete;

private:
    platform::MessageTarget* previous_;
};

// Answers UI requests the way a station application's main window does.
class UIAnsweringComponent : public ProbeComponent {
public:
    // Records the thread it ran on and answers twice the parameter, so 21 posted comes back as 42.
    void componentUIEvent(int parameter) override {
        answeredOn = std::this_thread::get_id();
        setUIEventResult(parameter * 2);
    }
    std::thread::id answeredOn;
};

// The poster clears the answer and posts msgComponentUIEvent, carrying itself in wParam and the
// parameter in lParam. It then sleeps in fake time until the answer arrives. The UI thread holds
// back until 300 ms of sleep have passed, so at least three steps are taken.
TEST(PostUIComponentEvent, WaitsInStepsUntilTheUIThreadAnswers) {
    YieldingClock clock;
    platform::ScopedClock useClock(clock);
    platform::QueueMessageTarget window;
    ScopedMainWindow main(&window);
    UIAnsweringComponent component;

    platform::WindowMessage seen;
    std::thread::id uiThreadId;
    std::thread ui([&] {
        uiThreadId = std::this_thread::get_id();
        if (!window.take(seen, 10000)) {
            return;
        }
        // Answer only once the poster has been waiting for a while.
        while (clock.totalSlept() < 300) {
            std::this_thread::yield();
        }
        // wParam holds the component as a BaseComponent pointer, so the UI side calls
        // componentUIEvent on it with lParam as the parameter.
        reinterpret_cast<BaseComponent*>(seen.wParam)->componentUIEvent(static_cast<int>(seen.lParam));
    });
    const int result = component.postUIComponentEvent(1, 21);
    ui.join();

    EXPECT_EQ(result, 42);
    EXPECT_EQ(seen.message, msgComponentUIEvent);
    EXPECT_EQ(seen.message, 1081u);
    EXPECT_EQ(seen.wParam, reinterpret_cast<std::uintptr_t>(static_cast<BaseComponent*>(&component)));
    EXPECT_EQ(seen.lParam, 21);
    EXPECT_EQ(component.answeredOn, uiThreadId);
    EXPECT_GE(clock.totalSlept(), 300u);
    EXPECT_EQ(clock.totalSlept() % 100, 0u) << "sleeps in steps of 100 ms";
}

// With 0 as the first argument the request is still posted, but the call returns -1 at once
// without sleeping.
TEST(PostUIComponentEvent, WithoutWaitingReturnsAtOnceWithTheRequestPosted) {
    YieldingClock clock;
    platform::ScopedClock useClock(clock);
    platform::QueueMessageTarget window;
    ScopedMainWindow main(&window);
    UIAnsweringComponent component;
    component.setUIEventResult(5);

    EXPECT_EQ(component.postUIComponentEvent(0, 3), -1);
    EXPECT_EQ(component.getUIEventResult(), -1) << "a new request clears the previous answer";
    EXPECT_EQ(clock.totalSlept(), 0u);
    platform::WindowMessage m;
    ASSERT_TRUE(window.take(m));
    EXPECT_EQ(m.message, msgComponentUIEvent);
    EXPECT_EQ(m.lParam, 3);
}

// With no main window nothing is posted or slept and componentUIEvent never runs, so answeredOn
// keeps its default id.
TEST(PostUIComponentEvent, HeadlessProgramNeitherPostsNorWaits) {
    YieldingClock clock;
    platform::ScopedClock useClock(clock);
    ScopedMainWindow main(nullptr);
    UIAnsweringComponent component;

    EXPECT_EQ(component.postUIComponentEvent(1, 3), -1);
    EXPECT_EQ(clock.totalSlept(), 0u);
    EXPECT_EQ(component.answeredOn, std::thread::id());
}

// A second thread clears the main window after 200 ms of fake sleep; the poster then gives up with
// -1, and the request stays unanswered in the queue.
TEST(PostUIComponentEvent, StopsWaitingWhenTheMainWindowGoesAway) {
    YieldingClock clock;
    platform::ScopedClock useClock(clock);
    platform::QueueMessageTarget window;
    ScopedMainWindow main(&window);
    UIAnsweringComponent component;

    std::thread closing([&] {
        while (clock.totalSlept() < 200) {
            std::this_thread::yield();
        }
        platform::setMainWindow(nullptr);
    });
    EXPECT_EQ(component.postUIComponentEvent(1, 3), -1);
    closing.join();
    EXPECT_EQ(window.size(), 1u);
}

} // namespace
