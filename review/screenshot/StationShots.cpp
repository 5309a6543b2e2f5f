// The station host's window before, during and after a run of the station
// that OSTREL_REGISTRY names (scripts/screenshot.sh station starts the
// demonstration station), with the run's questions answered as they come.
#include "review/screenshot/Shots.h"

#include "stationhost/session/StationSession.h"
#include "stationhost/window/LivePlot.h"
#include "stationhost/window/OperatorDialogs.h"
#include "stationhost/window/StationStatusBar.h"
#include "stationhost/window/StationWindow.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace shots {

namespace {

bool waitFor(const std::function<bool()>& done, int ms) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

} // namespace

int station(const QString& folder) {
    if (!makeFolder(folder)) {
        return 1;
    }
    stationhost::StationWindow window;
    stationhost::StationSession session(window, window.waker());
    window.attach(session);
    window.resize(1280, 800);
    window.show();
    if (!window.openStation()) {
        settle(500);
        save(window, folder + "/station-not-opened.png");
        return 1;
    }
    // The operator: a picture of the first question, override and message
    // box, then Yes to questions, the result kept as judged, OK to messages.
    bool questionShot = false;
    bool overrideShot = false;
    bool messageShot = false;
    QTimer operatorTimer;
    QObject::connect(&operatorTimer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* question = dynamic_cast<stationhost::QuestionDialog*>(modal)) {
            if (!questionShot) {
                questionShot = save(*question, folder + "/station-question.png");
            }
            question->yesButton()->click();
        } else if (auto* overrideDialog = dynamic_cast<stationhost::OverrideDialog*>(modal)) {
            if (!overrideShot) {
                overrideShot = save(*overrideDialog, folder + "/station-override.png");
            }
            overrideDialog->keepButton()->click();
        } else if (auto* box = dynamic_cast<QMessageBox*>(modal)) {
            // A report of the station (a slot that failed to load): read and confirmed.
            if (!messageShot) {
                messageShot = save(*box, folder + "/station-message.png");
            }
            box->accept();
        }
    });
    operatorTimer.start(300);

    if (!waitFor([&] { return window.startButton()->isEnabled(); }, 60000)) {
        std::fprintf(stderr, "screenshot: the station did not get ready to start\n");
        save(window, folder + "/station-not-ready.png");
        return 1;
    }
    settle(500);
    bool ok = save(window, folder + "/station-before.png");

    const char* serial = std::getenv("STATION_SERIAL");
    window.serialEdit()->setText(QString::fromLocal8Bit(serial != nullptr ? serial : "DEMO-0001"));
    if (const char* model = std::getenv("STATION_MODEL")) {
        window.modelEdit()->setText(QString::fromLocal8Bit(model));
        emit window.modelEdit()->editingFinished();
    }
    window.startButton()->click();
    // During the run: once something is plotted or a wait shows, or after a while.
    waitFor([&] { return window.plot().graphsShown() > 0 || window.stationStatusBar().waiting(); }, 30000);
    settle(800);
    ok = save(window, folder + "/station-during.png") && ok;

    if (!waitFor([&] { return window.verdict() != "RUNNING" && !window.verdict().isEmpty(); }, 300000)) {
        std::fprintf(stderr, "screenshot: the run did not end\n");
        ok = false;
    }
    settle(800);
    ok = save(window, folder + "/station-after.png") && ok;
    window.tabs()->setCurrentIndex(2); // the report
    settle(300);
    ok = save(window, folder + "/station-report.png") && ok;
    operatorTimer.stop();
    window.close();
    return ok ? 0 : 1;
}

} // namespace shots
