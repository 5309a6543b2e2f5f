// The output-wire link: wake-up pump, answer handling, link check, published values.
#include "devices/OutputWireLink.h"

#include "core/HostStrings.h"
#include "core/Registry.h"
#include "electronics/OutputWireProtocol.h"
#include "platform/Clock.h"
#include "platform/Numbers.h"
#include "platform/Report.h"

#include <algorithm>
#include <chrono>

namespace {

// Builds the bytes the pump writes each time in `mode`: one byte, the three PWM pattern bytes
// repeated outputwire::pwmPatternRepeats times, or the wake-up text. A value outside the three
// modes gives an empty pattern.
std::string patternOf(OutputWireLink::PumpMode mode) {
    switch (mode) {
    case OutputWireLink::pumpSingleByte:
        return std::string(1, static_cast<char>(outputwire::singleBytePattern));
    case OutputWireLink::pumpPwm: {
        std::string pattern;
        for (int i = 0; i < outputwire::pwmPatternRepeats; ++i) {
            pattern.append(reinterpret_cast<const char*>(outputwire::pwmPatternBytes), 3);
        }
        return pattern;
    }
    case OutputWireLink::pumpWakeUpText:
        return std::string(outputwire::wakeUpText);
    }
    return {};
}

// Bytes a tick reads at most, per mode.
int readLimitOf(int mode) {
    // pumpTick's 20-byte buffer is sized for the larger of the two limits.
    return mode == OutputWireLink::pumpWakeUpText ? 20 : 4;
}

} // namespace

OutputWireLink::OutputWireLink() = default;

OutputWireLink::~OutputWireLink() {
    // The tick calls into this object: end it before the members go.
    stopPumpTimer();
    joinAlert();
}

// The base values are read first. A null key leaves this class's fields as they were.
void OutputWireLink::readConfig(Registry* key) {
    BaseSerialComponent::readConfig(key);
    if (key == nullptr) {
        return;
    }
    // Only the low byte is kept, so 0x1FF becomes 0xFF.
    defaultStopByte = key->getValueInt("DefaultStopByte", 0, 1) & 0xFF;
    // Storing the value again re-arms the latency alert, which raiseLatencyAlert turns off once it
    // has fired.
    allowLatencyAlerts.store(key->getValueInt("AllowLatencyAlerts", 1, 1));
    key->getValueString("IniFilePath", iniFilePath, "", 1);
    genericPointer = const_cast<char*>(iniFilePath.c_str()); // the board tables' folder
    strobeRateOverride = key->getValueInt("StrobeRateOverride", 40, 1);
    baudRate = key->getValueInt("BaudRate", 600, 1);
}

// The timer is stopped before the port is opened again, so no tick reads from it meanwhile. The
// standard mode is applied only when the base init left okState at 1. The published values and the
// pump state are reset under the port mutex either way.
void OutputWireLink::init() {
    stopPumpTimer();
    BaseSerialComponent::init();
    if (okState == 1) {
        applyStandardMode(baudRate);
    }
    std::lock_guard lock(portMutex);
    publish(0, portNumber);
    publish(1, linkIdle);
    publish(2, 0.0);
    tickCounter = 0.0;
    firstTick = false;
    answered.store(0);
    pumpActive.store(false);
}

// pumpActive is cleared before the port goes, so a tick still waiting for the port returns without
// reading.
void OutputWireLink::shutDown() {
    pumpActive.store(false);
    BaseSerialComponent::shutDown();
    joinAlert();
}

// Indexes 0 to 2 are the port number, the link state and the tick count; any other index gives -1.
double OutputWireLink::getDataDouble(int index) {
    if (index < 0 || index >= 3) {
        return -1.0;
    }
    return published[index].load();
}

