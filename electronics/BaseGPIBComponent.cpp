/*
 * Drives one GPIB device connection for an instrument component. Board, address, time-out, EOS and
 * read length come from the registry or from setGpibConfig. init then allocates the read buffer,
 * builds the backend for the board, and opens and clears the device. Every write, read, clear,
 * trigger and file transfer goes through the backend, keeps its status, error and count, and
 * reports failures as host messages. A process-wide count of open devices per board decides when a
 * board may go offline: only when its last device is released. Query, sequence and row helpers
 * pass this component to the instrument functions.
 */
#include "electronics/BaseGPIBComponent.h"

#include "core/HostStrings.h"
#include "core/Registry.h"
#include "electronics/GpibBackend.h"
#include "electronics/GpibBlockHeader.h"
#include "electronics/GpibCodes.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>

namespace {

// Host message numbers.
constexpr unsigned msgOpenFailed = 4;   // component name, primary address, status, error
constexpr unsigned msgOnline = 5;       // component name, primary address
constexpr unsigned msgReadFailed = 6;   // primary address, status, error
constexpr unsigned msgWriteFailed = 7;  // primary address, status, error
constexpr unsigned msgCommandFile = 80; // path, system error

// Largest read buffer a configuration may ask for.
constexpr int longestReadLength = 64 * 1024 * 1024;
// How much of an over-long answer is read and thrown away at most.
constexpr long longestDrain = 1024 * 1024;

// Open device connections per board, and the total of all boards.
struct OnlineCounts {
    // Guards both counts, since components on different threads open and release devices.
    std::mutex mutex;
    // An entry is erased when it falls to zero, so a board with no open devices has no entry.
    std::map<int, int> perBoard;
    // Always the sum of perBoard's values.
    int i_totalGPIB = 0;
};

// A function-local static exists from its first use, whatever order static objects are built in.
OnlineCounts& online() {
    static OnlineCounts counts;
    return counts;
}

} // namespace

BaseGPIBComponent::BaseGPIBComponent() = default;

// Releases the device and drops the backend without taking the component lock.
BaseGPIBComponent::~BaseGPIBComponent() {
    closeDevice();
}

// Values are not checked here; init rejects an unusable ReadLength.
void BaseGPIBComponent::readConfig(Registry* key) {
    BaseComponent::readConfig(key);
    if (key == nullptr) {
        return;
    }
    gpibBoard = key->getValueInt("GPIBBoard", 0, 1);
    pad = key->getValueInt("PAD", 0, 1);
    timeout = key->getValueInt("Timeout", 0, 1);
    eos = key->getValueInt("EOS", 0, 1);
    readLength = key->getValueInt("ReadLength", 260, 1);
}

// Takes effect at the next init or openDevice.
void BaseGPIBComponent::setGpibConfig(int board, int primaryAddress, int timeoutCode, int eosSetting,
                                      int readLengthBytes) {
    gpibBoard = board;
    pad = primaryAddress;
    timeout = timeoutCode;
    eos = eosSetting;
    readLength = readLengthBytes;
}

std::string BaseGPIBComponent::componentName() const {
    return className.empty() ? std::string("GPIB device") : className;
}

// Every backend result passes through here, so the reports and callers always see the last
// operation's status, error and count.
void BaseGPIBComponent::keep(const GpibStatus& status) {
    lastStatus = status.status;
    lastError = status.error;
    lastCount = status.count;
}

void BaseGPIBComponent::reportRead() {
    putMsg(formatHostMessage(msgReadFailed, pad, lastStatus, lastError));
}

void BaseGPIBComponent::reportWrite() {
    putMsg(formatHostMessage(msgWriteFailed, pad, lastStatus, lastError));
}

