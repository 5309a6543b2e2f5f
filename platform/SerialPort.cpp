#include "platform/SerialPort.h"
#include "platform/SerialTermios.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {

constexpr std::uint32_t MaxDword = 0xFFFFFFFFu;

// Time-outs are real time: poll() sleeps in the kernel, so an injected test
// clock could not move them anyway.
using SteadyClock = std::chrono::steady_clock;

int msUntil(SteadyClock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    // Round up so that poll() never returns a hair before the deadline.
    return static_cast<int>(std::clamp<long long>(left.count() + 1, 0, 1'000'000'000));
}

// A device without modem lines (a pseudo-terminal) refuses the line ioctls
// with one of these; that means "not available", not a failure.
bool lacksModemLines(int error) {
    return error == ENOTTY || error == EINVAL;
}

std::string errnoText(int error) {
    return "error " + std::to_string(error) + " (" + std::strerror(error) + ")";
}

} // namespace

struct SerialPort::Impl {
    int fd = -1;
    std::string path;
    std::string name; // "COM3 (/dev/ttyS2)" or the bare path, for messages
    SerialOpenError openError = SerialOpenError::None;
    std::string lastError;
    int lastErrno = 0;
    SerialTimeouts timeouts;
    bool modemLines = false;

    bool fail(const std::string& what, int error) {
        lastErrno = error;
        lastError = name + ": " + what + (error != 0 ? ": " + errnoText(error) : std::string());
        return false;
    }

    // The one place where an errno from opening becomes the operator's text.
    bool failOpen(int error) {
        lastErrno = error;
        switch (error) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
        case EIO: // a /dev/ttyS node whose UART is not fitted
            openError = SerialOpenError::DoesNotExist;
            lastError = name + " does not exist";
            break;
        case EWOULDBLOCK:
        case EBUSY:
            openError = SerialOpenError::InUse;
            lastError = name + " is already in use";
            break;
        default:
            openError = SerialOpenError::Other;
            lastError = name + " could not be opened: " + errnoText(error);
            break;
        }
        return false;
    }

    void closeFd() {
        if (fd >= 0) {
            ::close(fd); // also releases the flock
            fd = -1;
        }
    }

    bool openPath() {
        openError = SerialOpenError::None;
        lastError.clear();
        lastErrno = 0;
        if (path.empty()) {
            return failOpen(ENOENT);
        }
        // Non-blocking: open must not wait for carrier, and reads and writes
        // wait in poll() under our own time-outs.
        fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            return failOpen(errno);
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            closeFd();
            return failOpen(error);
        }
        termios tio{};
        if (::tcgetattr(fd, &tio) != 0) {
            const int error = errno; // ENOTTY: a file that is no serial device
            closeFd();
            return failOpen(error);
        }
        ::cfmakeraw(&tio);
        tio.c_cflag |= CLOCAL | CREAD;
        tio.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
        tio.c_cc[VMIN] = 0;
        tio.c_cc[VTIME] = 0;
        if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
            const int error = errno;
            closeFd();
            return failOpen(error);
        }
        int lines = 0;
        modemLines = ::ioctl(fd, TIOCMGET, &lines) == 0;
        return true;
    }

    // Sets or clears modem-control bits; false without an error text when the
    // device has no modem lines.
    bool modemControl(int bits, bool on) {
        if (fd < 0) {
            return fail("the port is not open", 0);
        }
        if (::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits) == 0) {
            return true;
        }
        const int error = errno;
        if (lacksModemLines(error)) {
            return false;
        }
        return fail("setting the modem lines failed", error);
    }

    // -1 with a message when the far end went away or the device failed.
    int lost(int error) {
        fail(error == 0 || error == EIO ? "the device went away" : "the device failed", error);
        return -1;
    }
};

SerialPort::SerialPort() : impl_(new Impl) {}

SerialPort::~SerialPort() {
    impl_->closeFd();
    delete impl_;
}

bool SerialPort::open(int comNumber) {
    close();
    impl_->path = comDevicePath(comNumber);
    impl_->name = "COM" + std::to_string(comNumber) + " (" + impl_->path + ")";
    return impl_->openPath();
}

bool SerialPort::openDevice(const std::string& path) {
    close();
    impl_->path = path;
    impl_->name = path;
    return impl_->openPath();
}

void SerialPort::close() {
    impl_->closeFd();
    impl_->modemLines = false;
}

bool SerialPort::isOpen() const {
    return impl_->fd >= 0;
}

const std::string& SerialPort::devicePath() const {
    return impl_->path;
}

SerialOpenError SerialPort::openError() const {
    return impl_->openError;
}

const std::string& SerialPort::lastError() const {
    return impl_->lastError;
}

int SerialPort::lastErrno() const {
    return impl_->lastErrno;
}

