// The main window on the offscreen platform with recording pages: layout,
// page switching, close versus "Exit", the posted messages and the lamp.
#include "FakeCommunicator.h"

#include "app/MainWindowMessages.h"
#include "app/StatusBar.h"
#include "app/ZelmarFieldSetupMainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace apptest;

namespace {

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override { communicator = std::make_unique<FakeCommunicator>(journal); }
    // The window is destroyed before the global main-window pointer is cleared. Every override
    // cursor pushed by busy messages is then popped so the next test starts with none.
    void TearDown() override {
        window.reset();
        platform::setMainWindow(nullptr);
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
    }

    void open(int factoryMode = 0) {
        window = std::make_unique<ZelmarFieldSetupMainWindow>(communicator.get(), factoryMode);
        // The window is registered as the main window before create(), the point at which pages
        // are built and the communicator is started.
        platform::setMainWindow(window.get());
        window->create();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        sizeClient(1000, 700, 20);
        // The journal is cleared so each test sees only what its own actions record.
        journal.clear();
    }

    // Gives the client area exactly `width` x `height` pixels with a status
    // bar `statusHeight` pixels high.
    void sizeClient(int width, int height, int statusHeight) {
        window->statusBarControl()->setFixedHeight(statusHeight);
        // The frame is whatever the window adds around the client area. Adding it to the wanted
        // size makes the client area exactly width x height once the resize has been processed.
        const QSize frame = window->size() - window->clientArea()->size();
        window->resize(frame + QSize(width, height));
        QCoreApplication::processEvents();
        ASSERT_EQ(window->clientArea()->size(), QSize(width, height));
    }

    // Where page `index` lies in the client area.
    QRect inClient(int index) const {
        BasePage* page = window->page(index);
        // The page's origin is mapped into client-area coordinates, so the result can be compared
        // with pageRect().
        return QRect(page->mapTo(window->clientArea(), QPoint(0, 0)), page->size());
    }

