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
    QMetaObject::invokeMethod(
        app, [text] { showBoxOnThisThread(text); }, Qt::BlockingQueuedConnection);
}

} // namespace platform::ui
