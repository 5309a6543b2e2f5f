// Data buffers: storage across block boundaries, statistics, smoothing,
// searches, removal and reversal, with the argument guards.
#include "profiles/DataBuffer.h"

#include "core/HostStrings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// Returns offset, offset + 1, ... for n values; for example, ramp(3, 0.5) is 0.5, 1.5, 2.5.
std::vector<double> ramp(int n, double offset = 0.0) {
    std::vector<double> v;
    for (int i = 0; i < n; ++i) {
        v.push_back(offset + i);
    }
    return v;
}

// reset comes first so the buffer holds exactly these values, even when it is reused.
void fill(DataBuffer& buffer, const std::vector<double>& values) {
    buffer.reset();
    for (double v : values) {
        buffer.putPoint(v);
    }
}

TEST(DataBufferTest, PointsSurviveBlockBoundariesResetAndReuse) {
    // The sizes lie on each side of 1024 and 2048, so counts, indexing and copying are checked
    // where a new block starts.
    for (int n : {0, 1, 1023, 1024, 1025, 2048, 2049}) {
        SCOPED_TRACE(n);
        DataBuffer buffer;
        const std::vector<double> values = ramp(n, 0.5);
        fill(buffer, values);
        EXPECT_EQ(buffer.getCount(), n);
        EXPECT_THAT(buffer.getDataAsArray(), ElementsAreArray(values));
        if (n > 0) {
            EXPECT_EQ(buffer.at(n - 1), n - 0.5);
        }
        // Indexing outside 0 to count - 1 answers 0.0 instead of failing.
        EXPECT_EQ(buffer.at(n), 0.0) << "outside the points";
        EXPECT_EQ(buffer.at(-1), 0.0);

        DataBuffer copied;
        // The point stored beforehand must be gone afterwards, which shows putArray replaces and
        // does not append.
        copied.putPoint(99.0);
        copied.putArray(values.data(), n);
        EXPECT_THAT(copied.getDataAsArray(), ElementsAreArray(values)) << "putArray replaces";

        buffer.reset();
        EXPECT_EQ(buffer.getCount(), 0);
        EXPECT_THAT(buffer.getDataAsArray(), IsEmpty());
        // A longer run with different values shows reset leaves no stale points behind.
        const std::vector<double> again = ramp(n + 3, -7.0);
        fill(buffer, again);
        EXPECT_THAT(buffer.getDataAsArray(), ElementsAreArray(again)) << "reused after reset";
    }
}

TEST(DataBufferTest, PutArrayWithNothingEmptiesAndOrdinalsCount) {
    DataBuffer buffer;
    buffer.putPoint(1.0);
    // A null array, a zero count and a negative count all leave the buffer empty. The point stored
    // just before is dropped in the first case.
    buffer.putArray(nullptr, 5);
    EXPECT_EQ(buffer.getCount(), 0);
    const double one = 1.0;
    buffer.putArray(&one, 0);
    EXPECT_EQ(buffer.getCount(), 0);
    buffer.putArray(&one, -4);
    EXPECT_EQ(buffer.getCount(), 0);

    // 1030 points cross the 1024 boundary. The ordinals are 0 to count - 1, and a negative count
    // empties the buffer.
    buffer.createOrdinalArray(1030);
    EXPECT_THAT(buffer.getDataAsArray(), ElementsAreArray(ramp(1030)));
    buffer.createOrdinalArray(-1);
    EXPECT_EQ(buffer.getCount(), 0);

    buffer.createOrdinalArray(3);
    // addConstant shifts each point, so 0, 1, 2 become 2.5, 3.5, 4.5.
    buffer.addConstant(2.5);
    EXPECT_THAT(buffer.getDataAsArray(), ElementsAre(2.5, 3.5, 4.5));
}

