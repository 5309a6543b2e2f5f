// Line fits, the linearity figures with their guards, and the buffer tools:
// switch points, trims, spikes and motion step sizes.
#include "profiles/BufferNumerics.h"

#include "profiles/DUTInfo.h"
#include "profiles/DataBuffer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

using namespace numerics;

// linearInterpolate is expected to return this value when it cannot form a nominal line: with
// equal end positions or without a record.
constexpr double largest = std::numeric_limits<double>::max();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Builds n values offset + slope * i. For example, ramp(4, 2.0) gives 0, 2, 4, 6. With n of 0 or
// less the vector is empty.
std::vector<double> ramp(int n, double slope = 1.0, double offset = 0.0) {
    std::vector<double> v;
    for (int i = 0; i < n; ++i) {
        v.push_back(offset + slope * i);
    }
    return v;
}

// The tests call this again on buffers that already hold data, such as y after the deviations are
// added, and expect only the new values afterwards.
void setPoints(DataBuffer& buffer, const std::vector<double>& values) {
    buffer.putArray(values.data(), static_cast<int>(values.size()));
}

// Messages the figures hand to their sink.
struct Messages {
    std::vector<std::string> texts;
    // The lambda captures this, so the Messages object must outlive every call through the sink.
    // Texts are appended in arrival order, which lets ElementsAre check their sequence.
    MessageSink sink() {
        return [this](const std::string& text) { texts.push_back(text); };
    }
};

// For the points (0,1) to (4,9) the least-squares line is y = 2x + 1. Each degenerate case resets
// slope and intercept to -1 first, so a 0 afterwards shows that lsq wrote them.
TEST(LineFitTest, LeastSquaresAndItsDegenerateCases) {
    const std::vector<double> x = {0, 1, 2, 3, 4};
    const std::vector<double> y = {1, 3, 5, 7, 9};
    double slope = -1.0;
    double intercept = -1.0;
    lsq(x.data(), y.data(), 5, slope, intercept);
    EXPECT_DOUBLE_EQ(slope, 2.0);
    EXPECT_DOUBLE_EQ(intercept, 1.0);

    // One x value only: D is exactly 0, nothing can be fitted.
    const std::vector<double> same = {2, 2, 2};
    lsq(same.data(), y.data(), 3, slope, intercept);
    EXPECT_EQ(slope, 0.0);
    EXPECT_EQ(intercept, 0.0);
    slope = intercept = -1.0;
    // With the single point (0, 1), n * sum(x^2) - (sum x)^2 = 1*0 - 0 = 0, so this is the same
    // degenerate path as the equal x values.
    lsq(x.data(), y.data(), 1, slope, intercept);
    EXPECT_EQ(slope, 0.0) << "one point: D = 1*x^2 - x^2 = 0";
    slope = intercept = -1.0;
    // Null arrays with a count of 0 are accepted, and both outputs become 0.
    lsq(nullptr, nullptr, 0, slope, intercept);
    EXPECT_EQ(slope, 0.0);
    EXPECT_EQ(intercept, 0.0);

    std::vector<double> out(5);
    // linFit writes slope * x + intercept into the preallocated out: 2*3 + 1 = 7 at index 3. With
    // a slope of 0 the intercept 7 is ignored.
    linFit(x.data(), out.data(), 5, 2.0, 1.0);
    EXPECT_EQ(out, y);
    linFit(x.data(), out.data(), 5, 0.0, 7.0);
    EXPECT_EQ(out, x) << "a slope of exactly 0 copies x";
}

