#pragma once
// SIGTERM and SIGINT end the program the way the close box does: the request
// is carried from the signal handler to the UI thread through a pipe, and the
// handler given to the constructor runs there.
#include <QObject>

#include <functional>

class QSocketNotifier;

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; `onRequest` runs on the UI thread per signal.
    explicit TerminationSignals(std::function<void(int signalNumber)> onRequest);
    // Restores the previous handlers.
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // False when the pipe or a handler could not be set up.
    bool isInstalled() const { return installed_; }

private:
    void drain();

    std::function<void(int)> onRequest_;
    QSocketNotifier* notifier_ = nullptr;
    bool installed_ = false;
};
