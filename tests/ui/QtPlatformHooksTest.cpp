/*
 * Tests what installQtPlatformHooks provides. Reports appear as modal warning boxes on the UI
 * thread, even from other threads, and the numeric locale is reset to C. The message pump delivers
 * pending messages and treats a pending quit specially. Removing the hooks restores the headless
 * defaults. The fixture installs the hooks before each test and removes them after, and boxes are
 * answered through uitest::whenModalAppears.
 */
#include "platform/ui/QtPlatformHooks.h"

#include "platform/MessagePump.h"
#include "platform/Report.h"
#include "platform/ui/Window.h"

#include "ui/UiTestSupport.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <string>
#include <thread>

namespace {

class QtHooks : public testing::Test {
protected:
    void SetUp() override { platform::ui::installQtPlatformHooks(); }
    void TearDown() override { platform::ui::removeQtPlatformHooks(); }
};

struct SeenBox {
    std::string text;
    bool onUiThread = false;
    bool hasOnlyOk = false;
    bool isWarning = false;
};

// Reads the modal box and presses its OK button.
void answerBox(QWidget* modal, SeenBox& seen) {
    // A failed ASSERT returns only from this helper, leaving the box unclicked and `seen` empty,
    // so the caller's checks fail too.
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    seen.text = box->text().toStdString();
    // Compares the box's own thread affinity, not the thread of the caller that reported.
    seen.onUiThread = box->thread() == qApp->thread();
    seen.hasOnlyOk = box->buttons().size() == 1 && box->standardButtons() == QMessageBox::Ok;
    seen.isWarning = box->icon() == QMessageBox::Warning;
    box->button(QMessageBox::Ok)->click();
}

TEST_F(QtHooks, ReportOnTheUiThreadShowsAModalBoxWithOk) {
    SeenBox seen;
    uitest::whenModalAppears([&](QWidget* modal) { answerBox(modal, seen); });
    platform::report("Could not register HART COM0");
    EXPECT_EQ(seen.text, "Could not register HART COM0");
    EXPECT_TRUE(seen.hasOnlyOk);
    EXPECT_TRUE(seen.isWarning);
    EXPECT_TRUE(seen.onUiThread);
}

TEST_F(QtHooks, ReportFromAnotherThreadShowsTheBoxOnTheUiThreadAndWaitsForIt) {
    std::atomic<bool> returned{false};
    bool returnedWhileBoxOpen = true;
    SeenBox seen;
    // The callback waits 30 ms before sampling `returned`. If report did not block until the box
    // closed, the worker would have set it by then.
    uitest::whenModalAppears([&](QWidget* modal) {
        QThread::msleep(30);
        returnedWhileBoxOpen = returned.load();
        answerBox(modal, seen);
    });
    std::thread worker([&] {
        platform::report("from the worker");
        returned = true;
    });
    // waitUntil bounds the wait, so a box that never appears fails the test instead of hanging it.
    ASSERT_TRUE(uitest::waitUntil([&] { return returned.load(); }));
    worker.join();
    EXPECT_EQ(seen.text, "from the worker");
    EXPECT_TRUE(seen.onUiThread);
    EXPECT_TRUE(seen.hasOnlyOk);
    EXPECT_FALSE(returnedWhileBoxOpen) << "the report returns only once the box is closed";
}

TEST_F(QtHooks, NumbersAreFormattedInTheCLocale) {
    // The hooks are removed first, so that the install below is what changes the locale. The
    // German snprintf proves the locale really took effect beforehand.
    platform::ui::removeQtPlatformHooks();
    // The test environment has the locale: missing, the test fails rather than passing unproven.
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr)
        << "German locale de_DE.UTF-8 missing: run scripts/setup-deps.sh";
    char german[16];
    std::snprintf(german, sizeof german, "%.1f", 1.5);
    ASSERT_STREQ(german, "1,5");
    platform::ui::installQtPlatformHooks();
    // Installing the hooks must leave LC_NUMERIC at "C", so printf-style formatting uses a decimal
    // point.
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", 1.5);
    EXPECT_STREQ(text, "1.5");
}

class CountingWindow : public platform::ui::Window {
public:
    int received = 0;

protected:
    // Counts every message delivered, whatever its id.
    std::intptr_t onMessage(std::uint32_t, std::uintptr_t, std::intptr_t) override {
        ++received;
        return 0;
    }
};

TEST_F(QtHooks, PumpDeliversPendingMessagesWithoutWaiting) {
    ASSERT_TRUE(platform::hasMessagePump());
    CountingWindow window;
    // Both posts are queued; a single pump must deliver both and return true.
    window.post(1, 0, 0);
    window.post(2, 0, 0);
    EXPECT_TRUE(platform::pumpPendingMessages());
    EXPECT_EQ(window.received, 2);
    // Nothing pending: returns at once.
    EXPECT_TRUE(platform::pumpPendingMessages());
}

TEST_F(QtHooks, QuitRequestStopsPumpsButStillEndsTheMainLoop) {
    bool pumpDuringQuit = true;
    bool pumpAfterQuitAgain = true;
    // A quit arriving inside a nested pump makes that pump return false, and later pumps return
    // false too while the quit is pending. The main loop must still end with exit code 0.
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(0, [] { QCoreApplication::quit(); });
        // The quit arrives inside this pump.
        pumpDuringQuit = platform::pumpPendingMessages();
        pumpAfterQuitAgain = platform::pumpPendingMessages();
    });
    QTimer safety;
    safety.setSingleShot(true);
    // If the quit were lost, this timer ends the loop after 10 s with code 99, so the test fails
    // instead of hanging.
    QObject::connect(&safety, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    safety.start(10000);
    const int result = QCoreApplication::exec();
    EXPECT_EQ(result, 0) << "the main loop must end through the quit, not the safety timer";
    EXPECT_FALSE(pumpDuringQuit);
    EXPECT_FALSE(pumpAfterQuitAgain) << "a pending quit keeps pumps short";
    // Once the main loop has ended, pumping works normally again.
    EXPECT_TRUE(platform::pumpPendingMessages());
}

// Runs without the fixture, so it installs and removes the hooks itself.
TEST(QtHooksRemoved, RestoreTheHeadlessDefaults) {
    platform::ui::installQtPlatformHooks();
    EXPECT_TRUE(platform::hasMessagePump());
    platform::ui::removeQtPlatformHooks();
    EXPECT_FALSE(platform::hasMessagePump());
    // No sink installed means reports go to standard error, not to a box.
    EXPECT_FALSE(platform::setReportSink(nullptr));
}

} // namespace
