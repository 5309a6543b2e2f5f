/*
 * Exercises BaseCommunicator through TestCommunicator, a subclass whose constructor sets the item
 * count, builds a list of events and installs the base thread routine, then exposes protected
 * members to the tests. The item tests check how values set as a double, an int or text read back
 * in each of those forms. They also check formatting in the C locale and the std::invalid_argument
 * thrown for a bad index. The thread tests start a communicator, signal its events and read the
 * results from a QueueMessageTarget, where wParam carries the index of the signalled event. The
 * last group uses a routine that ignores its events, to check that stop() gives up after the stop
 * timeout and that the abandoned thread can no longer post.
 */
#include "hart/BaseCommunicator.h"

#include "hart/CommunicatorThreadContext.h"
#include "platform/Event.h"
#include "platform/MessageTarget.h"
#include "platform/Report.h"
#include "support/QueueMessageTarget.h"
#include "support/ReportCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <dlfcn.h>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Message number that every test registers with setNotifyTarget and then expects back in each
// posted WindowMessage; the tests only compare it, so the value just has to match on both sides.
constexpr unsigned notifyMessage = 0x467;
constexpr int waitMs = 5000; // generous upper limit for a message that must come

// A communicator as a derived class sets it up: a number of items, a list of
// events handed to the thread, and the base routine.
class TestCommunicator : public BaseCommunicator {
public:
    // The defaults give 12 items (valid indexes 0 to 11) and 7 events. Tests pass 0 items to check
    // that every index is rejected, and 0, 1 or 2 events to see what signalling and start() do
    // when the secondary or stop event is absent.
    explicit TestCommunicator(int items = 12, int eventCount = 7) {
        setItemCount(items);
        for (int i = 0; i < eventCount; ++i) {
            events.push_back(std::make_shared<platform::Event>());
        }
        setThreadEvents(events);
        setThreadRoutine(&BaseCommunicator::baseThreadRoutine);
    }

    using BaseCommunicator::auxValue;
    using BaseCommunicator::errorText;
    using BaseCommunicator::hasThread;
    using BaseCommunicator::lastCode;
    using BaseCommunicator::library;
    using BaseCommunicator::setLibrary;
    using BaseCommunicator::setStopTimeoutMs;
    using BaseCommunicator::setThreadRoutine;

    // Public so a test can set any event directly by its index, not only through
    // signalPrimaryEvent and signalSecondaryEvent.
    std::vector<std::shared_ptr<platform::Event>> events;
};

// ---- data items -------------------------------------------------------------

TEST(BaseCommunicatorItems, StoreAndReadBackInTheirTextForms) {
    // Each case writes slot 4 one way, then reads it as text, int and double. The numeric reads
    // parse a leading number and ignore what follows. "  12.75abc" gives 12 and 12.75, and "1.5e3"
    // gives int 1, because the integer parse stops at the point, but double 1500. The int read
    // drops the fraction, so 1.5 gives 1 and -0.25 gives 0. Doubles are stored as text with nine
    // decimals, so 2/3 comes back as 0.666666667.
    const struct {
        const char* what;
        std::function<void(BaseCommunicator&)> set;
        const char* text;
        int asInt;
        double asDouble;
    } cases[] = {
        {"double", [](BaseCommunicator& c) { c.setItemDouble(4, 1.5); }, "1.500000000", 1, 1.5},
        {"negative double", [](BaseCommunicator& c) { c.setItemDouble(4, -0.25); }, "-0.250000000", 0, -0.25},
        {"double rounds to nine places", [](BaseCommunicator& c) { c.setItemDouble(4, 2.0 / 3.0); },
         "0.666666667", 0, 0.666666667},
        {"int", [](BaseCommunicator& c) { c.setItemInt(4, -3); }, "-3", -3, -3.0},
        {"unit name", [](BaseCommunicator& c) { c.setItemString(4, "Feet"); }, "Feet", 0, 0.0},
        {"empty", [](BaseCommunicator& c) { c.setItemString(4, ""); }, "", 0, 0.0},
        {"number with trailing text", [](BaseCommunicator& c) { c.setItemString(4, "  12.75abc"); },
         "  12.75abc", 12, 12.75},
        {"exponent", [](BaseCommunicator& c) { c.setItemString(4, "1.5e3"); }, "1.5e3", 1, 1500.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestCommunicator comm;
        c.set(comm);
        // Pre-filled so that a getItemString which left the string untouched would fail, even in
        // the empty case.
        std::string out = "unchanged";
        comm.getItemString(4, out);
        EXPECT_EQ(out, c.text);
        EXPECT_EQ(comm.getItemInt(4), c.asInt);
        EXPECT_DOUBLE_EQ(comm.getItemDouble(4), c.asDouble);
    }
}

TEST(BaseCommunicatorItems, NumbersUseTheCLocaleWhateverTheProcessLocale) {
    // Passing nullptr only queries the current numeric locale. The result is copied into a
    // std::string because a later setlocale call may overwrite the buffer it points to.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous ? previous : "C";
    // Installed by scripts/setup-deps.sh: missing, the test fails rather than passing unproven.
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr)
        << "German locale de_DE.UTF-8 missing: run scripts/setup-deps.sh";
    // German uses a comma as its decimal separator. If these calls followed the process locale,
    // the write would produce "1,500000000" and the parse of "2.25" would stop at the point.
    TestCommunicator comm;
    comm.setItemDouble(3, 1.5);
    std::string out;
    comm.getItemString(3, out);
    comm.setItemString(4, "2.25");
    const double parsed = comm.getItemDouble(4);
    // Restored straight after the calls under test, so nothing else runs under the German locale.
    // When the ASSERT above fails, setlocale has returned nullptr and left the locale unchanged.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(out, "1.500000000");
    EXPECT_DOUBLE_EQ(parsed, 2.25);
}