// Ties resolve to the first occurrence. -2 sits at indices 1 and 3 and index 1 is reported; 10
// sits at 2 and 4 and index 2 is reported.
TEST(LineFitTest, ArrayTools) {
    std::vector<double> v = {4, -2, 10, -2, 10};
    int index = -1;
    EXPECT_EQ(findMin(v.data(), 5, &index), -2.0);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(findMax(v.data(), 5, &index), 10.0);
    EXPECT_EQ(index, 2);
    index = 42;
    EXPECT_EQ(findMin(v.data(), 0, &index), 0.0);
    EXPECT_EQ(findMax(v.data(), -3, &index), 0.0);
    EXPECT_EQ(index, 42) << "left alone without values";

    // The midrange is (min + max) / 2 = (-2 + 10) / 2, and it is subtracted from each element.
    center(v.data(), 5); // midrange 4
    EXPECT_THAT(v, ElementsAre(0, -6, 6, -6, 6));
    multiply(v.data(), 5, 0.5);
    EXPECT_THAT(v, ElementsAre(0, -3, 3, -3, 3));
    const std::vector<double> a = {1, 1, 1, 1, 1};
    // Each element becomes a[i] - v[i]: 1 - 0 = 1, 1 - (-3) = 4, 1 - 3 = -2.
    subtract(a.data(), v.data(), 5);
    EXPECT_THAT(v, ElementsAre(1, 4, -2, 4, -2)) << "the result replaces the second array";
    center(v.data(), 0);
    multiply(v.data(), 0, 9.0);
    subtract(a.data(), v.data(), -1);
    EXPECT_THAT(v, ElementsAre(1, 4, -2, 4, -2)) << "no values, no change";
}

// One linearity variant: its figure from buffers and whatever else it takes.
struct Variant {
    // Used both for SCOPED_TRACE and to pick out the variant whose y is compared with x itself.
    const char* name;
    // Runs the variant; `record` carries the nominal end points and address.
    std::function<double(const DataBuffer&, const DataBuffer&, DataBuffer*, const DUTInfo&, Messages&)> run;
};

// Every variant receives this record. The calls shown use it only in the lsq and analog variants.
DUTInfo analogRecord() {
    DUTInfo record;
    record.startPosition = 0.0;
    record.endPosition = 10.0;
    record.outputStart = 0.0;
    record.outputEnd = 20.0; // nominal slope 2
    record.digitalAddress = 4;
    return record;
}

// Each lambda adapts one linearity function to the common signature. A report argument of 1 makes
// the function send its point-count message. The gradient and slope outputs are locals that are
// thrown away. The 0.5 passed to the corrected variant scales the fitted slope: the gradient test
// gets 1 from a fitted slope of 2.
const Variant variants[] = {
    {"lsq",
     [](const DataBuffer& x, const DataBuffer& y, DataBuffer* r, const DUTInfo& d, Messages& m) {
         double gradient = 0.0;
         return calculateLSQLinearity(&x, &y, r, &d, gradient, 1, m.sink());
     }},
    {"corrected gradient",
     [](const DataBuffer& x, const DataBuffer& y, DataBuffer* r, const DUTInfo&, Messages& m) {
         double gradient = 0.0;
         return correctGradientCalcLSQLinearity(&x, &y, r, 0.5, gradient, 1, m.sink());
     }},
    {"subtracted",
     [](const DataBuffer& x, const DataBuffer& y, DataBuffer* r, const DUTInfo&, Messages& m) {
         double slope = 0.0;
         return calcSubtractedLinearity(&x, &y, r, slope, m.sink());
     }},
    {"analog", [](const DataBuffer& x, const DataBuffer& y, DataBuffer* r, const DUTInfo& d,
                  Messages& m) { return calcAnalogAlgebraicLinearity(&x, &y, r, &d, m.sink()); }},
};