bool SerialPort::configure(const SerialSettings& settings) {
    if (impl_->fd < 0) {
        return impl_->fail("the port is not open", 0);
    }
    termios tio{};
    if (::tcgetattr(impl_->fd, &tio) != 0) {
        return impl_->fail("reading the port settings failed", errno);
    }
    std::string problem;
    if (!buildSerialTermios(tio, settings, problem)) {
        return impl_->fail(problem, 0);
    }
    if (::tcsetattr(impl_->fd, TCSANOW, &tio) != 0) {
        // A pseudo-terminal refuses a request whose only change is framing it
        // cannot carry (parity set again on an already configured port): it
        // has no wire, so apply the rest with the framing it keeps.
        const int err = errno;
        if (err != EINVAL || !isPseudoTerminal(impl_->fd)) {
            return impl_->fail("applying the port settings failed", err);
        }
        termios current{};
        if (::tcgetattr(impl_->fd, &current) != 0) {
            return impl_->fail("reading the port settings failed", errno);
        }
        const tcflag_t wireFraming = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;
        termios plain = tio;
        plain.c_cflag = (tio.c_cflag & ~wireFraming) | (current.c_cflag & wireFraming);
        if (::tcsetattr(impl_->fd, TCSANOW, &plain) != 0 && errno != EINVAL) {
            return impl_->fail("applying the port settings failed", errno);
        }
    }
    // tcsetattr succeeds when any part of the request was taken: read back
    // what the driver kept. A pseudo-terminal carries bytes, not characters on
    // a wire, and always reports 8 data bits without parity; that is expected.
    termios kept{};
    if (::tcgetattr(impl_->fd, &kept) != 0) {
        return impl_->fail("reading the port settings failed", errno);
    }
    if (::cfgetospeed(&kept) != ::cfgetospeed(&tio)) {
        return impl_->fail("the device does not support " + std::to_string(settings.baudRate) + " baud", 0);
    }
    const tcflag_t framing = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;
    if ((kept.c_cflag & framing) != (tio.c_cflag & framing) && !isPseudoTerminal(impl_->fd)) {
        return impl_->fail("the device does not support " + std::to_string(settings.dataBits) +
                               " data bits with this parity and stop bits",
                           0);
    }
    return true;
}

void SerialPort::setTimeouts(const SerialTimeouts& timeouts) {
    impl_->timeouts = timeouts;
}

SerialTimeouts SerialPort::timeouts() const {
    return impl_->timeouts;
}

int SerialPort::write(const std::uint8_t* data, std::size_t length) {
    if (impl_->fd < 0) {
        impl_->fail("the port is not open", 0);
        return -1;
    }
    const SerialTimeouts& t = impl_->timeouts;
    const std::uint64_t totalMs =
        static_cast<std::uint64_t>(t.writeTotalTimeoutMultiplier) * length + t.writeTotalTimeoutConstant;
    const bool limited = t.writeTotalTimeoutMultiplier != 0 || t.writeTotalTimeoutConstant != 0;
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(totalMs);

    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::write(impl_->fd, data + done, length - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            return impl_->lost(errno);
        }
        // Output buffer full: wait for room.
        pollfd p{impl_->fd, POLLOUT, 0};
        const int wait = limited ? msUntil(deadline) : -1;
        if (limited && SteadyClock::now() >= deadline) {
            break; // written what fitted within the time-out
        }
        const int r = ::poll(&p, 1, wait);
        if (r < 0 && errno != EINTR) {
            return impl_->lost(errno);
        }
        if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 && (p.revents & POLLOUT) == 0) {
            return impl_->lost(0);
        }
    }
    return static_cast<int>(done);
}

