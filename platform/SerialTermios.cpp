/*
 * Maps baud rates to termios speed constants through one table searched both ways. Builds a raw
 * termios from SerialSettings and changes the caller's copy only after every check passes.
 * isPseudoTerminal recognises pseudo-terminal slaves by device major number, so callers can excuse
 * framing such devices do not keep.
 */
#include "platform/SerialTermios.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace platform {

namespace {

// Each rate appears once, so a lookup in either direction stops at the single match; a rate that
// is not listed is rejected rather than approximated.
const struct {
    std::uint32_t baud;
    speed_t speed;
} rates[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

bool speedFor(std::uint32_t baud, speed_t& speed) {
    for (const auto& r : rates) {
        if (r.baud == baud) {
            speed = r.speed;
            return true;
        }
    }
    return false;
}

} // namespace

std::uint32_t baudRateOf(speed_t speed) {
    for (const auto& r : rates) {
        if (r.speed == speed) {
            return r.baud;
        }
    }
    // Zero for an unknown speed, including B0, which the table does not hold.
    return 0;
}

bool buildSerialTermios(termios& tio, const SerialSettings& settings, std::string& problem) {
    speed_t speed;
    if (!speedFor(settings.baudRate, speed)) {
        problem = "baud rate " + std::to_string(settings.baudRate) + " is not supported";
        return false;
    }
    // Indexed by dataBits - 5, so the range check below must pass before indexing: 7 data bits
    // picks sizes[2], which is CS7.
    static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    if (settings.dataBits < 5 || settings.dataBits > 8) {
        problem = std::to_string(settings.dataBits) + " data bits are not supported";
        return false;
    }
    termios result = tio;
    ::cfmakeraw(&result);
    result.c_cflag |= CLOCAL | CREAD;
    // Clears all framing and hardware flow-control bits first, so bits left from an earlier
    // configuration cannot mix with the new ones.
    result.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    result.c_cflag |= sizes[settings.dataBits - 5];
    switch (settings.parity) {
    case Parity::None:
        break;
    case Parity::Odd:
        result.c_cflag |= PARENB | PARODD;
        break;
    case Parity::Even:
        result.c_cflag |= PARENB;
        break;
    case Parity::Mark: // sticky parity: PARODD selects a 1 bit
        result.c_cflag |= PARENB | CMSPAR | PARODD;
        break;
    case Parity::Space:
        result.c_cflag |= PARENB | CMSPAR;
        break;
    }
    // 1.5 stop bits exist only with 5 data bits, where a UART asked for two
    // stop bits sends one and a half.
    if (settings.stopBits != StopBits::One) {
        result.c_cflag |= CSTOPB;
    }
    // With VMIN and VTIME at 0, read() returns at once, which leaves all waiting to the caller's
    // poll().
    result.c_cc[VMIN] = 0;
    result.c_cc[VTIME] = 0;
    ::cfsetispeed(&result, speed);
    ::cfsetospeed(&result, speed);
    tio = result;
    return true;
}

bool isPseudoTerminal(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
        return false;
    }
    // Unix98 pseudo-terminal slaves use majors 136 to 143.
    const unsigned int major = ::major(st.st_rdev);
    return major >= 136 && major <= 143;
}

} // namespace platform