TEST(LinearityTest, ExactLinesGiveZeroAndDeviationsTheirHalfRange) {
    // y = 2x (+ 1 for the subtracted variant, which compares y with x itself).
    // The deviations (1, -1, -1, 1) do not move the least-squares line, so each
    // variant sees them as they are, in reference units (divided by the slope
    // 2), except the subtracted one, which does not divide.
    const std::vector<double> deviation = {1, -1, -1, 1};
    struct Expectation {
        double exact;
        double deviated;
    };
    // The entries follow the order of variants (lsq, corrected gradient, subtracted, analog). The
    // deviations span 1 - (-1) = 2, and half of that is 1, which becomes 0.5 after dividing by the
    // slope 2.
    const Expectation expected[] = {{0.0, 0.5}, {0.0, 0.5}, {0.0, 1.0}, {0.0, 0.5}};
    const DUTInfo record = analogRecord();
    for (std::size_t v = 0; v < std::size(variants); ++v) {
        SCOPED_TRACE(variants[v].name);
        // The subtracted variant gets y = x + 1 (1, 2, 3, 4), so that its exact case also gives 0.
        const bool subtracted = std::string(variants[v].name) == "subtracted";
        DataBuffer x;
        DataBuffer y;
        DataBuffer residuals;
        setPoints(x, ramp(4));
        setPoints(y, subtracted ? ramp(4, 1.0, 1.0) : ramp(4, 2.0));
        Messages messages;
        EXPECT_NEAR(variants[v].run(x, y, &residuals, record, messages), expected[v].exact, 1e-12);
        EXPECT_EQ(residuals.getCount(), 4);
        // Contains rather than ElementsAre, because the subtracted variant also reports its fit
        // line.
        EXPECT_THAT(messages.texts, ::testing::Contains("Linearity calculated over 4 points"));

        // The line stays put because sum(d) = 0 and sum(x*d) = 0*1 + 1*(-1) + 2*(-1) + 3*1 = 0.
        std::vector<double> deviated = y.getDataAsArray();
        for (std::size_t i = 0; i < deviated.size(); ++i) {
            deviated[i] += deviation[i];
        }
        setPoints(y, deviated);
        EXPECT_NEAR(variants[v].run(x, y, &residuals, record, messages), expected[v].deviated, 1e-12);
        // Residuals come back in reference units, so each deviation is halved by the slope 2,
        // except in the subtracted variant.
        const double scale = subtracted ? 1.0 : 0.5;
        const std::vector<double> r = residuals.getDataAsArray();
        ASSERT_EQ(r.size(), 4u);
        for (std::size_t i = 0; i < r.size(); ++i) {
            EXPECT_NEAR(r[i], deviation[i] * scale, 1e-12) << i;
        }
        // Without a residual buffer the figure is the same.
        EXPECT_NEAR(variants[v].run(x, y, nullptr, record, messages), expected[v].deviated, 1e-12);
    }
}

// A y buffer with no points must yield failedFigure, send no messages and leave the residual
// buffer's earlier {42} alone. Once y holds 6 points against x's 10, the fit, the residual count
// and the message all use 6.
TEST(LinearityTest, EmptyBuffersGive999WithoutMessagesAndTwoBuffersUseTheSmallerCount) {
    const DUTInfo record = analogRecord();
    for (const Variant& variant : variants) {
        SCOPED_TRACE(variant.name);
        DataBuffer x;
        DataBuffer y;
        DataBuffer residuals;
        setPoints(residuals, {42.0});
        setPoints(x, ramp(10));
        Messages messages;
        EXPECT_EQ(variant.run(x, y, &residuals, record, messages), failedFigure);
        EXPECT_THAT(messages.texts, IsEmpty());
        EXPECT_THAT(residuals.getDataAsArray(), ElementsAre(42.0)) << "nothing stored";

        setPoints(y, ramp(6, 2.0));
        EXPECT_NE(variant.run(x, y, &residuals, record, messages), failedFigure);
        EXPECT_EQ(residuals.getCount(), 6);
        EXPECT_THAT(messages.texts, ::testing::Contains("Linearity calculated over 6 points"));
    }
}