// closeDevice also drops the backend, so loadGPIBDLL builds a fresh one. okState stays 0 unless
// openDevice succeeds.
void BaseGPIBComponent::init() {
    std::lock_guard lock(lockComponent());
    closeDevice(); // a second init starts over instead of holding two connections
    okState = 0;
    if (readLength < 1 || readLength > longestReadLength) {
        putMsg(componentName() + ": ReadLength " + std::to_string(readLength) + " is not usable (1 to " +
               std::to_string(longestReadLength) + " bytes)");
        return;
    }
    // The buffer is one byte longer than readLength, so a full read still ends in a zero byte. For
    // example, ReadLength 260 allocates 261 bytes.
    readBuffer = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(readLength) + 1);
    if (!loadGPIBDLL()) {
        return;
    }
    openDevice();
}

// The device is opened and then cleared, and a failure in either step takes it offline again and
// sets the handle to -1. Only a usable device is counted, matching the decrement in releaseDevice.
// A failed open never takes the board offline.
bool BaseGPIBComponent::openDevice() {
    GpibStatus status;
    deviceHandle = backend->openDevice(gpibBoard, pad, timeout, eos, status);
    keep(status);
    bool usable = deviceHandle != -1 && !status.failed();
    if (usable) {
        keep(backend->clear(deviceHandle));
        usable = (lastStatus & gpib::statusError) == 0;
    }
    if (!usable) {
        putMsg(formatHostMessage(msgOpenFailed, componentName(), pad, lastStatus, lastError));
        if (deviceHandle != -1) {
            backend->deviceOffline(deviceHandle);
            deviceHandle = -1;
        }
        okState = 0;
        return false;
    }
    {
        OnlineCounts& counts = online();
        std::lock_guard lock(counts.mutex);
        ++counts.perBoard[gpibBoard];
        ++counts.i_totalGPIB;
    }
    okState = 1;
    putMsg(formatHostMessage(msgOnline, componentName(), pad));
    return true;
}

// With no backend yet, this falls back to a full init at the new address.
int BaseGPIBComponent::reopenAtAddress(int primaryAddress) {
    std::lock_guard lock(lockComponent());
    if (backend == nullptr) {
        pad = primaryAddress;
        init();
        return okState;
    }
    // The first device goes offline before the second opens, and the board
    // stays online in between: the component holds one connection at a time.
    const bool hadDevice = deviceHandle != -1;
    if (hadDevice) {
        // false keeps the board online even if this was its last device.
        releaseDevice(false);
    }
    pad = primaryAddress;
    if (openDevice()) {
        return 1;
    }
    // The new address failed and no other device remains on the board, so the board-offline step
    // skipped above happens now. If no device was open before, the board is left alone.
    if (hadDevice && onlineOnBoard(gpibBoard) == 0) {
        keep(backend->boardOffline(gpibBoard));
    }
    return 0;
}

// Returns 1 only when the board has an entry and a backend could be made; the backend's own
// messages go to putMsg.
int BaseGPIBComponent::loadGPIBDLL() {
    GpibBoardEntry entry;
    std::string error;
    if (!gpibBoardEntry(gpibBoard, entry, error)) {
        putMsg(componentName() + ": " + error);
        return 0;
    }
    backend = makeGpibBackend(entry, [this](const std::string& text) { putMsg(text); });
    return backend != nullptr ? 1 : 0;
}

// Callers must hold a backend and an open handle. The board goes offline only when this was the
// board's last device and the caller asks for it. The backend call runs after the count lock is
// released.
void BaseGPIBComponent::releaseDevice(bool boardOfflineWhenLast) {
    keep(backend->deviceOffline(deviceHandle));
    deviceHandle = -1;
    bool lastOnBoard = false;
    {
        OnlineCounts& counts = online();
        std::lock_guard lock(counts.mutex);
        --counts.i_totalGPIB;
        lastOnBoard = --counts.perBoard[gpibBoard] == 0;
        if (lastOnBoard) {
            counts.perBoard.erase(gpibBoard);
        }
    }
    if (lastOnBoard && boardOfflineWhenLast) {
        keep(backend->boardOffline(gpibBoard));
    }
}

// A second call only resets the already empty backend; the next init always loads a new one.
void BaseGPIBComponent::closeDevice() {
    if (backend != nullptr && deviceHandle != -1) {
        releaseDevice(true);
    }
    backend.reset();
}