    void deliverPosted() {
        // Messages sent with post() arrive as posted events and are only handled once these calls
        // run.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    void clickRow(int row) {
        QTreeWidget* list = window->pageList();
        const QRect rect = list->visualItemRect(list->topLevelItem(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    }

    Journal journal;
    std::unique_ptr<FakeCommunicator> communicator;
    std::unique_ptr<ZelmarFieldSetupMainWindow> window;
};

// Each case holds one client size and status bar height, with the geometries expected for the page
// list, list column, page area and Refresh button.
struct LayoutCase {
    int width, height, statusHeight;
    QRect list;
    int columnWidth;
    QRect pageRect;
    QRect button;
};

TEST_F(MainWindowTest, LaysOutListPageAndButtonFromClientSize) {
    // The list takes 0.2 of the width and runs down to the status bar, and its column is 2 pixels
    // narrower. Pages take 0.9 of the height, and the button fills the rest above the bar: 700 -
    // 20 - 630 = 50, and 801 - 23 - 720 = 58. For the second case, the page width is 1279 - 255 =
    // 1024.
    const LayoutCase cases[] = {
        // 1000 x 700 with a 20-pixel status bar: list 200 x 680, pages x 200..1000, y 0..630,
        // button y 630..680.
        {1000, 700, 20, QRect(0, 0, 200, 680), 198, QRect(200, 0, 800, 630), QRect(200, 630, 800, 50)},
        // Fractions are cut off, not rounded: 0.2 x 1279 = 255.8, 0.9 x 801 = 720.9.
        {1279, 801, 23, QRect(0, 0, 255, 778), 253, QRect(255, 0, 1024, 720), QRect(255, 720, 1024, 58)},
    };
    open();
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        sizeClient(c.width, c.height, c.statusHeight);
        EXPECT_EQ(window->pageList()->geometry(), c.list);
        EXPECT_EQ(window->pageList()->columnWidth(0), c.columnWidth);
        EXPECT_EQ(window->pageRect(), c.pageRect);
        EXPECT_EQ(window->pageArea()->geometry(), c.pageRect);
        EXPECT_EQ(inClient(0), c.pageRect) << "the current page follows the layout";
        EXPECT_EQ(window->refreshButton()->geometry(), c.button);
        EXPECT_EQ(window->statusBarControl()->geometry(),
                  QRect(0, c.height - c.statusHeight, c.width, c.statusHeight));
    }
}

TEST_F(MainWindowTest, CreationBuildsTitleRowsPagesAndShowsFirstPage) {
    // Here the window is built by hand instead of through open(), so the journal also shows the
    // creation steps and factory mode 1.
    window = std::make_unique<ZelmarFieldSetupMainWindow>(communicator.get(), 1);
    platform::setMainWindow(window.get());
    unsigned message = 0;
    EXPECT_EQ(communicator->getNotifyTarget(message), window.get());
    EXPECT_EQ(message, 0x467U);

    window->create();
    const QString title = QStringLiteral("Ostrel Zelmar Field Utility - Version 1.03.001");
    EXPECT_EQ(window->windowTitle(), title);
    EXPECT_EQ(window->statusBarControl()->interfaceText(), title + QStringLiteral("Fake HART"));
    EXPECT_EQ(window->refreshButton()->text(), QStringLiteral("Refresh"));
    EXPECT_EQ(window->refreshButton()->font().pointSize(), 18);

    // The configuration file items, a separator, and Exit last as command 1025.
    const QList<QAction*> items = window->fileMenu()->actions();
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(window->fileMenu()->title(), QStringLiteral("File"));
    EXPECT_EQ(items[0]->text(), QStringLiteral("Save Configuration..."));
    EXPECT_EQ(items[1]->text(), QStringLiteral("Load Configuration..."));
    EXPECT_TRUE(items[2]->isSeparator());
    EXPECT_EQ(items.back()->text(), QStringLiteral("Exit"));
    EXPECT_EQ(items.back()->data().toInt(), 1025);

    const QStringList rows{"General Parameters", "Process Data", "Output Setup"};
    QTreeWidget* list = window->pageList();
    ASSERT_EQ(list->topLevelItemCount(), 3);
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(list->topLevelItem(row)->text(0), rows[row]);
        EXPECT_EQ(list->topLevelItem(row)->data(0, Qt::UserRole).toInt(), row);
        EXPECT_FALSE(list->topLevelItem(row)->icon(0).isNull()) << "row " << row;
    }
    // The wrench marks the two setup pages, the information sign the live values.
    const auto iconImage = [&](int row) { return list->topLevelItem(row)->icon(0).pixmap(16, 16).toImage(); };
    EXPECT_EQ(iconImage(0), iconImage(2));
    EXPECT_NE(iconImage(0), iconImage(1));

    // Each page is created and given its texts in index order. Only after all three exist is page
    // 0 activated, still hidden.
    EXPECT_EQ(journal, (Journal{"createPage 0 1", "page0 create", "page0 texts", "createPage 1 1",
                                "page1 create", "page1 texts", "createPage 2 1", "page2 create",
                                "page2 texts", "page0 activate-hidden"}))
        << "page 0 is selected before the window is shown";
    EXPECT_EQ(window->currentPage(), 0);

    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_TRUE(window->page(0)->isVisible());
    EXPECT_FALSE(window->page(1)->isVisible());
    EXPECT_FALSE(window->page(2)->isVisible());
    EXPECT_EQ(window->page(0)->getFactoryMode(), 1);
}

TEST_F(MainWindowTest, ClickingRowsSwitchesPages) {
    open();
    clickRow(1);
    EXPECT_EQ(journal, (Journal{"page0 commit", "page1 activate"}));
    EXPECT_EQ(window->currentPage(), 1);
    EXPECT_FALSE(window->page(0)->isVisible());
    EXPECT_TRUE(window->page(1)->isVisible());
    EXPECT_EQ(inClient(1), window->pageRect());

    journal.clear();
    clickRow(1);
    EXPECT_EQ(journal, (Journal{"page1 commit", "page1 activate"}))
        << "the current row commits and reactivates";
    EXPECT_TRUE(window->page(1)->isVisible());

    journal.clear();
    QTreeWidget* list = window->pageList();
    const QRect last = list->visualItemRect(list->topLevelItem(2));
    // The click lands 40 pixels below the last row, where there is no item.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(last.center().x(), last.bottom() + 40));
    EXPECT_TRUE(journal.empty()) << "a click beside the rows is ignored";
    EXPECT_EQ(window->currentPage(), 1);
}

