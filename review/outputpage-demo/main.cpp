// Starts the program the way transmittertool does with "/F:" (station
// configuration and COM port from the environment), selects the Output Setup
// page and saves a picture of the main window for each of its four tabs into
// the folder given as argument.
#include "app/FoundationHARTCalcRTDPage.h"
#include "app/FoundationHARTOutputSetupEEPROMPage.h"
#include "app/FoundationHARTOutputSetupPage.h"
#include "app/ZelmarFieldSetupApp.h"
#include "app/ZelmarFieldSetupMainWindow.h"
#include "platform/ui/QtPlatformHooks.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>

namespace {

// Blocks for about `ms` milliseconds while a nested event loop keeps handling events, so pending
// show, layout and paint work is done before a grab reads the widget.
void settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// grab() renders the widget itself rather than the screen, and QPixmap::save picks the format from
// the path's suffix. Each written path goes to standard output.
bool save(QWidget& window, const QString& path) {
    if (!window.grab().save(path)) {
        std::fprintf(stderr, "outputpage-demo: could not write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // A relative default such as "build/screenshots" is resolved against the working directory.
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("build/screenshots");
    QApplication application(argc, argv);
    platform::ui::installQtPlatformHooks();
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "outputpage-demo: could not create %s\n", qPrintable(folder));
        return 1;
    }

    ZelmarFieldSetupApp app;
    // Only a return of exactly 1 together with a main window counts as started. exitInstance runs
    // on failure as well.
    if (app.initInstance({"transmittertool", "/F:"}) != 1 || app.mainWindow() == nullptr) {
        std::fprintf(stderr, "outputpage-demo: the program did not start\n");
        app.exitInstance();
        return 1;
    }
    ZelmarFieldSetupMainWindow& window = *app.mainWindow();
    QTreeWidget* pages = window.pageList();
    // The loop does not stop at a match, so if several rows carry id 2, the last one is selected.
    // A null page list skips the loop.
    for (int row = 0; pages != nullptr && row < pages->topLevelItemCount(); ++row) {
        if (pages->topLevelItem(row)->data(0, Qt::UserRole).toInt() == 2) {
            window.selectPage(row);
        }
    }
    auto* page = dynamic_cast<FoundationHARTOutputSetupPage*>(window.page(2));
    if (page == nullptr || page->tabs().count() != FoundationHARTOutputSetupPage::tabTotal) {
        std::fprintf(stderr, "outputpage-demo: no Output Setup page with four tabs\n");
        app.exitInstance();
        return 1;
    }
    // One name per tab, in tab order; for example, tab 2 is written to
    // "<folder>/output-setup-eeprom.png".
    const char* names[] = {"output", "calibrate", "eeprom", "rtd"};
    bool ok = true;
    for (int tab = 0; tab < FoundationHARTOutputSetupPage::tabTotal; ++tab) {
        page->tabs().setCurrentIndex(tab);
        // Each cast succeeds only for its own tab. If findText finds no "Alarm Threshold", it
        // returns -1, and setCurrentIndex(-1) clears the selection.
        if (auto* eeprom = dynamic_cast<FoundationHARTOutputSetupEEPROMPage*>(page->subPage(tab))) {
            eeprom->fieldCombo.setCurrentIndex(eeprom->fieldCombo.findText("Alarm Threshold"));
            eeprom->readValue();
        }
        if (auto* rtd = dynamic_cast<FoundationHARTCalcRTDPage*>(page->subPage(tab))) {
            rtd->targetEdit.setText("21.5");
            rtd->readFactor();
        }
        settle(400);
        // save() is evaluated before `&& ok`, so every tab is still written after an earlier
        // failure.
        ok = save(window, folder + "/output-setup-" + names[tab] + ".png") && ok;
    }
    window.close();
    app.exitInstance();
    return ok ? 0 : 1;
}
