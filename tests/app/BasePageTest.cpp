/*
 * Tests BasePage's two uses: as a hidden child page inside a host window, and as a dialog run with
 * exec. HostWindow plays the main window. It hosts pages, switches between them with commit, hide,
 * show and activate, and records every message posted to it. It forwards communicator
 * notifications to the current page and copies the status string out of the message when it is
 * delivered. The fixture registers the host as the main window for each test and removes the Qt
 * platform hooks afterwards, so each test installs them only if it needs them.
 */
#include "app/BasePage.h"
#include "app/BaseFoundationHARTPage.h"
#include "app/HARTCOMDlg.h"
#include "app/MainWindowMessages.h"
#include "hart/BaseCommunicator.h"
#include "hart/FoundationHARTCommunicator.h"
#include "platform/Clock.h"
#include "platform/MessageTarget.h"
#include "platform/Report.h"
#include "platform/ui/DialogBuilder.h"
#include "platform/ui/QtPlatformHooks.h"
#include "platform/ui/Window.h"

#include "support/FakeClock.h"
#include "support/QueueMessageTarget.h"
#include "support/ReportCapture.h"
#include "ui/UiTestSupport.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Stands in for the main window: hosts pages the way it does and records
// the messages pages post to it, reading a status text when it arrives.
class HostWindow : public QWidget, public platform::ui::Window {
public:
    // One recorded message. statusText is filled only for the status message, because its wParam
    // carries the address of the page's string.
    struct Received {
        std::uint32_t message;
        std::uintptr_t wParam;
        std::string statusText; // for the status message: the text at delivery
    };
    std::vector<Received> received;
    std::function<void()> onAnyMessage;
    BasePage* current = nullptr;

    void host(BasePage& page, BaseCommunicator* communicator) {
        page.createWindow(this, communicator);
        page.applyTranslatedTexts();
    }
    void select(BasePage& page) {
        if (current != nullptr) {
            current->commitPage();
            current->hide();
        }
        page.setGeometry(10, 0, 400, 300);
        page.show();
        page.activate();
        current = &page;
    }

protected:
    // The status string is read when the message is handled, not when it was posted. A text
    // changed or cleared in between is therefore what gets recorded.
    std::intptr_t onMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t) override {
        Received r{message, wParam, {}};
        if (message == statusTextMessage && wParam != 0) {
            r.statusText = *reinterpret_cast<const std::string*>(wParam);
        }
        // Forwards notifications to the selected page, the way the real main window routes
        // communicator events.
        if (message == communicatorNotifyMessage && current != nullptr) {
            current->onCommunicatorNotify(static_cast<unsigned>(wParam));
        }
        received.push_back(r);
        if (onAnyMessage) {
            onAnyMessage();
        }
        return 0;
    }
};

// A hosted page on the COM port dialog's template, recording the protocol.
class ProtocolPage : public BasePage {
public:
    explicit ProtocolPage(int factoryMode = 0) : BasePage(factoryMode) {}
    std::vector<std::string> calls;
    std::vector<std::pair<int, int>> texts; // registered by registerTranslatedTexts

    // Builds the page from the same template the COM port dialog uses, so the template's controls
    // exist for the tests.
    void createWindow(QWidget* parent, BaseCommunicator* communicator) override {
        BasePage::createWindow(parent, communicator);
        createFromTemplate("122", parent);
    }
    // Records whether the page was already visible. If select showed the page after activating it,
    // this would log "activate-hidden".
    void activate() override { calls.push_back(isVisible() ? "activate" : "activate-hidden"); }
    void commitPage() override { calls.push_back("commit"); }
    void onCommunicatorNotify(unsigned wParam) override {
        calls.push_back("notify " + std::to_string(wParam));
    }
    void registerTranslatedTexts() override {
        for (const auto& [control, string] : texts) {
            mapControlText(control, string);
        }
    }
    void setStatus(const std::string& text) { statusText = text; }
    // Exposes the address the page posts, so a test can compare it with the message's wParam.
    const std::string* statusAddress() const { return &statusText; }
};

