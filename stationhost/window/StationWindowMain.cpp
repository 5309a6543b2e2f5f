// Opens the station host's window on a session and runs the event loop.
#include "stationhost/window/StationWindowMain.h"

#include "platform/ui/QtPlatformHooks.h"
#include "stationhost/session/StationSession.h"
#include "stationhost/window/StationWindow.h"

#include <QApplication>

namespace stationhost {

int runStationWindow(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Station"));
    platform::ui::installQtPlatformHooks();
    int status = 0;
    {
        StationWindow window;
        StationSession session(window, window.waker());
        window.attach(session);
        window.openStation();
        window.show();
        status = QApplication::exec();
        // Closing the window shut the station down already; a quit by other
        // means (a signal, the session manager) ends up here too.
        session.shutDown();
        // Reports of the shutdown are shown before the hooks go.
        QCoreApplication::processEvents();
    }
    platform::ui::removeQtPlatformHooks();
    return status;
}

} // namespace stationhost
