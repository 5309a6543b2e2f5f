// Test runs on the test manager: profiles from a brick through the real
// loader, selected, run, stopped, aborted by a monitor, listed; station
// commands of the buttons.
#include "core/StationFixture.h"

#include "core/BaseCommand.h"
#include "core/BaseComponent.h"
#include "core/StationMessages.h"
#include "profiles/BaseTestProfile.h"
#include "support/ScriptedStationHost.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using stationtest::ScriptedStationHost;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// Bound in milliseconds for each wait on a host message. A passing test still returns as soon as
// its message arrives, so only a failing wait costs the full 20 seconds.
constexpr int waitMs = 20000;

// Formats one registry line holding a 32-bit value as eight lowercase hex digits. For example,
// dword("Steps", 10) gives "Steps"=dword:0000000a and a newline, and -1 becomes ffffffff through
// the unsigned cast. snprintf truncates to the 64-byte buffer instead of writing past it.
std::string dword(const std::string& name, int value) {
    char text[64];
    std::snprintf(text, sizeof text, "\"%s\"=dword:%08x\n", name.c_str(), static_cast<unsigned>(value));
    return text;
}

// The value is written as it stands, with no escaping, so quotes or backslashes in it reach the
// registry text unchanged.
std::string text(const std::string& name, const std::string& value) {
    return "\"" + name + "\"=\"" + value + "\"\n";
}

// Builds one enabled profile key, TestProfile<number>, whose class always comes from ProfileBrick.
// `extra` carries further value lines such as the StepProfile settings, and the trailing blank
// line closes the key.
std::string profileKey(int number, const std::string& className, const std::string& extra = "",
                       const std::string& description = "Stroke test") {
    return "[TestProfiles\\TestProfile" + std::to_string(number) + "]\n" + dword("Enabled", 1) +
           text("ClassName", className) + text("BrickName", "ProfileBrick") +
           text("Description_Lang0", description) + extra + "\n";
}

// Builds an enabled, auto-activated monitor key under the given profile. StringID 3300 is the
// entry in the profile brick's text table, which is the message a tripped monitor is expected to
// leave. TripMonitor reads tripAfter.
std::string monitorKey(int profile, int number, const std::string& className, int tripAfter) {
    return "[TestProfiles\\TestProfile" + std::to_string(profile) + "\\Monitors\\Monitor" +
           std::to_string(number) + "]\n" + dword("Enabled", 1) + text("ClassName", className) +
           text("BrickName", "ProfileBrick") + dword("StringID", 3300) + dword("AutoActivate", 1) +
           dword("TripAfter", tripAfter) + "\n";
}

// The profile's journal entries, in order.
std::vector<std::string> profileEvents() {
    std::vector<std::string> events;
    // Keeps only the event names and drops the marks, so tests compare the order of the calls
    // alone.
    for (const auto& entry : brickJournalEntries()) {
        events.push_back(entry.event);
    }
    return events;
}

// A card in slot 2 that records the motion stop.
class FakeMotion : public BaseComponent {
public:
    // Records every command with its argument and reports 1 for each. The mutex lets recorded() be
    // read by the test while a command could be arriving from another thread.
    int executeCommand(int command, const std::string& argument) override {
        std::lock_guard lock(mutex);
        calls.emplace_back(command, argument);
        return 1;
    }
    // Returns a copy made under the lock, so the caller inspects it without holding the mutex.
    std::vector<std::pair<int, std::string>> recorded() {
        std::lock_guard lock(mutex);
        return calls;
    }

private:
    std::mutex mutex;
    std::vector<std::pair<int, std::string>> calls;
};

class TestRunTest : public StationFixture {
protected:
    // The fixture's teardown runs first so that the manager is gone before the checks. Checking
    // earlier would count the selected profile as a live object and find its brick still loaded.
    void TearDown() override {
        StationFixture::TearDown();
        EXPECT_EQ(BrickLoader::liveObjectCount(), 0u) << "a brick object outlived the manager";
        EXPECT_FALSE(isLoaded("ProfileBrick.BRK")) << "the profile's brick stayed loaded";
    }