class PageTest : public testing::Test {
protected:
    // Installs the host as main window so pages post to it. The previous main window is restored
    // in TearDown.
    void SetUp() override {
        previousMain = platform::setMainWindow(&host);
        host.resize(500, 400);
        host.show();
    }
    void TearDown() override {
        platform::setMainWindow(previousMain);
        platform::ui::removeQtPlatformHooks();
    }

    HostWindow host;
    platform::MessageTarget* previousMain = nullptr;
};

TEST_F(PageTest, HostDrivesTheProtocolOnHiddenChildPages) {
    BaseCommunicator communicator;
    ProtocolPage first(1);
    ProtocolPage second(1);
    host.host(first, &communicator);
    host.host(second, &communicator);

    EXPECT_EQ(first.getCommunicator(), &communicator);
    EXPECT_EQ(first.getFactoryMode(), 1);
    EXPECT_EQ(first.parentWidget(), &host);
    EXPECT_FALSE(first.isWindow());
    EXPECT_TRUE(first.isHidden()) << "a page stays hidden until selected";
    EXPECT_NE(first.control(HARTCOMDlg::portComboId), nullptr);

    // Traced call order: selecting first activates it. Selecting second commits first and
    // activates second. Selecting second again commits and then activates second.
    host.select(first);
    host.select(second);
    host.select(second); // the current row again: commit, then activate
    EXPECT_EQ(first.calls, (std::vector<std::string>{"activate", "commit"}));
    EXPECT_EQ(second.calls, (std::vector<std::string>{"activate", "commit", "activate"}));
    EXPECT_TRUE(first.isHidden());
    EXPECT_TRUE(second.isVisible());
    EXPECT_EQ(second.geometry(), QRect(10, 0, 400, 300));

    // The notification is posted, so the test waits for the event loop to deliver it. The host
    // then hands it to the current page, which is second.
    host.post(communicatorNotifyMessage, 4, 0);
    ASSERT_TRUE(uitest::waitUntil([&] { return !host.received.empty(); }));
    EXPECT_EQ(second.calls.back(), "notify 4");
}

TEST_F(PageTest, TranslatedTextsReplaceTemplateTextsWhereControlAndStringExist) {
    const struct {
        const char* name;
        std::vector<std::pair<int, int>> pairs;
        int control;
        const char* expected;
    } cases[] = {
        {"string replaces the caption", {{1, 135}}, 1, "Cancel"},
        {"control not in the template is skipped", {{4242, 135}}, 1, "OK"},
        {"string not in the table keeps the template text", {{1, 99999}}, 1, "OK"},
        {"a later pair for the same control wins", {{1, 9}, {1, 10}}, 1, "File"},
        {"labels are relabelled too", {{-1, 5}}, -1, "Refresh"},
        {"other controls are left alone", {{1, 135}}, 2, "Cancel"},
    };
    // Each case uses a fresh page whose pairs are registered through registerTranslatedTexts. A
    // pair takes effect only when both the control and the string exist.
    for (const auto& c : cases) {
        ProtocolPage page;
        page.texts = c.pairs;
        host.host(page, nullptr);
        QWidget* control = page.control(c.control);
        ASSERT_NE(control, nullptr) << c.name;
        EXPECT_EQ(platform::ui::controlText(*control), c.expected) << c.name;
    }
}

TEST_F(PageTest, EnterAndEscapeNeverCloseAHostedPage) {
    ProtocolPage page;
    host.host(page, nullptr);
    host.select(page);
    QSignalSpy finished(&page, &QDialog::finished);
    QWidget* combo = page.control(HARTCOMDlg::portComboId);
    // The keys go both to the focused combo and to the page itself, and then the template's own OK
    // and Cancel are clicked. A hosted page must stay visible and never emit finished.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        QTest::keyClick(combo, key);
        QTest::keyClick(&page, key);
    }
    QTest::mouseClick(page.control(1), Qt::LeftButton); // its OK button
    QTest::mouseClick(page.control(2), Qt::LeftButton); // its Cancel button
    EXPECT_TRUE(page.isVisible());
    EXPECT_EQ(finished.count(), 0);
}

