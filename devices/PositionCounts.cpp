// Lengths to encoder counts, exact multiples kept whole.
#include "devices/PositionCounts.h"

#include "platform/Numbers.h"

#include <cmath>

namespace positioncounts {

namespace {

// The quotient snapped and cut towards zero, or nothing when it is not finite.
std::optional<double> wholeCounts(double value, double resolution) {
    // A zero resolution gives 0 counts without dividing.
    if (resolution == 0.0) {
        return 0.0;
    }
    double quotient = value / resolution;
    // An infinite or NaN quotient, from a huge value over a tiny resolution for example, is
    // refused.
    if (!std::isfinite(quotient)) {
        return std::nullopt;
    }
    const double nearest = std::nearbyint(quotient);
    // The tolerance scales with the quotient, so a quotient of 0 is never moved. 2.5 is far from
    // both neighbours, stays 2.5 and then cuts to 2.
    if (std::fabs(quotient - nearest) <= 1e-9 * std::fabs(quotient)) {
        quotient = nearest;
    }
    return std::trunc(quotient);
}

} // namespace

std::optional<std::int32_t> toCounts(double value, double resolution) {
    const std::optional<double> whole = wholeCounts(value, resolution);
    // The bounds are the int32 range, so a quotient of 3e9 is refused.
    if (!whole || *whole < -2147483648.0 || *whole > 2147483647.0) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(*whole);
}

std::optional<std::uint32_t> toUnsignedCounts(double value, double resolution) {
    const std::optional<double> whole = wholeCounts(value, resolution);
    // -0.5 / 1 cuts to -0.0, which is not below 0.0, so it passes as 0 counts; -1.0 / 1 is
    // refused.
    if (!whole || *whole < 0.0 || *whole > 4294967295.0) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(*whole);
}

std::string countsRefusal(double value, double resolution) {
    return platform::formatC("%g / %g does not fit the counter's 32 bits; nothing was sent", value,
                             resolution);
}

} // namespace positioncounts