// Tries every accessor at -1, at 12 and 13 (just past the 12 items) and at a large negative index.
// Each must throw std::invalid_argument, and every value i * 10 written beforehand must survive,
// so a rejected write changes no item.
TEST(BaseCommunicatorItems, IndexOutsideTheItemsThrowsAndChangesNothing) {
    const std::vector<std::pair<const char*, std::function<void(BaseCommunicator&, int)>>> accessors = {
        {"setItemDouble", [](BaseCommunicator& c, int i) { c.setItemDouble(i, 1.0); }},
        {"setItemInt", [](BaseCommunicator& c, int i) { c.setItemInt(i, 1); }},
        {"setItemString", [](BaseCommunicator& c, int i) { c.setItemString(i, "x"); }},
        {"getItemString",
         [](BaseCommunicator& c, int i) {
             std::string s;
             c.getItemString(i, s);
         }},
        {"getItemInt", [](BaseCommunicator& c, int i) { (void)c.getItemInt(i); }},
        {"getItemDouble", [](BaseCommunicator& c, int i) { (void)c.getItemDouble(i); }},
    };
    for (const auto& [name, access] : accessors) {
        for (int index : {-1, 12, 13, -1000}) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(index));
            TestCommunicator comm(12);
            for (int i = 0; i < 12; ++i) {
                comm.setItemInt(i, i * 10);
            }
            EXPECT_THROW(access(comm, index), std::invalid_argument);
            for (int i = 0; i < 12; ++i) {
                EXPECT_EQ(comm.getItemInt(i), i * 10);
            }
        }
    }
    // With no items, even index 0 is out of range.
    TestCommunicator none(0);
    EXPECT_THROW((void)none.getItemInt(0), std::invalid_argument);
}

// Before any call, lastCode and the auxiliary value both read -1. getInterfaceName leaves its
// argument as it was, createPage gives nullptr and initialize() can be called. getNotifyTarget
// reports nullptr and message 0 until a target is set, then returns the exact pointer and message
// number given.
TEST(BaseCommunicator, BaseOperationsDoNothingByDefault) {
    TestCommunicator comm;
    EXPECT_EQ(comm.lastCode(), -1);
    EXPECT_EQ(comm.auxValue(), -1);
    comm.setAuxiliaryValue(42);
    EXPECT_EQ(comm.auxValue(), 42);

    std::string name = "kept";
    comm.getInterfaceName(name);
    EXPECT_EQ(name, "kept");
    EXPECT_EQ(comm.createPage(0, 1), nullptr);
    comm.initialize();

    unsigned message = 99;
    EXPECT_EQ(comm.getNotifyTarget(message), nullptr);
    EXPECT_EQ(message, 0u);
    platform::QueueMessageTarget target;
    comm.setNotifyTarget(&target, notifyMessage);
    EXPECT_EQ(comm.getNotifyTarget(message), &target);
    EXPECT_EQ(message, notifyMessage);
}

