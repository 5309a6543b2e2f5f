// Starts the program the way transmittertool does (station configuration and
// COM port from the environment), selects the Process Data page, presses
// "Continuous Update", lets a few updates run and saves a picture of the main
// window to the file given as argument.
#include "app/FoundationHARTProcessDataPage.h"
#include "app/ZelmarFieldSetupApp.h"
#include "app/ZelmarFieldSetupMainWindow.h"
#include "platform/ui/DialogBuilder.h"
#include "platform/ui/QtPlatformHooks.h"

#include <QApplication>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>
#include <string>
#include <vector>

namespace {

void settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char** argv) {
    const QString output = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("process-data.png");
    QApplication application(argc, argv);
    platform::ui::installQtPlatformHooks();

    ZelmarFieldSetupApp app;
    if (app.initInstance({"transmittertool"}) != 1 || app.mainWindow() == nullptr) {
        std::fprintf(stderr, "processdata-demo: the program did not start\n");
        app.exitInstance();
        return 1;
    }
    ZelmarFieldSetupMainWindow& window = *app.mainWindow();
    QTreeWidget* pages = window.pageList();
    for (int row = 0; pages != nullptr && row < pages->topLevelItemCount(); ++row) {
        if (pages->topLevelItem(row)->data(0, Qt::UserRole).toInt() == 1) {
            window.selectPage(row);
        }
    }
    auto* page = dynamic_cast<FoundationHARTProcessDataPage*>(window.page(1));
    auto* button = page != nullptr ? platform::ui::findControlAs<QPushButton>(
                                         *page, FoundationHARTProcessDataPage::continuousUpdateButtonId)
                                   : nullptr;
    if (button == nullptr) {
        std::fprintf(stderr, "processdata-demo: no Process Data page\n");
        app.exitInstance();
        return 1;
    }
    button->click();
    settle(2600);
    const bool saved = window.grab().save(output);
    if (saved) {
        std::printf("%s\n", qPrintable(output));
    } else {
        std::fprintf(stderr, "processdata-demo: could not write %s\n", qPrintable(output));
    }
    window.close();
    app.exitInstance();
    return saved ? 0 : 1;
}
