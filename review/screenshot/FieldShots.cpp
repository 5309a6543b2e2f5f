// The windows a technician uses beyond the pages: the trend window after a
// few seconds of readings, and the confirmation "Load Configuration..." shows
// after two settings were changed since the file was saved.
#include "review/screenshot/Shots.h"

#include "app/ConfigurationFileActions.h"
#include "app/TrendWindow.h"
#include "app/ZelmarFieldSetupApp.h"
#include "app/ZelmarFieldSetupMainWindow.h"
#include "hart/FoundationHARTCommunicator.h"
#include "hart/TransmitterBackup.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstdio>

namespace shots {
namespace {

// transmittertool as it starts (station configuration and COM port from the environment).
bool startProgram(ZelmarFieldSetupApp& app) {
    if (app.initInstance({"transmittertool"}) != 1 || app.mainWindow() == nullptr) {
        std::fprintf(stderr, "screenshot: the program did not start\n");
        app.exitInstance();
        return false;
    }
    return true;
}

} // namespace

int trend(const QString& png) {
    ZelmarFieldSetupApp app;
    if (!startProgram(app)) {
        return 1;
    }
    ZelmarFieldSetupMainWindow& window = *app.mainWindow();
    TrendWindow* trend = window.showTrend();
    // Four readings a second for a denser picture than the window's own pace.
    trend->stop();
    trend->start(250);
    settle(15000);
    const bool saved = save(*trend, png);
    trend->close();
    window.close();
    app.exitInstance();
    return saved ? 0 : 1;
}

int loadConfiguration(const QString& png) {
    ZelmarFieldSetupApp app;
    if (!startProgram(app)) {
        return 1;
    }
    ZelmarFieldSetupMainWindow& window = *app.mainWindow();
    auto* communicator = dynamic_cast<FoundationHARTCommunicator*>(app.communicator());
    QTemporaryDir folder;
    const QString file = folder.path() + QStringLiteral("/LT-101.json");
    // Save, then change two settings the way a technician would on the pages.
    ConfigurationFileActions* actions = window.configurationFiles();
    actions->setFileChooser([&file](QWidget*, bool) -> const QString& { return file; });
    bool shown = false;
    if (communicator == nullptr || !actions->save() || communicator->writeRange(0, 0.0f, 100.0f, 47) != 1 ||
        communicator->writeOffset(2, 47, 1.5f) != 1) {
        std::fprintf(stderr, "screenshot: could not prepare the configuration\n");
        window.close();
        app.exitInstance();
        return 1;
    }
    actions->setConfirmer([&](QWidget* parent, const QString& name,
                              const std::vector<ConfigurationChange>& changes, const QString& warning) {
        LoadConfigurationDialog dialog(parent, QDir::toNativeSeparators(name), changes, warning);
        dialog.show();
        settle(800);
        shown = save(dialog, png);
        return false; // nothing is written for the picture
    });
    actions->load();
    window.close();
    app.exitInstance();
    return shown ? 0 : 1;
}

} // namespace shots
