// The brick's RS-232 base: port, log, numbered port commands and the plain pump.
#include "devices/BaseSerialComponent.h"

#include "core/HostStrings.h"
#include "core/Registry.h"
#include "platform/Clock.h"
#include "platform/Numbers.h"
#include "platform/Trace.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Every accepted set-mode puts this event character in place.
constexpr std::uint8_t lineFeed = 0x0A;
// The "event character received" event of a port's event mask.
constexpr std::uint32_t eventCharacterEvent = 0x0002;

// Strips only spaces and tabs at both ends; text that is all blanks gives an empty string.
std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    const std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// A whole decimal number 0..limit, blanks around it allowed; nothing else.
bool parseWhole(const std::string& text, unsigned long long limit, unsigned long long& value) {
    const std::string digits = trimmed(text);
    // At most 10 digits keeps stoull from overflowing. The limit check then refuses values such as
    // 4294967296 that fit in ten digits but exceed the limit.
    if (digits.empty() || digits.size() > 10 || digits.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    value = std::stoull(digits);
    return value <= limit;
}

// Counts the start bit, the data bits, a parity bit unless parity is none, and the stop bits. So
// 8,N,1 gives 10 bits, 7,E,2 gives 11, and 5,N,1.5 gives 7.5.
double bitsPerCharacter(const platform::SerialSettings& s) {
    const double stop =
        s.stopBits == platform::StopBits::One ? 1.0 : (s.stopBits == platform::StopBits::Two ? 2.0 : 1.5);
    return 1.0 + s.dataBits + (s.parity == platform::Parity::None ? 0.0 : 1.0) + stop;
}

} // namespace

BaseSerialComponent::BaseSerialComponent() = default;

// The pump timer is stopped before the members go away, since its tick uses the port and its
// mutex.
BaseSerialComponent::~BaseSerialComponent() {
    stopPumpTimer();
}

void BaseSerialComponent::readConfig(Registry* key) {
    BaseComponent::readConfig(key);
    if (key == nullptr) {
        return;
    }
    // COMPort [0], DebugTimeouts [0] and DefaultStopByte [0]. With the default stop byte of 0,
    // readLine stops after a zero byte.
    portNumber = key->getValueInt("COMPort", 0, 0);
    debugTimeouts = key->getValueInt("DebugTimeouts", 0, 1);
    defaultStopByte = key->getValueInt("DefaultStopByte", 0, 1);
}

void BaseSerialComponent::init() {
    BaseComponent::init();
    std::lock_guard lock(portMutex);
    // Any earlier port is closed first, so init can run again after the port number changes. The
    // name is used only in messages, since the port opens by number.
    port.close();
    const std::string name = platform::formatC("COM%d", portNumber);
    if (port.open(portNumber)) {
        lastOpenError = 0;
        okState = 1;
        // The driver's queue sizes have no counterpart on a termios device.
        putMsg(formatHostMessage(57, name));
    } else {
        lastOpenError = port.lastErrno();
        okState = 0;
        putMsg(formatHostMessage(56, name, lastOpenError));
        platform::trace(port.lastError());
    }
}

void BaseSerialComponent::shutDown() {
    stopPumpTimer();
    {
        std::lock_guard lock(portMutex);
        port.close();
    }
    BaseComponent::shutDown();
}

int BaseSerialComponent::executeCommand(int command, const std::string& text) {
    // A refusal code from the base is passed on unchanged rather than turned into 0.
    const int base = BaseComponent::executeCommand(command, text);
    if (base != 1) {
        return base;
    }
    // Command 4 with text "1" falls through to portCommand and starts the pump; any other text
    // stops it.
    if (command == 4 && text != "1") {
        // Stopping waits for a running tick, which needs the port mutex: the
        // mutex is taken only after it. What the pump left queued is dropped.
        stopPumpTimer();
        std::lock_guard lock(portMutex);
        if (port.isOpen()) {
            port.purge(false, true);
        }
        return 1;
    }
    std::lock_guard lock(portMutex);
    return portCommand(command, text);
}