    // Writes the station, builds the component table and answers its 1074.
    void station(const std::string& keys) {
        // The root key carries the station ID, and the test's own keys follow after a blank line.
        writeHive("[]\n\"StationID\"=\"ST-9\"\n\n" + keys);
        // The scripted host becomes the main window before the components are built, so the
        // messages that arrived() looks for are recorded by it.
        platform::setMainWindow(&host);
        TestManager::instance()->postInitComponents();
        // The UI-context components are set up only after the components-built message has reached
        // the host.
        ASSERT_TRUE(arrived(msgComponentsBuilt));
        TestManager::instance()->initUIContextComponents();
        // Everything recorded during setup is cleared, so each test sees only what its own steps
        // produce.
        host.clearRecords();
        reports->clear();
        // Every answer the host gives goes to whichever profile is selected at that moment; with
        // none selected, the answer is dropped.
        host.setAnswerSink([](const ScriptedStationHost::Record&, int answer) {
            if (BaseTestProfile* profile = TestManager::instance()->getTestProfile()) {
                profile->setUIEventResult(answer);
            }
        });
    }

    bool arrived(std::uint32_t message, int timeoutMs = waitMs) {
        // Matches on the message number alone, whatever the record's other fields hold.
        return host.waitFor([&](const ScriptedStationHost::Record& r) { return r.message == message; },
                            timeoutMs);
    }
    bool ended() { return arrived(msgTestEnded); }

    // Keeps only the start and end messages, in arrival order, so a test can check that a run
    // produced exactly one of each, start first.
    std::vector<std::uint32_t> runMessages() {
        std::vector<std::uint32_t> numbers;
        for (const auto& record : host.records()) {
            if (record.message == msgTestStarting || record.message == msgTestEnded) {
                numbers.push_back(record.message);
            }
        }
        return numbers;
    }

    ScriptedStationHost host;
};

TEST_F(TestRunTest, SelectedProfileRunsToCompletionWithItsCallsInOrder) {
    station(profileKey(0, "StepProfile", dword("Steps", 3)));
    TestManager* manager = TestManager::instance();
    // Returns 1 once the class of key 0 is loaded from its brick and selected.
    ASSERT_EQ(manager->instanceProfile(0), 1);
    BaseTestProfile* profile = manager->getTestProfile();
    ASSERT_NE(profile, nullptr);
    std::string description;
    profile->getDescription(description);
    EXPECT_EQ(description, "Stroke test");

    // startTest returns 1 and the run goes on by itself, which is why the test then waits for
    // msgTestEnded.
    ASSERT_EQ(manager->startTest(), 1);
    ASSERT_TRUE(ended());
    EXPECT_THAT(runMessages(), ElementsAre(msgTestStarting, msgTestEnded));
    EXPECT_EQ(profile->getStatus(), BaseTestProfile::complete);
    // With Steps=3, StepProfile completes when its step count reaches 3. That gives three doStep
    // calls, followed by testStopping.
    EXPECT_THAT(profileEvents(), ElementsAre("gainingFocus", "isReadyToRun", "testStarting", "doStep",
                                             "doStep", "doStep", "testStopping"));
    CStringArray messages;
    profile->getMessages(&messages);
    ASSERT_EQ(messages.size(), 2u) << "the selection and the duration";

    // Selecting again releases the profile first: losing focus, then gone.
    brickJournalClear();
    // With the journal cleared, it holds only what reselecting key 0 causes: the old profile is
    // released before the new one gains focus.
    ASSERT_EQ(manager->instanceProfile(0), 1);
    EXPECT_THAT(profileEvents(), ElementsAre("losingFocus", "destroyed", "gainingFocus"));
}

