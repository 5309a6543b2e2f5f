// What the pictures share: waiting for the window system, saving, folders.
#include "review/screenshot/Shots.h"

#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace shots {

void settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Grabs the widget's own rendering, not the screen, and prints each written path on standard
// output.
bool save(QWidget& window, const QString& path) {
    if (!window.grab().save(path)) {
        std::fprintf(stderr, "screenshot: could not write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// mkpath also creates missing parents and succeeds when the folder already exists.
bool makeFolder(const QString& folder) {
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "screenshot: could not create %s\n", qPrintable(folder));
        return false;
    }
    return true;
}

int grabScreen(const QString& png) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        std::fprintf(stderr, "screenshot: no screen\n");
        return 1;
    }
    // Window id 0 asks Qt for the whole screen. A null pixmap and a failed write are both reported
    // the same way and return 1.
    const QPixmap shot = screen->grabWindow(0);
    if (shot.isNull() || !shot.save(png, "PNG")) {
        std::fprintf(stderr, "screenshot: cannot grab the screen into %s\n", qPrintable(png));
        return 1;
    }
    return 0;
}

} // namespace shots
