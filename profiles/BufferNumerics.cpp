// Line fits, linearity figures and the buffer tools of the test profiles.
#include "profiles/BufferNumerics.h"

#include "core/HostStrings.h"
#include "core/Types.h"
#include "profiles/DUTInfo.h"
#include "profiles/DataBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace numerics {

namespace {

constexpr unsigned msgLinearityPoints = 229; // number of points
constexpr unsigned msgFitLine = 233;         // slope, intercept
constexpr double countsPerInchScale = 2.54e7;
constexpr double mmPerInch = 25.4;

// A null buffer counts as zero pairs, so every linearity routine below returns failedFigure for
// it; otherwise only the first min(count, count) points of both buffers are paired.
int pairCount(const DataBuffer* a, const DataBuffer* b) {
    return a == nullptr || b == nullptr ? 0 : std::min(a->getCount(), b->getCount());
}

// An empty sink drops the message, so callers may pass no sink at all.
void tell(const MessageSink& sink, const std::string& text) {
    if (sink) {
        sink(text);
    }
}

// (maximum - minimum) / 2.
double halfRange(const std::vector<double>& values) {
    // For centred residuals this is the linearity figure: residuals spanning -0.3 to 0.5 give 0.4.
    const int n = static_cast<int>(values.size());
    return (findMax(values.data(), n, nullptr) - findMin(values.data(), n, nullptr)) / 2.0;
}

void store(DataBuffer* residuals, const std::vector<double>& values) {
    if (residuals != nullptr) {
        residuals->putArray(values.data(), static_cast<int>(values.size()));
    }
}

// The first n points of a buffer.
std::vector<double> firstPoints(const DataBuffer* buffer, int n) {
    std::vector<double> points = buffer->getDataAsArray();
    // Cuts the longer buffer down to the paired count n; n is never above the buffer's own count
    // here.
    points.resize(static_cast<std::size_t>(n));
    return points;
}

} // namespace

// Ordinary least squares. Example: x = 0,1,2 and y = 1,3,5 give sx 3, sy 9, sxx 5, sxy 13, d = 15
// - 9 = 6, slope (39 - 27) / 6 = 2, intercept (9 - 6) / 3 = 1.
void lsq(const double* x, const double* y, int n, double& slope, double& intercept) {
    slope = 0.0;
    intercept = 0.0;
    if (n < 1) {
        return;
    }
    double sx = 0.0;
    double sy = 0.0;
    double sxx = 0.0;
    double sxy = 0.0;
    for (int i = 0; i < n; ++i) {
        sx += x[i];
        sy += y[i];
        sxx += x[i] * x[i];
        sxy += x[i] * y[i];
    }
    const double d = n * sxx - sx * sx;
    // d is zero when every x is equal or n is 1; slope and intercept then stay 0.
    if (d == 0.0) {
        return;
    }
    slope = (n * sxy - sy * sx) / d;
    intercept = (sy - slope * sx) / n;
}

void linFit(const double* x, double* out, int n, double slope, double intercept) {
    for (int i = 0; i < n; ++i) {
        // A slope of exactly 0 copies x through unchanged instead of producing the constant
        // intercept.
        out[i] = slope == 0.0 ? x[i] : x[i] * slope + intercept;
    }
}

void center(double* values, int n) {
    if (n < 1) {
        return;
    }
    // Shifts by the mid-range, not the mean, so the extremes become plus and minus half the range:
    // 1, 3, 7 has mid 4 and becomes -3, -1, 3.
    const double mid = (findMin(values, n, nullptr) + findMax(values, n, nullptr)) / 2.0;
    for (int i = 0; i < n; ++i) {
        values[i] -= mid;
    }
}

void multiply(double* values, int n, double factor) {
    for (int i = 0; i < n; ++i) {
        values[i] *= factor;
    }
}

void subtract(const double* a, double* b, int n) {
    for (int i = 0; i < n; ++i) {
        // The result overwrites b in place: b[i] becomes a[i] - b[i].
        b[i] = a[i] - b[i];
    }
}

