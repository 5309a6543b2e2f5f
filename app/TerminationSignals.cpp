/*
 * Carries SIGTERM and SIGINT from their handler to the UI thread through a non-blocking pipe. The
 * handler writes the signal number as one byte, and a socket notifier on the read end calls drain,
 * which passes each byte to the stored callback. The pipe ends live in file-scope variables the
 * handler can reach, so only the first instance owns them, and it restores the previous handlers
 * when destroyed.
 */
#include "app/TerminationSignals.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int pipeFds[2] = {-1, -1};
struct sigaction previousTerm;
struct sigaction previousInt;

// Only async-signal-safe work here: one byte with the signal number.
void onSignal(int signalNumber) {
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // The write end is non-blocking, so with a full pipe the byte is dropped instead of the
    // handler hanging.
    [[maybe_unused]] const ssize_t written = ::write(pipeFds[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

TerminationSignals::TerminationSignals(std::function<void(int)> onRequest)
    : onRequest_(std::move(onRequest)) {
    if (pipeFds[0] != -1)
        return; // one instance per process
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        pipeFds[0] = pipeFds[1] = -1;
        return;
    }
    notifier_ = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::drain);

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    installed_ =
        ::sigaction(SIGTERM, &action, &previousTerm) == 0 && ::sigaction(SIGINT, &action, &previousInt) == 0;
}

TerminationSignals::~TerminationSignals() {
    if (notifier_ == nullptr)
        return;
    ::sigaction(SIGTERM, &previousTerm, nullptr);
    ::sigaction(SIGINT, &previousInt, nullptr);
    delete notifier_;
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    pipeFds[0] = pipeFds[1] = -1;
}

void TerminationSignals::drain() {
    unsigned char byte = 0;
    // Reads until the non-blocking pipe is empty, so several signals that arrive before one
    // notification each reach the callback.
    while (::read(pipeFds[0], &byte, 1) == 1) {
        if (onRequest_)
            onRequest_(byte);
    }
}
