// A small vendor-library stand-in for the tests of the stand-ins' test
// interface ("PROBE32.DLL"): a probe that opens by board and device name and
// reads a value that grows by 0.5 on every read from power-on.
//
// Script outputs: Probe_Open {"handle"}, Probe_Read {"value"}.
#include "sim/standin/StandIn.h"

#include <mutex>

namespace {

std::mutex probeMutex;
double nextValue = 0;

const bool resetHooked = [] {
    standin::onReset([] {
        std::lock_guard lock(probeMutex);
        nextValue = 0;
    });
    return true;
}();

} // namespace

extern "C" {

__attribute__((visibility("default"))) int Probe_Open(int board, const char* device, int* handle) {
    standin::record("Probe_Open", board, device);
    const auto scripted = standin::reply("Probe_Open");
    *handle = scripted ? static_cast<int>(scripted->integer("handle", 100 + board)) : 100 + board;
    return scripted ? static_cast<int>(scripted->result()) : 0;
}

__attribute__((visibility("default"))) int Probe_Read(int handle, double* value) {
    standin::record("Probe_Read", handle);
    const auto scripted = standin::reply("Probe_Read");
    std::lock_guard lock(probeMutex);
    *value = scripted ? scripted->number("value", nextValue) : nextValue;
    nextValue += 0.5;
    return scripted ? static_cast<int>(scripted->result()) : 0;
}

__attribute__((visibility("default"))) int Probe_Scale(int handle, double factor, const char* unit) {
    standin::record("Probe_Scale", handle, factor, unit);
    const auto scripted = standin::reply("Probe_Scale");
    return scripted ? static_cast<int>(scripted->result()) : 0;
}

__attribute__((visibility("default"))) int Probe_Close(int handle) {
    standin::record("Probe_Close", handle);
    return 0;
}

} // extern "C"
