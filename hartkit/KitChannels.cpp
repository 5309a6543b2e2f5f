/*
 * Keeps one process-wide registry of open serial ports, channels and finished service records,
 * with every table guarded by `mutex_`. `open()` looks the device path up in `ports_`, which holds
 * only weak references. It reuses a port still alive there, or opens one at 1200 bit/s, 8 data
 * bits, odd parity and one stop bit. Either way it hands out a fresh channel handle carrying
 * `defaultConfig()`. Channels own their port through shared pointers, so a port lives as long as
 * any channel or any copy returned by `find()`. `defaultConfig()` and `timingFrom()` convert
 * between `MasterTiming` and the byte record that `setConfig()` replaces.
 */
#include "hartkit/KitChannels.h"

#include <algorithm>
#include <climits>

#include "platform/Trace.h"

namespace hartkit {

// Packs a default-constructed `MasterTiming` into a zeroed record; the response time-out takes two
// bytes, low byte first, so 400 ms is stored as 0x90, 0x01, while the other values are cut to one
// byte each.
ConfigRecord defaultConfig() {
    const MasterTiming timing;
    ConfigRecord config{};
    config[BHDRV_CONFIG_VERSION] = 1;
    config[BHDRV_CONFIG_MIN_PREAMBLES] = static_cast<std::uint8_t>(timing.minPreambles);
    config[BHDRV_CONFIG_RESPONSE_TIMEOUT] = static_cast<std::uint8_t>(timing.responseTimeoutMs & 0xFF);
    config[BHDRV_CONFIG_RESPONSE_TIMEOUT + 1] = static_cast<std::uint8_t>(timing.responseTimeoutMs >> 8);
    config[BHDRV_CONFIG_GAP_TIMEOUT] = static_cast<std::uint8_t>(timing.gapTimeoutMs);
    config[BHDRV_CONFIG_RETRIES] = static_cast<std::uint8_t>(timing.retries);
    config[BHDRV_CONFIG_RTS_ON_DELAY] = static_cast<std::uint8_t>(timing.rtsOnDelayMs);
    // Master byte 0 is what `timingFrom()` reads back as the primary master.
    config[BHDRV_CONFIG_MASTER] = 0;
    config[BHDRV_CONFIG_RTS_OFF_DELAY] = static_cast<std::uint8_t>(timing.rtsOffDelayMs);
    // RT1 and RT2 stay 0: HART's values for the master the record names.
    return config;
}

// Unpacks a record and keeps the values usable: preambles are clamped to the allowed range, and
// both time-outs are at least 1 ms, so an all-zero record never gives zero-length waits.
MasterTiming timingFrom(const ConfigRecord& config) {
    MasterTiming timing;
    timing.minPreambles =
        std::clamp<unsigned>(config[BHDRV_CONFIG_MIN_PREAMBLES], minPreambleCount, maxPreambleCount);
    // Low byte first: bytes 0xF4, 0x01 give 0x01F4 = 500 ms.
    const unsigned responseMs =
        config[BHDRV_CONFIG_RESPONSE_TIMEOUT] | (config[BHDRV_CONFIG_RESPONSE_TIMEOUT + 1] << 8);
    timing.responseTimeoutMs = std::max(1U, responseMs);
    timing.gapTimeoutMs = std::max<unsigned>(1, config[BHDRV_CONFIG_GAP_TIMEOUT]);
    timing.retries = config[BHDRV_CONFIG_RETRIES];
    timing.rtsOnDelayMs = config[BHDRV_CONFIG_RTS_ON_DELAY];
    timing.primaryMaster = config[BHDRV_CONFIG_MASTER] == 0;
    timing.rtsOffDelayMs = config[BHDRV_CONFIG_RTS_OFF_DELAY];
    // A zero RT2 byte means "use the default" rather than a zero wait.
    timing.rt2Ms = config[BHDRV_CONFIG_RT2] != 0 ? config[BHDRV_CONFIG_RT2] : defaultRt2Ms;
    const unsigned rt1 = config[BHDRV_CONFIG_RT1] | (config[BHDRV_CONFIG_RT1 + 1] << 8);
    // A zero RT1 takes the primary or secondary default, depending on the master byte read two
    // steps above.
    timing.rt1Ms = rt1 != 0 ? rt1 : timing.primaryMaster ? primaryRt1Ms : secondaryRt1Ms;
    return timing;
}

// A function-local static is built on first use, and the language makes that first construction
// thread-safe.
KitChannels& KitChannels::instance() {
    static KitChannels channels;
    return channels;
}

int KitChannels::open(int comNumber) {
    // Numbers below 1 have no device path, so they are refused before any table is touched.
    if (comNumber <= 0) {
        platform::trace("\nBHDrv no such port COM" + std::to_string(comNumber));
        return -1;
    }
    const std::string path = platform::comDevicePath(comNumber);
    std::lock_guard lock(mutex_);
    // `operator[]` inserts an empty weak entry when the path is new; `lock()` gives null both for
    // that entry and for a port whose last channel already went.
    std::shared_ptr<KitPort> port = ports_[path].lock();
    if (!port) {
        port = std::make_shared<KitPort>();
        port->path = path;
        platform::SerialSettings settings;
        settings.baudRate = 1200;
        settings.dataBits = 8;
        settings.parity = platform::Parity::Odd;
        settings.stopBits = platform::StopBits::One;
        // The fallback below is tried only when the open itself worked and just the configuration
        // failed.
        bool ok = port->serial.open(comNumber) && port->serial.configure(settings);
        if (!ok && port->serial.isOpen()) {
            // Some pseudo-terminal drivers keep half of an earlier parity setting
            // and then refuse the same setting again; clearing it first lets it through.
            platform::SerialSettings plain = settings;
            plain.parity = platform::Parity::None;
            ok = port->serial.configure(plain) && port->serial.configure(settings);
        }
        if (!ok) {
            platform::trace("\nBHDrv cannot open COM" + std::to_string(comNumber) + ": " +
                            port->serial.lastError());
            // Removes the empty entry that `operator[]` left, so failed opens leave nothing behind
            // in `ports_`.
            ports_.erase(path);
            return -1;
        }
        // Reads return at once with what is there; the link layer waits with poll().
        platform::SerialTimeouts timeouts;
        timeouts.readIntervalTimeout = 0xFFFFFFFFU;
        timeouts.writeTotalTimeoutMultiplier = 20; // a 1200 bit/s character takes about 9 ms
        // With 20 ms per character plus this 500 ms, a 30-byte frame gets 1100 ms to be written.
        timeouts.writeTotalTimeoutConstant = 500;
        port->serial.setTimeouts(timeouts);
        // The port starts with RTS off, before any transaction on it.
        port->serial.setRts(false);
        // Only a weak reference is kept here; the channels' shared pointers decide how long the
        // port lives.
        ports_[path] = port;
    }
    // Restarting at 1 keeps the handle counter from overflowing, and handles stay positive so -1
    // can mean failure.
    if (nextChannel_ == INT_MAX)
        nextChannel_ = 1;
    const int handle = nextChannel_++;
    channels_[handle] = KitChannel{port, defaultConfig()};
    return handle;
}

bool KitChannels::close(int channel) {
    std::shared_ptr<KitPort> last;
    {
        std::lock_guard lock(mutex_);
        auto it = channels_.find(channel);
        if (it == channels_.end())
            return false;
        // Moving the pointer out leaves the erased channel holding nothing, so `use_count()` below
        // counts only other channels and copies from `find()`.
        last = std::move(it->second.port);
        channels_.erase(it);
        if (last.use_count() == 1) {
            // Nobody else holds the port: close it before the lock goes, so a
            // new open of the same device right after cannot find it still held.
            ports_.erase(last->path);
            last.reset();
        }
    }
    // The port closes when the last holder lets go, which may be a transaction
    // still running on another thread; it is never closed under a caller.
    return true;
}

// Copies the whole channel under the lock; the copied shared pointer keeps the port open after the
// lock is released, and its config is a snapshot.
bool KitChannels::find(int channel, KitChannel& out) {
    std::lock_guard lock(mutex_);
    auto it = channels_.find(channel);
    if (it == channels_.end())
        return false;
    out = it->second;
    return true;
}

// Replaces the whole record; channel copies already handed out by `find()` keep the record they
// were given.
bool KitChannels::setConfig(int channel, const ConfigRecord& config) {
    std::lock_guard lock(mutex_);
    auto it = channels_.find(channel);
    if (it == channels_.end())
        return false;
    it->second.config = config;
    return true;
}

// Expects `mutex_` to be held, as both store methods do. At 256 pending records it drops one
// before the new one is added, so the two maps together never exceed 256. Both maps are ordered,
// so `begin()` is the lowest handle; `INT_MAX` stands in for an empty map, and the two maps cannot
// both be empty at this size.
int KitChannels::nextService() {
    if (nextService_ == INT_MAX)
        nextService_ = 1;
    if (connections_.size() + confirmations_.size() >= maxPendingServices) {
        // Drop the oldest unfetched service (the lowest handle, wrap-around aside).
        const int oldestConnection = connections_.empty() ? INT_MAX : connections_.begin()->first;
        const int oldestConfirmation = confirmations_.empty() ? INT_MAX : confirmations_.begin()->first;
        if (oldestConnection < oldestConfirmation)
            connections_.erase(connections_.begin());
        else
            confirmations_.erase(confirmations_.begin());
    }
    return nextService_++;
}

int KitChannels::storeConnection(const ConnectionRecord& record) {
    std::lock_guard lock(mutex_);
    // The returned handle is what the caller later gives to `takeConnection()`.
    const int service = nextService();
    connections_[service] = record;
    return service;
}

int KitChannels::storeConfirmation(const ConfirmationRecord& record) {
    std::lock_guard lock(mutex_);
    const int service = nextService();
    confirmations_[service] = record;
    return service;
}

// Fetching removes the record, so a second take with the same handle returns false.
bool KitChannels::takeConnection(int service, ConnectionRecord& out) {
    std::lock_guard lock(mutex_);
    auto it = connections_.find(service);
    if (it == connections_.end())
        return false;
    out = it->second;
    connections_.erase(it);
    return true;
}

// Works like `takeConnection()`, but on the confirmation table; handles come from one counter, so
// a handle names a record in only one of the two tables.
bool KitChannels::takeConfirmation(int service, ConfirmationRecord& out) {
    std::lock_guard lock(mutex_);
    auto it = confirmations_.find(service);
    if (it == confirmations_.end())
        return false;
    out = it->second;
    confirmations_.erase(it);
    return true;
}

} // namespace hartkit
