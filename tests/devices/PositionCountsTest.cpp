// Lengths to encoder counts: typed multiples of the resolution keep every
// count, negative lengths cut towards zero, resolution 0 gives 0, and counts
// that do not fit 32 bits are refused instead of converted.
#include "devices/PositionCounts.h"

#include "platform/Numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using positioncounts::toCounts;
using positioncounts::toUnsignedCounts;

namespace {

struct Resolution {
    double perCount;
    const char* format; // how an operator would type a multiple of it
    double step;        // one count as a decimal fraction of the typed unit
};

// Every multiple up to 20000 counts, typed as text the way an operator or a
// profile would give it ("12.34"), comes back as exactly its count, both signs.
TEST(PositionCounts, TypedMultiplesOfTheResolutionKeepEveryCount) {
    const Resolution resolutions[] = {
        {0.1, "%.1f", 0.1}, {0.01, "%.2f", 0.01}, {0.005, "%.3f", 0.005}, {0.001, "%.3f", 0.001}};
    for (const Resolution& r : resolutions) {
        int lost = 0;
        for (int n = -20000; n <= 20000; ++n) {
            const std::string typed = platform::formatC(r.format, n * r.step);
            const std::optional<std::int32_t> counts =
                toCounts(platform::parseLeadingDouble(typed), r.perCount);
            if (!counts || *counts != n) {
                if (++lost <= 3) {
                    ADD_FAILURE() << typed << " at " << r.perCount << " gave "
                                  << (counts ? std::to_string(*counts) : "nothing") << ", not " << n;
                }
            }
        }
        EXPECT_EQ(lost, 0) << "resolution " << r.perCount;
    }
}

struct CountsCase {
    double value;
    double resolution;
    std::optional<std::int32_t> counts;
};

TEST(PositionCounts, CutsTowardsZeroAndRefusesWhatDoesNotFit) {
    const CountsCase cases[] = {
        {12.5, 0.005, 2500},
        {-12.5, 0.005, -2500},
        {0.0149, 0.01, 1},   // a real fraction is cut, not rounded
        {-0.0149, 0.01, -1}, // towards zero for negative lengths too
        {0.3, 0.1, 3},       // 2.9999999999999996 in doubles
        {-0.7, 0.1, -7},
        {123.0, 0.0, 0}, // resolution 0: no counts
        {1e300, 0.0, 0},
        {2147483.647, 0.001, 2147483647},
        {-2147483.648, 0.001, -2147483647 - 1},
        {2147483.648, 0.001, std::nullopt},
        {-2147483.649, 0.001, std::nullopt},
        {1e12, 0.001, std::nullopt},
        {std::numeric_limits<double>::infinity(), 0.1, std::nullopt},
        {std::nan(""), 0.1, std::nullopt},
        {1.0, 1e-320, std::nullopt},
    };
    for (const CountsCase& c : cases) {
        EXPECT_EQ(toCounts(c.value, c.resolution), c.counts) << c.value << " at " << c.resolution;
    }
}

TEST(PositionCounts, UnsignedCountsTakeTheWholeRangeButNoNegativeLength) {
    EXPECT_EQ(toUnsignedCounts(4294967.295, 0.001), 4294967295u);
    EXPECT_EQ(toUnsignedCounts(2147483.648, 0.001), 2147483648u);
    EXPECT_EQ(toUnsignedCounts(4294967.296, 0.001), std::nullopt);
    EXPECT_EQ(toUnsignedCounts(-0.001, 0.001), std::nullopt);
    EXPECT_EQ(toUnsignedCounts(-0.0004, 0.001), 0u); // cut to zero, not negative
    EXPECT_EQ(toUnsignedCounts(5.0, 0.0), 0u);
    EXPECT_NE(positioncounts::countsRefusal(1e12, 0.001).find("does not fit"), std::string::npos);
}

} // namespace