// ---- thread start and stop --------------------------------------------------

TEST(BaseCommunicatorThread, StartWithoutRoutineStartsNothing) {
    // start() returns 1 even though no routine is set and so no thread is created; stop() can
    // still be called afterwards.
    TestCommunicator comm;
    comm.setThreadRoutine(nullptr);
    EXPECT_EQ(comm.start(), 1);
    EXPECT_FALSE(comm.hasThread());
    comm.stop();
}

TEST(BaseCommunicatorThread, StopWithoutThreadReleasesTheLibrary) {
    TestCommunicator comm;
    // libm.so.6 provides a real handle for setLibrary; stop() must clear library() even though no
    // thread ever ran.
    void* handle = dlopen("libm.so.6", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr);
    comm.setLibrary(handle);
    comm.stop();
    EXPECT_EQ(comm.library(), nullptr);
    EXPECT_FALSE(comm.hasThread());
}

// Covers how each signal maps to a notification. The primary event posts wParam 0 and the
// secondary posts wParam 1, and both record their argument as lastCode. Events 3 and 6, set
// directly, post their own index and leave lastCode at -7. lParam is 0 in every case.
TEST(BaseCommunicatorThread, PostsTheIndexOfEachSignalledEvent) {
    TestCommunicator comm;
    platform::QueueMessageTarget target;
    comm.setNotifyTarget(&target, notifyMessage);
    ASSERT_EQ(comm.start(), 1);
    ASSERT_TRUE(comm.hasThread());

    const struct {
        const char* what;
        std::function<void()> signal;
        std::uintptr_t index;
        int lastCode;
    } cases[] = {
        {"primary", [&] { comm.signalPrimaryEvent(5); }, 0, 5},
        {"secondary", [&] { comm.signalSecondaryEvent(-7); }, 1, -7},
        {"event 3", [&] { comm.events[3]->set(); }, 3, -7},
        {"event 6", [&] { comm.events[6]->set(); }, 6, -7},
        {"primary again", [&] { comm.signalPrimaryEvent(0); }, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.signal();
        // Read before the message is taken, so lastCode must already be set by the time the signal
        // call returns.
        EXPECT_EQ(comm.lastCode(), c.lastCode);
        platform::WindowMessage m;
        // An ASSERT, so a missing message ends the test instead of waiting another waitMs for each
        // later case.
        ASSERT_TRUE(target.take(m, waitMs));
        EXPECT_EQ(m.message, notifyMessage);
        EXPECT_EQ(m.wParam, c.index);
        EXPECT_EQ(m.lParam, 0);
    }

    comm.stop();
    EXPECT_FALSE(comm.hasThread());
    // stop() ends the thread through the stop event; the queue must be empty after it.
    EXPECT_EQ(target.size(), 0u) << "the stop event is not notified";
}

TEST(BaseCommunicatorThread, SignalsWithoutATargetAreConsumedAndStopStillEndsTheThread) {
    TestCommunicator comm;
    ASSERT_EQ(comm.start(), 1);
    // Consumed by the thread (before the stop event, which has a higher
    // index) without a target to post to.
    comm.signalPrimaryEvent(1);
    comm.signalSecondaryEvent(2);
    comm.stop();
    EXPECT_FALSE(comm.hasThread());
}

TEST(BaseCommunicatorThread, AClearedTargetIsNotPostedToAnyMore) {
    TestCommunicator comm;
    platform::QueueMessageTarget target;
    comm.setNotifyTarget(&target, notifyMessage);
    ASSERT_EQ(comm.start(), 1);
    comm.events[3]->set();
    platform::WindowMessage m;
    ASSERT_TRUE(target.take(m, waitMs));
    EXPECT_EQ(m.wParam, 3u);

    // Once the target is cleared, event 4 and a primary signal are handled without any post, and
    // the queue is checked only after stop() has ended the thread.
    comm.setNotifyTarget(nullptr, notifyMessage);
    comm.events[4]->set();
    comm.signalPrimaryEvent(1);
    comm.stop();
    EXPECT_EQ(target.size(), 0u);
}

// lastCode changes only when the matching event exists. With no events, both signals leave it at
// -1. With only event 0, the primary records 8 but the secondary's 9 is dropped.
TEST(BaseCommunicatorThread, SignalsWithoutEventsKeepTheLastCode) {
    TestCommunicator comm(12, 0);
    comm.signalPrimaryEvent(8);
    comm.signalSecondaryEvent(9);
    EXPECT_EQ(comm.lastCode(), -1);

    TestCommunicator primaryOnly(12, 1);
    primaryOnly.signalPrimaryEvent(8);
    primaryOnly.signalSecondaryEvent(9);
    EXPECT_EQ(primaryOnly.lastCode(), 8);
}

TEST(BaseCommunicatorThread, StartsAgainAfterStopAndNeverTwiceAtOnce) {
    TestCommunicator comm;
    platform::QueueMessageTarget target;
    comm.setNotifyTarget(&target, notifyMessage);
    // Three rounds show that the same communicator starts again after each stop.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(comm.start(), 1);
        EXPECT_EQ(comm.start(), 1) << "a second start while running keeps the one thread";
        comm.signalPrimaryEvent(round);
        platform::WindowMessage m;
        ASSERT_TRUE(target.take(m, waitMs));
        EXPECT_EQ(m.wParam, 0u);
        comm.stop();
        EXPECT_FALSE(comm.hasThread());
    }
    // If a second start() had created another thread, one signal would have produced two messages
    // and left one behind in the queue.
    EXPECT_EQ(target.size(), 0u) << "one thread per start: one notification per signal";
}

