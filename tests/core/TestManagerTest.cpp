/*
 * Checks how TestManager turns the hive's per-slot component keys into its table of components. An
 * enabled slot gets an object created by its brick library; any slot that is disabled or fails to
 * load gets a dummy carrying one message. postInitComponents builds the table on a worker thread
 * and posts msgComponentsBuilt to the main window. The UI thread answers by calling
 * initUIContextComponents, which initialises only the slots marked InitInUIContext. The tests
 * follow this through the brick journal, where test components record each init, shutDown and
 * destruction with slot and thread, and through the reports collected by StationFixture. They also
 * cover rebuilds, stale answers, shutdown timeouts and loose brick objects.
 */
#include "StationFixture.h"

#include "core/BaseComponent.h"
#include "core/StationMessages.h"
#include "platform/Clock.h"
#include "support/FakeClock.h"
#include "support/QueueMessageTarget.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

#include <chrono>
#include <future>
#include <limits>
#include <thread>

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// Only components from the test brick return this command number from executeCommand. Any other
// result marks the slot as holding something else, such as a dummy.
constexpr int identifyCommand = 900; // answered by the test brick's components only

// Builds one "[ComponentN]" section holding the given value lines.
std::string componentKey(int slot, const std::string& values) {
    return "[Component" + std::to_string(slot) + "]\n" + values + "\n";
}

// Value lines of an enabled slot that loads className from brick, with any extra lines appended.
std::string brickComponent(const std::string& brick, const std::string& className,
                           const std::string& extra = "") {
    return "\"Enabled\"=dword:00000001\n\"BrickName\"=\"" + brick + "\"\n\"ClassName\"=\"" + className +
           "\"\n" + extra;
}

// The station most tests use: one slot of each kind the manager must handle.
std::string stationHive(const std::string& slot0Extra = "", const std::string& slot6Extra = "") {
    // "[]" names the root key itself. Its StationID and MaximumStroke are what
    // ReadsStationValuesOfTheRootKey reads back.
    std::string body = "[]\n\"StationID\"=\"ST-7\"\n\"MaximumStroke\"=\"2500.5\"\n\n";
    body += componentKey(0, brickComponent("TestBrick", "RecordingComponent", slot0Extra));
    // Enabled is 2 and no ClassName is given.
    body += componentKey(1, "\"Enabled\"=dword:00000002\n\"BrickName\"=\"TestBrick\"\n");
    // Component2: no key at all.
    body += componentKey(3, "\"ClassName\"=\"RecordingComponent\"\n");
    // No brick file by this name exists.
    body += componentKey(4, brickComponent("MissingBrick", "RecordingComponent"));
    // The factory of TestBrick knows no such class.
    body += componentKey(5, brickComponent("TestBrick", "NoSuchClass"));
    // InitInUIContext leaves this slot's init to initUIContextComponents on the UI thread.
    body += componentKey(6, brickComponent("TestBrick", "RecordingComponent",
                                           "\"InitInUIContext\"=dword:00000001\n" + slot6Extra));
    // NotABrick is a library without a ClassFactory entry point.
    body += componentKey(7, brickComponent("NotABrick", "RecordingComponent"));
    // NoLanguageBrick has no language library.
    body += componentKey(8, brickComponent("NoLanguageBrick", "RecordingComponent"));
    // PlainObject is a brick object that is not a BaseComponent.
    body += componentKey(9, brickComponent("TestBrick", "PlainObject"));
    // Slots 10 to 34 are present but disabled. 34 is the last slot the table holds.
    for (int slot = 10; slot < 35; ++slot) {
        body += componentKey(slot, "\"Enabled\"=dword:00000000\n");
    }
    return body;
}

// Message of a disabled slot's dummy. Generic slots get names such as "Component Slot 10", while
// some slots have their own names.
std::string disabledForm(int slot, const std::string& name) {
    return "Component at index " + std::to_string(slot) + " is " + name;
}

// Message of a dummy for a slot that should have loaded from a brick but could not.
std::string warningForm(int slot) {
    return "**** Warning! Component at index " + std::to_string(slot) + " operating in dummy mode!";
}