int OutputWireLink::startPump(PumpMode mode) {
    std::lock_guard lock(portMutex);
    tickCounter = 0.0;
    firstTick = true;
    answered.store(0);
    pumpMode.store(mode);
    // The strobe rate goes as decimal text, 40 giving "40", to both commands 3 and 1.
    const std::string period = platform::formatC("%d", strobeRateOverride);
    // The four base commands run in this order, and && stops at the first one that does not return
    // 1, leaving the rest unsent. The pump then stays inactive, and message 1138 is logged and
    // shown.
    const bool stepsDone = BaseSerialComponent::executeCommand(2, patternOf(mode)) == 1 &&
                           BaseSerialComponent::executeCommand(3, period) == 1 &&
                           BaseSerialComponent::executeCommand(1, period) == 1 &&
                           BaseSerialComponent::executeCommand(6, "") == 1;
    if (!stepsDone) {
        const std::string text = formatHostMessage(1138);
        logPortLine(text);
        putMsg(text);
        return 0;
    }
    // Only the wake-up text mode publishes pumping at once. The other modes get it from their
    // first tick, where firstTick forces it even when nothing has arrived.
    if (mode == pumpWakeUpText) {
        publish(1, linkPumping);
    }
    // This is set before the timer starts, because a tick that finds it false returns at once. It
    // is cleared again when the timer cannot start.
    pumpActive.store(true);
    if (!startPumpTimer([this] { pumpTick(); })) {
        pumpActive.store(false);
        const std::string text = formatHostMessage(1138);
        logPortLine(text);
        putMsg(text);
        return 0;
    }
    logPortLine(formatHostMessage(1136));
    return 1;
}

int OutputWireLink::stopPump() {
    pumpActive.store(false);
    // Ends the timer first: a tick in progress holds the port, and from the
    // tick itself this only marks the timer stopped.
    stopPumpTimer();
    std::lock_guard lock(portMutex);
    // Waits two pump periods (80 ms with a 40 ms period) before commands 6 and 1; a negative
    // period gives no wait. The tick count and the idle state are published whether or not the
    // commands succeed.
    platform::clock().sleepMs(static_cast<std::uint32_t>(std::max(0, 2 * pumpPeriod.load())));
    const std::string period = platform::formatC("%d", strobeRateOverride);
    const bool done = BaseSerialComponent::executeCommand(6, "") == 1 &&
                      BaseSerialComponent::executeCommand(1, period) == 1;
    tickCounter = 0.0;
    publish(1, linkIdle);
    publish(2, tickCounter);
    if (!done) {
        const std::string text = formatHostMessage(1139);
        logPortLine(text);
        putMsg(text);
        return 0;
    }
    logPortLine(formatHostMessage(1137));
    return 1;
}

void OutputWireLink::pumpTick() {
    std::unique_lock lock(portMutex, std::defer_lock);
    // Waits at most one pump period, and at least 1 ms, for the port. A skipped tick neither reads
    // nor counts.
    if (!lock.try_lock_for(std::chrono::milliseconds(std::max(pumpPeriod.load(), 1)))) {
        return; // a caller's exchange holds the port: this tick is skipped
    }
    if (!pumpActive.load()) {
        return; // stopped while this tick waited for the port
    }
    std::uint8_t arrived[20] = {};
    const int count = readArrived(arrived, readLimitOf(pumpMode.load()));
    tickCounter += 1.0;
    // This is published before handleAnswer, which may overwrite it with answered or idle through
    // stopPump and linkCheck. When an answer arrives, that later state is the one that stays.
    publish(1, count > 0 || firstTick ? linkPumping : linkSilent);
    const bool sensorAnswered = count > 0 && handleAnswer(arrived, count);
    // The pattern is written only on a tick that brought no answer, so nothing follows the answer
    // that stopped the pump.
    if (!sensorAnswered) {
        writePatternIfWireFree();
    }
    publish(2, tickCounter);
    firstTick = false;
    // hasAnswered() turns 1 only after the tick has finished handling the answer.
    if (sensorAnswered) {
        answered.store(1);
    }
}

