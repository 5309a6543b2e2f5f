// The real main window with the real report sink, the real communicator and
// the transmitter simulator. Message boxes a page opens while it is busy must
// close on a mouse click delivered through the window system, as a
// technician's click is, and show the arrow rather than the hourglass. On a
// small screen every control of every page must be reachable.
#include "app/FoundationHARTOutputSetupPage.h"
#include "app/FoundationHARTOutputSetupUnitsPage.h"
#include "app/MainWindowMessages.h"
#include "app/ProgressDialog.h"
#include "app/StatusBar.h"
#include "app/TransmitterToolHooks.h"
#include "app/ZelmarFieldSetupMainWindow.h"

#include "core/TempHive.h"
#include "hart/FoundationHARTCommunicator.h"
#include "hart/HARTDLL_2013Component.h"
#include "platform/MessageTarget.h"
#include "platform/Numbers.h"
#include "platform/ui/DialogBuilder.h"
#include "platform/ui/QtPlatformHooks.h"
#include "platform/ui/QtText.h"
#include "support/SimulatorOnPty.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <QProgressBar>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// What happened to one box.
struct SeenBox {
    std::string text;
    bool closedByClick = false;
    bool arrowCursor = false; // the cursor shown over the box
};

// Watches for modal message boxes while an operation runs on this thread, and
// clicks each one's OK button with a synthesized mouse press and release on
// its window. A box that does not close on the click is closed after a while,
// so a failing test ends instead of hanging.
class BoxClicker {
public:
    BoxClicker() {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
        timer_.start();
    }

    std::vector<SeenBox> seen;

private:
    void tick() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible()) {
            return;
        }
        if (!box->property("seenByClicker").toBool()) {
            box->setProperty("seenByClicker", true);
            current_ = box;
            ticksSinceClick_ = 0;
            SeenBox entry;
            entry.text = platform::ui::fromQString(box->text());
            const QCursor* cursor = QApplication::overrideCursor();
            entry.arrowCursor = cursor == nullptr || cursor->shape() == Qt::ArrowCursor;
            seen.push_back(entry);
            QAbstractButton* ok = box->button(QMessageBox::Ok);
            if (ok == nullptr) {
                box->done(0);
                return;
            }
            QObject::connect(box, &QDialog::finished, box, [this, box] {
                if (current_ == box && ticksSinceClick_ < giveUpTicks) {
                    seen.back().closedByClick = true;
                }
            });
            const QPoint at = ok->mapTo(box, ok->rect().center());
            QTest::mouseClick(box->windowHandle(), Qt::LeftButton, {}, at);
            return;
        }
        if (++ticksSinceClick_ >= giveUpTicks) {
            box->done(0);
        }
    }

    static constexpr int giveUpTicks = 50; // a second
    QTimer timer_;
    QMessageBox* current_ = nullptr;
    int ticksSinceClick_ = 0;
};

class WindowOnSimulatorTest : public TempHive {
protected:
    void SetUp() override {
        TempHive::SetUp();
        installTransmitterToolHooks(); // the program's pages, progress window and lamp
        HARTDLL_2013Component::setComPortChooser([](int&) { return false; });
        platform::ui::installQtPlatformHooks();
    }

    void TearDown() override {
        window.reset();
        platform::setMainWindow(nullptr);
        communicator.reset();
        simulator.reset();
        platform::ui::removeQtPlatformHooks();
        while (QApplication::overrideCursor()) {
            QApplication::restoreOverrideCursor();
        }
        HARTDLL_2013Component::setComPortChooser({});
        TempHive::TearDown();
    }