bool SerialPort::drain() {
    if (impl_->fd < 0) {
        return impl_->fail("the port is not open", 0);
    }
    // tcdrain has no time limit: a far end that stops taking bytes (a wedged
    // adapter) would hang the caller. Watch the output queue instead, for as
    // long as the pending bytes need at the port's speed plus a margin.
    int pending = 0;
    if (::ioctl(impl_->fd, TIOCOUTQ, &pending) != 0) {
        while (::tcdrain(impl_->fd) != 0) {
            if (errno != EINTR) {
                return impl_->fail("waiting for the output to drain failed", errno);
            }
        }
        return true;
    }
    termios tio{};
    speed_t speed = ::tcgetattr(impl_->fd, &tio) == 0 ? ::cfgetospeed(&tio) : B0;
    const long baud = std::max<long>(static_cast<long>(baudRateOf(speed)), 50);
    const long needMs = static_cast<long>(pending) * 11 * 1000 / baud;
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(2 * needMs + 1000);
    while (pending > 0) {
        if (SteadyClock::now() >= deadline) {
            return impl_->fail("the output did not leave the port in time", 0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (::ioctl(impl_->fd, TIOCOUTQ, &pending) != 0) {
            return impl_->fail("waiting for the output to drain failed", errno);
        }
    }
    // The queue is empty; the last character may still be in the shifter.
    while (::tcdrain(impl_->fd) != 0) {
        if (errno != EINTR) {
            return impl_->fail("waiting for the output to drain failed", errno);
        }
    }
    return true;
}

int SerialPort::read(std::uint8_t* buffer, std::size_t length) {
    if (impl_->fd < 0) {
        impl_->fail("the port is not open", 0);
        return -1;
    }
    if (length == 0) {
        return 0;
    }
    const SerialTimeouts& t = impl_->timeouts;
    const auto start = SteadyClock::now();

    // Windows special cases: MAXDWORD interval with no total time-out returns
    // at once with what is there; MAXDWORD interval and multiplier with a
    // constant waits up to the constant for the first byte, then returns.
    const bool returnAtOnce = t.readIntervalTimeout == MaxDword && t.readTotalTimeoutMultiplier == 0 &&
                              t.readTotalTimeoutConstant == 0;
    const bool returnOnFirst = t.readIntervalTimeout == MaxDword &&
                               t.readTotalTimeoutMultiplier == MaxDword && t.readTotalTimeoutConstant != 0 &&
                               t.readTotalTimeoutConstant != MaxDword;

    bool totalLimited = t.readTotalTimeoutMultiplier != 0 || t.readTotalTimeoutConstant != 0;
    std::uint64_t totalMs =
        static_cast<std::uint64_t>(t.readTotalTimeoutMultiplier) * length + t.readTotalTimeoutConstant;
    if (returnAtOnce) {
        totalLimited = true;
        totalMs = 0;
    } else if (returnOnFirst) {
        totalMs = t.readTotalTimeoutConstant;
    }
    const auto totalDeadline = start + std::chrono::milliseconds(totalMs);
    const bool intervalLimited = t.readIntervalTimeout != 0 && t.readIntervalTimeout != MaxDword;
    SteadyClock::time_point lastByte;

    std::size_t got = 0;
    bool hungUp = false;
    while (got < length) {
        // With VMIN = VTIME = 0 a tty read gives 0 (not EAGAIN) when nothing
        // is pending; a hang-up shows in poll() instead.
        const ssize_t n = ::read(impl_->fd, buffer + got, length - got);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
            lastByte = SteadyClock::now();
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (hungUp || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
            // The far end is gone (EIO, or a hang-up). Hand over what came
            // first; the next read reports the loss.
            const int error = n < 0 ? errno : 0;
            if (got > 0) {
                break;
            }
            return impl_->lost(error);
        }
        // Nothing pending: decide how long to wait for more.
        if ((returnOnFirst || returnAtOnce) && got > 0) {
            break;
        }
        int wait = -1;
        if (totalLimited) {
            if (SteadyClock::now() >= totalDeadline) {
                break;
            }
            wait = msUntil(totalDeadline);
        }
        if (intervalLimited && got > 0) {
            const auto intervalDeadline = lastByte + std::chrono::milliseconds(t.readIntervalTimeout);
            if (SteadyClock::now() >= intervalDeadline) {
                break;
            }
            const int intervalWait = msUntil(intervalDeadline);
            wait = wait < 0 ? intervalWait : std::min(wait, intervalWait);
        }
        pollfd p{impl_->fd, POLLIN, 0};
        const int r = ::poll(&p, 1, wait);
        if (r < 0 && errno != EINTR) {
            return impl_->lost(errno);
        }
        // Read once more before giving up, in case data came with the hang-up.
        hungUp = r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    }
    return static_cast<int>(got);
}

bool SerialPort::purge(bool input, bool output) {
    if (impl_->fd < 0) {
        return impl_->fail("the port is not open", 0);
    }
    if (!input && !output) {
        return true;
    }
    const int which = input && output ? TCIOFLUSH : (input ? TCIFLUSH : TCOFLUSH);
    if (::tcflush(impl_->fd, which) != 0) {
        return impl_->fail("discarding pending data failed", errno);
    }
    return true;
}

bool SerialPort::setBreak(bool on) {
    if (impl_->fd < 0) {
        return impl_->fail("the port is not open", 0);
    }
    if (::ioctl(impl_->fd, on ? TIOCSBRK : TIOCCBRK) == 0) {
        return true;
    }
    const int error = errno;
    if (lacksModemLines(error)) {
        return false;
    }
    return impl_->fail("setting the break state failed", error);
}

bool SerialPort::setRts(bool on) {
    return impl_->modemControl(TIOCM_RTS, on);
}

bool SerialPort::setDtr(bool on) {
    return impl_->modemControl(TIOCM_DTR, on);
}

bool SerialPort::modemStatus(std::uint32_t& bits) {
    if (impl_->fd < 0) {
        return impl_->fail("the port is not open", 0);
    }
    int lines = 0;
    if (::ioctl(impl_->fd, TIOCMGET, &lines) != 0) {
        const int error = errno;
        if (lacksModemLines(error)) {
            return false;
        }
        return impl_->fail("reading the modem status failed", error);
    }
    bits = 0;
    if (lines & TIOCM_CTS) {
        bits |= ModemCTS;
    }
    if (lines & TIOCM_DSR) {
        bits |= ModemDSR;
    }
    if (lines & TIOCM_RI) {
        bits |= ModemRing;
    }
    if (lines & TIOCM_CD) {
        bits |= ModemDCD;
    }
    return true;
}

bool SerialPort::hasModemLines() const {
    return impl_->modemLines;
}

int SerialPort::fd() const {
    return impl_->fd;
}

} // namespace platform