void BaseGPIBComponent::shutDown() {
    std::lock_guard lock(lockComponent());
    closeDevice();
    okState = 0;
    BaseComponent::shutDown();
}

int BaseGPIBComponent::totalGPIB() {
    OnlineCounts& counts = online();
    std::lock_guard lock(counts.mutex);
    return counts.i_totalGPIB;
}

int BaseGPIBComponent::onlineOnBoard(int board) {
    OnlineCounts& counts = online();
    std::lock_guard lock(counts.mutex);
    const auto it = counts.perBoard.find(board);
    return it == counts.perBoard.end() ? 0 : it->second;
}

int BaseGPIBComponent::gpibWrite(const std::string& text) {
    if (backend == nullptr || deviceHandle == -1) {
        // With no backend or device, an error status with count 0 is recorded, so reportWrite has
        // values to print.
        keep(GpibStatus{gpib::statusError, gpib::errorSystem, 0});
    } else {
        keep(backend->write(deviceHandle, reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }
    if ((lastStatus & gpib::statusError) != 0) {
        reportWrite();
        return 0;
    }
    return 1;
}

int BaseGPIBComponent::gpibRead(std::string& text) {
    text.clear();
    // text was cleared above, so every failure returns an empty string.
    if (backend == nullptr || deviceHandle == -1 || readBuffer == nullptr) {
        keep(GpibStatus{gpib::statusError, gpib::errorSystem, 0});
        reportRead();
        return 0;
    }
    std::memset(readBuffer.get(), 0, static_cast<std::size_t>(readLength) + 1);
    const GpibStatus status =
        backend->read(deviceHandle, readBuffer.get(), static_cast<std::size_t>(readLength));
    keep(status);
    if (status.failed()) {
        reportRead();
        return 0;
    }
    // Every byte counts: a binary answer may hold zero bytes.
    const long count = std::min<long>(std::max<long>(status.count, 0), readLength);
    text.assign(reinterpret_cast<const char*>(readBuffer.get()), static_cast<std::size_t>(count));
    // A full buffer without an end still has answer bytes waiting; these are drained so the next
    // read does not start with them. The read's own status is then restored, and 1 is still
    // returned.
    if (count == readLength && !status.ended()) {
        drainToEnd();
        keep(status);
    }
    return 1;
}

// Reads 4096-byte chunks until the end, a failure, an empty read, or 1 MiB discarded. For example,
// a 10000-byte tail is read as 4096, 4096 and 1808. The last chunk can push the total past
// longestDrain by up to 4095 bytes.
void BaseGPIBComponent::drainToEnd() {
    std::uint8_t scrap[4096];
    long thrownAway = 0;
    GpibStatus status;
    do {
        status = backend->read(deviceHandle, scrap, sizeof scrap);
        thrownAway += std::max<long>(status.count, 0);
    } while (!status.failed() && !status.ended() && status.count > 0 && thrownAway < longestDrain);
    putMsg(componentName() + " at address " + std::to_string(pad) +
           ": the answer was longer than ReadLength (" + std::to_string(readLength) + " bytes); " +
           std::to_string(thrownAway) + " more bytes were discarded" +
           (status.ended() ? "" : ", without reaching its end"));
}

// `length` is the buffer's capacity on entry and the bytes received on return. A null buffer or
// negative length is an argument error; a missing device is a system error. An over-long answer is
// not drained here.
int BaseGPIBComponent::gpibReadBuffer(std::uint8_t* buffer, int& length) {
    if (backend == nullptr || deviceHandle == -1 || buffer == nullptr || length < 0) {
        keep(GpibStatus{gpib::statusError,
                        backend == nullptr || deviceHandle == -1 ? gpib::errorSystem : gpib::errorArgument,
                        0});
        reportRead();
        return 0;
    }
    const GpibStatus status = backend->read(deviceHandle, buffer, static_cast<std::size_t>(length));
    keep(status);
    if (status.failed()) {
        reportRead();
        return 0;
    }
    length = static_cast<int>(std::min<long>(std::max<long>(status.count, 0), length));
    return 1;
}

// A failed clear is reported with the write message.
int BaseGPIBComponent::gpibClear() {
    if (backend == nullptr || deviceHandle == -1) {
        keep(GpibStatus{gpib::statusError, gpib::errorSystem, 0});
    } else {
        keep(backend->clear(deviceHandle));
    }
    if ((lastStatus & gpib::statusError) != 0) {
        reportWrite();
        return 0;
    }
    return 1;
}

// A failed trigger is reported with the read message.
int BaseGPIBComponent::gpibTrigger() {
    if (backend == nullptr || deviceHandle == -1) {
        keep(GpibStatus{gpib::statusError, gpib::errorSystem, 0});
    } else {
        keep(backend->trigger(deviceHandle));
    }
    if ((lastStatus & gpib::statusError) != 0) {
        reportRead();
        return 0;
    }
    return 1;
}

// The backend moves data between the device and the file at `path`.
int BaseGPIBComponent::readFile(const std::string& path) {
    if (backend == nullptr || deviceHandle == -1) {
        keep(GpibStatus{gpib::statusError, gpib::errorSystem, 0});
    } else {
        keep(backend->readFile(deviceHandle, path));
    }
    if ((lastStatus & gpib::statusError) != 0) {
        reportRead();
        return 0;
    }
    return 1;
}

int BaseGPIBComponent::writeFile(const std::string& path) {
    if (backend == nullptr || deviceHandle == -1) {
        keep(GpibStatus{gpib::statusError, gpib::errorSystem, 0});
    } else {
        keep(backend->writeFile(deviceHandle, path));
    }
    if ((lastStatus & gpib::statusError) != 0) {
        reportWrite();
        return 0;
    }
    return 1;
}

// Each line that is not empty and does not start with "//" is sent as one write. A line with
// spaces before "//" is still sent. The first failed write stops the file; gpibWrite has already
// reported it.
int BaseGPIBComponent::sendCommandFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        putMsg(formatHostMessage(msgCommandFile, path, std::strerror(errno)));
        return 0;
    }
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back(); // a file written on Windows
        }
        if (line.empty() || line.compare(0, 2, "//") == 0) {
            continue;
        }
        if (!gpibWrite(line)) {
            return 0;
        }
    }
    return 1;
}