TEST(LinearityTest, LeastSquaresGradientInCountsPerInch) {
    DataBuffer x;
    DataBuffer y;
    setPoints(x, ramp(50));
    setPoints(y, ramp(50, 3.0, 7.0));
    DUTInfo record;
    record.digitalAddress = 4;
    double gradient = 0.0;
    Messages messages;
    // The gradient is converted from the slope as 3 * 2.54e7 / digital address 4, which is
    // 1.905e7. Report 0 sends no messages.
    EXPECT_NEAR(calculateLSQLinearity(&x, &y, nullptr, &record, gradient, 0, messages.sink()), 0.0, 1e-12);
    EXPECT_DOUBLE_EQ(gradient, 3.0 * 2.54e7 / 4);
    EXPECT_THAT(messages.texts, IsEmpty()) << "report 0: no point count";

    record.digitalAddress = 0;
    // A digital address of 0 cannot divide, so the gradient becomes 999 while the linearity figure
    // is still computed. Report 2 also stays silent.
    EXPECT_NEAR(calculateLSQLinearity(&x, &y, nullptr, &record, gradient, 2, messages.sink()), 0.0, 1e-12);
    EXPECT_EQ(gradient, 999.0) << "digital address 0";
    EXPECT_THAT(messages.texts, IsEmpty()) << "only report 1 reports";
    EXPECT_NEAR(calculateLSQLinearity(&x, &y, nullptr, nullptr, gradient, 0, messages.sink()), 0.0, 1e-12);
    EXPECT_EQ(gradient, 999.0) << "no record";

    // Flat output: slope 0, residuals stay in output units.
    setPoints(y, {5, 5, 5, 6});
    // All x equal gives a degenerate fit with slope 0 and intercept 0. The residuals are then y
    // itself (5, 5, 5, 6), undivided, with a half range of (6 - 5) / 2 = 0.5.
    setPoints(x, {0, 0, 0, 0});
    record.digitalAddress = 1;
    EXPECT_DOUBLE_EQ(calculateLSQLinearity(&x, &y, nullptr, &record, gradient, 0, messages.sink()), 0.5);
    EXPECT_EQ(gradient, 0.0);
}

TEST(LinearityTest, CorrectedGradientOfZeroGives999) {
    DataBuffer x;
    DataBuffer y;
    DataBuffer residuals;
    setPoints(x, ramp(5));
    setPoints(y, ramp(5, 2.0));
    double gradient = -1.0;
    Messages messages;
    EXPECT_NEAR(correctGradientCalcLSQLinearity(&x, &y, &residuals, 0.5, gradient, 0, messages.sink()), 0.0,
                1e-12);
    // Fitted slope 2 times the factor 0.5 gives 1.
    EXPECT_DOUBLE_EQ(gradient, 1.0);
    EXPECT_EQ(residuals.getCount(), 5);
    // Emptied so that the next call can show it stores no residuals when it fails.
    residuals.reset();
    // A factor of 0 gives a gradient of 0, which cannot scale the residuals, so the figure is 999.
    // The flat y that follows fails the same way through a fitted slope of 0.
    EXPECT_EQ(correctGradientCalcLSQLinearity(&x, &y, &residuals, 0.0, gradient, 0, messages.sink()), 999.0);
    EXPECT_EQ(gradient, 0.0);
    EXPECT_EQ(residuals.getCount(), 0);
    setPoints(y, {3, 3, 3, 3, 3});
    EXPECT_EQ(correctGradientCalcLSQLinearity(&x, &y, &residuals, 0.5, gradient, 0, messages.sink()), 999.0);
    EXPECT_THAT(messages.texts, IsEmpty());
}

TEST(LinearityTest, SubtractedReportsItsFitLine) {
    DataBuffer x;
    DataBuffer y;
    setPoints(x, {0, 1, 2, 3});
    setPoints(y, {5, 6, 7, 8});
    double slope = 0.0;
    Messages messages;
    EXPECT_NEAR(calcSubtractedLinearity(&x, &y, nullptr, slope, messages.sink()), 0.0, 1e-12);
    EXPECT_DOUBLE_EQ(slope, 1.0);
    // Exactly two messages, in this order. The fit line is printed with six decimals.
    EXPECT_THAT(messages.texts, ElementsAre("Linearity calculated over 4 points",
                                            "Least-squares fit: slope 1.000000, intercept 5.000000"));
}