class TestManagerTest : public StationFixture {
protected:
    // Runs after the base TearDown, so every brick object the test or the manager made must be
    // deleted by then.
    void TearDown() override {
        StationFixture::TearDown();
        EXPECT_EQ(BrickLoader::liveObjectCount(), 0u) << "a brick object outlived the manager";
    }

    // Builds the table and returns the first parameter of message 1074.
    int buildAndWait() {
        // The manager posts msgComponentsBuilt to whichever window is set here.
        platform::setMainWindow(&window);
        // The build runs on the worker, so the message is awaited for up to 10000 ms.
        TestManager::instance()->postInitComponents();
        platform::WindowMessage message;
        EXPECT_TRUE(window.take(message, 10000)) << "no message after building the components";
        EXPECT_EQ(message.message, msgComponentsBuilt);
        // lParam is 0. wParam carries the worker's init result: 1 when all worker inits succeeded,
        // 0 otherwise.
        EXPECT_EQ(message.lParam, 0);
        return static_cast<int>(message.wParam);
    }

    // getMessages fills an array the caller supplies, so the messages are copied out into a local.
    static CStringArray messagesOf(BaseComponent* component) {
        CStringArray messages;
        component->getMessages(&messages);
        return messages;
    }

    // Message queue standing in for the main window. Messages posted to it can be taken in order
    // and counted.
    platform::QueueMessageTarget window;
};

struct SlotExpectation {
    int slot;
    bool fromBrick;
    std::string message; // the one message a dummy holds; empty for brick components
};

TEST_F(TestManagerTest, BuildsEverySlotWithTheComponentOrDummyItsConfigurationCallsFor) {
    writeHive(stationHive());
    // Failed slots get dummies rather than failing the build, so the result is still 1.
    EXPECT_EQ(buildAndWait(), 1);
    TestManager* manager = TestManager::instance();

    const SlotExpectation expectations[] = {
        {0, true, ""},
        {1, false, disabledForm(1, "Component Slot 1")}, // "Enabled" 2 counts as disabled
        {2, false, warningForm(2)},                      // no key
        {3, false, disabledForm(3, "Position Reader")},  // key without "Enabled"
        {4, false, warningForm(4)},                      // brick file missing
        {5, false, warningForm(5)},                      // factory returns null
        {6, true, ""},
        {7, false, warningForm(7)}, // file without ClassFactory
        {8, false, warningForm(8)}, // brick without language library
        {9, false, warningForm(9)}, // object that is no component
        {10, false, disabledForm(10, "Component Slot 10")},
        {28, false, disabledForm(28, "Serial Relay Component")},
        {34, false, disabledForm(34, "Pelix")},
    };
    // SCOPED_TRACE tags every failure inside the loop with its slot.
    for (const SlotExpectation& e : expectations) {
        SCOPED_TRACE("slot " + std::to_string(e.slot));
        BaseComponent* component = manager->getComponent(e.slot);
        ASSERT_NE(component, nullptr);
        // A brick component answers identifyCommand, knows its slot, is enabled and holds no
        // messages. A dummy does not answer, reports isOK as 1, and holds exactly its one message.
        if (e.fromBrick) {
            EXPECT_EQ(component->executeCommand(identifyCommand, ""), identifyCommand);
            EXPECT_EQ(component->getComponentID(), e.slot);
            EXPECT_EQ(component->isEnabled(), 1);
            EXPECT_THAT(messagesOf(component), IsEmpty());
        } else {
            EXPECT_NE(component->executeCommand(identifyCommand, ""), identifyCommand);
            EXPECT_EQ(component->isOK(), 1);
            EXPECT_THAT(messagesOf(component), ElementsAre(e.message));
        }
    }
    // Indexes outside 0 to 34 give null.
    EXPECT_EQ(manager->getComponent(35), nullptr);
    EXPECT_EQ(manager->getComponent(-1), nullptr);

    // Each failed slot leaves a report, matched by substring. Slot 3's missing Enabled gives the
    // DWORD error, and slot 8 yields two reports: one for the language DLL and one for the brick.
    const std::vector<std::string> seen = reports->messages();
    const char* const expectedReports[] = {
        "Component2'. Error = 2",
        "Error getting DWORD value for registry key 'Enabled'",
        "Error loading library 'MissingBrick.BRK'. Error = 126",
        "Class 'NoSuchClass' could not be created by library 'TestBrick.BRK'.",
        "Error finding entry point 'ClassFactory' in library 'NotABrick.BRK'. Error = 127",
        "Error loading language DLL 'NoLanguageBrick_ERC.DLL'. Error = 126",
        "Error loading language DLL for library 'NoLanguageBrick.BRK'. Error = 126",
        "Class 'PlainObject' of library 'TestBrick.BRK' is not a component.",
    };
    for (const char* expected : expectedReports) {
        EXPECT_THAT(seen, ::testing::Contains(HasSubstr(expected))) << expected;
    }
    // The worker initialised the brick component of slot 0 and left slot 6 to the UI thread.
    EXPECT_EQ(brickJournalCount("init", 0), 1);
    EXPECT_EQ(brickJournalCount("init", 6), 0);
    // Objects the factory made for failed slots are gone again.
    EXPECT_EQ(brickJournalCount("destroyed"), 0);
}