TEST_F(PageTest, EnterAndEscapeEndADialogStylePage) {
    const struct {
        Qt::Key key;
        int expected;
    } cases[] = {
        {Qt::Key_Return, QDialog::Accepted},
        {Qt::Key_Enter, QDialog::Accepted},
        {Qt::Key_Escape, QDialog::Rejected},
    };
    for (const auto& c : cases) {
        // A page built with a template number runs as a modal dialog. The callback fires once exec
        // shows it and presses the key in the combo.
        BasePage page(122, &host, nullptr, 0);
        uitest::whenModalAppears([&](QWidget* modal) {
            QWidget* combo = platform::ui::findControl(*modal, HARTCOMDlg::portComboId);
            combo->setFocus();
            QTest::keyClick(combo, c.key);
        });
        EXPECT_EQ(page.exec(), c.expected) << c.key;
    }
}

TEST_F(PageTest, StatusTextAndBusyArePostedToTheMainWindowInOrder) {
    ProtocolPage page;
    page.setStatus("Reading...");
    // Only clearStatusText and the two busy calls post messages. setStatus just sets the string,
    // so three messages arrive, in call order.
    page.postBusy(1);
    page.clearStatusText();
    page.postBusy(0);
    EXPECT_TRUE(page.getStatusText().empty());
    EXPECT_TRUE(host.received.empty()) << "posted, not sent";
    ASSERT_TRUE(uitest::waitUntil([&] { return host.received.size() == 3; }));
    EXPECT_EQ(host.received[0].message, busyCursorMessage);
    EXPECT_EQ(host.received[0].wParam, 1u);
    EXPECT_EQ(host.received[1].message, statusTextMessage);
    EXPECT_EQ(host.received[1].wParam, reinterpret_cast<std::uintptr_t>(page.statusAddress()));
    // Empty because the text was cleared before the event loop delivered the message.
    EXPECT_EQ(host.received[1].statusText, "");
    EXPECT_EQ(host.received[2].message, busyCursorMessage);
    EXPECT_EQ(host.received[2].wParam, 0u);
}

TEST_F(PageTest, WithoutAMainWindowNothingIsPosted) {
    // TearDown puts the previous main window back, so this affects only this test.
    platform::setMainWindow(nullptr);
    ProtocolPage page;
    page.setStatus("x");
    page.clearStatusText();
    page.postBusy(1);
    EXPECT_TRUE(page.getStatusText().empty());
    QCoreApplication::processEvents();
    EXPECT_TRUE(host.received.empty());
}

// With zero time the pump returns before handling the posted message. Only the explicit
// processEvents delivers it.
TEST_F(PageTest, PumpForZeroMillisecondsTakesNoMessage) {
    platform::ui::installQtPlatformHooks();
    host.post(0x500, 1, 0);
    BasePage::pumpMessagesFor(0);
    EXPECT_TRUE(host.received.empty());
    QCoreApplication::processEvents();
    EXPECT_EQ(host.received.size(), 1u);
}

// The fake clock moves only when the second message is handled, so the pump stops after exactly
// two messages without sleeping.
TEST_F(PageTest, PumpDeliversMessagesUntilTheTimeHasPassed) {
    platform::ui::installQtPlatformHooks();
    platform::FakeClock clock;
    platform::ScopedClock useClock(clock);
    // The time passes only when the second message is handled.
    host.onAnyMessage = [&] {
        if (host.received.size() == 2) {
            clock.advance(1000);
        }
    };
    host.post(0x500, 1, 0);
    host.post(0x500, 2, 0);
    BasePage::pumpMessagesFor(1000);
    ASSERT_EQ(host.received.size(), 2u);
    EXPECT_EQ(host.received[1].wParam, 2u);
    EXPECT_EQ(clock.totalSlept(), 0u) << "the pump keeps processing; it does not sleep";
}

// Without the hooks, which TearDown removes, the pump has no event loop to run. It only sleeps 250
// ms on the fake clock and delivers nothing.
TEST_F(PageTest, PumpWithoutWindowSystemJustLetsTheTimePass) {
    platform::FakeClock clock;
    platform::ScopedClock useClock(clock);
    host.post(0x500, 1, 0);
    BasePage::pumpMessagesFor(250);
    EXPECT_EQ(clock.totalSlept(), 250u);
    EXPECT_TRUE(host.received.empty());
}

