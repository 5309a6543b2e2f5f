// transmittertool: configures a liquid-level transmitter over HART.
#include "app/TerminationSignals.h"
#include "app/ZelmarFieldSetupApp.h"
#include "app/ZelmarFieldSetupMainWindow.h"
#include "hart/HARTDLL_2013Component.h"
#include "platform/Report.h"
#include "platform/ui/QtPlatformHooks.h"

#include <QApplication>
#include <QDialog>

#include <cstdio>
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
        // From now on start-up asks nothing and waits for nobody: messages
        // still to come go to standard error, a COM port question counts as
        // cancelled.
        platform::setReportSink([](const std::string& text) {
            std::fprintf(stderr, "%s\n", text.c_str());
            std::fflush(stderr);
        });
        HARTDLL_2013Component::setComPortChooser([](int&) { return false; });
        // A question or a message on screen during start-up (the COM port
        // dialog, a box) would hold the start-up until someone answers it,
        // and the connect progress window's Cancel ends the connect attempts:
        // cancel them all.
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible())
                continue;
            if (auto* dialog = qobject_cast<QDialog*>(top))
                dialog->reject();
            else if (top->isModal())
                top->close();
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