TEST_F(TestRunTest, StopTestAbortsTheRunAndStopsTheMotion) {
    // Steps=0 means the profile never completes, so only stopTest ends this run. StepPauseMs=2
    // spaces the steps.
    station(profileKey(0, "StepProfile", dword("Steps", 0) + dword("StepPauseMs", 2)));
    FakeMotion motion;
    TestManager* manager = TestManager::instance();
    manager->setComponent(2, &motion);
    ASSERT_EQ(manager->instanceProfile(0), 1);
    ASSERT_EQ(manager->startTest(), 1);
    ASSERT_TRUE(arrived(msgTestStarting));
    // Polls for up to about 5 seconds until three steps have run, so the stop lands in the middle
    // of a run.
    for (int i = 0; i < 1000 && brickJournalCount("doStep") < 3; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    manager->stopTest();
    ASSERT_TRUE(ended());
    EXPECT_EQ(manager->getTestProfile()->getStatus(), BaseTestProfile::aborted);
    // The stop sends command 4 with an empty argument to slot 2, exactly once.
    EXPECT_THAT(motion.recorded(), ElementsAre(std::pair<int, std::string>{4, ""}));
    EXPECT_EQ(profileEvents().back(), "testStopping");
    // Clears slot 2 before the local FakeMotion goes out of scope, so the manager holds no pointer
    // to it.
    manager->setComponent(2, nullptr);
}

TEST_F(TestRunTest, ATrippedMonitorAbortsTheRunWithItsMessage) {
    // TripAfter=2 trips the monitor on its second update, well before the ten steps are done.
    station(profileKey(0, "StepProfile", dword("Steps", 10)) + monitorKey(0, 0, "TripMonitor", 2));
    TestManager* manager = TestManager::instance();
    ASSERT_EQ(manager->instanceProfile(0), 1);
    ASSERT_EQ(manager->startTest(), 1);
    ASSERT_TRUE(ended());
    BaseTestProfile* profile = manager->getTestProfile();
    EXPECT_EQ(profile->getStatus(), BaseTestProfile::aborted);
    EXPECT_EQ(brickJournalCount("doStep"), 2) << "the rest of the run is an abort";
    EXPECT_EQ(brickJournalCount("monitorOn"), 1);
    EXPECT_EQ(brickJournalCount("monitorOff"), 1) << "deactivated when the run stops";
    CStringArray messages;
    profile->getMessages(&messages);
    EXPECT_THAT(messages, ::testing::Contains("Guard door opened during the test"));
}

TEST_F(TestRunTest, MonitorListEndsAtAKeyWithoutClassName) {
    // Monitor0 has an empty ClassName, so the list of monitors ends there and Monitor1 is never
    // created. The run completes all ten steps with no monitor turned on.
    station(profileKey(0, "StepProfile", dword("Steps", 10)) +
            "[TestProfiles\\TestProfile0\\Monitors\\Monitor0]\n" + dword("Enabled", 1) +
            text("ClassName", "") + text("BrickName", "ProfileBrick") + "\n" +
            monitorKey(0, 1, "TripMonitor", 1));
    TestManager* manager = TestManager::instance();
    ASSERT_EQ(manager->instanceProfile(0), 1);
    ASSERT_EQ(manager->startTest(), 1);
    ASSERT_TRUE(ended());
    EXPECT_EQ(manager->getTestProfile()->getStatus(), BaseTestProfile::complete);
    EXPECT_EQ(brickJournalCount("monitorOn"), 0);
}

TEST_F(TestRunTest, StartTestReturnsWhatIsReadyToRunGivesAndStartsOnlyOnOne) {
    // ReadyResult replaces only a ready result of 1 from the base class. For 0 and 2, startTest
    // passes the value back, and 300 ms without msgTestStarting shows that no run began. shutDown
    // between rounds lets station() build a fresh manager.
    for (int ready : {0, 2}) {
        station(profileKey(0, "StepProfile", dword("ReadyResult", ready)));
        TestManager* manager = TestManager::instance();
        ASSERT_EQ(manager->instanceProfile(0), 1);
        EXPECT_EQ(manager->startTest(), ready);
        EXPECT_FALSE(arrived(msgTestStarting, 300));
        TestManager::shutDown();
    }
}

TEST_F(TestRunTest, ProfilesThatFailToLoadLeaveNoneSelected) {
    // Key 0 names a class the brick's factory does not know, key 1 names an object that is not a
    // BaseTestProfile, and key 2 names a working profile.
    station(profileKey(0, "NoSuchProfile") + profileKey(1, "PlainObject") + profileKey(2, "StepProfile"));
    TestManager* manager = TestManager::instance();
    ASSERT_EQ(manager->instanceProfile(2), 1);
    // A failed selection still releases the profile that was selected before it, so afterwards
    // nothing is selected and startTest returns 0.
    EXPECT_EQ(manager->instanceProfile(0), 0);
    EXPECT_EQ(manager->getTestProfile(), nullptr) << "the previous profile was released";
    EXPECT_EQ(manager->startTest(), 0);
    EXPECT_EQ(manager->instanceProfile(1), 0);
    EXPECT_EQ(manager->instanceProfile(7), 0) << "no such key";
    const auto messages = reports->messages();
    EXPECT_THAT(messages, ::testing::Contains(HasSubstr("Class 'NoSuchProfile' could not be created")));
    EXPECT_THAT(messages, ::testing::Contains(HasSubstr(
                              "Class 'PlainObject' of library 'ProfileBrick.BRK' is not a test profile.")));
    // Neither failure leaves a brick object alive.
    EXPECT_EQ(BrickLoader::liveObjectCount(), 0u);
}

TEST_F(TestRunTest, ProfileListHasOneEntryPerKeyUpToTheFirstGap) {
    // Key 1 is disabled but still yields an entry, with an empty description. Key 2 is absent, so
    // key 3 is never read. The list is cleared first, which removes "stale".
    station(profileKey(0, "StepProfile", "", "First") + "[TestProfiles\\TestProfile1]\n" +
            dword("Enabled", 0) + text("Description_Lang0", "Hidden") + "\n" +
            profileKey(3, "StepProfile", "", "Never reached"));
    CStringArray profiles{"stale"};
    TestManager::instance()->enumTestProfiles(&profiles);
    EXPECT_THAT(profiles, ElementsAre("First", ""));
}

TEST_F(TestRunTest, ButtonCommandsOnlyForEnabledButtons) {
    // Button0 is enabled and Button1 is disabled; both name JournalCommand in ProfileBrick.
    station("[UIConfig\\Button0]\n" + dword("Enabled", 1) + text("BrickName", "ProfileBrick") +
            text("ClassName", "JournalCommand") + "\n[UIConfig\\Button1]\n" + dword("Enabled", 0) +
            text("BrickName", "ProfileBrick") + text("ClassName", "JournalCommand") + "\n");
    TestManager* manager = TestManager::instance();
    EXPECT_EQ(manager->instanceCommand(1), nullptr);
    EXPECT_THAT(reports->messages(), IsEmpty()) << "a disabled button is silent";
    BaseCommand* command = manager->instanceCommand(0);
    ASSERT_NE(command, nullptr);
    // A command is released through the manager under its brick's name, and the destructor's
    // journal entry shows it was deleted.
    TestManager::releaseBrickObject(command, "ProfileBrick");
    EXPECT_EQ(brickJournalCount("commandDestroyed"), 1);
    // Unlike a disabled button, a key that does not exist produces a report.
    EXPECT_EQ(manager->instanceCommand(5), nullptr) << "no such button";
    EXPECT_FALSE(reports->messages().empty()) << "the missing key is reported";
}

TEST_F(TestRunTest, WithoutAMainWindowTheRunAbortsAtItsFirstStep) {
    station(profileKey(0, "StepProfile", dword("Steps", 3)));
    TestManager* manager = TestManager::instance();
    ASSERT_EQ(manager->instanceProfile(0), 1);
    // The main window is removed after selection. startTest still returns 1, but the run stops
    // before any step and the stop request is left set.
    platform::setMainWindow(nullptr);
    ASSERT_EQ(manager->startTest(), 1);
    // Polls the journal for up to about 10 seconds instead of waiting for msgTestEnded, since the
    // host is no longer the main window.
    for (int i = 0; i < 2000 && brickJournalCount("testStopping") == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(brickJournalCount("testStopping"), 1);
    EXPECT_EQ(brickJournalCount("doStep"), 0);
    EXPECT_EQ(manager->getTestProfile()->getStatus(), BaseTestProfile::aborted);
    EXPECT_EQ(manager->getStopRequest(), 1);
}

TEST_F(TestRunTest, StopDuringAQuestionEndsTheRunPromptly) {
    // AskAtStep=1 makes a step post a question with a limit of 250, and the answer is written to
    // the journal.
    station(profileKey(0, "StepProfile", dword("Steps", 5) + dword("AskAtStep", 1)));
    TestManager* manager = TestManager::instance();
    ASSERT_EQ(manager->instanceProfile(0), 1);
    // The stop-during-question sequence is repeated 200 times so that a failure depending on
    // timing has many chances to show.
    for (int round = 0; round < 200; ++round) {
        host.clearRecords();
        brickJournalClear();
        ASSERT_EQ(manager->startTest(), 1);
        // Waits for the question itself, so stopTest lands while the profile is blocked in
        // postUIEvent.
        ASSERT_TRUE(host.waitFor(msgProfileEvent, BaseTestProfile::eventQuestion, waitMs)) << round;
        manager->stopTest();
        ASSERT_TRUE(ended()) << round;
        EXPECT_EQ(manager->getTestProfile()->getStatus(), BaseTestProfile::aborted);
        // postUIEvent returned -1 because the stop ended it, and no step ran after the one that
        // asked.
        EXPECT_EQ(brickJournalCount("answer", -1), 1) << "the question ended unanswered";
        EXPECT_EQ(brickJournalCount("doStep"), 1);
    }
}

TEST_F(TestRunTest, AQuestionAnsweredFromAnotherThread) {
    station(profileKey(0, "StepProfile", dword("Steps", 2) + dword("AskAtStep", 1)));
    TestManager* manager = TestManager::instance();
    ASSERT_EQ(manager->instanceProfile(0), 1);
    BaseTestProfile* profile = manager->getTestProfile();
    // In each round a separate thread waits for the question and answers it with 7 through
    // setUIEventResult.
    for (int round = 0; round < 200; ++round) {
        host.clearRecords();
        brickJournalClear();
        std::thread operatorThread([&] {
            if (host.waitFor(msgProfileEvent, BaseTestProfile::eventQuestion, waitMs)) {
                profile->setUIEventResult(7);
            }
        });
        ASSERT_EQ(manager->startTest(), 1);
        // ended() is taken before join, and join comes before any ASSERT. A failing assertion
        // therefore never destroys a joinable std::thread, which would call std::terminate.
        const bool done = ended();
        operatorThread.join();
        ASSERT_TRUE(done) << round;
        // The question returned 7, and with Steps=2 the run then completes.
        EXPECT_EQ(brickJournalCount("answer", 7), 1) << round;
        EXPECT_EQ(profile->getStatus(), BaseTestProfile::complete);
    }
}

TEST_F(TestRunTest, ShutDownDuringARunEndsItAndReleasesTheProfile) {
    // Steps=0 never completes, and AskAtStep=2 leaves the run blocked on its question when
    // shutDown is called.
    station(profileKey(0, "StepProfile", dword("Steps", 0) + dword("AskAtStep", 2)));
    TestManager* manager = TestManager::instance();
    ASSERT_EQ(manager->instanceProfile(0), 1);
    ASSERT_EQ(manager->startTest(), 1);
    ASSERT_TRUE(host.waitFor(msgProfileEvent, BaseTestProfile::eventQuestion, waitMs));
    // The worker ends the run, so shutDown's wait ends well inside its bound
    // and the worker itself releases the profile (a detached worker would not
    // have yet, and the brick would stay loaded).
    TestManager::shutDown();
    // IsSupersetOf ignores order and any other entries.
    EXPECT_THAT(profileEvents(), ::testing::IsSupersetOf({"testStopping", "losingFocus", "destroyed"}));
    // With a zero timeout, the end message must already be recorded by the time shutDown returns.
    EXPECT_TRUE(arrived(msgTestEnded, 0));
}

} // namespace