// The pump runs inside the main loop from a zero-delay timer. A real 20 ms timer quits, and since
// the fake clock stands still, only that quit can end the pump. The safety timer exits with 99
// after 10 s, so a pump that swallowed the quit fails the test instead of hanging it.
TEST_F(PageTest, QuitDuringThePumpEndsItAndStillEndsTheMainLoop) {
    platform::ui::installQtPlatformHooks();
    platform::FakeClock clock; // never advances by itself: only the quit can end the pump
    platform::ScopedClock useClock(clock);
    bool pumpReturned = false;
    std::uint64_t clockWhenReturned = 0;
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(20, [] { QCoreApplication::quit(); });
        BasePage::pumpMessagesFor(1000);
        pumpReturned = true;
        clockWhenReturned = clock.nowMs();
    });
    const std::uint64_t start = clock.nowMs();
    QTimer safety;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, [&] {
        clock.advance(10000); // frees a pump that missed the quit
        QCoreApplication::exit(99);
    });
    safety.start(10000);
    EXPECT_EQ(QCoreApplication::exec(), 0) << "the quit must reach the main loop";
    EXPECT_TRUE(pumpReturned);
    EXPECT_EQ(clockWhenReturned, start) << "the pump ended because of the quit, not the time";
}

TEST_F(PageTest, DialogStylePageGivesTheCommunicatorsTargetBack) {
    platform::QueueMessageTarget other;
    const struct {
        const char* name;
        platform::MessageTarget* initialTarget;
        unsigned initialMessage;
        platform::MessageTarget* expectedTarget;
        unsigned expectedMessage;
    } cases[] = {
        {"main window target is put back", &host, communicatorNotifyMessage, &host,
         communicatorNotifyMessage},
        {"no target: nothing to put back", nullptr, 0, &other, 0x500},
        {"target without message: nothing to put back", &host, 0, &other, 0x500},
    };
    // A dialog-style page gives the communicator's target back on destruction only when both the
    // target and the message were set beforehand. In the other cases, the target set inside the
    // page's lifetime stays.
    for (const auto& c : cases) {
        BaseCommunicator communicator;
        communicator.setNotifyTarget(c.initialTarget, c.initialMessage);
        {
            BasePage page(122, &host, &communicator, 0);
            communicator.setNotifyTarget(&other, 0x500); // e.g. the page takes the notifications
        }
        unsigned message = 0;
        EXPECT_EQ(communicator.getNotifyTarget(message), c.expectedTarget) << c.name;
        EXPECT_EQ(message, c.expectedMessage) << c.name;
    }
}

TEST_F(PageTest, HostedPageLeavesTheTargetAsItIs) {
    BaseCommunicator communicator;
    communicator.setNotifyTarget(&host, communicatorNotifyMessage);
    platform::QueueMessageTarget other;
    {
        ProtocolPage page;
        host.host(page, &communicator);
        communicator.setNotifyTarget(&other, 0x500);
    }
    unsigned message = 0;
    EXPECT_EQ(communicator.getNotifyTarget(message), &other);
    EXPECT_EQ(message, 0x500u);
}

TEST_F(PageTest, HartPageHoldsTheCommunicatorWithItsHartType) {
    FoundationHARTCommunicator hart;
    BaseCommunicator plain;
    BaseFoundationHARTPage page(0);
    page.createWindow(&host, &hart);
    EXPECT_EQ(page.getHARTCommunicator(), &hart);
    EXPECT_EQ(page.getCommunicator(), &hart);
    // A second createWindow rebinds the page. The HART accessor is null for a communicator that is
    // not a FoundationHARTCommunicator, while the plain accessor still returns it.
    page.createWindow(&host, &plain);
    EXPECT_EQ(page.getHARTCommunicator(), nullptr) << "not a HART communicator";
    EXPECT_EQ(page.getCommunicator(), &plain);
}

TEST_F(PageTest, MissingTemplateIsReportedAndTheDialogDoesNotRun) {
    platform::ReportCapture capture;
    // No template has this number, so exec returns -1 without a dialog. Exactly one report is
    // captured, and it names the number.
    BasePage page(4711, &host, nullptr, 0);
    EXPECT_EQ(page.exec(), -1);
    ASSERT_EQ(capture.messages().size(), 1u);
    EXPECT_NE(capture.messages()[0].find("4711"), std::string::npos) << capture.messages()[0];
}

} // namespace
