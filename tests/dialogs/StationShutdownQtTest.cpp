// A Qt station ending while a component reports from the worker thread: the
// shutdown must not wait for the message box, and the box must still come up.
#include "core/StationFixture.h"

#include "core/StationMessages.h"
#include "platform/ui/QtPlatformHooks.h"
#include "support/QueueMessageTarget.h"
#include "ui/UiTestSupport.h"

#include <QAbstractButton>
#include <QMessageBox>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using ::testing::HasSubstr;

namespace {

class StationShutdownQt : public StationFixture {
protected:
    void SetUp() override {
        StationFixture::SetUp();
        platform::ui::installQtPlatformHooks();
        platform::setMainWindow(&window);
    }

    void TearDown() override {
        platform::ui::removeQtPlatformHooks();
        StationFixture::TearDown();
    }

    platform::QueueMessageTarget window;
};

TEST_F(StationShutdownQt, ComponentReportingInItsShutDownNeitherStallsNorLosesTheMessage) {
    // Slot 0 reads a value its key lacks while it shuts down on the worker
    // thread; every other slot is configured and disabled, so the build itself
    // reports nothing.
    std::string hive = "[]\n\"StationID\"=\"ST-1\"\n\n[Component0]\n\"Enabled\"=dword:00000001\n"
                       "\"BrickName\"=\"TestBrick\"\n\"ClassName\"=\"ReportingComponent\"\n\n";
    for (int slot = 1; slot < 35; ++slot) {
        hive += "[Component" + std::to_string(slot) + "]\n\"Enabled\"=dword:00000000\n\n";
    }
    writeHive(hive);
    TestManager::instance()->postInitComponents();
    platform::WindowMessage message;
    ASSERT_TRUE(window.take(message, 10000));
    ASSERT_EQ(message.message, msgComponentsBuilt);

    std::vector<std::string> shown;
    uitest::whenModalAppears(
        [&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            shown.push_back(box->text().toStdString());
            box->button(QMessageBox::Ok)->click();
        },
        60000);

    const auto start = std::chrono::steady_clock::now();
    TestManager::shutDown();
    const auto took = std::chrono::steady_clock::now() - start;

    // The worker ended on its own (it was not given up after the time-out).
    EXPECT_EQ(brickJournalCount("shutDown", 0), 1);
    EXPECT_EQ(brickJournalCount("destroyed", 0), 1);
    // Generous for a loaded machine; a worker held by the box would take the
    // full time-out of TestManager::threadEndTimeoutMs.
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_TRUE(shown.empty()) << "the box waits until the UI thread serves its events";

    ASSERT_TRUE(uitest::waitUntil([&] { return !shown.empty(); }, 20000)) << "the message was lost";
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_THAT(shown[0], HasSubstr("Error getting DWORD value for registry key 'ShutDownDelay'"));
}

} // namespace
