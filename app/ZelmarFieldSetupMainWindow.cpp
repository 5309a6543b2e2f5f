#include "app/ZelmarFieldSetupMainWindow.h"

#include "app/AppResources.h"
#include "app/BasePage.h"
#include "app/Bitmaps.h"
#include "app/ConfigurationFileActions.h"
#include "app/StatusBar.h"
#include "app/TransmitterToolHooks.h"
#include "app/TrendWindow.h"
#include "hart/BaseCommunicator.h"
#include "hart/FoundationHARTCommunicator.h"
#include "platform/Numbers.h"
#include "platform/ui/DialogUnits.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTreeWidget>

#include <functional>
#include <string>

namespace {

// The title (string 8) is a format with fixed arguments, so it stays in the
// code where the compiler checks it against them.
constexpr const char* titleFormat = "Ostrel Zelmar Field Utility - Version %d.%02d.%03d";

struct AppText {
    unsigned id; // 0: not in the string table
    const char* english;
};
constexpr AppText fileMenuText{10, "File"};
constexpr AppText exitText{9, "Exit"};
constexpr AppText refreshText{5, "Refresh"};
constexpr AppText saveConfigurationText{0, "Save Configuration..."};
constexpr AppText loadConfigurationText{0, "Load Configuration..."};
constexpr AppText viewMenuText{0, "View"};
constexpr AppText trendText{0, "Trend"};

QString textOf(const AppText& text) {
    std::string loaded;
    if (text.id != 0 && loadAppString(text.id, loaded))
        return QString::fromStdString(loaded);
    return QString::fromUtf8(text.english);
}

const QColor transparentColour(255, 0, 255);
constexpr int pageImageSize = 16;
constexpr int buttonFontPoints = 18;

} // namespace

// The window's client area: the page list, the pages, the button and the
// status bar are laid out by hand in it, the way the frame's size handler
// places them.
class ZelmarFieldSetupMainWindow::ClientArea : public QWidget {
public:
    ClientArea(ZelmarFieldSetupMainWindow* owner) : QWidget(owner), owner_(owner) {}

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        owner_->layoutClient();
    }

private:
    ZelmarFieldSetupMainWindow* owner_;
};

// What the page area scrolls: the pages are its children, and the current one
// follows its size.
class PageHost : public QWidget {
public:
    PageHost(QWidget* parent, std::function<void()> onResize)
        : QWidget(parent), onResize_(std::move(onResize)) {}

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        onResize_();
    }

private:
    std::function<void()> onResize_;
};

// While a page is busy its operation runs on this thread and pumps events now
// and then; a click or a key reaching the window then would start a second
// operation inside the first. This filter drops them. It takes nothing from
// other windows: a message box or dialog opened meanwhile answers the mouse
// as always, and while one is up the cursor is the arrow, not the hourglass.
class ZelmarFieldSetupMainWindow::BusyInputFilter : public QObject {
public:
    explicit BusyInputFilter(ZelmarFieldSetupMainWindow* owner) : owner_(owner) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!watched->isWidgetType()) {
            return false;
        }
        auto* widget = static_cast<QWidget*>(watched);
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
            if (widget->isWindow() && widget != owner_ && widget->isModal()) {
                owner_->updateCursor(event->type() == QEvent::Hide ? widget : nullptr);
            }
            return false;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
            return owner_->busy_ && widget->window() == owner_;
        default:
            return false;
        }
    }

private:
    ZelmarFieldSetupMainWindow* owner_;
};

ZelmarFieldSetupMainWindow::ZelmarFieldSetupMainWindow(BaseCommunicator* communicator, int factoryMode)
    : communicator_(communicator), factoryMode_(factoryMode) {
    if (QCoreApplication* app = QCoreApplication::instance()) {
        busyFilter_ = new BusyInputFilter(this);
        app->installEventFilter(busyFilter_);
    }
    if (communicator_)
        communicator_->setNotifyTarget(this, communicatorNotifyMessage);
    const QPixmap info = loadMaskedBitmap("ZMF_BMP_INFO", pageImageSize, transparentColour);
    const QPixmap wrench = loadMaskedBitmap("ZMF_BMP_WRENCH", pageImageSize, transparentColour);
    infoImage_ = static_cast<int>(pageImages_.size());
    pageImages_.push_back(info);
    wrenchImage_ = static_cast<int>(pageImages_.size());
    pageImages_.push_back(wrench);
}

ZelmarFieldSetupMainWindow::~ZelmarFieldSetupMainWindow() {
    if (platform::mainWindow() == this)
        platform::setMainWindow(nullptr);
    setBusy(false);
    if (busyFilter_) {
        if (QCoreApplication* app = QCoreApplication::instance()) {
            app->removeEventFilter(busyFilter_);
        }
        delete busyFilter_;
        busyFilter_ = nullptr;
    }
    // Each page puts back the notification target it found, so pages go first.
    for (BasePage*& page : pages_) {
        delete page;
        page = nullptr;
    }
    unsigned message = 0;
    if (communicator_ && communicator_->getNotifyTarget(message) == this)
        communicator_->setNotifyTarget(nullptr, 0);
}