// The deviation is the population standard deviation times factor. For {1, 3} the mean is 2 and
// the deviation 1, times 3 gives 3. A factor of 0 gives 0, and an empty buffer gives 0 for both.
TEST(DataBufferTest, AverageAndPopulationDeviation) {
    struct Case {
        std::vector<double> points;
        int factor;
        double average;
        double deviation;
    };
    const Case cases[] = {
        {{}, 3, 0.0, 0.0},
        {{5.0}, 3, 5.0, 0.0},
        {{1.0, 3.0}, 3, 2.0, 3.0},
        {{2.0, 4.0, 4.0, 4.0, 5.0, 5.0, 7.0, 9.0}, 1, 5.0, 2.0},
        {{2.0, 4.0, 4.0, 4.0, 5.0, 5.0, 7.0, 9.0}, 0, 5.0, 0.0},
    };
    for (const Case& c : cases) {
        DataBuffer buffer;
        fill(buffer, c.points);
        EXPECT_DOUBLE_EQ(buffer.calcAverage(), c.average);
        EXPECT_DOUBLE_EQ(buffer.calcStdDeviation(c.factor), c.deviation);
    }
    // Over several blocks: 0, 1, ..., 2999 has mean 1499.5 and variance (n^2 - 1) / 12.
    DataBuffer big;
    fill(big, ramp(3000));
    EXPECT_DOUBLE_EQ(big.calcAverage(), 1499.5);
    EXPECT_NEAR(big.calcStdDeviation(1), std::sqrt((3000.0 * 3000.0 - 1.0) / 12.0), 1e-9);
}

