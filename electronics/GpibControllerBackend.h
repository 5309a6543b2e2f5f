#pragma once
// The "++" controller backend: the command protocol of common USB and
// Ethernet GPIB controllers, over our serial layer or TCP (see GpibBackend.h).
//
// The controller is used in controller mode with automatic reads off
// ("++mode 1", "++auto 0"), EOI on the last byte written ("++eoi 1") and
// nothing appended to data ("++eos 3"). Data bytes CR, LF, ESC and '+' go out
// with an ESC before them; a line end closes each command and each data
// write. Reads are "++read eoi", or "++read <byte>" when the device's EOS
// setting ends reads on a byte.
//
// The controller passes on what the instrument sends but not where its END
// was. END is taken to be the line going quiet: after the first byte, a pause
// of endGapMs with nothing more. Binary answers therefore never stop on a
// data byte. The controller itself waits at most its read time-out (the
// device's time-out, 1 ms to 3 s) for each byte, so a longer time-out code
// cannot make it wait longer.
#include "electronics/GpibBackend.h"

#include <string>

// Pause that ends an answer from a "++" controller.
inline constexpr int controllerEndGapMs = 100;

std::unique_ptr<GpibBackend> makeGpibControllerBackend(const GpibBoardEntry& entry, const GpibReport& report);

// `data` with an ESC before every CR, LF, ESC and '+', as the controller needs it.
std::string escapeControllerData(const std::string& data);