    // A simulated transmitter behind a device name of its own, as a USB
    // adapter has one: the COM port maps to a link that follows the
    // simulator's pseudo-terminal, so a simulator made again appears under
    // the same COM number.
    void startSimulator(SlaveOptions options = {}) {
        options.drift = false;
        simulator = std::make_unique<stationtest::SimulatorOnPty>(options);
        ASSERT_TRUE(simulator->ready);
        const std::string device = dir_ + "/ttyHART";
        ::unlink(device.c_str());
        ASSERT_EQ(::symlink(simulator->path.c_str(), device.c_str()), 0);
        if (comPort == 0) {
            comPort = stationtest::comNumberFor(device);
        }
    }

    void startCommunicator(int expected) {
        writeHive(platform::formatC("[Component17]\n\"Enabled\"=dword:00000001\n"
                                    "\"ClassName\"=\"HARTDLL_2013Component\"\n\"BrickName\"=\"\"\n"
                                    "\"COMPort\"=dword:%08x\n\"Retries\"=dword:00000000",
                                    comPort));
        communicator = std::make_unique<FoundationHARTCommunicator>();
        ASSERT_EQ(communicator->start(), expected);
    }

    void open(int factoryMode = 0) {
        startSimulator();
        startCommunicator(1);
        window = std::make_unique<ZelmarFieldSetupMainWindow>(communicator.get(), factoryMode);
        platform::setMainWindow(window.get());
        window->create();
        window->resize(1200, 800);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        settle();
    }

    static void settle() {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    FoundationHARTOutputSetupPage& outputPage() {
        return *static_cast<FoundationHARTOutputSetupPage*>(window->page(2));
    }

    // After every box: nothing left busy, no cursor left over.
    void expectIdle() {
        settle();
        EXPECT_FALSE(window->isBusy());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    }

    std::size_t connectRequests() const {
        const std::vector<std::uint8_t> all = simulator->session.receivedCommands();
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), std::uint8_t{0}));
    }

    int comPort = 0;
    std::unique_ptr<stationtest::SimulatorOnPty> simulator;
    std::unique_ptr<FoundationHARTCommunicator> communicator;
    std::unique_ptr<ZelmarFieldSetupMainWindow> window;
};

TEST_F(WindowOnSimulatorTest, GeneralPageReadFailureBoxAnswersTheMouse) {
    open();
    simulator.reset(); // the transmitter goes away
    BoxClicker clicker;
    window->refreshButton()->click();
    ASSERT_EQ(clicker.seen.size(), 1U);
    EXPECT_EQ(clicker.seen[0].text, "Error reading SystemConfig from HART sensor");
    EXPECT_TRUE(clicker.seen[0].closedByClick);
    EXPECT_TRUE(clicker.seen[0].arrowCursor);
    expectIdle();
}

TEST_F(WindowOnSimulatorTest, OutputTabReadFailureBoxAnswersTheMouse) {
    open();
    window->selectPage(2);
    settle();
    simulator.reset();
    BoxClicker clicker;
    window->refreshButton()->click();
    ASSERT_FALSE(clicker.seen.empty());
    EXPECT_EQ(clicker.seen[0].text, "Error reading parameters from sensor");
    for (const SeenBox& box : clicker.seen) {
        SCOPED_TRACE(box.text);
        EXPECT_TRUE(box.closedByClick);
        EXPECT_TRUE(box.arrowCursor);
    }
    expectIdle();
}

TEST_F(WindowOnSimulatorTest, VolumeRefusalBoxAnswersTheMouse) {
    open();
    window->selectPage(2);
    settle();
    auto* output = dynamic_cast<FoundationHARTOutputSetupUnitsPage*>(outputPage().subPage(0));
    ASSERT_NE(output, nullptr);
    const int volume = output->svCombo.findText(QStringLiteral("Volume Float 1 (Unsupported)"));
    ASSERT_GE(volume, 0);
    output->svCombo.setCurrentIndex(volume);
    BoxClicker clicker;
    outputPage().applyChanges();
    ASSERT_EQ(clicker.seen.size(), 2U);
    EXPECT_EQ(clicker.seen[0].text, "Error!  Volume measurement is currently unsupported!");
    for (const SeenBox& box : clicker.seen) {
        SCOPED_TRACE(box.text);
        EXPECT_TRUE(box.closedByClick);
        EXPECT_TRUE(box.arrowCursor);
    }
    expectIdle();
}

