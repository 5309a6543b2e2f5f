#pragma once
// The HART units the transmitter works in, and conversions to and from its base
// units: millimetres for lengths, degrees Celsius for temperatures.
#include <cstdint>

namespace units {

enum class Kind { Length, Temperature };

bool isKind(std::uint8_t code, Kind kind);
// NaN for a code the transmitter does not know.
double toBase(std::uint8_t code, double value);
double fromBase(std::uint8_t code, double value);

} // namespace units