int BaseSerialComponent::portCommand(int command, const std::string& text) {
    switch (command) {
    case 0:
        return setMode(text);
    case 1:
        return setTimeouts(text);
    case 2: {
        // Longer texts keep their first 128 bytes, as the buffer holds no more.
        patternLength = static_cast<int>(std::min<std::size_t>(text.size(), patternCapacity));
        std::memset(patternBuffer, 0, sizeof patternBuffer);
        std::memcpy(patternBuffer, text.data(), static_cast<std::size_t>(patternLength));
        return 1;
    }
    case 3: {
        unsigned long long value = 0;
        // The pump period is 0 up to INT_MAX. A period of 0 is accepted here, but startPumpTimer
        // then refuses it.
        if (!parseWhole(text, 0x7FFFFFFF, value)) {
            return 0;
        }
        pumpPeriod = static_cast<int>(value);
        return 1;
    }
    case 4:
        // When the timer already runs this succeeds without restarting it, so a new period takes
        // effect only after a stop.
        return startPumpTimer([this] { plainPumpTick(); }) ? 1 : 0;
    case 5: {
        unsigned long long value = 0;
        if (!parseWhole(text, 255, value)) {
            // A bad number reuses message 56. A good one is stored here and is used only at the
            // next init.
            putMsg(formatHostMessage(56, "COM" + text, EINVAL));
            return 0;
        }
        portNumber = static_cast<int>(value);
        return 1;
    }
    case 6:
        // Held bytes are dropped together with both device queues, so a later read sees nothing
        // from before.
        heldInput.clear();
        return port.purge(true, true) ? 1 : 0;
    case 7:
    case 8:
        return setModemLine(command, text);
    case 9: {
        unsigned long long value = 0;
        if (!parseWhole(text, 255, value)) {
            return 0;
        }
        // Stores the port number in this component's registry key; the port that is open now is
        // not changed.
        Registry key;
        if (key.openComponentKey(componentID, 1) != 1) {
            return 0;
        }
        return key.setValueInt("COMPort", static_cast<std::uint32_t>(value)) == 1 ? 1 : 0;
    }
    case 10:
        if (!port.isOpen()) {
            putMsg(platform::formatC("Error setting event mask of port %s. Error = %d",
                                     platform::formatC("COM%d", portNumber).c_str(), EBADF));
            return 0;
        }
        // Only the mask is recorded; nothing is sent to the device.
        eventMask = eventCharacterEvent;
        return 1;
    case 11:
        // Any text other than "1" clears the break.
        if (port.setBreak(text == "1")) {
            return 1;
        }
        // A device without modem lines counts as success, with a log line. A closed port or any
        // other failure returns 0.
        if (port.isOpen() && !port.hasModemLines()) {
            logPortLine("no break state on this device, nothing changed");
            return 1;
        }
        return 0;
    default:
        return 1;
    }
}

int BaseSerialComponent::setMode(const std::string& text) {
    platform::SerialSettings wanted;
    int error = 0;
    if (!parseModeText(text, wanted)) {
        error = EINVAL;
    } else if (!port.isOpen()) {
        error = EBADF;
    } else if (!port.configure(wanted)) {
        // An errno of 0 from the port is reported as EINVAL, so message 62 never shows 0.
        error = port.lastErrno() != 0 ? port.lastErrno() : EINVAL;
        // A refused request may have been taken in part: put the old one back.
        if (port.isOpen()) {
            port.configure(settings);
        }
    }
    if (error != 0) {
        putMsg(formatHostMessage(62, text, portNumber, error));
        return 0;
    }
    // settings changes only on success, so bitsPerCharacter and the restore above always use the
    // last accepted mode.
    settings = wanted;
    eventCharacter = lineFeed;
    putMsg(formatHostMessage(63, text, portNumber));
    return 1;
}

int BaseSerialComponent::setTimeouts(const std::string& text) {
    unsigned long long value = 0;
    if (!parseWhole(text, 0xFFFFFFFFULL, value) || !port.isOpen()) {
        putMsg(formatHostMessage(64, text, portNumber, port.isOpen() ? EINVAL : EBADF));
        return 0;
    }
    platform::SerialTimeouts timeouts;
    // The text's value sets both total constants; the interval of 60 and the multipliers of 1 are
    // fixed.
    timeouts.readIntervalTimeout = 60;
    timeouts.readTotalTimeoutMultiplier = 1;
    timeouts.readTotalTimeoutConstant = static_cast<std::uint32_t>(value);
    timeouts.writeTotalTimeoutMultiplier = 1;
    timeouts.writeTotalTimeoutConstant = static_cast<std::uint32_t>(value);
    port.setTimeouts(timeouts);
    if (debugTimeouts == 1) {
        putMsg(formatHostMessage(65, text, portNumber));
    }
    return 1;
}