TEST(LinearityTest, AnalogWithoutANominalSlopeGives999AndStoresNothing) {
    DataBuffer x;
    DataBuffer y;
    setPoints(x, ramp(5));
    setPoints(y, ramp(5, 2.0));
    struct Case {
        const char* name;
        double startPosition, endPosition, outputStart, outputEnd;
    };
    const Case cases[] = {
        {"equal positions", 5.0, 5.0, 0.0, 20.0},
        {"equal outputs", 0.0, 10.0, 4.0, 4.0},
    };
    for (const Case& c : cases) {
        DUTInfo record;
        record.startPosition = c.startPosition;
        record.endPosition = c.endPosition;
        record.outputStart = c.outputStart;
        record.outputEnd = c.outputEnd;
        DataBuffer residuals;
        setPoints(residuals, {42.0});
        Messages messages;
        // A zero position span or a zero output span leaves no nominal slope, so the figure is 999
        // and the buffer keeps {42}.
        EXPECT_EQ(calcAnalogAlgebraicLinearity(&x, &y, &residuals, &record, messages.sink()), 999.0)
            << c.name;
        EXPECT_THAT(residuals.getDataAsArray(), ElementsAre(42.0)) << c.name;
    }
    Messages messages;
    EXPECT_EQ(calcAnalogAlgebraicLinearity(&x, &y, nullptr, nullptr, messages.sink()), 999.0) << "no record";
    // Residuals are about the nominal line, not centred: an offset output shows as it is.
    DUTInfo record = analogRecord();
    record.outputStart = 1.0;
    record.outputEnd = 21.0;
    DataBuffer residuals;
    EXPECT_DOUBLE_EQ(calcAnalogAlgebraicLinearity(&x, &y, &residuals, &record, messages.sink()), 0.0);
    // The nominal line is now y = 1 + 2x and the measured values are 2x, so each residual is (2x -
    // (1 + 2x)) / 2 = -0.5. The figure is their half range, 0, not their size.
    EXPECT_THAT(residuals.getDataAsArray(), ElementsAre(-0.5, -0.5, -0.5, -0.5, -0.5));
}

// Standard line: position 0 maps to 4 and 100 maps to 20, a slope of 0.16, so 25 gives 8. Custom
// line: 10 maps to 0 and 110 maps to 10, so 35 gives 2.5. In the table the custom points apply
// only with customFlag 1 and output 1 together. reversed 1 measures from the far end: 20 - 0.16*25
// = 16. reversed 2 behaves like 0. Positions beyond the ends extrapolate: 4 + 0.16*150 = 28, and
// reversed at -50 also gives 28.
TEST(LinearityTest, NominalOutputFromStandardOrCustomSetPoints) {
    DUTInfo record;
    record.startPosition = 0.0;
    record.outputStart = 4.0;
    record.endPosition = 100.0;
    record.outputEnd = 20.0;
    record.customStartPosition = 10.0;
    record.customOutputStart = 0.0;
    record.customEndPosition = 110.0;
    record.customOutputEnd = 10.0;
    struct Case {
        int customFlag;
        int output;
        int reversed;
        double x;
        double expected;
    };
    const Case cases[] = {
        {0, 0, 0, 25.0, 8.0},   {0, 0, 1, 25.0, 16.0},  {0, 1, 0, 25.0, 8.0}, {1, 0, 0, 25.0, 8.0},
        {1, 1, 0, 35.0, 2.5},   {1, 1, 1, 35.0, 7.5},   {1, 1, 2, 35.0, 2.5}, {2, 1, 0, 25.0, 8.0},
        {0, 0, 0, 150.0, 28.0}, {0, 0, 1, -50.0, 28.0},
    };
    for (const Case& c : cases) {
        record.customFlag = c.customFlag;
        EXPECT_DOUBLE_EQ(linearInterpolate(c.x, &record, c.output, c.reversed), c.expected)
            << "custom " << c.customFlag << " output " << c.output << " reversed " << c.reversed << " x "
            << c.x;
    }
    record.customFlag = 1;
    record.customEndPosition = record.customStartPosition;
    // With the custom span at zero only the custom line fails. The standard one still works on the
    // next line.
    EXPECT_EQ(linearInterpolate(35.0, &record, 1, 0), largest);
    EXPECT_DOUBLE_EQ(linearInterpolate(25.0, &record, 0, 0), 8.0) << "the standard points are still usable";
    record.endPosition = record.startPosition;
    EXPECT_EQ(linearInterpolate(25.0, &record, 0, 1), largest);
    EXPECT_EQ(linearInterpolate(25.0, nullptr, 0, 0), largest);
}

