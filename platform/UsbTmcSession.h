#pragma once
// A USB test-and-measurement instrument through the kernel's character
// device /dev/usbtmcN: open, write a line, read an answer with a time-out,
// close. No vendor I/O library. A VISA-style resource string
// ("USB0::0x0957::0x0607::MY47000123::INSTR") is resolved to the device by
// vendor id, product id and serial number from sysfs, so a configuration
// copied from another station keeps working; anything else is a path used as
// given (a pseudo-terminal standing in for the device, too).
//
// The sysfs tree is found under OSTREL_SYSFS_ROOT (default /sys) and device
// nodes under OSTREL_DEV_ROOT (default /dev), so tests can lay out a tree of
// their own. One object is one open device, used by one thread at a time.
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// The parts of a USB resource string.
struct UsbResource {
    unsigned vendorId = 0;
    unsigned productId = 0;
    std::string serial;
};

// The parts of "USB[board]::VID::PID::SERIAL[::INTERFACE]::INSTR" (ids in hex
// with 0x, or decimal; any letter case), or nothing when `text` is no USB
// resource string.
std::optional<UsbResource> parseUsbResource(const std::string& text);

// The device node of the USB-TMC interface whose USB device has the
// resource's ids and serial number, looked up below `sysfsRoot`
// ("class/usbmisc/usbtmc*"); its path under `devRoot`. Nothing when no
// device matches.
std::optional<std::string> findUsbTmcDevice(const UsbResource& resource, const std::string& sysfsRoot,
                                            const std::string& devRoot);

class UsbTmcSession {
public:
    UsbTmcSession() = default;
    ~UsbTmcSession();
    UsbTmcSession(const UsbTmcSession&) = delete;
    UsbTmcSession& operator=(const UsbTmcSession&) = delete;

    // Opens the device a resource string names, or the path given. False with
    // error() saying why (no such device, no matching USB device, denied).
    bool open(const std::string& resource);
    void close();
    bool isOpen() const { return fd >= 0; }
    // The device node opened (or tried last).
    const std::string& devicePath() const { return path; }

    // Writes `text` and a line feed (unless it ends with one). Bytes a
    // previous exchange left unread on a stand-in device are dropped first.
    bool writeLine(const std::string& text);
    // Reads one answer up to and including its line feed, waiting at most
    // `timeoutMs` for it; false on a time-out (nothing or half an answer).
    bool readAnswer(std::string& answer, std::uint32_t timeoutMs);

    const std::string& error() const { return lastError; }

private:
    bool fail(const std::string& what, int error);
    void dropPending();

    int fd = -1;
    bool kernelDevice = false; // the usbtmc driver, which times out reads itself
    std::uint32_t driverTimeoutMs = 0;
    std::string path;
    std::string lastError;
};

} // namespace platform