int BaseSerialComponent::setModemLine(int command, const std::string& text) {
    const bool on = text == "1";
    // This is the name that messages and logs give the action: command 8 with "0" gives CLRDTR.
    const char* function = command == 7 ? (on ? "SETRTS" : "CLRRTS") : (on ? "SETDTR" : "CLRDTR");
    if (command == 7 ? port.setRts(on) : port.setDtr(on)) {
        return 1;
    }
    if (port.isOpen() && !port.hasModemLines()) {
        // A pseudo-terminal (a simulator) has no modem lines: nothing to set.
        const std::string line =
            std::string("no modem lines on this device, ") + function + " not carried out";
        logPortLine(line);
        platform::trace(platform::formatC("COM%d: %s", portNumber, line.c_str()));
        return 1;
    }
    putMsg(formatHostMessage(1060, portNumber, function, port.isOpen() ? port.lastErrno() : EBADF));
    return 0;
}

// Accepts exactly four comma-separated fields "baud,parity,data,stop", with blanks allowed around
// each. "9600, e ,7,2" gives 9600 baud, even parity, 7 data bits and 2 stop bits. "9600,N,8" or
// "0,N,8,1" is refused, and out is left as it was.
bool BaseSerialComponent::parseModeText(const std::string& text, platform::SerialSettings& out) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        parts.push_back(
            trimmed(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    if (parts.size() != 4) {
        return false;
    }
    platform::SerialSettings s;
    unsigned long long baud = 0;
    // The baud rate must be 1 to 4000000.
    if (!parseWhole(parts[0], 4000000, baud) || baud == 0) {
        return false;
    }
    s.baudRate = static_cast<std::uint32_t>(baud);
    if (parts[1].size() != 1) {
        return false;
    }
    switch (parts[1][0]) {
    case 'N':
    case 'n':
        s.parity = platform::Parity::None;
        break;
    case 'O':
    case 'o':
        s.parity = platform::Parity::Odd;
        break;
    case 'E':
    case 'e':
        s.parity = platform::Parity::Even;
        break;
    case 'M':
    case 'm':
        s.parity = platform::Parity::Mark;
        break;
    case 'S':
    case 's':
        s.parity = platform::Parity::Space;
        break;
    default:
        return false;
    }
    unsigned long long data = 0;
    // Data bits must be 5 to 8.
    if (!parseWhole(parts[2], 8, data) || data < 5) {
        return false;
    }
    s.dataBits = static_cast<int>(data);
    // Stop bits must be written exactly as shown, so "1.0" or "2.0" is refused.
    if (parts[3] == "1") {
        s.stopBits = platform::StopBits::One;
    } else if (parts[3] == "1.5") {
        s.stopBits = platform::StopBits::OnePointFive;
    } else if (parts[3] == "2") {
        s.stopBits = platform::StopBits::Two;
    } else {
        return false;
    }
    out = s;
    return true;
}

// writeString and the pump tick already hold portMutex when they call this, so the mutex must let
// the same thread lock it again.
void BaseSerialComponent::serialWrite(const std::uint8_t* data, int length, int purgeFirst) {
    if (data == nullptr || length < 0) {
        return;
    }
    std::lock_guard lock(portMutex);
    if (purgeFirst == 1) {
        heldInput.clear();
        port.purge(true, true);
    }
    // The log line is written before the write, even for zero bytes, which then return without
    // touching the port.
    logBytes("TX->", data, length);
    if (length == 0) {
        return;
    }
    const int written = port.write(data, static_cast<std::size_t>(length));
    if (written < 0) {
        putMsg(formatHostMessage(60, portNumber, port.lastErrno() != 0 ? port.lastErrno() : EIO));
        return;
    }
    const double now = static_cast<double>(platform::clock().nowMs());
    // At 9600 baud with 8,N,1 a byte takes 10 * 1000 / 9600, about 1.04 ms. So 96 bytes keep the
    // wire busy about 100 ms past now, or past the previous write's end when that is later.
    const double byteMs = bitsPerCharacter(settings) * 1000.0 / settings.baudRate;
    wireBusyUntilMs = std::max(wireBusyUntilMs, now) + byteMs * written;
}

int BaseSerialComponent::serialRead(std::uint8_t* buffer, int length) {
    if (buffer == nullptr || length <= 0) {
        return 0;
    }
    std::lock_guard lock(portMutex);
    // Held bytes from waitForEventCharacter are returned first and alone. The port is read only
    // when none are held, so one call never mixes the two.
    const int held = takeHeld(buffer, length, -1);
    if (held > 0) {
        return held;
    }
    const int got = port.read(buffer, static_cast<std::size_t>(length));
    if (got < 0) {
        putMsg(formatHostMessage(61, portNumber, port.lastErrno() != 0 ? port.lastErrno() : EIO));
        return 0;
    }
    if (got > 0) {
        logBytes("RX<-", buffer, got);
    }
    return got;
}

int BaseSerialComponent::serialReadToByte(std::uint8_t* buffer, int maxLength, std::uint8_t stopByte) {
    if (buffer == nullptr || maxLength <= 0) {
        return 0;
    }
    std::lock_guard lock(portMutex);
    int count = takeHeld(buffer, maxLength, stopByte);
    // Held bytes are enough when they end with the stop byte or fill the buffer. Otherwise reading
    // goes on from the port after them.
    if (count > 0 && (buffer[count - 1] == stopByte || count == maxLength)) {
        return count;
    }
    const int fromHeld = count;
    while (count < maxLength) {
        // One byte per read, so nothing past the stop byte is taken off the port.
        const int got = port.read(buffer + count, 1);
        if (got < 0) {
            putMsg(formatHostMessage(61, portNumber, port.lastErrno() != 0 ? port.lastErrno() : EIO));
            break;
        }
        if (got == 0) {
            break;
        }
        ++count;
        if (buffer[count - 1] == stopByte) {
            break;
        }
    }
    // Only the bytes from the port are logged; the held ones were logged when they arrived.
    if (count > fromHeld) {
        logBytes("RX<-", buffer + fromHeld, count - fromHeld);
    }
    return count;
}

// Moves bytes from the front of heldInput, stopping after copying stopByte; a negative stopByte
// copies up to length. The copied bytes are erased, so held "ab", LF, "cd" with the LF stop byte
// copies 3 bytes and keeps "cd".
int BaseSerialComponent::takeHeld(std::uint8_t* buffer, int length, int stopByte) {
    int count = 0;
    while (count < length && static_cast<std::size_t>(count) < heldInput.size()) {
        buffer[count] = static_cast<std::uint8_t>(heldInput[static_cast<std::size_t>(count)]);
        ++count;
        if (stopByte >= 0 && buffer[count - 1] == stopByte) {
            break;
        }
    }
    heldInput.erase(0, static_cast<std::size_t>(count));
    return count;
}

bool BaseSerialComponent::waitForEventCharacter(std::uint32_t timeoutMs) {
    std::lock_guard lock(portMutex);
    if (!port.isOpen()) {
        return false;
    }
    const char wanted = static_cast<char>(eventCharacter);
    // A line already held answers the wait without touching the port.
    if (heldInput.find(wanted) != std::string::npos) {
        return true;
    }
    platform::Clock& clock = platform::clock();
    const std::uint64_t start = clock.nowMs();
    // The caller's timeouts are saved here and put back after the loop on every path.
    const platform::SerialTimeouts kept = port.timeouts();
    bool arrived = false;
    for (;;) {
        const std::uint64_t elapsed = clock.nowMs() - start;
        if (elapsed >= timeoutMs) {
            break;
        }
        // Short slices, so an answer is taken as soon as its bytes come.
        const auto slice = static_cast<std::uint32_t>(std::min<std::uint64_t>(timeoutMs - elapsed, 50));
        // Up to the slice for the first byte, then what has come with it.
        platform::SerialTimeouts waitSlice;
        waitSlice.readIntervalTimeout = 0xFFFFFFFF;
        waitSlice.readTotalTimeoutMultiplier = 0xFFFFFFFF;
        waitSlice.readTotalTimeoutConstant = slice;
        port.setTimeouts(waitSlice);
        std::uint8_t bytes[64];
        const std::uint64_t before = clock.nowMs();
        const int got = port.read(bytes, sizeof bytes);
        if (got < 0) {
            putMsg(formatHostMessage(61, portNumber, port.lastErrno() != 0 ? port.lastErrno() : EIO));
            break;
        }
        if (got > 0) {
            logBytes("RX<-", bytes, got);
            heldInput.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(got));
            if (heldInput.find(wanted) != std::string::npos) {
                arrived = true;
                break;
            }
            // A device that talks without ever ending a line is not waited for forever.
            if (heldInput.size() >= static_cast<std::size_t>(readLineMaximum)) {
                break;
            }
            continue;
        }
        // A silent slice costs the clock at least the slice, so a test clock
        // that only moves when slept on still reaches the time-out.
        const std::uint64_t spent = clock.nowMs() - before;
        if (spent < slice) {
            clock.sleepMs(static_cast<std::uint32_t>(slice - spent));
        }
    }
    port.setTimeouts(kept);
    return arrived;
}

