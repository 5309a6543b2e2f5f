/*
 * Simulates the slave end of a HART line for one or more transmitter models, over a
 * pseudo-terminal or a serial device at 1200 baud with odd parity. `run` polls the line, feeds
 * each byte to a frame decoder and passes every complete frame to `handleFrame`. `handleFrame`
 * picks the addressed model, applies the misbehaviour set in the options (too few preambles, late
 * first connection, forced response codes, dropped or corrupted answers), lets the model answer
 * and sends the framed answer, optionally paced at wire speed. With a burst gap set, `run` also
 * sends unsolicited command 3 frames between requests. `modelMutex_` guards the models,
 * `journalMutex_` guards the journal and wire log that other threads read, and `stop` wakes the
 * poll through a pipe.
 */
#include "sim/transmitter/SlaveSession.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <thread>

#include "hartkit/HartMaster.h"
#include "hartkit/HartResponseCodes.h"
#include "platform/SerialPort.h"
#include "sim/transmitter/TransmitterModel.h"

using hartkit::FrameDecoder;
using hartkit::FrameType;
using hartkit::HartFrame;

namespace {

// Uses the steady clock, so times never jump with wall-clock changes. The values serve only for
// differences and schedules, and `run` uses 0 to mean that no frame has started.
std::uint64_t nowUs() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

void sleepUntilUs(std::uint64_t when) {
    const std::uint64_t now = nowUs();
    if (when > now)
        std::this_thread::sleep_for(std::chrono::microseconds(when - now));
}

// Converts a character count to microseconds through `hartkit::characterMs`. The cast truncates
// any fraction.
std::uint64_t wireUs(std::size_t characters) {
    return static_cast<std::uint64_t>(static_cast<double>(characters) * hartkit::characterMs * 1000.0);
}

// Commands that change what the transmitter keeps; the state file is saved after each.
bool changesState(std::uint8_t command) {
    // A hit makes `handleFrame` save the state file, and only for the main model.
    static constexpr std::uint8_t writes[] = {6, 17, 18, 19, 22, 35, 44, 51, 53, 125, 128, 130, 134};
    return std::find(std::begin(writes), std::end(writes), command) != std::end(writes);
}

constexpr int idlePollMs = 100;

} // namespace

// `devices_` starts with the main model, so the main model is matched first. Seeding `random_`
// from the options makes the drop and corruption rolls repeat for equal seeds. If `pipe2` fails,
// both ends are -1, and `run` then notices `stop` only when its poll times out.
SlaveSession::SlaveSession(TransmitterModel& model, SlaveOptions options)
    : model_(model), devices_{&model}, options_(std::move(options)), random_(options_.seed) {
    if (::pipe2(wakePipe_, O_CLOEXEC | O_NONBLOCK) != 0)
        wakePipe_[0] = wakePipe_[1] = -1;
}

// Later devices are matched after the main model, in the order they were added. Only the main
// model bursts or saves state.
void SlaveSession::addDevice(TransmitterModel& model) {
    devices_.push_back(&model);
}

// Writing one byte makes the wake pipe readable, so the poll in `run` returns at once. The pipe is
// non-blocking, and the result is ignored because a full pipe is already readable.
void SlaveSession::stop() {
    stopRequested_ = true;
    if (wakePipe_[1] >= 0) {
        const std::uint8_t byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakePipe_[1], &byte, 1);
    }
}

// When `serial_` is set it owns `fd_`, so deleting it closes the descriptor. Otherwise `fd_` is
// the pseudo-terminal master.
SlaveSession::~SlaveSession() {
    if (serial_ != nullptr) {
        delete serial_;
    } else if (fd_ >= 0) {
        ::close(fd_);
    }
    if (keepSlaveOpen_ >= 0)
        ::close(keepSlaveOpen_);
    for (int fd : wakePipe_)
        if (fd >= 0)
            ::close(fd);
}

