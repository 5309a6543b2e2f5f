#include "platform/ui/QtPlatformHooks.h"

#include "platform/MessagePump.h"
#include "platform/Report.h"
#include "platform/ui/QtText.h"

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <clocale>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>

namespace platform::ui {
namespace {

// Watches the application object for quit requests. The event passes on to
// the application untouched; the flag only tells pumps to stop early. It is
// cleared when the main loop has ended (aboutToQuit), so a later main loop
// pumps normally again.
class QuitWatcher : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit) {
            quitRequested.store(true);
        }
        return false;
    }
    static std::atomic<bool> quitRequested;
};

std::atomic<bool> QuitWatcher::quitRequested{false};
QPointer<QuitWatcher> watcher;

void showBoxOnThisThread(const std::string& text) {
    QWidget* owner = QApplication::activeModalWidget();
    if (owner == nullptr) {
        owner = QApplication::activeWindow();
    }
    QMessageBox box(QMessageBox::Warning, QGuiApplication::applicationDisplayName(), toQString(text),
                    QMessageBox::Ok, owner);
    box.setTextFormat(Qt::PlainText); // reports may quote what the user typed
    box.exec();
}

// Reports from other threads, shown one after another on the UI thread.
struct QueuedReport {
    std::string text;
    std::atomic<bool> shown{false};
};
std::mutex queueMutex;
std::deque<std::shared_ptr<QueuedReport>> queuedReports;
bool showingQueued = false; // UI thread only

void markShown(QueuedReport& report) {
    report.shown.store(true);
    platform::reportAnswered();
}

void showQueuedReports() {
    if (showingQueued) {
        return; // a box of the queue is open further up this thread's stack; it goes on after it
    }
    showingQueued = true;
    for (;;) {
        std::shared_ptr<QueuedReport> next;
        {
            std::lock_guard lock(queueMutex);
            if (queuedReports.empty()) {
                break;
            }
            next = queuedReports.front();
            queuedReports.pop_front();
        }
        showBoxOnThisThread(next->text);
        markShown(*next);
    }
    showingQueued = false;
}

} // namespace

void installQtPlatformHooks() {
    QCoreApplication* app = QCoreApplication::instance();
    if (watcher == nullptr && app != nullptr) {
        watcher = new QuitWatcher;
        watcher->setParent(app);
        app->installEventFilter(watcher);
        QObject::connect(app, &QCoreApplication::aboutToQuit, watcher,
                         [] { QuitWatcher::quitRequested.store(false); });
    }
    platform::setReportSink(showReportBox);
    platform::setMessagePump(pumpQtEvents);
    std::setlocale(LC_NUMERIC, "C");
}

void removeQtPlatformHooks() {
    platform::setReportSink(nullptr);
    // Reports no box will show any more go to standard error, never nowhere,
    // and their threads go on.
    std::deque<std::shared_ptr<QueuedReport>> left;
    {
        std::lock_guard lock(queueMutex);
        left.swap(queuedReports);
    }
    for (const auto& report : left) {
        std::fprintf(stderr, "%s\n", report->text.c_str());
        markShown(*report);
    }
    std::fflush(stderr);
    platform::setMessagePump(nullptr);
    if (watcher != nullptr) {
        delete watcher.data();
    }
    QuitWatcher::quitRequested.store(false);
}

bool pumpQtEvents() {
    if (QCoreApplication::instance() == nullptr) {
        return true;
    }
    if (QuitWatcher::quitRequested.load()) {
        return false;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return !QuitWatcher::quitRequested.load();
}

void showReportBox(const std::string& text) {
    QCoreApplication* app = QCoreApplication::instance();
    if (qobject_cast<QApplication*>(app) == nullptr) {
        std::fprintf(stderr, "%s\n", text.c_str());
        std::fflush(stderr);
        return;
    }
    if (QThread::currentThread() == app->thread()) {
        showBoxOnThisThread(text);
        return;
    }
    // Queued rather than a blocking call, so that the caller can be let go
    // while the UI thread waits for it (platform::UiThreadWait); the box is
    // shown all the same once the UI thread serves its events again.
    auto report = std::make_shared<QueuedReport>();
    report->text = text;
    {
        std::lock_guard lock(queueMutex);
        queuedReports.push_back(report);
    }
    QMetaObject::invokeMethod(
        app, [] { showQueuedReports(); }, Qt::QueuedConnection);
    platform::waitForReportAnswer([&report] { return report->shown.load(); });
}

} // namespace platform::ui
