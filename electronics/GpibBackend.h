#pragma once
// The way a GPIB component reaches its instrument: the driver library, or a
// "++" controller. Every call returns the status word, error code and byte
// count of that call (what the driver's per-thread status entries give).
#include "electronics/GpibBoards.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct GpibStatus {
    int status = 0;
    int error = 0;
    long count = 0;
    bool failed() const;
    bool ended() const; // END: the instrument marked its last byte
};

using GpibReport = std::function<void(const std::string&)>;

class GpibBackend {
public:
    virtual ~GpibBackend() = default;
    // A device handle, or -1 (see `status`).
    virtual int openDevice(int board, int pad, int timeoutCode, int eos, GpibStatus& status) = 0;
    virtual GpibStatus clear(int handle) = 0;
    virtual GpibStatus write(int handle, const std::uint8_t* data, std::size_t count) = 0;
    virtual GpibStatus read(int handle, std::uint8_t* buffer, std::size_t count) = 0;
    virtual GpibStatus trigger(int handle) = 0;
    virtual GpibStatus readFile(int handle, const std::string& path) = 0;
    virtual GpibStatus writeFile(int handle, const std::string& path) = 0;
    // Takes the device offline (its handle is gone after).
    virtual GpibStatus deviceOffline(int handle) = 0;
    // Takes the board offline, after its last device.
    virtual GpibStatus boardOffline(int board) = 0;
};

// The backend for `entry`: the driver library (loaded now: host messages 8
// and 9 through `report` when it or an entry point is missing) or a "++"
// controller (connected at openDevice). Null when it cannot work.
std::unique_ptr<GpibBackend> makeGpibBackend(const GpibBoardEntry& entry, const GpibReport& report);