TEST_F(MainWindowTest, RefreshActivatesCurrentPage) {
    open();
    QTest::mouseClick(window->refreshButton(), Qt::LeftButton);
    EXPECT_EQ(journal, (Journal{"page0 activate"}));
}

TEST_F(MainWindowTest, MissingPageKeepsItsRowAndShowsNothing) {
    // createPage returns nullptr for index 1, yet the list still has that row.
    communicator->missingPages = {1};
    open();
    clickRow(1);
    EXPECT_EQ(journal, (Journal{"page0 commit"}));
    EXPECT_EQ(window->currentPage(), 1);
    EXPECT_FALSE(window->page(0)->isVisible());

    journal.clear();
    QTest::mouseClick(window->refreshButton(), Qt::LeftButton);
    // With no page at index 1, neither Refresh nor the notification records anything.
    window->post(communicatorNotifyMessage, 5, 0);
    deliverPosted();
    clickRow(2);
    EXPECT_EQ(journal, (Journal{"page2 activate"})) << "nothing to commit when leaving the missing page";
}

TEST_F(MainWindowTest, CloseBoxCommitsCurrentPageButExitDoesNot) {
    struct Case {
        const char* name;
        bool fromMenu;
        Journal expected;
    };
    // Closing through the close box commits the current page; File/Exit records nothing.
    const Case cases[] = {
        {"close box", false, {"page2 commit"}},
        {"File/Exit", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open();
        clickRow(2);
        journal.clear();
        if (c.fromMenu)
            window->fileMenu()->actions().back()->trigger();
        else
            window->close();
        EXPECT_EQ(journal, c.expected);
        EXPECT_FALSE(window->isVisible());
        window.reset();
    }
}

TEST_F(MainWindowTest, StatusTextMessageShowsTextOrEmpties) {
    open();
    const std::string text = "Reading system configuration";
    // The status text travels as a pointer in wParam, so the string must stay alive until the
    // message is delivered. A value of 0 empties the text.
    window->post(statusTextMessage, reinterpret_cast<std::uintptr_t>(&text), 0);
    deliverPosted();
    EXPECT_EQ(window->statusBarControl()->statusText(), QString::fromStdString(text));
    window->post(statusTextMessage, 0, 0);
    deliverPosted();
    EXPECT_EQ(window->statusBarControl()->statusText(), QString());
}

TEST_F(MainWindowTest, NotificationGoesToCurrentPage) {
    open();
    clickRow(2);
    journal.clear();
    window->post(communicatorNotifyMessage, 4, 0);
    deliverPosted();
    EXPECT_EQ(journal, (Journal{"page2 notify 4"}));
}

TEST_F(MainWindowTest, BusyMessageShowsWaitCursorAndHoldsInputBack) {
    open();
    // Two busy messages are posted on purpose; a single idle message must undo both.
    window->post(busyCursorMessage, 1, 0);
    window->post(busyCursorMessage, 1, 0);
    deliverPosted();
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    EXPECT_TRUE(window->isBlockingInput());
    // Input is held back without a grab, which would also take the mouse from
    // any box opened meanwhile.
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    window->refreshButton()->setFocus();
    QTest::keyClick(window->refreshButton(), Qt::Key_Space);
    clickRow(1);
    EXPECT_EQ(journal, Journal{}) << "no key or click reaches the window while busy";

    window->post(busyCursorMessage, 0, 0);
    deliverPosted();
    // Override cursors stack, so the window must restore every one it set.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "one idle undoes repeated busy messages";
    EXPECT_FALSE(window->isBlockingInput());
    clickRow(1);
    EXPECT_EQ(journal, (Journal{"page0 commit", "page1 activate"}));
    journal.clear();

    window->post(busyCursorMessage, 1, 0);
    // Only 1 means busy; any other value is treated as idle.
    window->post(busyCursorMessage, 2, 0);
    deliverPosted();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "any value but 1 means idle";
}

TEST_F(MainWindowTest, DestructionDeletesPagesAndLeavesNoDanglingTarget) {
    open();
    EXPECT_EQ(communicator->livePages, 3);
    window.reset();
    EXPECT_EQ(communicator->livePages, 0);
    unsigned message = 0;
    // Once the window is gone, the communicator has no notify target left.
    EXPECT_EQ(communicator->getNotifyTarget(message), nullptr);
}

// The dominant colour of the lamp's middle pixel: 'r', 'g' or 'y' (gray).
char lampColour(const StatusBar& bar) {
    // The lamp's pixel at (6, 8) is examined. Red or green must exceed twice each other channel,
    // and gray needs all channels within 16 of each other. Gray is reported as 'y'.
    const QColor c = bar.lampPixmap().toImage().pixelColor(6, 8);
    if (c.red() > 2 * c.green() && c.red() > 2 * c.blue())
        return 'r';
    if (c.green() > 2 * c.red() && c.green() > 2 * c.blue())
        return 'g';
    if (std::abs(c.red() - c.green()) < 16 && std::abs(c.green() - c.blue()) < 16)
        return 'y';
    return '?';
}

TEST_F(MainWindowTest, LampIsGrayThenBlinksRedUntilLinkIsGood) {
    open();
    StatusBar& bar = *window->statusBarControl();
    EXPECT_EQ(bar.ledState(), StatusBar::ledGray);
    EXPECT_EQ(lampColour(bar), 'y');
    EXPECT_FALSE(bar.isBlinking());

    window->post(linkStateMessage, 0, 0);
    deliverPosted();
    EXPECT_EQ(bar.ledState(), StatusBar::ledRed);
    EXPECT_EQ(lampColour(bar), 'r');
    EXPECT_TRUE(bar.isBlinking());

    // Each tick of the one-second timer flips between red and gray.
    const char expected[] = {'y', 'r', 'y', 'r'};
    for (char colour : expected) {
        bar.onTimer(StatusBar::blinkTimerId);
        EXPECT_EQ(lampColour(bar), colour);
    }

    window->post(linkStateMessage, 1, 0);
    deliverPosted();
    EXPECT_EQ(bar.ledState(), StatusBar::ledGreen);
    EXPECT_EQ(lampColour(bar), 'g');
    EXPECT_FALSE(bar.isBlinking()) << "green stays steady";

    // Only value 1 means a good link; 7 turns the lamp red again.
    window->post(linkStateMessage, 7, 0);
    deliverPosted();
    EXPECT_EQ(bar.ledState(), StatusBar::ledRed) << "any value but 1 is a bad link";
}

TEST_F(MainWindowTest, RedLampBlinksOnItsOwnTimer) {
    open();
    StatusBar& bar = *window->statusBarControl();
    bar.setLinkState(0);
    // The real window timer: within a little over a second the lamp turns gray.
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar.ledState() == StatusBar::ledGray; }, 3000));
}

TEST(StatusBarTest, PanesTakeTwoSixtyAndThirtyEightPercent) {
    QWidget parent;
    parent.resize(1000, 40);
    StatusBar bar;
    bar.create(&parent);
    bar.resize(1000, 20);
    EXPECT_EQ(bar.ledState(), StatusBar::ledGray);
    // On a 1000-pixel bar, the lamp pane is 20 pixels, the next pane 60% (600), and the last 38%
    // (380). Together they cover exactly 20 + 600 + 380 = 1000.
    EXPECT_EQ(bar.paneRect(0).width(), 20);
    EXPECT_EQ(bar.paneRect(1).x(), 20);
    EXPECT_EQ(bar.paneRect(1).width(), 600);
    EXPECT_EQ(bar.paneRect(2).x(), 620);
    EXPECT_EQ(bar.paneRect(2).width(), 380);

    bar.setStatusText("x");
    // A null text empties the status pane.
    bar.setStatusText(nullptr);
    EXPECT_EQ(bar.statusText(), QString());
}

} // namespace
