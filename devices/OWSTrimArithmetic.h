#pragma once
// The arithmetic of the output-wire programming targets as pure functions:
// output values to converter counts, positions to times, offset and gain
// times, the timing registers, their checks, the trim image and its text, and
// the correction from measured outputs. No state, no link: the targets call
// these and keep the results.
#include "core/Types.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace owstrim {

// The timing registers run on an 8 MHz clock.
inline constexpr double clockHz = 8000000.0;
// Zero offset time added to every position's travel time.
inline constexpr double zeroOffsetTime = 8e-6;
inline constexpr int imageSize = 28;
inline constexpr int registerCount = 13;
inline constexpr int registerMax = 65535;
// Spans above this (millimetres) take the long-range timing constants.
inline constexpr double longRangeSpanMm = 2540.0;

enum class Variant { oneOutput, twoOutputs };

// What differs between the variants' converters and timing arithmetic.
struct VariantConstants {
    double soundSpeed;    // m/s along the waveguide
    double offsetRise;    // offset term of a rising output (end count above start count)
    double offsetFall;    // offset term of a falling output
    double gainFactor;    // gain time factor
    double gainReference; // converter reference
};
const VariantConstants& constantsOf(Variant variant);

// Output types the converters know: 1, 2, 11 to 14, 17, 18.
bool isKnownOutputType(int outputType);

// Converter count of output value `value` for `outputType`; nothing for an
// output type the variant has no converter for.
std::optional<double> converterCount(Variant variant, int outputType, double value);

// The converter as a line, count = slope x (value + c): what the correction
// needs. inverseSlope is 1 / slope.
struct ConverterLine {
    double c;
    double inverseSlope;
};
std::optional<ConverterLine> converterLine(Variant variant, int outputType);

// Travel time of a position in metres: x / sound speed + zero offset time.
double positionTime(Variant variant, double metres);

// Offset time P and gain time G of one channel (seconds).
struct OffsetGain {
    double offset = 0.0;
    double gain = 0.0;
};
// From the travel times of the range's start and end and the converter counts
// of the start and end output values. Equal counts give P = G = 0.
OffsetGain offsetAndGain(Variant variant, double startTime, double endTime, double startCount,
                         double endCount);

// Corrected P and G of a channel whose output measured `measuredStart` at the
// start position and `measuredEnd` at the end, for set points `start` and
// `end`. Nothing when start == end (no gain can be derived) or the output
// type has no converter.
std::optional<OffsetGain> correctedOffsetGain(Variant variant, int outputType, OffsetGain current,
                                              double start, double end, double measuredStart,
                                              double measuredEnd);

// Lead time, cycle time and the three gain-range thresholds (seconds).
struct TimingConstants {
    double leadTime;
    double cycleTime;
    double threshold1;
    double threshold2;
    double threshold3;
};
TimingConstants resetTiming();
// The constants a span (millimetres) selects: short-range up to 2540.0 mm.
TimingConstants timingForSpan(double spanMm);

// A time as a count of the 8 MHz clock, rounded halves away from zero; nothing
// for a time that is not finite or whose count does not fit an int.
std::optional<long long> timeToCount(double seconds);

// The trim registers and flags that make up an image. Registers are wide so a
// wild offset cannot overflow before the range check sees it.
struct TrimRegisters {
    std::array<long long, registerCount> t{};
    int range1 = 0;     // gain range of output 1, 0 to 3
    int range2 = 0;     // gain range of output 2
    int direction1 = 0; // 1 when output 1 rises
    int direction2 = 0;
    int setting54 = 1;   // byte 26 bits 5-4
    int setting21 = 0;   // byte 27 bits 2-1
    int settingBit0 = 1; // byte 27 bit 0
};

// Gain range of a gain time: 3 up to threshold 1, 2 up to threshold 2, 1 up to
// threshold 3, else 0.
int gainRange(const TimingConstants& timing, double gain);

// Registers T0 to T12 and the gain ranges from the timing constants and both
// channels' P and G; directions and settings are taken from `flags`. Nothing
// when a time cannot be turned into a count.
std::optional<TrimRegisters> computeRegisters(const TimingConstants& timing, OffsetGain channel1,
                                              OffsetGain channel2, const TrimRegisters& flags);

// What the check of a register set found. It checks the cycle time, the
// windows, the order of the pairs, then the fields' ranges.
enum class RegisterCheck {
    passed,
    cycleTime,    // T12 not above T9 and T11, or above 65535 (host message 1175)
    narrowWindow, // T5 - T4 or T7 - T6 of 20 counts or fewer (1093)
    order,        // a pair out of order (1189)
    range         // a register, range or setting outside its field (179)
};
RegisterCheck checkRegisters(const TrimRegisters& registers);

// The image of checked registers: T0 to T12 low byte first, then the two flag bytes.
CByteArray packImage(const TrimRegisters& registers);
// The registers and flags an image of 28 bytes holds.
std::optional<TrimRegisters> unpackImage(const CByteArray& image);

// "HHLL,HHLL,..." : 14 words, the byte at the odd index first. Missing bytes
// (an image that was never read) show as FF.
std::string imageText(const CByteArray& image);
// The 28 bytes of an image text; nothing unless it is exactly 69 characters of
// 14 four-digit hexadecimal words separated by ",".
std::optional<CByteArray> parseImageText(std::string_view text);

} // namespace owstrim