// Each case gives the first position of a run of flags equal to 1 whose length reaches needed. For
// {1,1,0,1,1,1} with needed 3, the first run is only 2 long, so the answer is the run at index 3,
// position 40. 0.999 does not count as a flag, so in that case the run starts at index 2, position
// 30. A needed of 0 still requires a run of 2. 0.0 means no run was found.
TEST(BufferToolsTest, PipeLengthIsWhereTheFirstLongEnoughRunStarts) {
    struct Case {
        std::vector<double> flags;
        int needed;
        double expected;
    };
    // Positions are 10, 20, 30, ... except where a case needs a 0.0.
    const Case cases[] = {
        {{0, 1, 1, 1}, 3, 20.0},   {{0, 1, 1, 1}, 4, 0.0},      {{1, 1, 0, 1, 1, 1}, 3, 40.0},
        {{0, 1, 0, 1, 0}, 1, 0.0}, // a run needs at least 2 points
        {{0, 1, 1, 0}, 0, 20.0},   {{1, 0.999, 1, 1}, 2, 30.0}, {{}, 2, 0.0},
    };
    for (const Case& c : cases) {
        DataBuffer position;
        DataBuffer flag;
        setPoints(position, ramp(static_cast<int>(c.flags.size()), 10.0, 10.0));
        setPoints(flag, c.flags);
        EXPECT_EQ(analyzePipeLengthBuffer(&position, &flag, c.needed), c.expected) << c.needed;
    }
    // A run that starts at position 0.0 does not count; the next one does.
    DataBuffer position;
    DataBuffer flag;
    setPoints(position, {0, 0, 5, 6, 7, 8});
    setPoints(flag, {1, 1, 1, 0, 1, 1});
    // The run starting at position 0 covers indices 0 to 2, so position 5 is inside it rather than
    // a new start. The next run begins at index 4, position 7.
    EXPECT_EQ(analyzePipeLengthBuffer(&position, &flag, 2), 7.0);
    // The flag buffer is shorter: only the common points count.
    setPoints(position, {1, 2, 3, 4});
    setPoints(flag, {0, 1});
    // Only two points are compared. The run there is a single flag, which is too short.
    EXPECT_EQ(analyzePipeLengthBuffer(&position, &flag, 2), 0.0);
}