// On success, `fd_` is the non-blocking master and `slavePath` is the device that the master
// program should open.
bool SlaveSession::openPseudoTerminal(std::string& slavePath, std::string& error) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        error = std::string("cannot create a pseudo-terminal: ") + std::strerror(errno);
        if (master >= 0)
            ::close(master);
        return false;
    }
    char name[128];
    if (::ptsname_r(master, name, sizeof name) != 0) {
        error = std::string("cannot name the pseudo-terminal: ") + std::strerror(errno);
        ::close(master);
        return false;
    }
    // Holding the slave side open ourselves means a master that closes and
    // reopens it does not hang the line up under us.
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (slave < 0) {
        error = std::string("cannot open ") + name + ": " + std::strerror(errno);
        ::close(master);
        return false;
    }
    // Raw mode stops the line discipline from translating bytes such as CR or acting on control
    // characters, since HART frames are binary. CLOCAL ignores modem control lines.
    termios tio{};
    if (::tcgetattr(slave, &tio) == 0) {
        ::cfmakeraw(&tio);
        tio.c_cflag |= CLOCAL | CREAD;
        ::tcsetattr(slave, TCSANOW, &tio);
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    fd_ = master;
    keepSlaveOpen_ = slave;
    slavePath = name;
    return true;
}

// These are HART's serial settings: 1200 baud, 8 data bits, odd parity and one stop bit. On
// failure the port is deleted and `serial_` and `fd_` are left untouched.
bool SlaveSession::openDevice(const std::string& path, std::string& error) {
    auto* port = new platform::SerialPort;
    platform::SerialSettings settings;
    settings.baudRate = 1200;
    settings.dataBits = 8;
    settings.parity = platform::Parity::Odd;
    settings.stopBits = platform::StopBits::One;
    if (!port->openDevice(path) || !port->configure(settings)) {
        error = port->lastError();
        delete port;
        return false;
    }
    platform::SerialTimeouts timeouts;
    timeouts.readIntervalTimeout = 0xFFFFFFFFU; // return at once with what is there
    port->setTimeouts(timeouts);
    serial_ = port;
    fd_ = port->fd();
    return true;
}

// Copies under the lock, so the caller gets a snapshot while `run` keeps appending.
std::vector<std::uint8_t> SlaveSession::receivedCommands() const {
    std::lock_guard lock(journalMutex_);
    return journal_;
}

std::vector<WireRecord> SlaveSession::wireLog() const {
    std::lock_guard lock(journalMutex_);
    return wireLog_;
}

// Without an external flag, only `stop` ends this loop.
void SlaveSession::run() {
    const std::atomic<bool> never{false};
    run(never);
}

