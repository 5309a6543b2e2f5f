#pragma once
// Lengths to encoder counts for the motion controllers and position readers:
// value / resolution, snapped to the nearest integer when it is within 1e-9
// relative of it (0.3 / 0.1 is 2.9999999999999996 in doubles and must give 3),
// then cut towards zero. A resolution of 0 gives 0 counts. A quotient that is
// not finite or does not fit the counter's 32 bits is refused: no value, and
// the caller reports countsRefusal().
#include <cstdint>
#include <optional>
#include <string>

namespace positioncounts {

std::optional<std::int32_t> toCounts(double value, double resolution);
// For counters that take unsigned 32-bit counts; negative values are refused.
std::optional<std::uint32_t> toUnsignedCounts(double value, double resolution);
// "12345678901 / 0.001 does not fit the counter's 32 bits; nothing was sent"
std::string countsRefusal(double value, double resolution);

} // namespace positioncounts
