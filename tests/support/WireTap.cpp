/*
 * Forwards bytes both ways between a pseudo-terminal that the kit opens and the simulator's
 * device, and decodes the frames in both directions on a background thread. The constructor opens
 * the pseudo-terminal pair and the simulator, puts them in raw mode and starts serve() last. If
 * any step fails it returns early, leaving ready() false and no thread running. serve() records
 * each request frame under the mutex before forwarding its bytes, then fills in the newest
 * unanswered exchange with the same command when the answer frame arrives. The destructor sets
 * stop_, wakes poll through the pipe, joins the thread and only then closes every descriptor.
 */
#include "support/WireTap.h"

#include "hartkit/HartFrame.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

// cfmakeraw turns off line editing, echo and character translation so bytes pass through
// unchanged. CLOCAL ignores the modem control lines and CREAD enables receiving. If tcgetattr
// fails, the descriptor is left as it was.
void makeRaw(int fd) {
    termios tio{};
    if (::tcgetattr(fd, &tio) == 0) {
        ::cfmakeraw(&tio);
        tio.c_cflag |= CLOCAL | CREAD;
        ::tcsetattr(fd, TCSANOW, &tio);
    }
}

} // namespace

WireTap::WireTap(const std::string& simulatorPath) {
    // O_NOCTTY keeps the master from becoming the test process's controlling terminal. Each early
    // return below leaves ready_ false and starts no thread, and the destructor still closes
    // whatever was opened.
    kitMaster_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (kitMaster_ < 0 || ::grantpt(kitMaster_) != 0 || ::unlockpt(kitMaster_) != 0) {
        return;
    }
    char name[128];
    // The slave's path is what kitPath() hands to the kit to open.
    if (::ptsname_r(kitMaster_, name, sizeof name) != 0) {
        return;
    }
    kitPath_ = name;
    // Held open here so that the kit closing its side is no hang-up for us.
    kitSlaveHeld_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    // Non-blocking, so serve's reads never stall the loop; writeAll deals with EAGAIN.
    simulator_ = ::open(simulatorPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    // The destructor writes to the write end of this pipe so that serve's poll returns at once
    // instead of waiting out its 100 ms timeout.
    if (kitSlaveHeld_ < 0 || simulator_ < 0 || ::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    makeRaw(kitSlaveHeld_);
    makeRaw(simulator_);
    ::fcntl(kitMaster_, F_SETFL, ::fcntl(kitMaster_, F_GETFL) | O_NONBLOCK);
    // The thread starts only once every descriptor is valid, so serve never polls -1.
    ready_ = true;
    thread_ = std::thread([this] { serve(); });
}

WireTap::~WireTap() {
    // Set before the wake byte, so the loop sees it as soon as poll returns.
    stop_ = true;
    if (wake_[1] >= 0) {
        const std::uint8_t byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake_[1], &byte, 1);
    }
    if (thread_.joinable()) {
        thread_.join();
    }
    // Runs after the join, so serve never uses a closed descriptor.
    for (int fd : {kitMaster_, kitSlaveHeld_, simulator_, wake_[0], wake_[1]}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

// Returns a copy under the lock, so callers can inspect it while serve keeps appending.
std::vector<TappedExchange> WireTap::exchanges() const {
    std::lock_guard lock(mutex_);
    return exchanges_;
}

// `from` indexes the full list. Taking count() before an action and passing it here yields only
// the exchanges made afterwards. A `from` past the end gives an empty result.
std::vector<TappedExchange> WireTap::exchangesOf(std::uint8_t command, std::size_t from) const {
    std::lock_guard lock(mutex_);
    std::vector<TappedExchange> found;
    for (std::size_t i = from; i < exchanges_.size(); ++i) {
        if (exchanges_[i].command == command) {
            found.push_back(exchanges_[i]);
        }
    }
    return found;
}

std::size_t WireTap::count() const {
    std::lock_guard lock(mutex_);
    return exchanges_.size();
}

// Partial writes are resumed from `done`. On EAGAIN or EINTR it waits up to 50 ms for the
// descriptor to become writable and retries. Any other error, or a write of zero bytes, returns
// false with the rest unsent.
bool WireTap::writeAll(int fd, const std::uint8_t* data, std::size_t length) {
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::write(fd, data + done, length - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd pfd{fd, POLLOUT, 0};
            ::poll(&pfd, 1, 50);
        } else {
            return false;
        }
    }
    return true;
}

void WireTap::serve() {
    // Separate decoders, because request and answer bytes arrive on different streams and each
    // decoder keeps its own partial frame.
    hartkit::FrameDecoder requests;
    hartkit::FrameDecoder answers;
    std::uint8_t buffer[512];
    std::vector<std::uint8_t> pending; // an answer is passed on once it is complete
    while (!stop_) {
        pollfd pfd[3] = {{kitMaster_, POLLIN, 0}, {simulator_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        // Timeouts and poll errors just loop back to recheck stop_.
        if (::poll(pfd, 3, 100) <= 0) {
            continue;
        }
        if ((pfd[0].revents & POLLIN) != 0) {
            // The decoder only observes the request bytes. The whole chunk is forwarded as read,
            // whatever the frame boundaries.
            const ssize_t n = ::read(kitMaster_, buffer, sizeof buffer);
            for (ssize_t i = 0; i < n; ++i) {
                if (requests.feed(buffer[i]) == hartkit::FrameDecoder::Event::Frame) {
                    // Kept before it is passed on, so it is there when the kit has its answer.
                    std::lock_guard lock(mutex_);
                    // The exchange stays unanswered until a matching answer frame fills it in.
                    TappedExchange exchange;
                    exchange.command = requests.frame().command;
                    exchange.request = requests.frame().data;
                    exchanges_.push_back(std::move(exchange));
                }
            }
            if (n > 0) {
                writeAll(simulator_, buffer, static_cast<std::size_t>(n));
            }
        }
        if ((pfd[1].revents & POLLIN) != 0) {
            const ssize_t n = ::read(simulator_, buffer, sizeof buffer);
            for (ssize_t i = 0; i < n; ++i) {
                // Every answer byte is buffered. Whenever the decoder reports any event, the
                // buffer is either forwarded or dropped, so a swallowed frame never reaches the
                // kit in part.
                pending.push_back(buffer[i]);
                const hartkit::FrameDecoder::Event event = answers.feed(buffer[i]);
                if (event == hartkit::FrameDecoder::Event::None) {
                    continue;
                }
                // silent_ drops all answers; silentCommand_ can drop matching frames even when
                // silent_ is off.
                bool pass = !silent_;
                if (event == hartkit::FrameDecoder::Event::Frame) {
                    const hartkit::HartFrame& frame = answers.frame();
                    if (frame.command == silentCommand_) {
                        // A count of -1 swallows forever, because left > 0 is false and the
                        // command stays set. With swallowAnswers(c, 2), the first match counts 2→1
                        // and the second counts 1→0 and resets the command to -1, so the third
                        // answer passes.
                        const int left = silentCount_;
                        pass = false;
                        if (left > 0 && --silentCount_ == 0) {
                            silentCommand_ = -1;
                        }
                    }
                    std::lock_guard lock(mutex_);
                    // Searching newest first pairs the answer with the latest unanswered request
                    // of that command. Swallowed answers are recorded too, so tests see what the
                    // simulator said even when the kit did not.
                    for (auto it = exchanges_.rbegin(); it != exchanges_.rend(); ++it) {
                        if (it->command == frame.command && !it->answered) {
                            it->answered = true;
                            it->responseCode = frame.responseCode;
                            it->deviceStatus = frame.deviceStatus;
                            it->response = frame.data;
                            break;
                        }
                    }
                }
                if (pass) {
                    writeAll(kitMaster_, pending.data(), pending.size());
                }
                pending.clear();
            }
        }
        // When POLLIN is set alongside a hang-up, data remains to drain, so the loop does not
        // pause.
        if ((pfd[1].revents & (POLLHUP | POLLERR)) != 0 && (pfd[1].revents & POLLIN) == 0) {
            ::poll(nullptr, 0, 20); // the simulator went away; do not spin
        }
    }
}