void BaseSerialComponent::writeString(const std::string& text) {
    std::lock_guard lock(portMutex);
    // Held input and the device's input queue are dropped before writing, so the next read sees
    // only what comes after this text. Queued output is kept.
    heldInput.clear();
    if (port.isOpen()) {
        port.purge(true, false);
    }
    serialWrite(reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<int>(text.size()), 0);
}

int BaseSerialComponent::readLine(std::string& out) {
    std::uint8_t buffer[readLineMaximum];
    // Reads up to readLineMaximum bytes, stopping after defaultStopByte. out holds them with the
    // stop byte included, and the count is 0 on time-out or error.
    const int count = serialReadToByte(buffer, readLineMaximum, static_cast<std::uint8_t>(defaultStopByte));
    out.assign(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(count));
    return count;
}

std::string BaseSerialComponent::getPattern() const {
    std::lock_guard lock(portMutex);
    // The length is kept apart from the buffer, so a pattern with zero bytes inside is returned
    // whole.
    return std::string(reinterpret_cast<const char*>(patternBuffer), static_cast<std::size_t>(patternLength));
}

platform::SerialSettings BaseSerialComponent::getPortSettings() const {
    std::lock_guard lock(portMutex);
    return settings;
}

void BaseSerialComponent::logBytes(const char* direction, const std::uint8_t* data, int length) {
    std::string line = platform::formatC("COM%d:%s", portNumber, direction);
    for (int i = 0; i < length; ++i) {
        line += platform::formatC("[%02X]", data[i]);
    }
    putLog(line);
}