// While busy, clicks on the window itself start nothing: a click on Refresh
// delivered through the window system during a busy spell is dropped.
TEST_F(WindowOnSimulatorTest, ClicksOnTheWindowAreDroppedWhileBusy) {
    open();
    window->post(busyCursorMessage, 1, 0);
    settle();
    ASSERT_TRUE(window->isBlockingInput());
    const std::size_t before = simulator->session.receivedCommands().size();
    QPushButton* refresh = window->refreshButton();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                      refresh->mapTo(window.get(), refresh->rect().center()));
    settle();
    EXPECT_EQ(simulator->session.receivedCommands().size(), before) << "Refresh ran while busy";

    window->post(busyCursorMessage, 0, 0);
    settle();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                      refresh->mapTo(window.get(), refresh->rect().center()));
    settle();
    EXPECT_GT(simulator->session.receivedCommands().size(), before) << "Refresh did not run once idle";
}

// Every button, combo box and edit field of the shown page (and of its shown
// tab) can be scrolled into view and then takes a click at its centre: it is
// not cut off, and nothing (the Refresh button) lies over it.
std::vector<std::string> unreachableControls(ZelmarFieldSetupMainWindow& window) {
    std::vector<std::string> unreachable;
    QScrollArea* area = window.pageArea();
    QWidget* viewport = area->viewport();
    for (QWidget* control : window.pageArea()->widget()->findChildren<QWidget*>()) {
        const bool kind = qobject_cast<QAbstractButton*>(control) || qobject_cast<QComboBox*>(control) ||
                          (qobject_cast<QLineEdit*>(control) && !qobject_cast<QComboBox*>(control->parent()));
        if (!kind || !control->isVisibleTo(&window) || !dynamic_cast<BasePage*>(control->parentWidget())) {
            continue;
        }
        // The whole control, as a user scrolls to it (an edit field's own
        // scrolling would only bring its cursor into view).
        const QPoint centre = control->mapTo(area->widget(), control->rect().center());
        area->ensureVisible(centre.x(), centre.y(), control->width() / 2 + 1, control->height() / 2 + 1);
        QCoreApplication::processEvents();
        const QRect inViewport(control->mapTo(viewport, QPoint(0, 0)), control->size());
        QWidget* hit = window.childAt(window.mapFromGlobal(control->mapToGlobal(control->rect().center())));
        if (!viewport->rect().contains(inViewport) || (hit != control && !control->isAncestorOf(hit))) {
            unreachable.push_back(std::to_string(platform::ui::controlId(*control)) + " " +
                                  platform::ui::fromQString(control->objectName()));
        }
    }
    return unreachable;
}

TEST_F(WindowOnSimulatorTest, EveryControlIsReachableOnSmallScreens) {
    open(1); // factory mode: all four tabs
    const QSize screens[] = {{1024, 600}, {1280, 720}};
    for (const QSize& screen : screens) {
        SCOPED_TRACE(testing::Message() << screen.width() << " x " << screen.height());
        window->resize(screen);
        settle();
        ASSERT_EQ(window->size(), screen);
        EXPECT_GE(window->pageArea()->geometry().height(), 300);
        for (int row = 0; row < ZelmarFieldSetupMainWindow::pageCount; ++row) {
            SCOPED_TRACE(row);
            window->selectPage(row);
            settle();
            EXPECT_EQ(unreachableControls(*window), std::vector<std::string>{});
            if (row == 2) {
                auto& tabs = outputPage().tabs();
                for (int tab = 1; tab < tabs.count(); ++tab) {
                    SCOPED_TRACE(tab);
                    tabs.setCurrentIndex(tab);
                    settle();
                    EXPECT_EQ(unreachableControls(*window), std::vector<std::string>{});
                }
                tabs.setCurrentIndex(0);
            }
        }
        // The controls named in the field reports are among those checked.
        window->selectPage(0);
        settle();
        for (int id : {1009, 1000, 1091}) {
            QWidget* control = platform::ui::findControl(*window->page(0), id);
            ASSERT_NE(control, nullptr) << id;
            EXPECT_TRUE(control->isVisibleTo(window.get())) << id;
        }
    }
    EXPECT_EQ(window->minimumSize(),
              QSize(ZelmarFieldSetupMainWindow::minimumWidth, ZelmarFieldSetupMainWindow::minimumHeight));
}

