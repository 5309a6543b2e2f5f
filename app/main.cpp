// transmittertool: configures a liquid-level transmitter over HART.
#include "app/TerminationSignals.h"
#include "app/ZelmarFieldSetupApp.h"
#include "app/ZelmarFieldSetupMainWindow.h"
#include "platform/ui/QtPlatformHooks.h"

#include <QApplication>
#include <QDialog>

#include <string>
#include <vector>

int main(int argc, char** argv) {
    // The raw command line, before Qt takes its own options out of it.
    const std::vector<std::string> arguments(argv, argv + argc);
    QApplication application(argc, argv);
    platform::ui::installQtPlatformHooks();

    ZelmarFieldSetupApp app;
    // A termination request closes the window like its close box, so the
    // current page is committed and the communicator stopped as usual.
    TerminationSignals termination([&app](int) {
        if (ZelmarFieldSetupMainWindow* window = app.mainWindow()) {
            window->close();
            return;
        }
        app.requestQuit();
        // A question on screen during start-up (the COM port dialog) would
        // hold the start-up until someone answers it: cancel it.
        if (QWidget* modal = QApplication::activeModalWidget()) {
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            else
                modal->close();
        }
    });

    if (app.initInstance(arguments) != 1) {
        app.exitInstance();
        return app.exitCode();
    }
    const int status = application.exec();
    app.exitInstance();
    return status;
}