void BaseSerialComponent::logPortLine(const std::string& text) {
    putLog(platform::formatC("COM%d: ", portNumber) + text);
}

int BaseSerialComponent::readArrived(std::uint8_t* buffer, int length) {
    std::lock_guard lock(portMutex);
    // Swaps in timeouts whose interval is all ones, reads through serialRead (held bytes first),
    // then restores the caller's timeouts.
    const platform::SerialTimeouts kept = port.timeouts();
    platform::SerialTimeouts immediate;
    immediate.readIntervalTimeout = 0xFFFFFFFF;
    port.setTimeouts(immediate);
    const int got = serialRead(buffer, length);
    port.setTimeouts(kept);
    return got;
}

bool BaseSerialComponent::wireIsFree() const {
    // Bytes that serialWrite counted as still being clocked out keep the wire busy, even when the
    // driver's queue is empty.
    if (static_cast<double>(platform::clock().nowMs()) < wireBusyUntilMs) {
        return false;
    }
    // Bytes the device still holds; a device that does not say counts as empty.
    int pending = 0;
    // No descriptor, or a failing TIOCOUTQ, counts as free.
    return port.fd() < 0 || ::ioctl(port.fd(), TIOCOUTQ, &pending) != 0 || pending <= 0;
}

bool BaseSerialComponent::startPumpTimer(std::function<void()> tick) {
    if (pumpTimer.isRunning()) {
        return true;
    }
    // The period is read once. A zero or negative period, or a timer that does not start, gives
    // message 58 and false.
    const int period = pumpPeriod.load();
    if (period <= 0 || !pumpTimer.start(static_cast<std::uint32_t>(period), std::move(tick))) {
        putMsg(formatHostMessage(58, period, EINVAL));
        return false;
    }
    return true;
}

void BaseSerialComponent::stopPumpTimer() {
    pumpTimer.stop();
}

void BaseSerialComponent::plainPumpTick() {
    std::unique_lock lock(portMutex, std::defer_lock);
    // Waits at most one pump period, and at least 1 ms, for the port.
    if (!lock.try_lock_for(std::chrono::milliseconds(std::max(pumpPeriod.load(), 1)))) {
        return; // a caller's exchange holds the port: this tick is skipped
    }
    writePatternIfWireFree();
}

bool BaseSerialComponent::writePatternIfWireFree() {
    // No pattern, a closed port or a busy wire skips this tick. Otherwise the whole pattern goes
    // out, and serialWrite moves the busy-until time forward.
    if (patternLength == 0 || !port.isOpen() || !wireIsFree()) {
        return false;
    }
    serialWrite(patternBuffer, patternLength, 0);
    return true;
}

int BaseSerialComponent::applyStandardMode(int baud) {
    // A baud of 115200 becomes "115200,N,8,1" and goes through command 0, so mode errors are
    // reported the same way as any set-mode.
    return executeCommand(0, platform::formatC("%d,N,8,1", baud));
}
