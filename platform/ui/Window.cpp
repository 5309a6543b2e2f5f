/*
 * Gives a Window a message queue and timers on top of Qt. A private Relay QObject, created with
 * the Window on the thread that constructed it, turns posted WindowMessageEvents and Qt timer
 * events into calls to the virtual onMessage and onTimer. The timer calls keep a table from window
 * timer ids to Qt timer ids, which the relay searches on each tick.
 */
#include "platform/ui/Window.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>
#include <QTimerEvent>

#include <algorithm>

namespace platform::ui {
namespace {

// Registered once at static initialization, so the relay can tell its own events from Qt's.
const QEvent::Type windowMessageEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

class WindowMessageEvent : public QEvent {
public:
    WindowMessageEvent(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)
        : QEvent(windowMessageEventType), message(message), wParam(wParam), lParam(lParam) {}
    std::uint32_t message;
    std::uintptr_t wParam;
    std::intptr_t lParam;
};

constexpr unsigned shortestTimerMs = 10;

} // namespace

// Lives on the window's thread and turns queued events and Qt timers into
// the window's handlers.
class Window::Relay : public QObject {
public:
    explicit Relay(Window& owner) : owner_(owner) {}

    std::intptr_t deliver(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
        return owner_.onMessage(message, wParam, lParam);
    }

protected:
    bool event(QEvent* event) override {
        if (event->type() == windowMessageEventType) {
            const auto* m = static_cast<WindowMessageEvent*>(event);
            deliver(m->message, m->wParam, m->lParam);
            return true;
        }
        return QObject::event(event);
    }

    void timerEvent(QTimerEvent* event) override {
        for (const auto& [id, qtId] : owner_.timers_) {
            if (qtId == event->timerId()) {
                const unsigned timerId = id; // the handler may kill or restart it
                owner_.onTimer(timerId);
                // Returning at once keeps the loop from going on over timers_ after the handler
                // may have changed it.
                return;
            }
        }
    }

private:
    Window& owner_;
};

Window::Window() : relay_(std::make_unique<Relay>(*this)) {}

Window::~Window() {
    for (const auto& [id, qtId] : timers_) {
        relay_->killTimer(qtId);
    }
}

bool Window::post(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
    if (QCoreApplication::instance() == nullptr) {
        return false;
    }
    // Qt takes ownership of the posted event and deletes it after the relay handles it; the
    // handler's return value is dropped.
    QCoreApplication::postEvent(relay_.get(), new WindowMessageEvent(message, wParam, lParam));
    return true;
}

std::intptr_t Window::send(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
    if (QThread::currentThread() == relay_->thread()) {
        return relay_->deliver(message, wParam, lParam);
    }
    if (QCoreApplication::instance() == nullptr) {
        return 0;
    }
    std::intptr_t answer = 0;
    Relay* relay = relay_.get();
    // The calling thread waits until the relay's thread has run the lambda, which is why capturing
    // `answer` by reference works; that thread must be serving its events for the call to return.
    QMetaObject::invokeMethod(
        relay,
        [relay, &answer, message, wParam, lParam] { answer = relay->deliver(message, wParam, lParam); },
        Qt::BlockingQueuedConnection);
    return answer;
}

void Window::setWindowTimer(unsigned id, unsigned intervalMs) {
    killWindowTimer(id);
    // Intervals are clamped to at least 10 ms and at most the int range, so 0 or 5 ms becomes 10
    // ms; killing the old timer first lets a repeated id replace it.
    const int qtId =
        relay_->startTimer(static_cast<int>(std::clamp(intervalMs, shortestTimerMs, 0x7fffffffu)));
    // startTimer gives 0 when no timer started; such an id stays unrecorded, so hasWindowTimer
    // reports false.
    if (qtId != 0) {
        timers_[id] = qtId;
    }
}

bool Window::killWindowTimer(unsigned id) {
    const auto it = timers_.find(id);
    if (it == timers_.end()) {
        return false;
    }
    relay_->killTimer(it->second);
    timers_.erase(it);
    return true;
}

bool Window::hasWindowTimer(unsigned id) const {
    return timers_.count(id) != 0;
}

std::intptr_t Window::onMessage(std::uint32_t, std::uintptr_t, std::intptr_t) {
    return 0;
}

void Window::onTimer(unsigned) {}

} // namespace platform::ui