// Scans the bytes in order and acts only on the first one it recognises; the bytes after it are
// ignored.
bool OutputWireLink::handleAnswer(const std::uint8_t* bytes, int count) {
    const int mode = pumpMode.load();
    for (int i = 0; i < count; ++i) {
        const std::uint8_t byte = bytes[i];
        // In PWM mode any byte of the pattern counts as the answer: pwmReply is sent back, the
        // pump is stopped and the PWM link check is run. Other bytes are skipped.
        if (mode == pumpPwm) {
            if (std::find(std::begin(outputwire::pwmPatternBytes), std::end(outputwire::pwmPatternBytes),
                          byte) == std::end(outputwire::pwmPatternBytes)) {
                continue;
            }
            const std::uint8_t reply = outputwire::pwmReply;
            serialWrite(&reply, 1, 0);
            logPortLine(formatHostMessage(1140));
            stopPump();
            if (linkCheck(true) != 1) {
                raiseLatencyAlert();
            }
            return true;
        }
        // A NAK stops the pump and counts as answered, with no reply and no link check.
        if (byte == outputwire::nak) {
            logPortLine(formatHostMessage(1140));
            stopPump();
            publish(1, linkAnswered);
            return true;
        }
        // An ACK is echoed, the pump is stopped and the sensor's link check is run. A failed check
        // raises the latency alert.
        if (byte == outputwire::ack) {
            const std::uint8_t reply = outputwire::ack;
            serialWrite(&reply, 1, 0);
            logPortLine(formatHostMessage(1140));
            stopPump();
            if (linkCheck(false) != 1) {
                raiseLatencyAlert();
            }
            return true;
        }
    }
    return false;
}

int OutputWireLink::linkCheck(bool pwm) {
    std::lock_guard lock(portMutex);
    // A closed port publishes idle and returns 0 without sending anything.
    if (!port.isOpen()) {
        publish(1, linkIdle);
        return 0;
    }
    // Both buffers are purged so that the two bytes read back belong to this request.
    port.purge(true, true);
    if (pwm) {
        // The PWM electronics may still be sending: take what waits first.
        std::uint8_t waiting[255];
        readArrived(waiting, sizeof waiting);
    }
    const std::uint8_t request = outputwire::checkRequest;
    serialWrite(&request, 1, 0);
    std::uint8_t answer[2] = {};
    const int got = serialRead(answer, 2);
    const std::uint8_t wanted = pwm ? outputwire::checkAnswerPwm : outputwire::checkAnswerSensor;
    // Only the second byte of the answer is compared. Fewer than two bytes, as on a time-out,
    // counts as a failure.
    const bool confirmed = got == 2 && answer[1] == wanted;
    publish(1, confirmed ? linkAnswered : linkIdle);
    return confirmed ? 1 : 0;
}

int OutputWireLink::changePort(const std::string& text) {
    const int result = BaseSerialComponent::executeCommand(5, text);
    // A result other than 1 from the base command is returned as it is, with nothing published or
    // reopened.
    if (result != 1) {
        return result;
    }
    publish(0, portNumber);
    // Port 0 is published but not opened; the result is then okState as it stood.
    if (portNumber != 0) {
        reopen();
    }
    return okState;
}

void OutputWireLink::reopen() {
    shutDown();
    init();
}

void OutputWireLink::raiseLatencyAlert() {
    if (allowLatencyAlerts.load() != 1) {
        return;
    }
    allowLatencyAlerts.store(0); // once, until the component is configured again
    if (alertShowing.load()) {
        return;
    }
    // A joinable std::thread must be joined before it is assigned, or std::terminate is called.
    // Since alertShowing is false here, the earlier thread has already finished its box.
    if (alertThread.joinable()) {
        alertThread.join(); // a box shown earlier has been answered
    }
    // Set before the thread starts, so it reads true for the whole time the box can be up.
    alertShowing.store(true);
    alertThread = std::thread([this] {
        platform::report(formatHostMessage(1102));
        alertShowing.store(false);
    });
}

void OutputWireLink::joinAlert() {
    // A thread cannot join itself, so a call made from the alert thread returns without joining.
    if (!alertThread.joinable() || alertThread.get_id() == std::this_thread::get_id()) {
        return;
    }
    // Lets a report sink that waits for the operator go while this waits.
    platform::UiThreadWait wait;
    alertThread.join();
}
