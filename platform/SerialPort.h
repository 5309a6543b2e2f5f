#pragma once
// A serial port on termios: "COMn" numbers map to device paths, Windows-style
// read time-outs are emulated with poll(), exclusive open uses flock().
// One object is one open port; it is safe to use from one thread at a time.
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

enum class Parity { None, Odd, Even, Mark, Space };
enum class StopBits { One, OnePointFive, Two };

struct SerialSettings {
    std::uint32_t baudRate = 9600;
    int dataBits = 8;
    Parity parity = Parity::None;
    StopBits stopBits = StopBits::One;
};

// The Windows read time-out model, in milliseconds: a read ends when
// `readIntervalTimeout` passes between two bytes (0: not used), or when the
// total time multiplier x requested count + constant has passed (both 0: no
// total limit). Write time-outs bound how long a write may block.
struct SerialTimeouts {
    std::uint32_t readIntervalTimeout = 0;
    std::uint32_t readTotalTimeoutMultiplier = 0;
    std::uint32_t readTotalTimeoutConstant = 0;
    std::uint32_t writeTotalTimeoutMultiplier = 0;
    std::uint32_t writeTotalTimeoutConstant = 0;
};

enum class SerialOpenError { None, DoesNotExist, InUse, Other };

// Modem status bits, as returned by modemStatus().
enum ModemStatusBits : std::uint32_t { ModemCTS = 0x10, ModemDSR = 0x20, ModemRing = 0x40, ModemDCD = 0x80 };

// The device path of COM `number`: the environment variable OSTREL_COM<n>, else
// the port table file (OSTREL_COMPORTS, else <user config>/ostrel/comports.conf,
// lines "COM3=/dev/ttyUSB0"), else /dev/ttyS<n-1>.
std::string comDevicePath(int number);

class SerialPort {
public:
    SerialPort();
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens "COM<number>" through comDevicePath(); false with openError() and
    // lastError() set on failure.
    bool open(int comNumber);
    bool openDevice(const std::string& path);
    void close();
    bool isOpen() const;
    const std::string& devicePath() const;

    SerialOpenError openError() const;
    // Clear text of the last failure ("COM3 (/dev/ttyS2) does not exist", ...).
    const std::string& lastError() const;
    int lastErrno() const;

    bool configure(const SerialSettings& settings);
    void setTimeouts(const SerialTimeouts& timeouts);
    SerialTimeouts timeouts() const;

    // Bytes written, or -1 on failure.
    int write(const std::uint8_t* data, std::size_t length);
    // Waits until everything written has left the port.
    bool drain();
    // Bytes read (0 when the time-out passed with nothing), or -1 when the
    // port failed or its far end went away.
    int read(std::uint8_t* buffer, std::size_t length);
    // Discards pending input and/or output.
    bool purge(bool input, bool output);
    bool setBreak(bool on);
    // Modem lines: false when the device has none (a pseudo-terminal), which
    // callers treat as "not available", not as an error.
    bool setRts(bool on);
    bool setDtr(bool on);
    bool modemStatus(std::uint32_t& bits);
    bool hasModemLines() const;

    int fd() const;

private:
    struct Impl;
    Impl* impl_;
};

} // namespace platform