// The table shows each end is trimmed on its own, front first, and only when at least one point is
// left afterwards. For (4, 1), dropping four from the front leaves {5}, and then dropping one from
// the end would empty the buffer, so it is skipped.
TEST(BufferToolsTest, TrimsDropOnlyWhatLeavesPointsBehind) {
    struct Case {
        int front;
        int end;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {5, 0, {1, 2, 3, 4, 5}}, {2, 2, {3}}, {0, 0, {1, 2, 3, 4, 5}}, {-3, -1, {1, 2, 3, 4, 5}}, {4, 1, {5}},
        {1, 5, {2, 3, 4, 5}},    {0, 4, {1}}, {9, 9, {1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        DataBuffer buffer;
        setPoints(buffer, {1, 2, 3, 4, 5});
        trimDataBufferEnds(&buffer, c.front, c.end);
        EXPECT_THAT(buffer.getDataAsArray(), ElementsAreArray(c.expected)) << c.front << " " << c.end;
    }
    // A null buffer is accepted and nothing happens.
    trimDataBufferEnds(nullptr, 1, 1);
    DataBuffer big;
    setPoints(big, ramp(2100));
    // 2100 - 1030 - 30 leaves 1040 points, running from value 1030 to 2069.
    trimDataBufferEnds(&big, 1030, 30);
    EXPECT_EQ(big.getCount(), 1040);
    EXPECT_EQ(big.at(0), 1030.0);
    EXPECT_EQ(big.at(1039), 2069.0);
}

TEST(BufferToolsTest, SpikesAreRemovedFromEveryBufferAlike) {
    // Deviations: small alternating noise with single spikes at 20 (+10) and
    // 60 (-10), and a double spike at 80 and 81, of which only the second has
    // a quiet point after it.
    std::vector<double> deviations;
    for (int i = 0; i < 100; ++i) {
        deviations.push_back(i % 2 == 0 ? 0.1 : -0.1);
    }
    deviations[20] = 10.0;
    deviations[60] = -10.0;
    deviations[80] = 10.0;
    deviations[81] = 10.0;
    DataBuffer position;
    DataBuffer measured;
    DataBuffer shorter;
    setPoints(position, ramp(100));
    setPoints(measured, deviations);
    setPoints(shorter, ramp(50, 1.0, 1000.0));
    // The null entry at index 2 and the buffer of 50 points check that removal tolerates gaps and
    // shorter buffers.
    std::vector<DataBuffer*> buffers = {&position, &measured, nullptr, &shorter};

    // Numbers that name no buffer change nothing.
    for (auto [first, second] :
         {std::pair{1, 2}, std::pair{1, 4}, std::pair{-1, 0}, std::pair{4, 0}, std::pair{2, 1}}) {
        // Each pair names a null buffer (index 2), an index outside the list (4, -1), or both, and
        // no points are removed.
        EXPECT_EQ(removeSpikes(buffers, first, second), 0) << first << " " << second;
    }
    EXPECT_EQ(position.getCount(), 100);
    EXPECT_EQ(measured.getCount(), 100);

    // The measured buffer is named by index 1. Its points 20, 60 and 81 go from every non-null
    // buffer.
    EXPECT_EQ(removeSpikes(buffers, 1, 0), 3);
    std::vector<double> expectedPosition = ramp(100);
    expectedPosition.erase(expectedPosition.begin() + 81);
    expectedPosition.erase(expectedPosition.begin() + 60);
    expectedPosition.erase(expectedPosition.begin() + 20);
    EXPECT_THAT(position.getDataAsArray(), ElementsAreArray(expectedPosition));
    EXPECT_EQ(measured.getCount(), 97);
    // After two earlier points go, original index 80 has moved to 78.
    EXPECT_EQ(measured.at(78), 10.0) << "the first of the double spike stays";
    // Only index 20 lies within its 50 points, so it loses one point, and index 20 now holds the
    // old index 21, value 1021.
    EXPECT_EQ(shorter.getCount(), 49);
    EXPECT_EQ(shorter.at(20), 1021.0);
}

TEST(BufferToolsTest, SpikesLieAboutZeroNotAboutTheMean) {
    // Readings about 100 with one outlier: every point lies beyond three
    // deviations from 0, so no point has quiet neighbours and none is a spike.
    std::vector<double> readings;
    for (int i = 0; i < 100; ++i) {
        readings.push_back(i % 2 == 0 ? 100.1 : 99.9);
    }
    readings[50] = 150.0;
    DataBuffer buffer;
    setPoints(buffer, readings);
    std::vector<DataBuffer*> buffers = {&buffer};
    EXPECT_EQ(removeSpikes(buffers, 0, 0), 0);
    EXPECT_EQ(buffer.getCount(), 100);

    setPoints(buffer, std::vector<double>(20, 0.0));
    // All zeros give no spread at all, so nothing is removed.
    EXPECT_EQ(removeSpikes(buffers, 0, 0), 0) << "a limit of 0";
}

// Arguments in order: an ignored int, current, maximum step, step count, target, tolerance, range,
// maximum steps. The table expects the step never to exceed the distance left, and a distance up
// to and including the tolerance to give 0. With no step limit, the smaller of the maximum step
// and range / steps is used: min(2, 50/10) = 2. With a limit, a count of range / maximum step is
// truncated, and 21.8 / 2 = 10.9 becomes 10, which is not above 10. A count above the limit gives
// range / limit: 100/2 = 50 > 20, so 100/20 = 5. Otherwise the smaller of the maximum step and
// range / steps is used: min(5, 10/4) = 2.5.
TEST(BufferToolsTest, StepSizeBranches) {
    struct Case {
        const char* what;
        int unused;
        double current, maximumStep;
        int steps;
        double target, tolerance, range;
        int maximumSteps;
        double expected;
    };
    // Zero-divisor cases. Without a step count and without a limit, the maximum step 2 is used.
    // Without a step count but with a limit, the expected step is the full distance of 100. A
    // maximum step of 0 gives range / limit, 50/10 = 5, or 0 when the range is also 0. A count of
    // 1e300 / 1e-300 overflows yet still exceeds the limit, and is then capped by the distance,
    // 100.
    const Case cases[] = {
        {"within tolerance", 0, 10.0, 2.0, 10, 10.05, 0.1, 50.0, 0, 0.0},
        {"at the tolerance", 0, 0.0, 2.0, 10, 0.5, 0.5, 50.0, 0, 0.0},
        {"no step limit: maximum step is smaller", 0, 0.0, 2.0, 10, 100.0, 0.1, 50.0, 0, 2.0},
        {"no step limit: range per step is smaller", 7, 0.0, 10.0, 10, 100.0, 0.1, 50.0, 0, 5.0},
        {"too many steps at the maximum step", 0, 0.0, 2.0, 10, 100.0, 0.1, 100.0, 20, 5.0},
        {"count above the maximum step", 0, 0.0, 2.0, 4, 100.0, 0.1, 10.0, 10, 2.0},
        {"range per step", 0, 0.0, 5.0, 4, 100.0, 0.1, 10.0, 10, 2.5},
        {"count truncated before comparing", 0, 0.0, 2.0, 4, 100.0, 0.1, 21.8, 10, 2.0},
        {"never beyond the target", 0, 0.0, 2.0, 10, 1.0, 0.1, 50.0, 0, 1.0},
        {"distance either way", 12345, 100.0, 2.0, 10, 0.0, 0.1, 50.0, 0, 2.0},
        // Zero divisors.
        {"no step count, no step limit", 0, 0.0, 2.0, 0, 100.0, 0.1, 50.0, 0, 2.0},
        {"no step count with a step limit", 0, 0.0, 5.0, 0, 100.0, 0.1, 10.0, 10, 100.0},
        {"no maximum step", 0, 0.0, 0.0, 4, 100.0, 0.1, 50.0, 10, 5.0},
        {"no maximum step, no range", 0, 0.0, 0.0, 4, 100.0, 0.1, 0.0, 10, 0.0},
        {"nothing to divide", 0, 0.0, 0.0, 0, 100.0, 0.1, 0.0, 10, 0.0},
        {"huge count saturates", 0, 0.0, 1e-300, 4, 100.0, 0.1, 1e300, 10, 100.0},
    };
    for (const Case& c : cases) {
        const double got = calculateStepSize(c.unused, c.current, c.maximumStep, c.steps, c.target,
                                             c.tolerance, c.range, c.maximumSteps);
        EXPECT_DOUBLE_EQ(got, c.expected) << c.what;
    }
    // A NaN target gives a step of 0, while an infinite one still gets the maximum step of 2.
    EXPECT_EQ(calculateStepSize(0, 0.0, 2.0, 10, nan, 0.1, 50.0, 0), 0.0) << "no distance to go";
    EXPECT_EQ(calculateStepSize(0, 0.0, 2.0, 10, inf, 0.1, 50.0, 0), 2.0);
}

} // namespace