int BaseGPIBComponent::parseDataBlockHeader(const std::uint8_t* bytes, int count, int& length,
                                            int& headerSize) {
    return gpib::parseBlockHeader(bytes, count, length, headerSize);
}

std::string BaseGPIBComponent::portWhere() const {
    return "GPIB address " + std::to_string(pad);
}

int BaseGPIBComponent::query(const std::string& command, std::string& answer) {
    return instrument::query(*this, command, answer);
}

int BaseGPIBComponent::queryNumber(const std::string& command, double& value, double scale) {
    return instrument::queryNumber(*this, command, value, scale);
}

int BaseGPIBComponent::writeSequence(std::span<const char* const> commands) {
    return instrument::writeSequence(*this, commands);
}

int BaseGPIBComponent::writeSequence(const std::vector<std::string>& commands) {
    return instrument::writeSequence(*this, commands);
}

// The qualified call runs this class's init even where a derived class overrides it.
// executeCommand's result is not checked, and okState becomes the identify result.
int BaseGPIBComponent::startAndIdentify(unsigned hostId, std::string& identification) {
    identification.clear();
    BaseGPIBComponent::init();
    if (okState == 0) {
        return 0;
    }
    executeCommand(4, "");
    okState = identify(hostId, identification);
    return okState;
}

// Every newline is removed, not only a trailing one. The identification and address are then
// reported under the caller's message number.
int BaseGPIBComponent::identify(unsigned hostId, std::string& identification) {
    identification.clear();
    std::string answer;
    if (query("*IDN?", answer) == 0) {
        return 0;
    }
    for (const char c : answer) {
        if (c != '\n') {
            identification += c;
        }
    }
    putMsg(formatHostMessage(hostId, identification, pad));
    return 1;
}

int BaseGPIBComponent::runRow(const instrument::CommandRow& row, std::string_view text, double* values,
                              int* mode) {
    return instrument::runRow(*this, row, text, values, mode);
}
