// Opens the COM port dialog and the progress dialog the way the program
// shows them and saves PNGs of them (and of the opened port list) into the
// folder given as argument.
#include "app/HARTCOMDlg.h"
#include "app/ProgressDialog.h"
#include "platform/ui/QtPlatformHooks.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QProgressBar>
#include <QTimer>

#include <cstdio>

namespace {

// Lets the window system map and paint the windows.
void settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool save(QWidget& window, const QString& path) {
    if (!window.grab().save(path)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    platform::ui::installQtPlatformHooks();
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("build/screenshots");
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "could not create %s\n", qPrintable(folder));
        return 1;
    }

    bool ok = true;
    {
        HARTCOMDlg dialog(nullptr);
        if (!dialog.ensureCreated()) {
            return 1;
        }
        dialog.show();
        settle(300);
        ok = save(dialog, folder + QStringLiteral("/com-port-dialog.png")) && ok;
        dialog.portCombo.showPopup();
        settle(300);
        ok = save(*dialog.portCombo.view()->window(), folder + QStringLiteral("/com-port-list.png")) && ok;
        dialog.portCombo.hidePopup();
    }
    {
        ProgressDialog progress(133);
        progress.setRange(8);
        if (progress.progressBar != nullptr) {
            progress.progressBar->setValue(3);
        }
        settle(300);
        ok = save(progress, folder + QStringLiteral("/progress-dialog.png")) && ok;
    }
    return ok ? 0 : 1;
}