// The lamp follows the exchanges, and a serial device that went away is
// opened again once it is back under the same COM number.
TEST_F(WindowOnSimulatorTest, LampTellsTheLinkAndAVanishedDeviceIsOpenedAgain) {
    open();
    StatusBar& bar = *window->statusBarControl();
    EXPECT_EQ(bar.ledState(), StatusBar::ledGreen) << "the first page's read answered";
    EXPECT_FALSE(bar.isBlinking());

    simulator.reset(); // the adapter is pulled out: its device goes away
    {
        BoxClicker clicker;
        window->refreshButton()->click();
        settle();
        ASSERT_EQ(clicker.seen.size(), 1U);
    }
    EXPECT_EQ(bar.ledState(), StatusBar::ledRed);
    EXPECT_TRUE(bar.isBlinking());
    ASSERT_NE(communicator->getLink(), nullptr);
    EXPECT_TRUE(communicator->getLink()->isPortLost());
    {
        BoxClicker clicker;
        window->refreshButton()->click(); // still missing
        settle();
    }
    const std::string com = "COM" + std::to_string(comPort);
    EXPECT_EQ(platform::ui::fromQString(bar.statusText()).rfind(com + " is missing", 0), 0U)
        << platform::ui::fromQString(bar.statusText());

    startSimulator(); // plugged in again: a new device under the same name
    const std::size_t before = simulator->session.receivedCommands().size();
    {
        BoxClicker clicker;
        window->refreshButton()->click();
        settle();
        EXPECT_TRUE(clicker.seen.empty()) << clicker.seen.front().text;
    }
    EXPECT_GT(simulator->session.receivedCommands().size(), before);
    EXPECT_FALSE(communicator->getLink()->isPortLost());
    EXPECT_EQ(bar.ledState(), StatusBar::ledGreen);
    EXPECT_FALSE(bar.isBlinking());
    EXPECT_EQ(bar.statusText(), QString());
}

// Cancel in the connect progress window ends the attempts; the bar shows
// each attempt made.
TEST_F(WindowOnSimulatorTest, CancelEndsTheConnectAttempts) {
    SlaveOptions late;
    late.answerFrom = 100; // never answers within the five attempts
    startSimulator(late);
    int barAtCancel = -1;
    int barMaximum = -1;
    QTimer canceller;
    canceller.setInterval(10);
    QObject::connect(&canceller, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* progress = dynamic_cast<ProgressDialog*>(top);
            if (progress == nullptr || !progress->isVisible() || progress->progressBar->value() <= 0) {
                continue;
            }
            barAtCancel = progress->progressBar->value();
            barMaximum = progress->progressBar->maximum();
            QWidget* cancel = platform::ui::findControl(*progress, ProgressDialog::cancelButtonId);
            ASSERT_NE(cancel, nullptr);
            QTest::mouseClick(progress->windowHandle(), Qt::LeftButton, {},
                              cancel->mapTo(progress, cancel->rect().center()));
            canceller.stop();
        }
    });
    canceller.start();
    startCommunicator(0);
    EXPECT_EQ(connectRequests(), 1U) << "the attempts went on after Cancel";
    EXPECT_GT(barAtCancel, 0);
    EXPECT_LT(barAtCancel, barMaximum);
}

} // namespace