// The target outlives the communicator; its queue staying empty after the destructor shows that
// the thread ended without posting again.
TEST(BaseCommunicatorThread, DestroyingARunningCommunicatorEndsItsThread) {
    platform::QueueMessageTarget target;
    {
        TestCommunicator comm;
        comm.setNotifyTarget(&target, notifyMessage);
        ASSERT_EQ(comm.start(), 1);
        comm.signalPrimaryEvent(1);
        platform::WindowMessage m;
        ASSERT_TRUE(target.take(m, waitMs));
    }
    EXPECT_EQ(target.size(), 0u);
}

TEST(BaseCommunicatorThread, ARoutineWithoutAStopEventEndsByItself) {
    // Nothing could ever tell such a thread to stop, so the routine does not
    // wait at all; stop() collects it once it has returned.
    TestCommunicator comm(12, 2);
    ASSERT_EQ(comm.start(), 1);
    // Calls stop() up to 500 times, 10 ms apart (about five seconds in all), until hasThread()
    // turns false.
    for (int i = 0; i < 500 && comm.hasThread(); ++i) {
        comm.stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(comm.hasThread());
}

// A thread that cannot be created: start() reports it and fails.
class UnstartableCommunicator : public TestCommunicator {
protected:
    // Replaces the hook that start() uses to create its thread with one that throws the
    // std::system_error carrying EAGAIN, which thread creation can report.
    std::thread createThread(std::function<void()>) override {
        throw std::system_error(EAGAIN, std::generic_category(), "thread");
    }
};

// start() returns 0. The text "Unable to start communications thread. Error = " followed by the
// numeric code (EAGAIN here) is stored in errorText and reported exactly once.
TEST(BaseCommunicatorThread, CreationFailureIsReportedWithTheErrorCode) {
    platform::ReportCapture reports;
    UnstartableCommunicator comm;
    EXPECT_EQ(comm.start(), 0);
    EXPECT_FALSE(comm.hasThread());
    const std::string expected = "Unable to start communications thread. Error = " + std::to_string(EAGAIN);
    EXPECT_EQ(comm.errorText(), expected);
    EXPECT_EQ(reports.messages(), std::vector<std::string>{expected});
    comm.stop();
}

// ---- a thread that ignores the stop event -----------------------------------

// The stubborn routine waits for the test, not for its events, then tries to
// notify once more.
platform::Event stubbornRelease;
// Globals, because the routine is a plain function whose only argument is the context and it
// cannot capture test state. stubbornPostResult stays -1 until the routine has tried to post, then
// becomes 1 or 0.
platform::Event stubbornDone;
std::atomic<int> stubbornPostResult{-1};

// Blocks only on stubbornRelease and never on the communicator's events, so only the test can let
// it finish. The post that follows shows whether the context still reaches a target.
int stubbornRoutine(CommunicatorThreadContext& context) {
    stubbornRelease.wait();
    stubbornPostResult = context.postNotification(77, 0) ? 1 : 0;
    stubbornDone.set();
    return 0;
}

class StubbornThread : public ::testing::Test {
protected:
    // The events and the result are shared by every test in this fixture, so each test starts with
    // both events cleared and the result at -1.
    void SetUp() override {
        stubbornRelease.reset();
        stubbornDone.reset();
        stubbornPostResult = -1;
    }
    // Whatever the test did, the routine is let out before the next test.
    void TearDown() override {
        // Otherwise a routine still blocked in stubbornRelease.wait() would keep running into the
        // next test.
        if (!released_) {
            release();
        }
    }
    // Lets the routine go and waits up to waitMs for it to finish; false means it did not complete
    // in that time.
    bool release() {
        released_ = true;
        stubbornRelease.set();
        return stubbornDone.wait(waitMs);
    }

private:
    bool released_ = false;
};

// With a 100 ms bound, stop() must take at least that long. It then drops the thread, so
// hasThread() is false while the routine is still blocked.
TEST_F(StubbornThread, StopLetsGoOfAThreadThatIgnoresTheStopEvent) {
    constexpr unsigned boundMs = 100;
    platform::QueueMessageTarget target;
    {
        TestCommunicator comm;
        comm.setThreadRoutine(&stubbornRoutine);
        comm.setStopTimeoutMs(boundMs);
        comm.setNotifyTarget(&target, notifyMessage);
        ASSERT_EQ(comm.start(), 1);

        const auto before = std::chrono::steady_clock::now();
        comm.stop();
        const auto waited = std::chrono::steady_clock::now() - before;
        EXPECT_GE(waited, std::chrono::milliseconds(boundMs)) << "stop waits the whole bound first";
        EXPECT_FALSE(comm.hasThread());
        EXPECT_EQ(stubbornPostResult.load(), -1) << "the routine is still blocked";

        // The communicator keeps its target for a later thread.
        unsigned message = 0;
        EXPECT_EQ(comm.getNotifyTarget(message), &target);
        EXPECT_EQ(message, notifyMessage);
    }
    // The communicator is gone; the abandoned thread may run on safely.
    ASSERT_TRUE(release());
    // Once released, the routine's postNotification returns false and the queue stays empty, even
    // though the target object is still alive.
    EXPECT_EQ(stubbornPostResult.load(), 0) << "an abandoned thread posts nothing";
    EXPECT_EQ(target.size(), 0u);
}

TEST_F(StubbornThread, AThreadStartedAfterAnAbandonedOneNotifiesAgain) {
    TestCommunicator comm;
    platform::QueueMessageTarget target;
    comm.setNotifyTarget(&target, notifyMessage);
    comm.setThreadRoutine(&stubbornRoutine);
    comm.setStopTimeoutMs(20);
    ASSERT_EQ(comm.start(), 1);
    comm.stop();
    ASSERT_FALSE(comm.hasThread());

    // The stop signal the first thread never took must not end this one.
    comm.setThreadRoutine(&BaseCommunicator::baseThreadRoutine);
    ASSERT_EQ(comm.start(), 1);
    // The new thread posts index 1 for the secondary signal and records 3 as lastCode, just as a
    // thread started normally would.
    comm.signalSecondaryEvent(3);
    platform::WindowMessage m;
    ASSERT_TRUE(target.take(m, waitMs));
    EXPECT_EQ(m.wParam, 1u);
    EXPECT_EQ(comm.lastCode(), 3);
    comm.stop();
    EXPECT_FALSE(comm.hasThread());

    // The abandoned first thread, once released, also fails to post, so the single secondary
    // notification was the only one ever queued.
    ASSERT_TRUE(release());
    EXPECT_EQ(stubbornPostResult.load(), 0);
    EXPECT_EQ(target.size(), 0u);
}

} // namespace