// Each pass waits at most `idlePollMs`, or less when a burst falls due sooner.
void SlaveSession::run(const std::atomic<bool>& externalStop) {
    FrameDecoder decoder;
    std::uint64_t firstByteUs = 0; // when the frame being received started, preambles included
    std::size_t frameBytes = 0;
    std::uint64_t lastTick = nowUs();
    std::uint8_t buffer[256];

    // The first burst goes out one gap after the start.
    if (options_.burstGapMs != 0)
        nextBurstUs_ = nowUs() + options_.burstGapMs * 1000ULL;
    while (!stopRequested_ && !externalStop) {
        int waitMs = idlePollMs;
        // Bursts are sent only between frames, so a burst never cuts into a request being
        // received. After sending, the loop restarts and checks the stop flags again.
        if (options_.burstGapMs != 0 && !decoder.inFrame()) {
            const std::uint64_t at = nowUs();
            if (at >= nextBurstUs_) {
                sendBurst();
                continue;
            }
            // Rounds up to whole milliseconds: 1500 µs left gives 2 ms, so the poll does not wake
            // just before the burst is due and spin.
            waitMs = std::min<int>(waitMs, static_cast<int>((nextBurstUs_ - at + 999) / 1000));
        }
        pollfd pfd[2] = {{fd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        // If the pipe could not be made, only the line is polled.
        const int ready = ::poll(pfd, wakePipe_[0] >= 0 ? 2 : 1, waitMs);
        const std::uint64_t now = nowUs();
        // The models age by the real time elapsed on every pass, idle passes included, which is
        // about 0.1 s for an idle poll.
        if (options_.drift) {
            std::lock_guard lock(modelMutex_);
            for (TransmitterModel* device : devices_)
                device->advanceTime(static_cast<double>(now - lastTick) / 1e6);
        }
        lastTick = now;
        // A hang-up or error without data makes every poll return at once. The pause keeps this
        // from becoming a busy loop.
        if (ready > 0 && (pfd[0].revents & POLLIN) == 0 && (pfd[0].revents & (POLLHUP | POLLERR)) != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(idlePollMs)); // a device gone away
        // Timeouts, wake-ups from the pipe and errors all arrive here. A partial frame is dropped
        // only after a full idle poll (`waitMs` equal to `idlePollMs`), not after a wait shortened
        // for a burst.
        if (ready <= 0 || (pfd[0].revents & POLLIN) == 0) {
            // A frame that stops partway (noise, a master killed mid-write)
            // is over after this much silence; without the reset its byte
            // count would swallow the next request.
            if (ready == 0 && decoder.inFrame() && waitMs == idlePollMs)
                decoder.reset();
            // The counters are cleared only while no frame is open, so a frame split across reads
            // keeps its start time.
            if (!decoder.inFrame()) {
                firstByteUs = 0;
                frameBytes = 0;
            }
            continue;
        }
        const ssize_t n =
            serial_ != nullptr ? serial_->read(buffer, sizeof buffer) : ::read(fd_, buffer, sizeof buffer);
        // A zero read, EAGAIN and EINTR simply loop again. Other errors pause for `idlePollMs` so
        // a failing descriptor does not spin.
        if (n <= 0) {
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                std::this_thread::sleep_for(std::chrono::milliseconds(idlePollMs));
            continue;
        }
        // Every byte of one read shares `now`, so frame times are only as fine as the reads. Each
        // decoder event restarts the counters, but only a complete frame is handled.
        for (ssize_t i = 0; i < n; ++i) {
            if (firstByteUs == 0)
                firstByteUs = now;
            ++frameBytes;
            const FrameDecoder::Event event = decoder.feed(buffer[i]);
            if (event == FrameDecoder::Event::None)
                continue;
            if (event == FrameDecoder::Event::Frame)
                handleFrame(decoder.frame(), firstByteUs, frameBytes, now);
            firstByteUs = 0;
            frameBytes = 0;
        }
    }
}

// Returns the first match in `devices_` order. Masking the first byte with 0x3F drops its top two
// bits, so a request matches whichever master sent it and whether or not the burst bit is set.
TransmitterModel* SlaveSession::addressee(const HartFrame& request) const {
    for (TransmitterModel* device : devices_) {
        if (!request.longAddress) {
            if ((request.address[0] & 0x3F) == device->pollingAddress())
                return device;
            continue;
        }
        const std::vector<std::uint8_t> ours =
            hartkit::longAddress(device->manufacturerId(), device->deviceType(), device->deviceId(), false);
        // Either master may ask; the master bit is not part of the device's address.
        if ((request.address[0] & 0x3F) == ours[0] &&
            std::equal(ours.begin() + 1, ours.end(), request.address.begin() + 1))
            return device;
    }
    return nullptr;
}

void SlaveSession::handleFrame(const HartFrame& request, std::uint64_t firstByteUs, std::size_t requestBytes,
                               std::uint64_t lastByteUs) {
    // The models are ours until the answer is framed; sending it (paced, that
    // takes a while) leaves them to other threads.
    std::unique_lock modelLock(modelMutex_);
    // Only request frames get answers. The early returns release the model lock.
    if (request.type != FrameType::Request)
        return;
    TransmitterModel* device = addressee(request);
    if (device == nullptr)
        return;
    // A short address reaches only command 0: every other command needs the unique address.
    if (!request.longAddress && request.command != 0)
        return;
    WireRecord record;
    record.command = request.command;
    record.preambles = request.preambles;
    record.requestStartUs = firstByteUs;
    record.requestEndUs = lastByteUs;
    const auto logRecord = [this, &record] {
        std::lock_guard lock(journalMutex_);
        wireLog_.push_back(record);
    };
    {
        std::lock_guard lock(journalMutex_);
        // Every addressed command is journaled, including those then ignored for too few preambles
        // or an early connection attempt.
        journal_.push_back(request.command);
    }
    if (options_.log != nullptr)
        *options_.log << "cmd " << unsigned{request.command} << std::endl;
    // Too few preambles for our modem to lock on: the request was never heard.
    if (request.preambles < options_.minPreambles) {
        logRecord();
        return;
    }
    // The count is taken before the comparison: with `answerFrom` 3, attempts 1 and 2 go
    // unanswered and attempt 3 is answered. The counter is not reset here, so every later command
    // 0 is answered.
    if (request.command == 0 && ++connectAttempts_ < options_.answerFrom) {
        logRecord();
        return;
    }

    HartReply reply;
    std::uint8_t forcedCode = 0;
    // A refusal code answers without calling the model. A forced code that is not a refusal
    // replaces only Success, so an error from the model is kept.
    const bool forced = takeRefusal(request.command, forcedCode);
    if (forced && hartkit::isRefusal(forcedCode)) {
        // A refused command changes nothing and carries no data.
        reply.responseCode = forcedCode;
    } else {
        reply = device->handle(request.command, request.data);
        if (forced && reply.responseCode == HartResponse::Success)
            reply.responseCode = forcedCode; // done, with a warning
        // The state is saved for the main model after any listed command, whatever the response
        // code.
        if (!options_.statePath.empty() && device == &model_ && changesState(request.command))
            saveState();
    }

    HartFrame answer;
    answer.type = FrameType::Response;
    answer.longAddress = request.longAddress;
    answer.address = request.address;
    // The burst-mode bit is cleared so that an answer to a master is not taken for a burst frame.
    answer.address[0] = static_cast<std::uint8_t>(answer.address[0] & ~hartkit::addressBurstMode);
    answer.command = request.command;
    answer.responseCode = reply.responseCode;
    answer.deviceStatus = device->fieldDeviceStatus();
    // The lock is released before framing and the possibly long paced send. The reply is a local
    // copy, so it is still valid.
    modelLock.unlock();
    answer.data = reply.data;
    if (answer.data.size() > hartkit::maxDataBytes - 2)
        answer.data.resize(hartkit::maxDataBytes - 2);
    std::vector<std::uint8_t> wire;
    std::string error;
    if (!hartkit::encodeFrame(answer, options_.answerPreambles, wire, error)) {
        std::cerr << "transmitter-sim: cannot frame the answer to command " << unsigned{request.command}
                  << ": " << error << std::endl;
        return;
    }
    // A dropped answer is framed and logged but never sent.
    if (roll(options_.dropPercent)) {
        logRecord();
        return;
    }
    if (roll(options_.corruptPercent)) {
        // Any byte after the delimiter breaks the check byte (or the framing);
        // the delimiter itself is spared so the master still sees a frame start.
        const std::size_t first = options_.answerPreambles + 1;
        std::uniform_int_distribution<std::size_t> where(first, wire.size() - 1);
        std::uniform_int_distribution<int> bit(0, 7);
        wire[where(random_)] ^= static_cast<std::uint8_t>(1U << bit(random_));
    }
    // Paced, the request took its time on the wire (a pseudo-terminal delivers
    // it at once), then the device turns around.
    const std::uint64_t answerAt =
        options_.pace ? firstByteUs + wireUs(requestBytes) + options_.turnaroundMs * 1000ULL : 0;
    record.answered = sendAnswer(std::move(wire), answerAt, record);
    logRecord();
    // A bursting device leaves the masters their turn before it bursts again.
    if (options_.burstGapMs != 0)
        nextBurstUs_ = nowUs() + options_.burstGapMs * 1000ULL;
}

// Answers command 3 from the main model, unpaced from now. If framing fails, nothing is sent, yet
// the burst is still logged and the next one is scheduled.
void SlaveSession::sendBurst() {
    std::unique_lock modelLock(modelMutex_);
    const HartReply reply = model_.handle(3, {});
    HartFrame burst;
    burst.type = FrameType::Burst;
    burst.longAddress = true;
    burst.address =
        hartkit::longAddress(model_.manufacturerId(), model_.deviceType(), model_.deviceId(), true);
    burst.address[0] = static_cast<std::uint8_t>(burst.address[0] | hartkit::addressBurstMode);
    burst.command = 3;
    burst.responseCode = reply.responseCode;
    burst.deviceStatus = model_.fieldDeviceStatus();
    modelLock.unlock();
    burst.data = reply.data;
    std::vector<std::uint8_t> wire;
    std::string error;
    WireRecord record;
    record.burst = true;
    record.command = 3;
    if (hartkit::encodeFrame(burst, options_.answerPreambles, wire, error))
        record.answered = sendAnswer(std::move(wire), nowUs(), record);
    {
        std::lock_guard lock(journalMutex_);
        wireLog_.push_back(record);
    }
    nextBurstUs_ = nowUs() + options_.burstGapMs * 1000ULL;
}

// The first matching refusal in list order wins. A `once` refusal is removed after its first use,
// and the others apply to every request for that command.
bool SlaveSession::takeRefusal(std::uint8_t command, std::uint8_t& responseCode) {
    auto it = std::find_if(options_.refusals.begin(), options_.refusals.end(),
                           [command](const SlaveRefusal& r) { return r.command == command; });
    if (it == options_.refusals.end())
        return false;
    responseCode = it->responseCode;
    if (it->once)
        options_.refusals.erase(it);
    return true;
}

// Zero or less never hits. Since draws fall in [0, 100), 100 always hits, and 25 hits about one
// time in four.
bool SlaveSession::roll(double percent) {
    if (percent <= 0.0)
        return false;
    std::uniform_real_distribution<double> chance(0.0, 100.0);
    return chance(random_) < percent;
}

// Unpaced, the answer times bracket a single write. Paced, a stop request aborts the answer
// partway, and `answersSent_` counts only complete answers.
bool SlaveSession::sendAnswer(std::vector<std::uint8_t> wire, std::uint64_t answerAtUs, WireRecord& record) {
    if (!options_.pace) {
        record.answerStartUs = nowUs();
        const bool sent = writeAll(wire.data(), wire.size());
        record.answerEndUs = nowUs();
        if (sent)
            ++answersSent_;
        return sent;
    }
    // One character every 11 bits at 1200 bit/s, handed over when its stop bit
    // is done (as a receiving UART would), on an absolute schedule so that
    // sleeping late once does not stretch the whole answer.
    for (std::size_t i = 0; i < wire.size(); ++i) {
        if (stopRequested_)
            return false;
        // Byte i goes out at answerAtUs + wireUs(i + 1). If that moment has passed, the sleep
        // returns at once and the late bytes go back to back until the schedule catches up.
        sleepUntilUs(answerAtUs + wireUs(i + 1));
        if (i == 0)
            record.answerStartUs = nowUs();
        if (!writeAll(&wire[i], 1))
            return false;
    }
    record.answerEndUs = nowUs();
    ++answersSent_;
    return true;
}

// The serial port writes in a single call. On the pseudo-terminal, short writes continue, EAGAIN
// waits up to 50 ms per poll for room, and the write gives up 2 s after it started.
bool SlaveSession::writeAll(const std::uint8_t* data, std::size_t length) {
    if (serial_ != nullptr)
        return serial_->write(data, length) == static_cast<int>(length);
    // Nobody reading the other side fills the pseudo-terminal's buffer; the
    // answer is then dropped rather than blocking the simulator.
    const std::uint64_t giveUp = nowUs() + 2'000'000;
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::write(fd_, data + done, length - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR) && nowUs() < giveUp) {
            pollfd pfd{fd_, POLLOUT, 0};
            ::poll(&pfd, 1, 50);
        } else {
            return false;
        }
    }
    return true;
}

// A failed save is only reported on stderr, and the simulation carries on.
void SlaveSession::saveState() {
    std::string error;
    if (!model_.save(options_.statePath, error))
        std::cerr << "transmitter-sim: cannot save the state to " << options_.statePath << ": " << error
                  << std::endl;
}