TEST_F(TestManagerTest, ReadsStationValuesOfTheRootKey) {
    writeHive(stationHive());
    TestManager* manager = TestManager::instance();
    std::string id;
    // getStationID writes into the caller's string.
    manager->getStationID(id);
    EXPECT_EQ(id, "ST-7");
    // MaximumStroke is stored as a string and read as a double.
    EXPECT_DOUBLE_EQ(manager->getMaxStroke(), 2500.5);
    EXPECT_THAT(reports->messages(), IsEmpty());
}

TEST_F(TestManagerTest, MissingRootValuesGiveDefaultsAndOnlyTheStationIdIsReported) {
    writeHive("[]\n\"Other\"=\"x\"\n");
    TestManager* manager = TestManager::instance();
    // Prefilled, so the test can see that a missing value clears it.
    std::string id = "left over";
    manager->getStationID(id);
    EXPECT_EQ(id, "");
    // A missing MaximumStroke gives the largest double without a report. Only the missing
    // StationID is reported.
    EXPECT_EQ(manager->getMaxStroke(), std::numeric_limits<double>::max());
    EXPECT_THAT(reports->messages(), ElementsAre(HasSubstr("'StationID'")));
}

// One parameter set. A value line "InitResult"=dword:00000000 added to slot 0 or slot 6 makes that
// RecordingComponent's init fail.
struct InitOutcome {
    const char* name;
    std::string slot0Extra;
    std::string slot6Extra;
    int builtResult; // first parameter of 1074
    int uiResult;    // initUIContextComponents
};

// Lets gtest print a case by its name.
void PrintTo(const InitOutcome& c, std::ostream* os) {
    *os << c.name;
}

class InitOutcomeTest : public TestManagerTest, public ::testing::WithParamInterface<InitOutcome> {};

TEST_P(InitOutcomeTest, WorkerAndUIContextResultsAreReportedSeparately) {
    const InitOutcome& outcome = GetParam();
    writeHive(stationHive(outcome.slot0Extra, outcome.slot6Extra));
    EXPECT_EQ(buildAndWait(), outcome.builtResult);
    // getLastInitResult keeps the result that 1074 carried.
    EXPECT_EQ(TestManager::instance()->getLastInitResult(), outcome.builtResult);
    // Slot 6 is never initialised during the build, whatever the worker's result.
    EXPECT_EQ(brickJournalCount("init", 6), 0) << "UI-context component initialised before it was asked";

    // Initialises slot 6 on the calling thread and returns that result alone, independent of the
    // worker's.
    EXPECT_EQ(TestManager::instance()->initUIContextComponents(), outcome.uiResult);
    const auto entries = brickJournalEntries();
    int uiInits = 0;
    // Each init must run on the thread its slot is assigned to: slot 6 on this thread, slot 0 on
    // any other.
    for (const auto& entry : entries) {
        if (entry.event == "init" && entry.slot == 6) {
            ++uiInits;
            EXPECT_EQ(entry.thread, std::this_thread::get_id()) << "not initialised on the calling thread";
        }
        if (entry.event == "init" && entry.slot == 0) {
            EXPECT_NE(entry.thread, std::this_thread::get_id()) << "not initialised on the worker thread";
        }
    }
    EXPECT_EQ(uiInits, 1);
    // Answering 1074 does not repeat the worker's init of slot 0.
    EXPECT_EQ(brickJournalCount("init", 0), 1) << "worker component initialised again";
}