void ZelmarFieldSetupMainWindow::create() {
    const std::string title = platform::formatC(titleFormat, versionMajor, versionMinor, versionBuild);
    setWindowTitle(QString::fromStdString(title));

    fileMenu_ = menuBar()->addMenu(textOf(fileMenuText));
    // The transmitter's settings to and from a file, above Exit.
    configurationFiles_ = new ConfigurationFileActions(this, communicator_, factoryMode_ != 0);
    connect(fileMenu_->addAction(textOf(saveConfigurationText)), &QAction::triggered, this,
            [this] { configurationFiles_->save(); });
    connect(fileMenu_->addAction(textOf(loadConfigurationText)), &QAction::triggered, this, [this] {
        if (configurationFiles_->load())
            onRefresh(); // the page shows what the transmitter holds now
    });
    fileMenu_->addSeparator();
    QAction* exitAction = fileMenu_->addAction(textOf(exitText));
    exitAction->setData(exitCommandId);
    connect(exitAction, &QAction::triggered, this, &ZelmarFieldSetupMainWindow::exitFromMenu);
    // Every item of a pop-up is available whenever it opens.
    connect(fileMenu_, &QMenu::aboutToShow, this, [this] {
        for (QAction* action : fileMenu_->actions())
            action->setEnabled(true);
    });
    // The live trend of PV, SV and TV, beside the pages.
    viewMenu_ = menuBar()->addMenu(textOf(viewMenuText));
    connect(viewMenu_->addAction(textOf(trendText)), &QAction::triggered, this, [this] { showTrend(); });

    setMinimumSize(minimumWidth, minimumHeight);
    client_ = new ClientArea(this);
    client_->setObjectName(QStringLiteral("clientArea"));
    setCentralWidget(client_);

    pageList_ = new QTreeWidget(client_);
    pageList_->setObjectName(QStringLiteral("pageList"));
    pageList_->setProperty("controlId", pageListId);
    pageList_->setColumnCount(1);
    pageList_->setHeaderHidden(true);
    pageList_->setRootIsDecorated(false);
    pageList_->setSelectionMode(QAbstractItemView::SingleSelection);
    pageList_->setSelectionBehavior(QAbstractItemView::SelectRows);
    pageList_->setIconSize(QSize(pageImageSize, pageImageSize));
    pageList_->setHeaderLabels({QString()});
    connect(pageList_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int) {
        onPageListClicked(item ? pageList_->indexOfTopLevelItem(item) : -1);
    });

    // Pages keep the size their templates give them; on a small screen the
    // page area scrolls rather than cutting them off under the button.
    pageArea_ = new QScrollArea(client_);
    pageArea_->setObjectName(QStringLiteral("pageArea"));
    pageArea_->setFrameShape(QFrame::NoFrame);
    pageArea_->setWidgetResizable(true);
    pageHost_ = new PageHost(pageArea_, [this] { placeCurrentPage(); });
    pageHost_->setObjectName(QStringLiteral("pageHost"));
    pageArea_->setWidget(pageHost_);

    statusBar_ = new StatusBar();
    statusBar_->create(client_);

    std::string interfaceText = title;
    if (communicator_)
        communicator_->getInterfaceName(interfaceText);
    statusBar_->setInterfaceText(interfaceText);

    refreshButton_ = new QPushButton(textOf(refreshText), client_);
    refreshButton_->setObjectName(QStringLiteral("refreshButton"));
    refreshButton_->setProperty("controlId", refreshButtonId);
    QFont buttonFont(QString::fromStdString(platform::ui::mapFontFamily("Arial")));
    buttonFont.setPointSize(buttonFontPoints);
    refreshButton_->setFont(buttonFont);
    connect(refreshButton_, &QPushButton::clicked, this, &ZelmarFieldSetupMainWindow::onRefresh);

    // One row per entry of the page table the communicator makes its pages from.
    int pageIndex = 0;
    for (const PageEntry& row : transmitterToolPages()) {
        auto* item = new QTreeWidgetItem(pageList_, {textOf(AppText{row.textId, row.english})});
        item->setIcon(0,
                      QIcon(pageImages_[static_cast<std::size_t>(row.wrench ? wrenchImage_ : infoImage_)]));
        item->setData(0, Qt::UserRole, pageIndex++);
    }

    for (int index = 0; index < pageCount; ++index) {
        BasePage* page = communicator_ ? communicator_->createPage(index, factoryMode_) : nullptr;
        pages_[static_cast<std::size_t>(index)] = page;
        if (page) {
            page->createWindow(pageHost_, communicator_);
            page->applyTranslatedTexts();
            page->hide();
        }
    }

    layoutClient();
    selectPage(0);
}

QWidget* ZelmarFieldSetupMainWindow::clientArea() const {
    return client_;
}

BasePage* ZelmarFieldSetupMainWindow::page(int index) const {
    return index >= 0 && index < pageCount ? pages_[static_cast<std::size_t>(index)] : nullptr;
}