double findMin(const double* values, int n, int* index) {
    if (n < 1) {
        return 0.0;
    }
    int best = 0;
    // Strict comparison keeps the first index on ties; with n below 1 the index is left untouched
    // and 0.0 is returned.
    for (int i = 1; i < n; ++i) {
        if (values[i] < values[best]) {
            best = i;
        }
    }
    if (index != nullptr) {
        *index = best;
    }
    return values[best];
}

double findMax(const double* values, int n, int* index) {
    if (n < 1) {
        return 0.0;
    }
    int best = 0;
    for (int i = 1; i < n; ++i) {
        if (values[i] > values[best]) {
            best = i;
        }
    }
    if (index != nullptr) {
        *index = best;
    }
    return values[best];
}

double calculateLSQLinearity(const DataBuffer* reference, const DataBuffer* measured, DataBuffer* residuals,
                             const DUTInfo* record, double& gradient, int report, const MessageSink& sink) {
    const int n = pairCount(reference, measured);
    if (n < 1) {
        return failedFigure;
    }
    // Only a report value of exactly 1 sends the point count.
    if (report == 1) {
        tell(sink, formatHostMessage(msgLinearityPoints, n));
    }
    const std::vector<double> x = firstPoints(reference, n);
    const std::vector<double> y = firstPoints(measured, n);
    double slope = 0.0;
    double intercept = 0.0;
    lsq(x.data(), y.data(), n, slope, intercept);
    std::vector<double> r(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < r.size(); ++i) {
        // Residual of each measured point from the fitted line, in measured units.
        r[i] = y[i] - (slope * x[i] + intercept);
    }
    // With a zero slope the residuals stay in measured units.
    if (slope != 0.0) {
        // Residuals in reference units.
        for (double& v : r) {
            v /= slope;
        }
    }
    // Centring removes any constant offset, so the figure depends only on the residuals' spread.
    center(r.data(), n);
    const double linearity = halfRange(r);
    store(residuals, r);
    const int address = record != nullptr ? record->digitalAddress : 0;
    // A missing record or a zero digitalAddress puts failedFigure in the gradient, while the
    // linearity is still returned.
    gradient = address != 0 ? slope * countsPerInchScale / address : failedFigure;
    return linearity;
}

double correctGradientCalcLSQLinearity(const DataBuffer* reference, const DataBuffer* measured,
                                       DataBuffer* residuals, double factor, double& gradient, int report,
                                       const MessageSink& sink) {
    const int n = pairCount(reference, measured);
    if (n < 1) {
        return failedFigure;
    }
    if (report == 1) {
        tell(sink, formatHostMessage(msgLinearityPoints, n));
    }
    const std::vector<double> x = firstPoints(reference, n);
    const std::vector<double> y = firstPoints(measured, n);
    double slope = 0.0;
    double intercept = 0.0;
    lsq(x.data(), y.data(), n, slope, intercept);
    // Unlike calculateLSQLinearity, a zero gradient here fails the whole call before any residuals
    // are stored.
    gradient = slope * factor;
    if (gradient == 0.0) {
        return failedFigure;
    }
    std::vector<double> r(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < r.size(); ++i) {
        // Algebraically this is y / slope - x: factor and mmPerInch cancel. The intercept left in
        // is a constant, which the centring below removes.
        r[i] = (y[i] / mmPerInch * factor) / gradient * mmPerInch - x[i];
    }
    center(r.data(), n);
    store(residuals, r);
    return halfRange(r);
}

double calcSubtractedLinearity(const DataBuffer* reference, const DataBuffer* measured, DataBuffer* residuals,
                               double& slope, const MessageSink& sink) {
    const int n = pairCount(reference, measured);
    if (n < 1) {
        return failedFigure;
    }
    // The count message is always sent here; there is no report switch.
    tell(sink, formatHostMessage(msgLinearityPoints, n));
    const std::vector<double> x = firstPoints(reference, n);
    const std::vector<double> y = firstPoints(measured, n);
    // Residuals are the plain difference measured minus reference; no fit is subtracted.
    std::vector<double> r = y;
    for (std::size_t i = 0; i < r.size(); ++i) {
        r[i] -= x[i];
    }
    center(r.data(), n);
    const double linearity = halfRange(r);
    double intercept = 0.0;
    // The fit is made only to report slope and intercept through the sink and the slope argument;
    // it does not affect the linearity figure.
    lsq(x.data(), y.data(), n, slope, intercept);
    store(residuals, r);
    tell(sink, formatHostMessage(msgFitLine, slope, intercept));
    return linearity;
}

