// The simulated PROFINET access library: one device behind the interface object.
#include "sim/fieldbus/OstrelPnio.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// Guards every variable below, including the journal writes made by Device's methods.
std::mutex mutex;
std::string journal;
int connectResult = 0;
// Matches the value restored by OstrelPnioSim_Reset.
std::int32_t position = 123456;
// When true, getOstrelPnioInterface returns null.
bool absent = false;

std::string bytes(const std::uint8_t* b, int n, const char* separator, const char* format) {
    std::string text;
    for (int i = 0; i < n; ++i) {
        char part[8];
        std::snprintf(part, sizeof part, format, b[i]);
        text += (i > 0 ? separator : "") + std::string(part);
    }
    return text;
}

// Every real call adds one journal line. The reserved entries return -1 and leave no trace.
class Device final : public PnioInterface {
public:
    int configure(const std::uint8_t* sensorMac, const std::uint8_t* stationMac,
                  const std::uint8_t* stationAddress, const std::uint8_t* sensorAddress,
                  const std::uint8_t* mask, int mode) override {
        std::lock_guard lock(mutex);
        journal += "configure(" + bytes(sensorMac, 6, ":", "%02X") + ", " +
                   bytes(stationMac, 6, ":", "%02X") + ", " + bytes(stationAddress, 4, ".", "%u") + ", " +
                   bytes(sensorAddress, 4, ".", "%u") + ", " + bytes(mask, 4, ".", "%u") + ", " +
                   std::to_string(mode) + ")\n";
        return 0;
    }
    int reserved1() override { return -1; }
    int reserved2() override { return -1; }
    // number and timeoutSeconds are only journaled; the result comes from the "connect" script
    // value.
    int connect(int number, int timeoutSeconds) override {
        std::lock_guard lock(mutex);
        journal += "connect(" + std::to_string(number) + ", " + std::to_string(timeoutSeconds) +
                   ") = " + std::to_string(connectResult) + "\n";
        return connectResult;
    }
    int reserved4() override { return -1; }
    std::int32_t readPosition() override {
        std::lock_guard lock(mutex);
        journal += "readPosition() = " + std::to_string(position) + "\n";
        // Returns the scripted position unchanged on every read.
        return position;
    }
    void disconnect() override {
        std::lock_guard lock(mutex);
        journal += "disconnect()\n";
    }
};

// A single instance that lives as long as the library, so the pointer handed out stays valid.
Device device;

} // namespace

extern "C" {

// Takes the lock because absent can change through OstrelPnioSim_Script.
PnioInterface* getOstrelPnioInterface() {
    std::lock_guard lock(mutex);
    return absent ? nullptr : &device;
}

void OstrelPnioSim_Reset() {
    std::lock_guard lock(mutex);
    journal.clear();
    connectResult = 0;
    position = 123456;
    absent = false;
}

// A null what counts as empty, and an unknown what is ignored; the values are narrowed to the
// field types.
void OstrelPnioSim_Script(const char* what, long long value) {
    std::lock_guard lock(mutex);
    const std::string w = what != nullptr ? what : "";
    if (w == "connect") {
        connectResult = static_cast<int>(value);
    } else if (w == "position") {
        position = static_cast<std::int32_t>(value);
    } else if (w == "absent") {
        absent = value != 0;
    }
}

// Copies up to size-1 bytes plus a zero and returns the full length, so a short buffer signals
// truncation.
long OstrelPnioSim_Journal(char* buffer, long size) {
    std::lock_guard lock(mutex);
    if (buffer != nullptr && size > 0) {
        const std::size_t copied = std::min<std::size_t>(journal.size(), static_cast<std::size_t>(size - 1));
        std::memcpy(buffer, journal.data(), copied);
        buffer[copied] = 0;
    }
    return static_cast<long>(journal.size());
}

} // extern "C"
