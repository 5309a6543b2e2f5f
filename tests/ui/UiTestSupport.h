#pragma once
// Helpers for widget tests: waiting for something the event loop delivers,
// and answering a modal window that a call under test opens.
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace uitest {

// Processes events until `done` holds or `timeoutMs` passed; true when it held.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QTest::qWait(1);
    }
    return true;
}

// Once a modal window is up (while the caller is blocked in it), runs
// `answer` with it. Gives up after `timeoutMs`.
inline void whenModalAppears(std::function<void(QWidget*)> answer, int timeoutMs = 5000) {
    auto* poll = new QTimer;
    auto started = std::make_shared<QDeadlineTimer>(timeoutMs);
    QObject::connect(poll, &QTimer::timeout, [poll, answer = std::move(answer), started] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            poll->stop();
            poll->deleteLater();
            answer(modal);
        } else if (started->hasExpired()) {
            poll->stop();
            poll->deleteLater();
        }
    });
    poll->start(5);
}

} // namespace uitest