double calcAnalogAlgebraicLinearity(const DataBuffer* reference, const DataBuffer* measured,
                                    DataBuffer* residuals, const DUTInfo* record, const MessageSink& sink) {
    const int n = pairCount(reference, measured);
    if (n < 1) {
        return failedFigure;
    }
    tell(sink, formatHostMessage(msgLinearityPoints, n));
    // Equal start and end positions would divide by zero in k.
    if (record == nullptr || record->startPosition == record->endPosition) {
        return failedFigure;
    }
    const double k =
        (record->outputEnd - record->outputStart) / (record->endPosition - record->startPosition);
    if (k == 0.0 || !std::isfinite(k)) {
        return failedFigure;
    }
    const std::vector<double> x = firstPoints(reference, n);
    const std::vector<double> y = firstPoints(measured, n);
    std::vector<double> r(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < r.size(); ++i) {
        // Deviation from the ideal line through (startPosition, outputStart), scaled back to
        // position units. Example: positions 0 to 10 and outputs 0 to 5 give k 0.5; x 4, y 2.1
        // gives (2.1 - 2) / 0.5 = 0.2.
        r[i] = (y[i] - ((x[i] - record->startPosition) * k + record->outputStart)) / k;
    }
    // These residuals are stored uncentred, so the half range here also reflects any offset from
    // the ideal line.
    store(residuals, r);
    return halfRange(r);
}

double linearInterpolate(double x, const DUTInfo* record, int output, int reversed) {
    if (record == nullptr) {
        return std::numeric_limits<double>::max();
    }
    // The custom endpoints are used only when customFlag is 1 and output 1 is asked for; any other
    // pair uses the standard ones.
    const bool custom = record->customFlag == 1 && output == 1;
    const double startPosition = custom ? record->customStartPosition : record->startPosition;
    const double endPosition = custom ? record->customEndPosition : record->endPosition;
    double outputStart = custom ? record->customOutputStart : record->outputStart;
    double outputEnd = custom ? record->customOutputEnd : record->outputEnd;
    // Reversing swaps only the outputs, so the line runs from outputEnd down to outputStart across
    // the same positions.
    if (reversed == 1) {
        std::swap(outputStart, outputEnd);
    }
    if (startPosition == endPosition) {
        return std::numeric_limits<double>::max();
    }
    const double k = (outputEnd - outputStart) / (endPosition - startPosition);
    // The line is anchored at the end position. Example: positions 0 to 10 and outputs 1 to 5 give
    // k 0.4; x 5 gives 5 + 0.4 * -5 = 3.
    return outputEnd + k * (x - endPosition);
}

double analyzePipeLengthBuffer(const DataBuffer* position, const DataBuffer* flag, int needed) {
    const int n = pairCount(position, flag);
    double result = 0.0;
    int runStart = 0;
    int runLength = 0;
    // Scans for the first run of flag values equal to 1.0 that is at least needed long, and never
    // shorter than 2. It returns the position where that run started, or 0.0 when no such run
    // exists.
    for (int i = 0; i < n && result == 0.0; ++i) {
        if (flag->at(i) != 1.0) {
            runLength = 0;
            continue;
        }
        if (runLength == 0) {
            runStart = i;
        }
        ++runLength;
        if (runLength >= needed && runLength >= 2) {
            result = position->at(runStart);
        }
    }
    return result;
}