// Three cases: both succeed; slot 0 fails, which changes only 1074's result; slot 6 fails, which
// changes only the result of initUIContextComponents.
INSTANTIATE_TEST_SUITE_P(Outcomes, InitOutcomeTest,
                         ::testing::Values(InitOutcome{"AllOK", "", "", 1, 1},
                                           InitOutcome{"WorkerComponentFails",
                                                       "\"InitResult\"=dword:00000000\n", "", 0, 1},
                                           InitOutcome{"UIComponentFailsOnlyTheUIResult", "",
                                                       "\"InitResult\"=dword:00000000\n", 1, 0}),
                         [](const ::testing::TestParamInfo<InitOutcome>& info) { return info.param.name; });

TEST_F(TestManagerTest, WithoutMainWindowTheBuildSetsTheStopRequestInsteadOfPosting) {
    writeHive(stationHive());
    // The window was there when the manager was made and is gone (closing) when it builds.
    platform::setMainWindow(&window);
    // The manager is created while the window is set.
    TestManager* manager = TestManager::instance();
    // The window is cleared before the build runs.
    platform::setMainWindow(nullptr);
    EXPECT_EQ(manager->getStopRequest(), 0);
    // Finding no window, the build sets the stop request to 1 instead of posting.
    manager->postInitComponents();
    // Polls for up to 1000 × 10 ms = 10 s.
    for (int i = 0; i < 1000 && manager->getStopRequest() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(manager->getStopRequest(), 1);
    EXPECT_EQ(window.size(), 0u);
}

TEST_F(TestManagerTest, ShutDownEndsEachEnabledComponentOnceOnItsOwnThreadAndDeletesIt) {
    writeHive(stationHive());
    ASSERT_EQ(buildAndWait(), 1);
    ASSERT_EQ(TestManager::instance()->initUIContextComponents(), 1);
    // The brick library stays loaded while its components live.
    EXPECT_TRUE(isLoaded("TestBrick.BRK"));

    TestManager::shutDown();

    // Only slots 0 and 6 are enabled brick components, and each is ended and deleted exactly once.
    EXPECT_EQ(brickJournalCount("shutDown", 0), 1);
    EXPECT_EQ(brickJournalCount("shutDown", 6), 1);
    EXPECT_EQ(brickJournalCount("shutDown"), 2);
    EXPECT_EQ(brickJournalCount("destroyed", 0), 1);
    EXPECT_EQ(brickJournalCount("destroyed", 6), 1);
    // Slot 6 is initialised on this thread, so it must also end here. Slot 0 ends on the worker.
    for (const auto& entry : brickJournalEntries()) {
        if (entry.event == "shutDown") {
            // UI-context components end on the UI thread, the others on the worker.
            EXPECT_EQ(entry.thread == std::this_thread::get_id(), entry.slot == 6) << "slot " << entry.slot;
        }
    }
    EXPECT_EQ(BrickLoader::liveObjectCount(), 0u);
    // The brick is unloaded once its last object is deleted.
    EXPECT_FALSE(isLoaded("TestBrick.BRK")) << "brick still loaded after its last object went";
}

TEST_F(TestManagerTest, ShutDownAgainAndInstanceGiveAFreshManager) {
    writeHive(stationHive());
    TestManager* first = TestManager::instance();
    // instance returns the same object until shutDown destroys it.
    EXPECT_EQ(TestManager::instance(), first);
    // A fresh manager created after shutDown must not carry this user over.
    first->setUser("operator 1");
    TestManager::shutDown();
    // A second shutDown finds no manager and must do nothing.
    TestManager::shutDown(); // nothing left to destroy

    std::string user = "unchanged";
    TestManager::instance()->getUser(user);
    EXPECT_EQ(user, "");
    // A fresh manager has not built yet, so its table is empty.
    EXPECT_EQ(TestManager::instance()->getComponent(0), nullptr) << "table of a fresh manager is empty";
}

TEST_F(TestManagerTest, SetComponentReplacesInsideTheTableWithoutTakingOwnership) {
    writeHive(stationHive());
    ASSERT_EQ(buildAndWait(), 1);
    TestManager* manager = TestManager::instance();
    // A stack object the manager must neither delete nor shut down.
    BaseComponent replacement;
    manager->setComponent(0, &replacement);
    // Indexes outside the table are ignored: slot 35 still reads null afterwards.
    manager->setComponent(35, &replacement);
    manager->setComponent(-1, &replacement);
    EXPECT_EQ(manager->getComponent(0), &replacement);
    EXPECT_EQ(manager->getComponent(35), nullptr);

    TestManager::shutDown();
    // The replaced brick component is still the manager's to delete; the
    // replacement (on this stack) is not, and it is not enabled, so not shut down.
    EXPECT_EQ(brickJournalCount("destroyed", 0), 1);
    EXPECT_EQ(brickJournalCount("shutDown", 0), 0);
}

TEST_F(TestManagerTest, BuildingAgainReleasesThePreviousTable) {
    writeHive(stationHive());
    ASSERT_EQ(buildAndWait(), 1);
    ASSERT_EQ(TestManager::instance()->initUIContextComponents(), 1);
    // The second build releases the first table. Slot 0 is ended and deleted, and slot 6, which
    // initUIContextComponents had initialised, is ended once.
    ASSERT_EQ(buildAndWait(), 1);
    EXPECT_EQ(brickJournalCount("shutDown", 0), 1);
    EXPECT_EQ(brickJournalCount("destroyed", 0), 1);
    // The UI-context component of the first table is ended, once, before it goes.
    EXPECT_EQ(brickJournalCount("shutDown", 6), 1);
    EXPECT_EQ(brickJournalCount("destroyed", 6), 1);
    // Slot 0 is initialised once per build.
    EXPECT_EQ(brickJournalCount("init", 0), 2);
    EXPECT_NE(TestManager::instance()->getComponent(0), nullptr);
}

TEST_F(TestManagerTest, ObjectByBrickAndClassNameIsUnconfiguredAndOwnedByTheCaller) {
    writeHive(stationHive());
    // Loads the brick and creates the class outside the table, without any slot configuration.
    BaseComponent* component = TestManager::instance()->instanceComponent("TestBrick", "RecordingComponent");
    ASSERT_NE(component, nullptr);
    EXPECT_EQ(component->executeCommand(identifyCommand, ""), identifyCommand);
    // An object made this way is disabled and has component ID -1.
    EXPECT_EQ(component->isEnabled(), 0);
    EXPECT_EQ(component->getComponentID(), -1);
    // The brick's language library is loaded along with it.
    EXPECT_EQ(LanguageManager::instance()->loadedLibraryCount(), 1u)
        << "language library loaded with the brick";
    // Deleting the last object also unloads the brick.
    deleteBrickObject(component);
    EXPECT_FALSE(isLoaded("TestBrick.BRK"));

    // An unknown class or a missing brick gives null.
    EXPECT_EQ(TestManager::instance()->instanceComponent("TestBrick", "NoSuchClass"), nullptr);
    EXPECT_EQ(TestManager::instance()->instanceComponent("MissingBrick", "RecordingComponent"), nullptr);
}

// Monitors and profiles are brick objects of other kinds than components.
TEST_F(TestManagerTest, BrickObjectOfAnyKindComesWithItsLanguageLibraryAndGoesWithIt) {
    writeHive(stationHive());
    TestManager* manager = TestManager::instance();
    LanguageManager* languages = LanguageManager::instance();

    // instanceBrickObject returns any kind of brick object as a CObject.
    CObject* plain = manager->instanceBrickObject("TestBrick", "PlainObject");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(dynamic_cast<BaseComponent*>(plain), nullptr);
    // One language library per brick, however many of its objects live.
    EXPECT_EQ(languages->loadedLibraryCount(), 1u);
    CObject* second = manager->instanceBrickObject("TestBrick", "RecordingComponent");
    ASSERT_NE(second, nullptr);
    // Releasing one object keeps the brick and its texts while another object of the brick still
    // lives.
    TestManager::releaseBrickObject(plain, "TestBrick");
    EXPECT_TRUE(isLoaded("TestBrick.BRK")) << "the second object still needs its brick";
    EXPECT_EQ(languages->loadedLibraryCount(), 1u) << "the second object still needs its texts";
    // The last release unloads the brick, its _ERC.DLL language library, and the loaded-library
    // count.
    TestManager::releaseBrickObject(second, "TestBrick");
    EXPECT_FALSE(isLoaded("TestBrick.BRK"));
    EXPECT_FALSE(isLoaded("TestBrick_ERC.DLL"));
    EXPECT_EQ(languages->loadedLibraryCount(), 0u);
    // Releasing a null object leaves the counts as they are.
    TestManager::releaseBrickObject(nullptr, "TestBrick");
    EXPECT_EQ(languages->loadedLibraryCount(), 0u) << "nothing to release for no object";

    // The wrong kind is reported, deleted and its libraries let go.
    EXPECT_EQ(manager->instanceBrickObjectOf<BaseComponent>("TestBrick", "PlainObject", "component"),
              nullptr);
    // The last argument, "component", is the kind word that appears in the report.
    EXPECT_THAT(
        reports->messages(),
        ::testing::Contains(HasSubstr("Class 'PlainObject' of library 'TestBrick.BRK' is not a component.")));
    // When the class matches, the typed call returns it as a BaseComponent.
    auto* wanted =
        manager->instanceBrickObjectOf<BaseComponent>("TestBrick", "RecordingComponent", "component");
    ASSERT_NE(wanted, nullptr);
    EXPECT_EQ(wanted->executeCommand(identifyCommand, ""), identifyCommand);
    TestManager::releaseBrickObject(wanted, "TestBrick");
    // The components deleted so far are the second RecordingComponent and wanted.
    EXPECT_EQ(brickJournalCount("destroyed"), 2) << "each component deleted once";

    // A factory that makes nothing leaves no language library behind.
    EXPECT_EQ(manager->instanceBrickObject("TestBrick", "NoSuchClass"), nullptr);
    // A missing brick also leaves nothing loaded.
    EXPECT_EQ(manager->instanceBrickObject("MissingBrick", "PlainObject"), nullptr);
    EXPECT_EQ(languages->loadedLibraryCount(), 0u);
    EXPECT_FALSE(isLoaded("TestBrick.BRK"));
}

TEST_F(TestManagerTest, ShutDownGivesUpWaitingForAHungWorkerAfterThirtySeconds) {
    // The only slot holds a BlockingComponent.
    writeHive(componentKey(0, brickComponent("TestBrick", "BlockingComponent")));
    ASSERT_EQ(buildAndWait(), 1);

    // With the fake clock in scope, the manager's wait for the worker is measured in fake time,
    // which only the loop below advances.
    platform::FakeClock clock;
    platform::ScopedClock useFakeClock(clock);
    // Keeps the component's shutDown hanging on the worker.
    brickJournalHoldShutDown(true);
    // shutDown blocks while it waits for the worker, so it runs on its own thread.
    auto shutDown = std::async(std::launch::async, [] { TestManager::shutDown(); });
    std::uint64_t advanced = 0;
    // Advances fake time by 1000 ms per 5 ms of real waiting. The 120000 ms cap ends the loop even
    // if shutDown never returns.
    while (shutDown.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready &&
           advanced < 120000) {
        clock.advance(1000);
        advanced += 1000;
    }
    ASSERT_EQ(shutDown.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    // shutDown returned only after fake time reached the manager's timeout.
    EXPECT_GE(advanced, TestManager::threadEndTimeoutMs);
    EXPECT_EQ(brickJournalCount("shutDown", 0), 0) << "the component's shutDown was still hanging";

    // The worker finishes on its own once the component lets go.
    brickJournalHoldShutDown(false);
    // Polls for up to 10 s of real time for the worker to delete the component.
    for (int i = 0; i < 1000 && brickJournalCount("destroyed", 0) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(brickJournalCount("shutDown", 0), 1);
    EXPECT_EQ(brickJournalCount("destroyed", 0), 1);
}

// A station whose worker-side component takes as long as the test wants
// (slot 0) and whose slot 6 runs on the UI thread.
class RebuildTest : public TestManagerTest {
protected:
    // Writes the hive before setting the window, so every build in these tests posts its 1074 to
    // the queue.
    void SetUp() override {
        TestManagerTest::SetUp();
        writeHive(componentKey(0, brickComponent("TestBrick", "SlowComponent")) +
                  componentKey(6, brickComponent("TestBrick", "RecordingComponent",
                                                 "\"InitInUIContext\"=dword:00000001\n")));
        platform::setMainWindow(&window);
    }

    // Releases any held init first, so a worker stuck in slot 0 can finish before the base
    // TearDown.
    void TearDown() override {
        brickJournalHoldInit(false);
        TestManagerTest::TearDown();
    }

    // Waits until the worker is inside the slot 0 init of build `build`.
    static bool buildUnderWay(int build) {
        // initStarted is journaled when slot 0's init begins, before any hold, so its count equals
        // the number of builds started. Polls for up to 2000 × 5 ms = 10 s.
        for (int i = 0; i < 2000 && brickJournalCount("initStarted", 0) < build; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Requires exact equality, so an extra build also fails the check.
        return brickJournalCount("initStarted", 0) == build;
    }

    // Waits up to 10 s for the next message and checks that it is a 1074.
    void take1074() {
        platform::WindowMessage message;
        ASSERT_TRUE(window.take(message, 10000)) << "no 1074";
        EXPECT_EQ(message.message, msgComponentsBuilt);
    }

    // Slot 6 must be initialised and ended only on the thread running the test.
    static void expectUiComponentsOnThisThread() {
        for (const auto& entry : brickJournalEntries()) {
            if (entry.slot == 6 && (entry.event == "init" || entry.event == "shutDown")) {
                EXPECT_EQ(entry.thread, std::this_thread::get_id()) << entry.event;
            }
        }
    }
};

TEST_F(RebuildTest, RebuildsAskedForDuringABuildBecomeOneMoreBuildAndLeaveItsTableAlone) {
    TestManager* manager = TestManager::instance();
    manager->postInitComponents();
    // Build 1 reaches slot 0's init.
    ASSERT_TRUE(buildUnderWay(1));
    take1074();
    // Build 1's 1074 is answered, so slot 6 of table 1 gets its init.
    ASSERT_EQ(manager->initUIContextComponents(), 1);
    EXPECT_EQ(brickJournalCount("init", 6), 1);

    // The operator rebuilds, and again twice while that build runs.
    brickJournalHoldInit(true);
    // Build 2 starts and is held inside slot 0's init.
    manager->postInitComponents();
    ASSERT_TRUE(buildUnderWay(2));
    // Releasing table 1 ends its UI component before build 2 reaches slot 0.
    EXPECT_EQ(brickJournalCount("shutDown", 6), 1) << "the first table's UI component ends before it goes";
    // Two requests while build 2 runs are merged into one pending build.
    manager->postInitComponents();
    manager->postInitComponents();
    // While a build runs, answering returns 1 but touches no component.
    EXPECT_EQ(manager->initUIContextComponents(), 1) << "a 1074 answered during a build does nothing";
    EXPECT_EQ(brickJournalCount("shutDown", 6), 1) << "a component of the table being built was ended";
    EXPECT_EQ(brickJournalCount("init", 6), 1) << "a component of the table being built was initialised";
    // Build 2 finishes, and the merged build 3 follows it.
    brickJournalHoldInit(false);

    // Build 2 ends, the coalesced build 3 follows; the UI answers both 1074s.
    take1074();
    // Answers build 2's 1074; the result is not checked.
    manager->initUIContextComponents();
    take1074();
    EXPECT_EQ(manager->initUIContextComponents(), 1);
    // Table 1 and table 3 are each initialised once, and table 2 never is.
    EXPECT_EQ(brickJournalCount("init", 6), 2) << "the newest table is initialised exactly once";
    EXPECT_EQ(brickJournalCount("destroyed", 6), 2) << "tables 1 and 2 are gone";

    TestManager::shutDown();
    // Three builds in all, though four were requested.
    EXPECT_EQ(brickJournalCount("initStarted", 0), 3) << "two requests during a build give one more build";
    // Slot 6 is ended once for each time it was initialised.
    EXPECT_EQ(brickJournalCount("shutDown", 6), 2) << "ended once per initialisation";
    // One slot 6 object is deleted per table, three tables in all.
    EXPECT_EQ(brickJournalCount("destroyed", 6), 3);
    EXPECT_EQ(brickJournalCount("destroyed", 0), 3);
    // Every 1074 was taken, and shutdown posts none.
    EXPECT_EQ(window.size(), 0u) << "one 1074 per build, none for a manager going away";
    expectUiComponentsOnThisThread();
}

TEST_F(RebuildTest, Stale1074IsIgnoredAndTheNewestTableIsInitialisedOnce) {
    TestManager* manager = TestManager::instance();
    // Build 1 posts its 1074.
    manager->postInitComponents();
    take1074(); // not answered yet: it goes stale
    // Build 2 starts before build 1's 1074 is answered.
    manager->postInitComponents();
    take1074();
    // Both answered late, after the second build: one initialisation, of the newest table.
    EXPECT_EQ(manager->initUIContextComponents(), 1);
    // A second late answer finds the newest table already initialised.
    EXPECT_EQ(manager->initUIContextComponents(), 1);
    EXPECT_EQ(brickJournalCount("init", 6), 1);
    EXPECT_EQ(brickJournalCount("shutDown", 6), 0) << "the first table was never initialised";

    // A stale 1074 answered while the next build runs does nothing either.
    brickJournalHoldInit(true);
    // Build 3 starts and is held, releasing table 2 and ending its slot 6.
    manager->postInitComponents();
    ASSERT_TRUE(buildUnderWay(3));
    // A stale answer during build 3 does not initialise slot 6 again.
    EXPECT_EQ(manager->initUIContextComponents(), 1);
    EXPECT_EQ(brickJournalCount("init", 6), 1);

    // Shutting down during the build: the worker ends it without the UI thread.
    brickJournalHoldInit(false);
    // Build 3 finishes and the manager goes. Table 3's slot 6 was never initialised, so it is
    // deleted without being ended.
    TestManager::shutDown();
    // The only slot 6 ended is table 2's.
    EXPECT_EQ(brickJournalCount("shutDown", 6), 1);
    EXPECT_EQ(brickJournalCount("destroyed", 6), 3);
    expectUiComponentsOnThisThread();
}

TEST_F(RebuildTest, ShutDownWhileABuildWaitsForTheWorkerLeavesTheTableToIt) {
    TestManager* manager = TestManager::instance();
    // Holds build 1 inside slot 0's init.
    brickJournalHoldInit(true);
    manager->postInitComponents();
    ASSERT_TRUE(buildUnderWay(1));
    // shutDown waits for the held worker, so it runs on its own thread.
    auto shutDown = std::async(std::launch::async, [] { TestManager::shutDown(); });
    // 50 ms later it is still waiting.
    EXPECT_EQ(shutDown.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    brickJournalHoldInit(false);
    // get also rethrows anything shutDown threw.
    shutDown.get();
    // No build starts after the manager is gone.
    EXPECT_EQ(brickJournalCount("initStarted", 0), 1) << "no build after the manager went";
    EXPECT_EQ(brickJournalCount("init", 6), 0);
    EXPECT_EQ(brickJournalCount("shutDown", 6), 0);
    // Table 1's slot 6 is deleted without being initialised or ended.
    EXPECT_EQ(brickJournalCount("destroyed", 6), 1);
    // The held build posts no 1074 once the manager is going away.
    EXPECT_EQ(window.size(), 0u) << "no 1074 for a table nobody will initialise";
}

} // namespace
