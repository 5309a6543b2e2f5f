#pragma once
// device-sim's wire: a pseudo-terminal it creates, a serial device, or a TCP
// port it listens on (one client at a time), with the faults every
// personality shares applied to the answers.
#include "platform/SerialPort.h"
#include "sim/device/DevicePersonality.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <random>
#include <string>

namespace devicesim {

struct FaultOptions {
    double dropPercent = 0.0;    // answers left unsent
    double corruptPercent = 0.0; // answers sent with one byte changed
    unsigned delayMs = 0;        // every answer this much late
    std::uint32_t seed = 1;      // of the drop and corrupt decisions
    std::uint32_t baud = 0;      // answers paced at this rate, 10 bits a byte (0: not paced)
};

// A TCP listening address from "tcp", "tcp:PORT" or "tcp:HOST:PORT"
// (loopback and a free port by default); false when `endpoint` is not one.
bool parseTcpEndpoint(const std::string& endpoint, std::string& host, std::string& port);

class DeviceSession : private DeviceOutput {
public:
    DeviceSession(DevicePersonality& personality, DeviceJournal& journal, FaultOptions faults);
    ~DeviceSession() override;
    DeviceSession(const DeviceSession&) = delete;
    DeviceSession& operator=(const DeviceSession&) = delete;

    // `port` is "pty", a TCP endpoint or a device path. `announce` becomes the
    // line callers wait for: "PTY /dev/pts/N", "TCP host:port" or "DEVICE path".
    bool open(const std::string& port, const platform::SerialSettings& serial, std::string& announce,
              std::string& error);
    // Serves until `stop` is set (a signal handler may set it).
    void run(const std::atomic<bool>& stop);

private:
    void send(const std::string& bytes) override;
    void hangUp() override { closeClient(); }
    bool openPty(std::string& announce, std::string& error);
    bool openTcp(const std::string& host, const std::string& port, std::string& announce, std::string& error);
    void closeClient();
    bool roll(double percent);
    void writeAll(const std::string& bytes);

    DevicePersonality& personality_;
    DeviceJournal& journal_;
    FaultOptions faults_;
    std::mt19937 random_;
    int dataFd_ = -1;   // what answers go to: the pty master, the device or the TCP client
    int listenFd_ = -1; // TCP only
    int keepSlaveOpen_ = -1;
    std::unique_ptr<platform::SerialPort> serial_;
};

} // namespace devicesim
