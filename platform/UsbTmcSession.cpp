// USB-TMC instruments on the kernel's character device, found by their USB ids.
#include "platform/UsbTmcSession.h"

#include "platform/Numbers.h"

#include <linux/usb/tmc.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

// Splits at every "::", keeping empty pieces; "USB0::0x0957::0x0607::MY47000123::INSTR" gives five
// parts and text without "::" gives one.
std::vector<std::string> splitResource(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t at = text.find("::"); at != std::string::npos; at = text.find("::", start)) {
        parts.push_back(text.substr(start, at - start));
        start = at + 2;
    }
    parts.push_back(text.substr(start));
    return parts;
}

std::string upper(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

// "0x0957" or "2391"; nothing for anything else.
std::optional<unsigned> parseId(const std::string& text, bool hexWithoutPrefix) {
    std::string digits = text;
    int base = hexWithoutPrefix ? 16 : 10;
    // A 0x or 0X prefix forces hex; a bare "0x" keeps its letter and fails the digit test.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits = digits.substr(2);
        base = 16;
    }
    // At most eight digits keeps the value within 32 bits in either base.
    if (digits.empty() || digits.size() > 8) {
        return std::nullopt;
    }
    for (const char c : digits) {
        if (base == 16 ? !std::isxdigit(static_cast<unsigned char>(c))
                       : !std::isdigit(static_cast<unsigned char>(c))) {
            return std::nullopt;
        }
    }
    // The checks above make strtoul read the whole string: "0x0957" gives 2391, as does sysfs
    // "0957" with hexWithoutPrefix.
    return static_cast<unsigned>(std::strtoul(digits.c_str(), nullptr, base));
}

std::string firstLine(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    // A missing file gives an empty line; trailing spaces and carriage returns are trimmed so
    // sysfs values compare exactly.
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) {
        line.pop_back();
    }
    return line;
}

std::string rootFrom(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0' ? value : fallback;
}

} // namespace

std::optional<UsbResource> parseUsbResource(const std::string& text) {
    const std::vector<std::string> parts = splitResource(text);
    // Five parts are board, vendor, product, serial and INSTR; a sixth, the interface, is accepted
    // and dropped. The first part only has to start with USB.
    if (parts.size() < 5 || parts.size() > 6 || upper(parts.front()).rfind("USB", 0) != 0 ||
        upper(parts.back()) != "INSTR") {
        return std::nullopt;
    }
    // Resource ids are decimal without 0x, while sysfs ids are always read as hex.
    const auto vendor = parseId(parts[1], false);
    const auto product = parseId(parts[2], false);
    if (!vendor.has_value() || !product.has_value() || parts[3].empty()) {
        return std::nullopt;
    }
    return UsbResource{*vendor, *product, parts[3]};
}

std::optional<std::string> findUsbTmcDevice(const UsbResource& resource, const std::string& sysfsRoot,
                                            const std::string& devRoot) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path classDir = fs::path(sysfsRoot) / "class" / "usbmisc";
    std::vector<std::string> names;
    // Through ec, a missing class directory gives an empty loop, not an exception, and the lookup
    // returns nothing.
    for (const fs::directory_entry& entry : fs::directory_iterator(classDir, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("usbtmc", 0) == 0) {
            names.push_back(name);
        }
    }
    // Sorting by name text fixes which of several matching interfaces wins; usbtmc10 sorts before
    // usbtmc2.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        // .../usbtmcN/device is the USB interface; its parent is the USB device.
        const fs::path interface = fs::canonical(classDir / name / "device", ec);
        if (ec) {
            continue;
        }
        const fs::path device = interface.parent_path();
        const auto vendor = parseId(firstLine(device / "idVendor"), true);
        const auto product = parseId(firstLine(device / "idProduct"), true);
        // A missing id file gives nullopt, which never equals the wanted id.
        if (vendor == resource.vendorId && product == resource.productId &&
            firstLine(device / "serial") == resource.serial) {
            return (fs::path(devRoot) / name).string();
        }
    }
    return std::nullopt;
}

UsbTmcSession::~UsbTmcSession() {
    close();
}

bool UsbTmcSession::fail(const std::string& what, int error) {
    // A zero error adds no system reason; fail always returns false so callers can return it
    // directly.
    lastError = what + (error != 0 ? std::string(": ") + std::strerror(error) : std::string());
    return false;
}

