#include "hartkit/HartMaster.h"

#include <poll.h>

#include <cerrno>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/SerialPort.h"
#include "platform/Trace.h"

namespace hartkit {

namespace {

// Wire time-outs are tied to a real file descriptor, so they run on the steady
// clock (an injected fake clock could not make poll() return sooner).
std::uint64_t nowUs() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

void sleepMs(unsigned ms) {
    if (ms != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::uint64_t wireUs(std::size_t characters) {
    return static_cast<std::uint64_t>(static_cast<double>(characters) * characterMs * 1000.0);
}

// A device that keeps the line busy (burst frames, noise) cannot hold one
// attempt for longer than this beyond the response time-out.
constexpr std::uint64_t busyLineLimitUs = 3'000'000;

void traceFrame(const char* direction, const std::uint8_t* data, std::size_t length) {
    if (platform::traceEnabled())
        platform::trace(std::string("\nBHDrv ") + direction + " " + hexBytes(data, length));
}

} // namespace

TransactionResult HartMaster::transact(const HartFrame& request, unsigned preambles, unsigned retries,
                                       const MasterTiming& timing, unsigned retryPreambles) {
    TransactionResult outcome;
    std::vector<std::uint8_t> wire;
    std::vector<std::uint8_t> retryWire;
    std::string error;
    if (!encodeFrame(request, preambles, wire, error) ||
        !encodeFrame(request, std::max(preambles, retryPreambles), retryWire, error)) {
        platform::trace("\nBHDrv request not sent: " + error);
        outcome.result = ServiceResult::Unexpected;
        return outcome;
    }
    waitForTurn(timing);
    bool sawGarbled = false;
    outcome.result = ServiceResult::NoResponse;
    for (unsigned i = 0; i <= retries; ++i) {
        ++outcome.attempts;
        const Attempt result = attempt(request, i == 0 ? wire : retryWire, timing, outcome.answer);
        if (result == Attempt::Answered) {
            outcome.result = ServiceResult::Success;
            break;
        }
        if (result == Attempt::PortFailed) {
            outcome.result = ServiceResult::ResourceError;
            break;
        }
        sawGarbled = sawGarbled || result == Attempt::Garbled;
        outcome.result = sawGarbled ? ServiceResult::CommError : ServiceResult::NoResponse;
    }
    // The other master's turn starts now.
    lastTransactionEndUs_ = nowUs();
    return outcome;
}

void HartMaster::waitForTurn(const MasterTiming& timing) {
    const bool justOpened = lastTransactionEndUs_ == 0;
    const std::uint64_t quietUs = (justOpened ? timing.rt1Ms : timing.rt2Ms) * std::uint64_t{1000};
    const std::uint64_t start = nowUs();
    std::uint64_t until = (justOpened ? start : lastTransactionEndUs_) + quietUs;
    // A line that never goes quiet (a stuck modem, endless noise) does not hold us forever.
    const std::uint64_t hardLimit = start + quietUs + busyLineLimitUs;
    const std::uint64_t answerWaitUs =
        (timing.primaryMaster ? primaryRt1Ms : secondaryRt1Ms) * std::uint64_t{1000};
    FrameDecoder decoder;
    std::uint8_t buffer[256];
    for (;;) {
        const std::uint64_t now = nowUs();
        if (now >= hardLimit) {
            platform::trace("\nBHDrv the line did not go quiet; sending anyway");
            return;
        }
        if (now >= until && !decoder.inFrame())
            return;
        pollfd pfd{port_.fd(), POLLIN, 0};
        const std::uint64_t waitUntil = std::min(std::max(until, now + 1000), hardLimit);
        const int ready = ::poll(&pfd, 1, static_cast<int>((waitUntil - now + 999) / 1000));
        // A port that fails here fails the attempt that follows, which says so.
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (ready == 0)
            continue;
        const int n = port_.read(buffer, sizeof buffer);
        if (n < 0)
            return;
        if (n == 0) {
            if ((pfd.revents & (POLLHUP | POLLERR)) != 0)
                return;
            continue;
        }
        const std::uint64_t heard = nowUs();
        // Whatever is on the line restarts the quiet period, unless it ends a frame.
        until = std::max(until, heard + quietUs);
        for (int i = 0; i < n; ++i) {
            if (decoder.feed(buffer[i]) != FrameDecoder::Event::Frame)
                continue;
            if (decoder.frame().type == FrameType::Request) {
                // The other master asked: its slave answers before the line is ours.
                until = std::max(until, heard + answerWaitUs);
                continue;
            }
            // A slave's answer or burst frame has just ended: a master may talk now.
            traceFrame("RX", decoder.frameBytes().data(), decoder.frameBytes().size());
            if (i + 1 == n)
                return;
        }
    }
}

HartMaster::Attempt HartMaster::attempt(const HartFrame& request, const std::vector<std::uint8_t>& wire,
                                        const MasterTiming& timing, HartFrame& answer) {
    // Whatever arrived before our request (a late answer to an earlier attempt,
    // line noise) is not the answer to this one.
    port_.purge(true, false);
    if (!send(wire, timing))
        return Attempt::PortFailed;
    return listen(request, wire.size(), timing, answer);
}

bool HartMaster::send(const std::vector<std::uint8_t>& wire, const MasterTiming& timing) {
    traceFrame("TX", wire.data(), wire.size());
    // A modem sends carrier while RTS is up; a pseudo-terminal has no RTS, which is fine.
    const bool keyed = port_.setRts(true);
    if (keyed)
        sleepMs(timing.rtsOnDelayMs);
    sendStartUs_ = nowUs();
    const int written = port_.write(wire.data(), wire.size());
    const bool ok = written == static_cast<int>(wire.size()) && port_.drain();
    if (!ok)
        platform::trace("\nBHDrv write failed: " + port_.lastError());
    if (keyed) {
        // Drain may report the output done while an adapter's FIFO still sends:
        // the carrier stays until the frame's computed end plus the RTS tail.
        const std::uint64_t dropAt =
            sendStartUs_ + wireUs(wire.size()) + timing.rtsOffDelayMs * std::uint64_t{1000};
        const std::uint64_t now = nowUs();
        if (dropAt > now)
            std::this_thread::sleep_for(std::chrono::microseconds(dropAt - now));
        port_.setRts(false);
    }
    return ok;
}

HartMaster::Attempt HartMaster::listen(const HartFrame& request, std::size_t requestBytes,
                                       const MasterTiming& timing, HartFrame& answer) {
    // The response time-out runs from the end of our frame on the wire. A real
    // port's drain() already waited for it; a pseudo-terminal returns at once,
    // so the end is also computed from the frame's length at 1200 bit/s.
    const std::uint64_t listenStart = std::max(nowUs(), sendStartUs_ + wireUs(requestBytes));
    std::uint64_t deadline = listenStart + timing.responseTimeoutMs * std::uint64_t{1000};
    const std::uint64_t hardLimit = deadline + busyLineLimitUs;
    const std::uint64_t gapUs = std::max(1U, timing.gapTimeoutMs) * std::uint64_t{1000};
    std::uint64_t lastByte = 0;
    bool garbled = false;
    FrameDecoder decoder;
    std::vector<std::uint8_t> received;
    std::uint8_t buffer[256];

    for (;;) {
        const std::uint64_t now = nowUs();
        // Before the answer starts we wait for the response time-out; once bytes
        // flow, silence longer than the gap time ends (or cuts off) the answer.
        std::uint64_t waitUntil = decoder.inFrame() ? lastByte + gapUs : deadline;
        if (lastByte != 0 && !decoder.inFrame())
            waitUntil = std::max(waitUntil, lastByte + gapUs);
        waitUntil = std::min(waitUntil, hardLimit);
        if (now >= waitUntil) {
            if (!received.empty())
                traceFrame("RX", received.data(), received.size());
            if (decoder.inFrame()) {
                platform::trace("\nBHDrv answer cut off");
                return Attempt::Garbled;
            }
            return garbled ? Attempt::Garbled : Attempt::Silent;
        }
        pollfd pfd{port_.fd(), POLLIN, 0};
        const int waitMs = static_cast<int>((waitUntil - now + 999) / 1000);
        const int ready = ::poll(&pfd, 1, waitMs);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return Attempt::PortFailed;
        }
        if (ready == 0)
            continue;
        const int n = port_.read(buffer, sizeof buffer);
        if (n < 0) {
            platform::trace("\nBHDrv read failed: " + port_.lastError());
            return Attempt::PortFailed;
        }
        if (n == 0) {
            if ((pfd.revents & (POLLHUP | POLLERR)) != 0)
                return Attempt::PortFailed;
            continue;
        }
        lastByte = nowUs();
        received.insert(received.end(), buffer, buffer + n);
        for (int i = 0; i < n; ++i) {
            const FrameDecoder::Event event = decoder.feed(buffer[i]);
            if (event == FrameDecoder::Event::Garbled) {
                platform::trace("\nBHDrv garbled answer: " + decoder.garbledReason());
                garbled = true;
                continue;
            }
            if (event != FrameDecoder::Event::Frame)
                continue;
            const HartFrame& frame = decoder.frame();
            if (frame.type != FrameType::Response || frame.command != request.command ||
                !sameDevice(frame.address, request.address)) {
                // A burst frame, an answer for someone else or an echo of our
                // request: the line was busy, so the answer may still come.
                deadline = std::max(deadline, lastByte + timing.responseTimeoutMs * std::uint64_t{1000});
                continue;
            }
            traceFrame("RX", received.data(), received.size());
            if ((frame.responseCode & 0x80) != 0) {
                // The device could not read our request (parity, framing, check byte).
                platform::trace("\nBHDrv device reports a communication error");
                return Attempt::Garbled;
            }
            answer = frame;
            return Attempt::Answered;
        }
    }
}

} // namespace hartkit