// Each inner point becomes (mean of up to h original points before it + the point + mean of up to
// h original points after it) / 3, with h = (window + 1) / 2. The first and last points stay. For
// example, with window 3, point 2 of {1, 2, 3, 4, 5} gives (1 + 2 + 3.5) / 3 = 6.5 / 3.
TEST(DataBufferTest, RunningAverageUsesHalfWindowsOfOldValues) {
    struct Case {
        int window;
        std::vector<double> points;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {2, {0, 3, 0, 3, 0}, {0, 1, 2, 1, 0}},                    // h = 1
        {1, {0, 3, 0, 3, 0}, {0, 1, 2, 1, 0}},                    // h = (1 + 1) / 2 = 1
        {3, {1, 2, 3, 4, 5}, {1, 6.5 / 3, 3, 11.5 / 3, 5}},       // h = 2, fewer points near the ends
        {4, {1, 2, 3, 4, 5}, {1, 6.5 / 3, 3, 11.5 / 3, 5}},       // h = 2
        {INT_MAX, {1, 2, 3, 4, 5}, {1, 7.0 / 3, 3, 11.0 / 3, 5}}, // every point on each side
        {0, {0, 3, 0, 3, 0}, {0, 3, 0, 3, 0}},
        {-3, {0, 3, 0, 3, 0}, {0, 3, 0, 3, 0}},
        {2, {0, 3}, {0, 3}},
        {2, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        DataBuffer buffer;
        fill(buffer, c.points);
        buffer.calcRunningAverage(c.window);
        const std::vector<double> got = buffer.getDataAsArray();
        ASSERT_EQ(got.size(), c.expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_DOUBLE_EQ(got[i], c.expected[i]) << i;
        }
    }
    // A straight ramp is its own running average wherever both half-windows
    // are full, also across block boundaries; the ends stay.
    DataBuffer buffer;
    fill(buffer, ramp(2100));
    // With window 6, h is 3.
    buffer.calcRunningAverage(6); // h = 3
    const std::vector<double> smoothed = buffer.getDataAsArray();
    ASSERT_EQ(smoothed.size(), 2100u);
    EXPECT_EQ(smoothed[0], 0.0);
    EXPECT_DOUBLE_EQ(smoothed[1], 4.0 / 3); // (0 + (2 + 3 + 4) / 3 + 1) / 3
    EXPECT_EQ(smoothed[2099], 2099.0);
    int differing = 0;
    // From index 3 to 2096 both half-windows are full, so each mean is symmetric around i and the
    // result must equal i exactly.
    for (int i = 3; i <= 2096; ++i) {
        differing += smoothed[static_cast<std::size_t>(i)] != i ? 1 : 0;
    }
    EXPECT_EQ(differing, 0);
}

// below 0 finds a point at or above the value, below 1 a point at or below it. The forward start
// skips points from the front, and the reverse start skips points from the end. countFromEnd is
// count - 1 - index, or 0 when nothing is found; for example, 5 below reverse in {1, 4, 6, 9}
// finds 4 at index 1, giving count 2.
TEST(DataBufferTest, SearchesForwardAndReverse) {
    DataBuffer buffer;
    fill(buffer, {1, 4, 6, 9});
    struct Case {
        double value;
        int below;
        int start;
        int forward;
        int reverse;
        int countFromEnd;
    };
    // Start 4 and 99 skip every point and give -1, while start -2 acts like 0.
    const Case cases[] = {
        {5.0, 0, 0, 2, 3, 0},   {5.0, 1, 0, 0, 1, 2},    {5.0, 0, 3, 3, -1, 0}, {5.0, 1, 2, -1, 1, 2},
        {5.0, 0, 4, -1, -1, 0}, {5.0, 0, 99, -1, -1, 0}, {5.0, 0, -2, 2, 3, 0}, {10.0, 0, 0, -1, -1, 0},
        {0.5, 1, 0, -1, -1, 0}, {9.0, 0, 0, 3, 3, 0},    {1.0, 1, 0, 0, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " below " << c.below << " start " << c.start);
        EXPECT_EQ(buffer.findIndexForward(c.value, c.below, c.start), c.forward);
        int countFromEnd = -99;
        EXPECT_EQ(buffer.findIndexReverse(c.value, c.below, countFromEnd, c.start), c.reverse);
        EXPECT_EQ(countFromEnd, c.countFromEnd);
    }
    DataBuffer empty;
    int countFromEnd = -99;
    EXPECT_EQ(empty.findIndexForward(0.0, 0, 0), -1);
    EXPECT_EQ(empty.findIndexReverse(0.0, 0, countFromEnd, 0), -1);
    EXPECT_EQ(countFromEnd, 0);

    DataBuffer big;
    fill(big, ramp(3000));
    EXPECT_EQ(big.findIndexForward(1023.5, 0, 0), 1024);
    EXPECT_EQ(big.findIndexForward(2000.0, 0, 2500), 2500);
    EXPECT_EQ(big.findIndexReverse(1023.5, 1, countFromEnd, 0), 1023);
    EXPECT_EQ(countFromEnd, 3000 - 1 - 1023);
    // Skipping 1500 points from the end starts at index 1499. Its value 1499 is already below
    // 2048.
    EXPECT_EQ(big.findIndexReverse(2048.0, 1, countFromEnd, 1500), 1499);
}

// Maximum and minimum report the first index where the extreme occurs. The minimum's limit counts
// how many leading points are searched, and any limit below 1 still searches the first point.
// isOrderedLowToHigh compares only the first and last points, and equal ends count as ordered.
TEST(DataBufferTest, ExtremesOrderAndTheMinimumsLimit) {
    DataBuffer buffer;
    fill(buffer, {3, 9, 1, 9, 1});
    int index = -1;
    EXPECT_EQ(buffer.findMaximum(&index), 9.0);
    EXPECT_EQ(index, 1) << "first occurrence";
    EXPECT_EQ(buffer.findMaximum(nullptr), 9.0);
    struct Case {
        int limit;
        double minimum;
        int index;
    };
    // In {3, 9, 1, 9, 1}, limits of 2 and 1 see only 3 and 9, so the minimum is 3 at index 0. A
    // limit of 5 or more finds 1 at index 2.
    for (const Case& c : {Case{10, 1.0, 2}, Case{5, 1.0, 2}, Case{2, 3.0, 0}, Case{1, 3.0, 0},
                          Case{0, 3.0, 0}, Case{-5, 3.0, 0}, Case{INT_MAX, 1.0, 2}}) {
        index = -1;
        EXPECT_EQ(buffer.findMinimum(&index, c.limit), c.minimum) << c.limit;
        EXPECT_EQ(index, c.index) << c.limit;
    }
    EXPECT_EQ(buffer.isOrderedLowToHigh(), 0) << "first 3, last 1";
    for (const std::vector<double>& ordered : {std::vector<double>{1, 0, 2}, {4, 9, 4}, {7}}) {
        DataBuffer b;
        fill(b, ordered);
        EXPECT_EQ(b.isOrderedLowToHigh(), 1);
    }

    DataBuffer empty;
    index = -1;
    // An empty buffer answers 0.0 with index 0 for both extremes.
    EXPECT_EQ(empty.findMaximum(&index), 0.0);
    EXPECT_EQ(index, 0);
    index = -1;
    EXPECT_EQ(empty.findMinimum(&index, 10), 0.0);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(empty.isOrderedLowToHigh(), 1);

    DataBuffer big;
    fill(big, ramp(3000));
    big.reversePoints();
    EXPECT_EQ(big.isOrderedLowToHigh(), 0);
    EXPECT_EQ(big.findMaximum(&index), 2999.0);
    EXPECT_EQ(index, 0);
    // After reversal the first 2000 points are 2999 down to 1000, so the minimum within the limit
    // is 1000 at index 1999.
    EXPECT_EQ(big.findMinimum(&index, 2000), 1000.0);
    EXPECT_EQ(index, 1999);
}

// The indices refer to positions before any removal. Duplicates and positions past the end are
// ignored, and the order of the indices does not matter. The remaining points keep their order.
TEST(DataBufferTest, RemoveAndReverseKeepTheRestInOrder) {
    struct Case {
        std::vector<double> points;
        CDWordArray indices;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {{10, 11, 12, 13}, {0, 2, 2, 99}, {11, 13}},
        {{10, 11, 12, 13}, {}, {10, 11, 12, 13}},
        {{10, 11, 12, 13}, {4, 0xFFFFFFFFu}, {10, 11, 12, 13}},
        {{10, 11, 12, 13}, {3, 2, 1, 0}, {}},
        {{}, {0}, {}},
    };
    for (const Case& c : cases) {
        DataBuffer buffer;
        fill(buffer, c.points);
        buffer.removePoints(&c.indices);
        EXPECT_THAT(buffer.getDataAsArray(), ElementsAreArray(c.expected));
    }
    DataBuffer buffer;
    fill(buffer, {1, 2});
    buffer.removePoints(nullptr);
    EXPECT_EQ(buffer.getCount(), 2);

    DataBuffer big;
    fill(big, ramp(2050));
    // Removing 1023 and 1024 straddles a block boundary, so at(1023) must be the old point 1025.
    const CDWordArray boundary = {1023, 1024};
    big.removePoints(&boundary);
    EXPECT_EQ(big.getCount(), 2048);
    EXPECT_EQ(big.at(1022), 1022.0);
    EXPECT_EQ(big.at(1023), 1025.0);

    for (int n : {0, 1, 2, 3, 1024, 2049}) {
        DataBuffer r;
        fill(r, ramp(n));
        r.reversePoints();
        std::vector<double> expected = ramp(n);
        std::reverse(expected.begin(), expected.end());
        EXPECT_THAT(r.getDataAsArray(), ElementsAreArray(expected)) << n;
    }
}

// getName overwrites its argument, setting it to empty when no text is found.
TEST(DataBufferTest, NameComesFromTheStringResource) {
    DataBuffer buffer;
    std::string name = "stale";
    buffer.getName(name);
    EXPECT_EQ(name, "") << "no string ID";
    setHostString(60001, "Laser position");
    buffer.setStringID(60001);
    buffer.getName(name);
    EXPECT_EQ(name, "Laser position");
    buffer.setStringID(60002);
    buffer.getName(name);
    EXPECT_EQ(name, "") << "an ID without text";
    // The host string table is shared, so the text is cleared again for other tests.
    resetHostStrings();
}

} // namespace