bool UsbTmcSession::open(const std::string& resource) {
    // Reopening releases any descriptor held, so one object never holds two.
    close();
    lastError.clear();
    if (const auto usb = parseUsbResource(resource)) {
        const std::string sysfsRoot = rootFrom("OSTREL_SYSFS_ROOT", "/sys");
        const auto found = findUsbTmcDevice(*usb, sysfsRoot, rootFrom("OSTREL_DEV_ROOT", "/dev"));
        if (!found.has_value()) {
            // Cleared so devicePath() does not name an earlier device after this failure.
            path.clear();
            return fail(formatC("no USB test-and-measurement device with vendor 0x%04x, product 0x%04x and "
                                "serial number '%s' (looked in %s/class/usbmisc)",
                                usb->vendorId, usb->productId, usb->serial.c_str(), sysfsRoot.c_str()),
                        0);
        }
        path = *found;
    } else {
        path = resource;
    }
    if (path.empty()) {
        return fail("no device named", 0);
    }
    fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return fail(path + " could not be opened", errno);
    }
    std::uint32_t timeout = 0;
    // Only the usbtmc driver answers this ioctl, so success marks the kernel device; its current
    // time-out is kept to skip needless resets.
    kernelDevice = ::ioctl(fd, USBTMC_IOCTL_GET_TIMEOUT, &timeout) == 0;
    driverTimeoutMs = timeout;
    if (!kernelDevice && ::isatty(fd) == 1) {
        // A pseudo-terminal in place of the device: bytes as they are.
        termios tio{};
        // Raw mode stops echo, line buffering and line-end translation; if it cannot be set, open
        // still succeeds.
        if (::tcgetattr(fd, &tio) == 0) {
            ::cfmakeraw(&tio);
            ::tcsetattr(fd, TCSANOW, &tio);
        }
    }
    return true;
}

void UsbTmcSession::close() {
    if (fd >= 0) {
        ::close(fd);
        // Resetting fd makes a second close, and the destructor after close, do nothing.
        fd = -1;
    }
}

void UsbTmcSession::dropPending() {
    if (kernelDevice) {
        return; // a read would start a transfer on the bus
    }
    char scrap[256];
    pollfd p{fd, POLLIN, 0};
    // Polls without waiting and reads until nothing is pending or read returns end of file or an
    // error.
    while (::poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0 && ::read(fd, scrap, sizeof scrap) > 0) {
    }
}

bool UsbTmcSession::writeLine(const std::string& text) {
    if (fd < 0) {
        return fail("the device is not open", 0);
    }
    dropPending();
    std::string line = text;
    if (line.empty() || line.back() != '\n') {
        line += '\n';
    }
    std::size_t done = 0;
    // write may take fewer bytes than offered, so the loop resumes at done; EINTR retries the same
    // bytes.
    while (done < line.size()) {
        const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail("writing to " + path + " failed", errno);
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool UsbTmcSession::readAnswer(std::string& answer, std::uint32_t timeoutMs) {
    answer.clear();
    if (fd < 0) {
        return fail("the device is not open", 0);
    }
    if (kernelDevice && timeoutMs != driverTimeoutMs) {
        // The driver bounds each read itself (it accepts 100 ms and more).
        std::uint32_t t = std::max<std::uint32_t>(timeoutMs, 100);
        if (::ioctl(fd, USBTMC_IOCTL_SET_TIMEOUT, &t) == 0) {
            driverTimeoutMs = timeoutMs;
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[4096];
    while (answer.empty() || answer.back() != '\n') {
        if (!kernelDevice) {
            // Rounding up keeps a wait under one millisecond from becoming zero; once the deadline
            // has passed, ready is 0 and the call fails as a time-out.
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                    .count();
            pollfd p{fd, POLLIN, 0};
            const int ready = left > 0 ? ::poll(&p, 1, static_cast<int>(left)) : 0;
            // An interrupted poll goes round again and recomputes the time left.
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            if (ready <= 0) {
                return fail(formatC("no answer from %s within %u ms", path.c_str(), timeoutMs), 0);
            }
        }
        // On the kernel device the read blocks itself, bounded by the driver time-out, which
        // arrives as ETIMEDOUT.
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == ETIMEDOUT) {
                return fail(formatC("no answer from %s within %u ms", path.c_str(), timeoutMs), 0);
            }
            return fail("reading from " + path + " failed", errno);
        }
        if (n == 0) {
            if (kernelDevice) {
                break; // a message without a line feed: it is complete
            }
            return fail(path + " was closed", 0);
        }
        answer.append(buffer, static_cast<std::size_t>(n));
        // A read that fills all 4096 bytes may leave more of the same message, so the loop reads
        // again.
        if (kernelDevice && static_cast<std::size_t>(n) < sizeof buffer) {
            break; // the driver hands over one message per read
        }
    }
    return true;
}

} // namespace platform
