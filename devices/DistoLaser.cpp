// Laser distance meter on a Bluetooth serial port: wake-up, measure, pipe length.
#include "devices/DistoLaser.h"

#include "core/Registry.h"
#include "devices/CommandPanelDialog.h"
#include "platform/Clock.h"
#include "platform/Numbers.h"
#include "platform/Report.h"

#include <cerrno>
#include <mutex>

namespace {

// Pipe fitting the meter's zero distance does not include (mm).
constexpr double fittingAllowance = 114.3;
// At most 50 bytes are read for any answer, both at wake-up and when measuring.
constexpr int answerCapacity = 50;
// An answer counts as a measurement only when it is exactly 18 bytes. The number is parsed from
// offset 7 onward.
constexpr std::size_t measurementLength = 18;
constexpr std::size_t measurementPrefix = 7;

} // namespace

// A single value slot, matching getDataCount() of 1.
DistoLaser::DistoLaser() {
    valueMap = std::make_unique<double[]>(1);
}

void DistoLaser::readConfig(Registry* key) {
    BaseSerialComponent::readConfig(key);
    if (key != nullptr) {
        laserZeroDistance = key->getValueInt("LaserZeroDistance", 0, 0);
    }
}

void DistoLaser::init() {
    std::lock_guard lock(lockComponent());
    BaseSerialComponent::init();
    // Opening the port failed, so the message is chosen from the port's open error before the
    // operator notice is shown.
    if (okState != 1) {
        switch (getPortHandle().openError()) {
        case platform::SerialOpenError::DoesNotExist:
            putMsg(platform::formatC("COM%d specified for the Disto Laser does not exist.", portNumber));
            break;
        case platform::SerialOpenError::InUse:
            putMsg(platform::formatC("COM%d specified for the Disto Laser is already in use.", portNumber));
            break;
        default:
            putMsg(platform::formatC("COM%d specified for the Disto Laser returned error %d.", portNumber,
                                     getLastOpenError()));
            break;
        }
        platform::report(notTurnedOn);
        return;
    }
    // All three port commands must answer 1. Because of the && chain, the first failure skips the
    // rest.
    okState = BaseSerialComponent::executeCommand(0, "9600,N,8,1") == 1 &&
                      BaseSerialComponent::executeCommand(1, "50") == 1 &&
                      BaseSerialComponent::executeCommand(10, "RXFLAG") == 1
                  ? 1
                  : 0;
    if (okState == 1) {
        okState = 0;
        // The meter is ready only when a non-empty answer starts with '?'. Each of the at most
        // three tries waits 1 s first, so a dead meter costs about 3 s.
        for (int attempt = 0; attempt < 3 && okState == 0; ++attempt) {
            platform::clock().sleepMs(1000);
            // The port lock covers both the write and its read, so no other request can interleave
            // with it.
            auto port = lockPort();
            writeString("o\r");
            std::uint8_t answer[answerCapacity] = {};
            if (readAnswer(answer, answerCapacity) > 0 && answer[0] == '?') {
                platform::clock().sleepMs(1000);
                writeString("p\r");
                okState = 1;
            }
        }
    }
    if (okState != 1) {
        platform::report(notTurnedOn);
    }
}

int DistoLaser::executeCommand(int command, const std::string& text) {
    std::lock_guard lock(lockComponent());
    // Both the meter's state and the base class's check must pass before any measurement.
    if (isOK() != 1 || BaseComponent::executeCommand(command, text) != 1) {
        return 0;
    }
    if (command != 0 && command != 1) {
        return 0;
    }
    const std::optional<double> distance = measure();
    if (!distance) {
        return 0; // the last good value stays: 0 mm would pass for a pipe length
    }
    // Command 1 example: zero distance 3000, measured 1200.5 and text "200" give 3000 − 1200.5 −
    // 200 − 114.3 = 1485.2 mm.
    valueMap[0] = command == 0
                      ? *distance
                      : laserZeroDistance - *distance - platform::parseLeadingDouble(text) - fittingAllowance;
    return 0;
}

std::optional<double> DistoLaser::measure() {
    auto port = lockPort();
    writeString("G\r\n");
    // The read comes 2 s after the request, so the meter's whole answer has arrived.
    platform::clock().sleepMs(2000);
    std::uint8_t answer[answerCapacity] = {};
    const int count = readAnswer(answer, answerCapacity);
    const std::string text(reinterpret_cast<const char*>(answer),
                           static_cast<std::size_t>(count < 0 ? 0 : count));
    // The number is in tenths of a millimetre. Example: 12345 parsed after offset 7 returns 1234.5
    // mm.
    if (text.size() == measurementLength) {
        if (const std::optional<double> tenths =
                platform::findLeadingDouble(text.substr(measurementPrefix))) {
            return *tenths / 10.0;
        }
    }
    std::string shown;
    // CR and LF are dropped so the bad answer appears on a single message line.
    for (const char c : text) {
        if (c != '\r' && c != '\n') {
            shown += c;
        }
    }
    putMsg(
        platform::formatC("Disto Laser on COM%d: no measurement in the answer '%s'; the value is unchanged",
                          portNumber, shown.c_str()));
    return std::nullopt;
}

int DistoLaser::readAnswer(std::uint8_t* buffer, int length) {
    std::lock_guard lock(portMutex);
    // Straight from the port (the request's purge dropped anything held), so
    // a read error is told in the meter's own words.
    const int got =
        getPortHandle().isOpen() ? getPortHandle().read(buffer, static_cast<std::size_t>(length)) : -1;
    if (got < 0) {
        // When the port holds no errno, EIO is reported instead, so the message never shows error
        // 0.
        const int error = getPortHandle().lastErrno() != 0 ? getPortHandle().lastErrno() : EIO;
        putMsg(platform::formatC("DistoDevice: Error in ReadFile (%d) on %d", error, portNumber));
        // A read error returns 0, so callers treat it as an empty answer.
        return 0;
    }
    if (got > 0) {
        logBytes("RX<-", buffer, got);
    }
    return got;
}

BaseDialog* DistoLaser::getControlDialog() {
    return new DistoLaserControlDialog();
}
