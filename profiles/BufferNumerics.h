#pragma once
// The numerics of the test profiles: straight-line fits, the linearity of a
// sensor in the variants its family needs, switch points, trims, de-spiking
// and motion step sizes. Plain functions over arrays and buffers, so that they
// are usable (and testable) without a profile; the profile base offers them to
// derived tests under the same names.
//
// Every division that a record or an argument can make a division by zero
// gives the marker 999.0 (or the documented value) instead of an infinity or
// NaN. Arrays are read for n elements only; a count below 1 reads nothing.
#include <functional>
#include <span>
#include <string>

class DataBuffer;
class DUTInfo;

namespace numerics {

// Where the linearity figures put their messages (the profile's message list).
using MessageSink = std::function<void(const std::string& text)>;

// Returned by a figure that cannot be worked out.
inline constexpr double failedFigure = 999.0;

// Least-squares line y = slope * x + intercept over n points. With
// D = n*Sxx - Sx*Sx exactly 0 (or n below 1) both stay 0.0.
void lsq(const double* x, const double* y, int n, double& slope, double& intercept);
// out[i] = x[i] * slope + intercept; a copy of x when the slope is exactly 0.0.
void linFit(const double* x, double* out, int n, double slope, double intercept);
// Subtracts the midrange (minimum + maximum) / 2 from every value.
void center(double* values, int n);
void multiply(double* values, int n, double factor);
// b[i] = a[i] - b[i].
void subtract(const double* a, double* b, int n);
// Smallest (largest) value and the index of its first occurrence; 0.0 for n
// below 1, with the index left alone.
double findMin(const double* values, int n, int* index);
double findMax(const double* values, int n, int* index);

// Linearity of `measured` over `reference` about their least-squares line:
// half the peak-to-peak residual, in reference units. `gradient` receives
// slope * 2.54e7 / the record's digital address (999.0 for an address of 0 or
// no record). With `report` 1, host message 229 (the point count) goes to the
// sink first. 999.0 when either buffer is empty.
double calculateLSQLinearity(const DataBuffer* reference, const DataBuffer* measured, DataBuffer* residuals,
                             const DUTInfo* record, double& gradient, int report, const MessageSink& sink);
// Linearity against the fitted slope times a nominal `factor`; `gradient`
// receives that product, and 999.0 is returned when it is 0.0.
double correctGradientCalcLSQLinearity(const DataBuffer* reference, const DataBuffer* measured,
                                       DataBuffer* residuals, double factor, double& gradient, int report,
                                       const MessageSink& sink);
// Linearity of measured - reference; `slope` receives the fitted slope, and
// host message 233 (slope and intercept) follows message 229.
double calcSubtractedLinearity(const DataBuffer* reference, const DataBuffer* measured, DataBuffer* residuals,
                               double& slope, const MessageSink& sink);
// Linearity of an analog output against the record's nominal end points, in
// position units. 999.0, nothing stored, when the record's start and end
// positions are equal or its two outputs are (a nominal slope of 0).
double calcAnalogAlgebraicLinearity(const DataBuffer* reference, const DataBuffer* measured,
                                    DataBuffer* residuals, const DUTInfo* record, const MessageSink& sink);
// The nominal output at position x: from the custom set points when the
// record's custom flag and `output` are 1, the outputs exchanged when
// `reversed` is 1. The largest finite double when the start and end positions
// are equal (or there is no record).
double linearInterpolate(double x, const DUTInfo* record, int output, int reversed);

// The position at the start of the first run of flag points exactly 1.0 that
// is `needed` (and at least 2) points long; 0.0 when none is (a run starting
// at position 0.0 does not count).
double analyzePipeLengthBuffer(const DataBuffer* position, const DataBuffer* flag, int needed);
// Drops `front` points from the front when the buffer holds more, then `end`
// points from the end when it holds more; counts below 1 drop nothing.
void trimDataBufferEnds(DataBuffer* buffer, int front, int end);
// Finds single-point spikes of buffer `bufferNumber` (at or beyond three
// standard deviations about 0, between points that are not) and removes those
// indices from every buffer of `buffers`, so that they stay aligned. Both
// numbers must name a buffer of the list; returns the number of spikes.
int removeSpikes(std::span<DataBuffer* const> buffers, int bufferNumber, int secondNumber);
// The next motion step towards `target` (0.0 within `tolerance`, never more
// than the remaining distance). The first argument has no effect. See
// docs/data-buffers.md for the rule with a maximum step or step count of 0.
double calculateStepSize(int unused, double current, double maximumStep, int steps, double target,
                         double tolerance, double range, int maximumSteps);

} // namespace numerics