void ZelmarFieldSetupMainWindow::selectPage(int row) {
    QTreeWidgetItem* item = pageList_ ? pageList_->topLevelItem(row) : nullptr;
    if (!item)
        return;
    const int index = item->data(0, Qt::UserRole).toInt();
    if (BasePage* current = page(currentPage_)) {
        current->commitPage();
        current->hide();
    }
    currentPage_ = index;
    if (BasePage* next = page(index)) {
        fitPageArea();
        pageArea_->horizontalScrollBar()->setValue(0);
        pageArea_->verticalScrollBar()->setValue(0);
        next->show();
        next->activate();
    }
    pageList_->setCurrentItem(item);
}

void ZelmarFieldSetupMainWindow::onPageListClicked(int row) {
    if (row != -1)
        selectPage(row);
}

void ZelmarFieldSetupMainWindow::onRefresh() {
    if (BasePage* current = page(currentPage_))
        current->activate();
}

TrendWindow* ZelmarFieldSetupMainWindow::showTrend() {
    if (trendWindow_ == nullptr) {
        trendWindow_ = new TrendWindow(dynamic_cast<FoundationHARTCommunicator*>(communicator_), this);
    }
    trendWindow_->show();
    trendWindow_->raise();
    if (!trendWindow_->running())
        trendWindow_->start();
    return trendWindow_;
}

void ZelmarFieldSetupMainWindow::exitFromMenu() {
    exitingFromMenu_ = true;
    close();
    exitingFromMenu_ = false;
}

void ZelmarFieldSetupMainWindow::closeEvent(QCloseEvent* event) {
    if (!exitingFromMenu_) {
        if (BasePage* current = page(currentPage_))
            current->commitPage();
    }
    QMainWindow::closeEvent(event);
}

void ZelmarFieldSetupMainWindow::layoutClient() {
    if (!pageList_ || !client_)
        return;
    const int width = client_->width();
    const int height = client_->height();
    statusBar_->setGeometry(0, height - statusBar_->height(), width, statusBar_->height());
    const int statusTop = statusBar_->y();

    const int divide = static_cast<int>(0.2 * width);
    pageList_->setGeometry(0, 0, divide, statusTop);
    pageList_->setColumnWidth(0, divide - 2);

    const int pageBottom = static_cast<int>(0.9 * height);
    pageRect_ = QRect(divide, 0, width - divide, pageBottom);
    pageArea_->setGeometry(pageRect_);
    fitPageArea();

    refreshButton_->setGeometry(divide, pageBottom, width - divide, statusTop - pageBottom);
}

void ZelmarFieldSetupMainWindow::fitPageArea() {
    if (!pageHost_)
        return;
    BasePage* current = page(currentPage_);
    const QSize least = current ? current->templateSize() : QSize();
    pageHost_->setMinimumSize(least.isValid() ? least : QSize(0, 0));
    // The area sizes its widget and its scroll bars again on a layout request.
    QEvent request(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(pageArea_, &request);
    placeCurrentPage();
}

void ZelmarFieldSetupMainWindow::placeCurrentPage() {
    if (BasePage* current = page(currentPage_); current && pageHost_)
        current->setGeometry(pageHost_->rect());
}

std::intptr_t ZelmarFieldSetupMainWindow::onMessage(std::uint32_t message, std::uintptr_t wParam,
                                                    std::intptr_t) {
    switch (message) {
    case busyCursorMessage:
        setBusy(wParam == 1);
        return 0;
    case statusTextMessage:
        if (statusBar_) {
            const auto* text = reinterpret_cast<const std::string*>(wParam);
            statusBar_->setStatusText(text ? text->c_str() : nullptr);
        }
        return 0;
    case linkStateMessage:
        if (statusBar_)
            statusBar_->setLinkState(wParam == 1 ? 1 : 0);
        return 0;
    case communicatorNotifyMessage:
        if (BasePage* current = page(currentPage_))
            current->onCommunicatorNotify(static_cast<unsigned>(wParam));
        return 0;
    default:
        return 0;
    }
}

void ZelmarFieldSetupMainWindow::setBusy(bool busy) {
    // Nothing grabs the mouse: a grab would also take it from a message box
    // the busy page opens. The input filter keeps clicks and keys from this
    // window instead.
    busy_ = busy;
    updateCursor();
}

bool ZelmarFieldSetupMainWindow::isBlockingInput() const {
    return busy_ && busyFilter_ != nullptr;
}

void ZelmarFieldSetupMainWindow::updateCursor(const QWidget* leaving) {
    if (!busy_) {
        if (cursorOverridden_) {
            QApplication::restoreOverrideCursor();
            cursorOverridden_ = false;
        }
        return;
    }
    // A modal box or dialog on screen (other than this window) wants the arrow.
    bool modalShown = false;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top != this && top != leaving && top->isModal() && top->isVisible()) {
            modalShown = true;
        }
    }
    const Qt::CursorShape shape = modalShown ? Qt::ArrowCursor : Qt::WaitCursor;
    if (!cursorOverridden_) {
        QApplication::setOverrideCursor(shape);
        cursorOverridden_ = true;
    } else {
        QApplication::changeOverrideCursor(shape);
    }
}
