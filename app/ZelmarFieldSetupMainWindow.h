#pragma once
// The program's frame window: the page list on the left, the current page to
// its right with the "Refresh" button under it, and the status bar. It owns the
// pages the communicator creates and is the target of the messages pages and
// the communicator post to the main window.
#include "app/MainWindowMessages.h"
#include "platform/ui/Window.h"

#include <QMainWindow>
#include <QPixmap>
#include <QRect>

#include <array>
#include <cstdint>
#include <vector>

class BaseCommunicator;
class BasePage;
class ConfigurationFileActions;
class TrendWindow;
class StatusBar;
class QMenu;
class QPushButton;
class QScrollArea;
class QTreeWidget;
class QTreeWidgetItem;

class ZelmarFieldSetupMainWindow : public QMainWindow, public platform::ui::Window {
    Q_OBJECT
public:
    // Control and command ids.
    static constexpr int pageListId = 1001;
    static constexpr int refreshButtonId = 1002;
    static constexpr int exitCommandId = 1025;
    static constexpr int pageCount = 3;
    static constexpr int versionMajor = 1;
    static constexpr int versionMinor = 3;
    static constexpr int versionBuild = 1;

    ZelmarFieldSetupMainWindow(BaseCommunicator* communicator, int factoryMode);
    ~ZelmarFieldSetupMainWindow() override;

    // Builds the window content: title, menu, page list, status bar, button,
    // the pages from the communicator, and shows the first page.
    void create();
    void selectPage(int row);

    // "Exit" from the "File" menu: closes without committing the current page.
    void exitFromMenu();

    int factoryMode() const { return factoryMode_; }
    int currentPage() const { return currentPage_; }
    BasePage* page(int index) const;
    QWidget* clientArea() const;
    QTreeWidget* pageList() const { return pageList_; }
    QPushButton* refreshButton() const { return refreshButton_; }
    StatusBar* statusBarControl() const { return statusBar_; }
    QRect pageRect() const { return pageRect_; }
    // The page area at pageRect: a page larger than it scrolls inside it.
    QScrollArea* pageArea() const { return pageArea_; }
    // The least size the window takes, so the page list, a page and the
    // buttons stay usable.
    static constexpr int minimumWidth = 640;
    static constexpr int minimumHeight = 480;
    QMenu* fileMenu() const { return fileMenu_; }
    // "Save Configuration..." and "Load Configuration..." of the File menu.
    ConfigurationFileActions* configurationFiles() const { return configurationFiles_; }
    QMenu* viewMenu() const { return viewMenu_; }
    // "Trend" of the View menu: opens the trend window (made on first use) and starts it.
    TrendWindow* showTrend();
    bool isBusy() const { return busy_; }
    // True while a busy page keeps the mouse and the keys away from this
    // window; boxes and dialogs stay usable meanwhile.
    bool isBlockingInput() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    // The messages of MainWindowMessages.h, posted by pages and the communicator.
    std::intptr_t onMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override;

private:
    class ClientArea;
    class BusyInputFilter;

    void layoutClient();
    // The current page fills the page area, or takes its template size when
    // that is larger (the area then scrolls).
    void fitPageArea();
    void placeCurrentPage();
    void onPageListClicked(int row);
    void onRefresh();
    void setBusy(bool busy);
    // The wait cursor while busy, the arrow while a modal box or dialog is up
    // (`leaving`: one being hidden now).
    void updateCursor(const QWidget* leaving = nullptr);

    BaseCommunicator* communicator_; // not owned
    int factoryMode_;
    ClientArea* client_ = nullptr;
    QTreeWidget* pageList_ = nullptr;
    QScrollArea* pageArea_ = nullptr;
    QWidget* pageHost_ = nullptr; // the scrolled widget the pages live in
    std::vector<QPixmap> pageImages_;
    int infoImage_ = -1;
    int wrenchImage_ = -1;
    QPushButton* refreshButton_ = nullptr;
    QMenu* fileMenu_ = nullptr;
    ConfigurationFileActions* configurationFiles_ = nullptr;
    QMenu* viewMenu_ = nullptr;
    TrendWindow* trendWindow_ = nullptr;
    StatusBar* statusBar_ = nullptr;
    QRect pageRect_;
    int currentPage_ = -1;
    std::array<BasePage*, pageCount> pages_{};
    bool busy_ = false;
    bool cursorOverridden_ = false;
    BusyInputFilter* busyFilter_ = nullptr;
    bool exitingFromMenu_ = false;
};
