// The program started the way transmittertool starts (station configuration
// and COM port from the environment) on the Process Data page, with
// "Continuous Update" pressed and a few updates run.
#include "review/screenshot/Shots.h"

#include "app/FoundationHARTProcessDataPage.h"
#include "app/ZelmarFieldSetupApp.h"
#include "app/ZelmarFieldSetupMainWindow.h"
#include "platform/ui/DialogBuilder.h"

#include <QPushButton>
#include <QTreeWidget>

#include <cstdio>

namespace shots {

int processData(const QString& png) {
    ZelmarFieldSetupApp app;
    if (app.initInstance({"transmittertool"}) != 1 || app.mainWindow() == nullptr) {
        std::fprintf(stderr, "screenshot: the program did not start\n");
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
        std::fprintf(stderr, "screenshot: no Process Data page\n");
        app.exitInstance();
        return 1;
    }
    button->click();
    settle(2600);
    const bool saved = save(window, png);
    window.close();
    app.exitInstance();
    return saved ? 0 : 1;
}

} // namespace shots
