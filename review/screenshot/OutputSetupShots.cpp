// The program started the way transmittertool does with "/F:" (station
// configuration and COM port from the environment) on the Output Setup page,
// one picture of the main window per tab.
#include "review/screenshot/Shots.h"

#include "app/FoundationHARTCalcRTDPage.h"
#include "app/FoundationHARTOutputSetupEEPROMPage.h"
#include "app/FoundationHARTOutputSetupPage.h"
#include "app/ZelmarFieldSetupApp.h"
#include "app/ZelmarFieldSetupMainWindow.h"

#include <QTreeWidget>

#include <cstdio>

namespace shots {

int outputSetup(const QString& folder) {
    // Making the folder first means a bad path fails before the program is started.
    if (!makeFolder(folder)) {
        return 1;
    }
    ZelmarFieldSetupApp app;
    // "/F:" is passed as transmittertool would receive it. Start-up only counts when initInstance
    // returns 1 and a main window exists.
    if (app.initInstance({"transmittertool", "/F:"}) != 1 || app.mainWindow() == nullptr) {
        std::fprintf(stderr, "screenshot: the program did not start\n");
        app.exitInstance();
        return 1;
    }
    ZelmarFieldSetupMainWindow& window = *app.mainWindow();
    QTreeWidget* pages = window.pageList();
    // Selects the row whose item carries page id 2 in Qt::UserRole; the last such row wins.
    for (int row = 0; pages != nullptr && row < pages->topLevelItemCount(); ++row) {
        if (pages->topLevelItem(row)->data(0, Qt::UserRole).toInt() == 2) {
            window.selectPage(row);
        }
    }
    // The page is looked up by the same id 2, and the tab count must equal tabTotal because
    // `names` is indexed by tab.
    auto* page = dynamic_cast<FoundationHARTOutputSetupPage*>(window.page(2));
    if (page == nullptr || page->tabs().count() != FoundationHARTOutputSetupPage::tabTotal) {
        std::fprintf(stderr, "screenshot: no Output Setup page with four tabs\n");
        app.exitInstance();
        return 1;
    }
    const char* names[] = {"output", "calibrate", "eeprom", "rtd"};
    bool ok = true;
    for (int tab = 0; tab < FoundationHARTOutputSetupPage::tabTotal; ++tab) {
        page->tabs().setCurrentIndex(tab);
        // The EEPROM and RTD tabs are filled in and read before their grab, so their pictures show
        // values instead of empty fields.
        if (auto* eeprom = dynamic_cast<FoundationHARTOutputSetupEEPROMPage*>(page->subPage(tab))) {
            eeprom->fieldCombo.setCurrentIndex(eeprom->fieldCombo.findText("Alarm Threshold"));
            eeprom->readValue();
        }
        if (auto* rtd = dynamic_cast<FoundationHARTCalcRTDPage*>(page->subPage(tab))) {
            rtd->targetEdit.setText("21.5");
            rtd->readFactor();
        }
        settle(400);
        // save() runs before `&& ok`, so one failed tab does not stop the remaining tabs from
        // being saved.
        ok = save(window, folder + "/output-setup-" + names[tab] + ".png") && ok;
    }
    window.close();
    app.exitInstance();
    return ok ? 0 : 1;
}

} // namespace shots
