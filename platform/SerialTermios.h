#pragma once
// The termios side of a serial port's settings, apart from the open port so
// that the framing bits can be checked where a device would not show them (a
// pseudo-terminal always reports 8 data bits without parity).
#include "platform/SerialPort.h"

#include <string>
#include <termios.h>

namespace platform {

// Turns `tio` into raw mode with the speed and framing of `settings`: no echo,
// no line editing, no flow control, CLOCAL | CREAD, reads returning at once.
// False, with `problem` saying why, for a rate or character size that termios
// cannot express; `tio` is then unchanged.
bool buildSerialTermios(termios& tio, const SerialSettings& settings, std::string& problem);

// True for the slave side of a pseudo-terminal.
bool isPseudoTerminal(int fd);

// Bits per second of a termios speed constant; 0 for one we do not know.
std::uint32_t baudRateOf(speed_t speed);

} // namespace platform