void trimDataBufferEnds(DataBuffer* buffer, int front, int end) {
    if (buffer == nullptr) {
        return;
    }
    std::vector<double> points = buffer->getDataAsArray();
    const int before = static_cast<int>(points.size());
    // Each trim happens only if it leaves at least one point. The end trim is tested against the
    // already shortened size: 10 points with front 3 and end 4 keep 3; front 10 on 10 points trims
    // nothing.
    if (front >= 1 && static_cast<int>(points.size()) > front) {
        points.erase(points.begin(), points.begin() + front);
    }
    if (end >= 1 && static_cast<int>(points.size()) > end) {
        points.erase(points.end() - end, points.end());
    }
    // The buffer is rewritten only when something was cut.
    if (static_cast<int>(points.size()) != before) {
        buffer->putArray(points.data(), static_cast<int>(points.size()));
    }
}

int removeSpikes(std::span<DataBuffer* const> buffers, int bufferNumber, int secondNumber) {
    const auto inList = [&](int number) {
        return number >= 0 && static_cast<std::size_t>(number) < buffers.size() &&
               buffers[static_cast<std::size_t>(number)] != nullptr;
    };
    if (!inList(bufferNumber) || !inList(secondNumber)) {
        return 0;
    }
    const DataBuffer* buffer = buffers[static_cast<std::size_t>(bufferNumber)];
    // Spikes lie about 0, not about the mean: the buffers hold deviations.
    const double limit = buffer->calcStdDeviation(3);
    if (limit == 0.0) {
        return 0;
    }
    const std::vector<double> p = buffer->getDataAsArray();
    CDWordArray spikes;
    // The first and last points are never tested, since both neighbours are needed.
    for (std::size_t i = 1; i + 1 < p.size(); ++i) {
        const bool beyond = p[i] >= limit || p[i] <= -limit;
        const bool after = p[i + 1] > -limit && p[i + 1] < limit;
        // A spike is a single point at or beyond either limit with both neighbours strictly inside
        // it; two adjacent outliers are not removed.
        if (beyond && p[i - 1] > -limit && after) {
            spikes.push_back(static_cast<std::uint32_t>(i));
        }
    }
    if (!spikes.empty()) {
        // The same indices are removed from every non-null buffer in the list, not only from the
        // two checked ones, keeping all buffers aligned point for point. secondNumber is only
        // checked for validity.
        for (DataBuffer* each : buffers) {
            if (each != nullptr) {
                each->removePoints(&spikes);
            }
        }
    }
    return static_cast<int>(spikes.size());
}

namespace {

// Truncation toward zero that is defined for every double: NaN gives 0,
// values beyond int's range give its nearest end.
int saturatingTruncate(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= static_cast<double>(std::numeric_limits<int>::max())) {
        return std::numeric_limits<int>::max();
    }
    if (value <= static_cast<double>(std::numeric_limits<int>::min())) {
        return std::numeric_limits<int>::min();
    }
    return static_cast<int>(value);
}

} // namespace

double calculateStepSize(int /*unused*/, double current, double maximumStep, int steps, double target,
                         double tolerance, double range, int maximumSteps) {
    const double distance = std::fabs(current - target);
    // Written as a negated comparison so that a NaN distance also returns 0.
    if (!(distance > tolerance)) {
        return 0.0;
    }
    double step = 0.0;
    const double perStep = range / steps; // +-inf or NaN for 0 steps
    // Without a step limit the step is the smaller of range / steps and maximumStep.
    if (maximumSteps < 1) {
        step = perStep < maximumStep ? perStep : maximumStep;
    } else {
        const double t = range / maximumStep; // +-inf or NaN for a maximum step of 0
        // Too many maximum-size steps would be needed, so the range is split evenly over
        // maximumSteps. Example: range 100 and maximumStep 2 give t 50; with maximumSteps 10 the
        // step is 10.
        if (saturatingTruncate(t) > maximumSteps) {
            step = range / maximumSteps;
        } else if (t > maximumStep) {
            step = maximumStep;
        } else {
            step = perStep;
        }
    }
    if (std::isnan(step)) {
        return 0.0;
    }
    // Never steps past the target: continuing the example, current 0 and target 5 reduce the step
    // of 10 to 5.
    return step > distance ? distance : step;
}

} // namespace numerics
