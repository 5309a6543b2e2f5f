// The output-wire targets' arithmetic: converters, timing, registers, image.
#include "devices/OWSTrimArithmetic.h"

#include "core/Utility.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

namespace owstrim {

namespace {

// Fields in the order of VariantConstants: sound speed, rising and falling offset terms, gain
// factor, gain reference; constantsOf picks one set by variant.
constexpr VariantConstants oneOutputConstants{2791.209, 0.1, 2.1, 1.1, 4.096};
constexpr VariantConstants twoOutputConstants{2540.0, 0.3, 2.3, 1.3, 10.0};

// none marks an output type no converter handles; every switch below returns nothing for it.
enum class TypeGroup { none, current, voltage, loop };

// 1, 2: the first converter; 11 to 14: the voltage converter both variants
// share; 17, 18: the third converter.
TypeGroup groupOf(int outputType) {
    if (outputType == 1 || outputType == 2)
        return TypeGroup::current;
    if (outputType >= 11 && outputType <= 14)
        return TypeGroup::voltage;
    if (outputType == 17 || outputType == 18)
        return TypeGroup::loop;
    return TypeGroup::none;
}

// Each converter is count = slope x value + offset, so the correction's
// constants are c = offset / slope and 1 / slope, written here as the exact
// ratios of the converter formulas' own numbers:
//  one output, types 1, 2:   count = (v x 25500 x 105000 + 4303257600) / 8054100000
//                            c = 4303257600 / 2677500000, 1/slope = 8054100000 / 2677500000
//  both, types 11 to 14:     count = (v x 25500 x 38300 + 783360000) / 1455150000
//                            c = 783360000 / 976650000 = 0.802088772845953,
//                            1/slope = 1455150000 / 976650000 = 1.4899401013669176
//  one output, types 17, 18: count = v x 47000 x 100 x 243328383000 / 6.116385e15 - 0.05941185939393939
//                            slope = 4.7e6 x 243328383000 / 6.116385e15, c = -0.05941185939393939 / slope
//  two outputs, types 1, 2:  count = (v x 324000000 + 180000000) / 360000000
//                            c = 180000000 / 324000000, 1/slope = 360000000 / 324000000
//  two outputs, types 17, 18: count = v x (254989000000 + 54677000000) / 670167430
//                            c = 0, 1/slope = 670167430 / 309666000000
constexpr double loopSlopeOneOutput = 47000.0 * 100.0 * 243328383000.0 / 6.116385e15;
constexpr double loopOffsetOneOutput = -0.05941185939393939;

} // namespace

const VariantConstants& constantsOf(Variant variant) {
    return variant == Variant::oneOutput ? oneOutputConstants : twoOutputConstants;
}

bool isKnownOutputType(int outputType) {
    return groupOf(outputType) != TypeGroup::none;
}

// Selects the formula by type group and, within the current and loop groups, by variant; the
// voltage group uses one formula for both variants.
std::optional<double> converterCount(Variant variant, int outputType, double value) {
    switch (groupOf(outputType)) {
    case TypeGroup::current:
        if (variant == Variant::oneOutput)
            return (value * 25500.0 * 105000.0 + 4303257600.0) / 8054100000.0;
        return (value * 324000000.0 + 180000000.0) / 360000000.0;
    case TypeGroup::voltage:
        return (value * 25500.0 * 38300.0 + 783360000.0) / 1455150000.0;
    case TypeGroup::loop:
        if (variant == Variant::oneOutput)
            return value * 47000.0 * 100.0 * 243328383000.0 / 6.116385e15 - 0.05941185939393939;
        return value * (254989000000.0 + 54677000000.0) / 670167430.0;
    case TypeGroup::none:
        break;
    }
    return std::nullopt;
}

std::optional<ConverterLine> converterLine(Variant variant, int outputType) {
    switch (groupOf(outputType)) {
    case TypeGroup::current:
        if (variant == Variant::oneOutput)
            return ConverterLine{4303257600.0 / 2677500000.0, 8054100000.0 / 2677500000.0};
        return ConverterLine{180000000.0 / 324000000.0, 360000000.0 / 324000000.0};
    case TypeGroup::voltage:
        return ConverterLine{0.802088772845953, 1.4899401013669176};
    case TypeGroup::loop:
        if (variant == Variant::oneOutput)
            return ConverterLine{loopOffsetOneOutput / loopSlopeOneOutput, 1.0 / loopSlopeOneOutput};
        return ConverterLine{0.0, 670167430.0 / 309666000000.0};
    case TypeGroup::none:
        break;
    }
    return std::nullopt;
}

double positionTime(Variant variant, double metres) {
    // Example, one output at 0.5 m: 0.5 / 2791.209 is about 179.13 µs, plus 8 µs gives about
    // 187.13 µs.
    return metres / constantsOf(variant).soundSpeed + zeroOffsetTime;
}

OffsetGain offsetAndGain(Variant variant, double startTime, double endTime, double startCount,
                         double endCount) {
    const VariantConstants& k = constantsOf(variant);
    OffsetGain result;
    const double t1 = startTime;
    const double t2 = endTime;
    const double ds = startCount;
    const double de = endCount;
    // The sign of the count difference picks the rising or falling offset term; equal counts match
    // neither branch, so P stays 0 and the guard below leaves G at 0.
    if (de > ds) {
        result.offset =
            (t1 * de - t2 * ds) / (de - ds) - k.offsetRise * (t2 - t1) / ((de - ds) * 2.0 / k.gainReference);
    } else if (ds > de) {
        result.offset =
            (t2 * ds - t1 * de) / (ds - de) - k.offsetFall * (t2 - t1) / ((ds - de) * 2.0 / k.gainReference);
    }
    if (de != ds)
        result.gain = std::fabs((t2 - t1) * k.gainFactor * k.gainReference / (de - ds));
    return result;
}

std::optional<OffsetGain> correctedOffsetGain(Variant variant, int outputType, OffsetGain current,
                                              double start, double end, double measuredStart,
                                              double measuredEnd) {
    const auto line = converterLine(variant, outputType);
    if (!line || end == start)
        return std::nullopt;
    const VariantConstants& k = constantsOf(variant);
    const double s = start;
    const double e = end;
    const double ms = measuredStart;
    const double me = measuredEnd;
    const double p = current.offset;
    const double g = current.gain;
    // The rising and falling offset shares of the gain window: 1/22 and
    // 21/22 for one output (0.1 and 2.1 of 2 x 1.1), 3/26 and 23/26 for two.
    const double riseShare = k.offsetRise / (2.0 * k.gainFactor);
    const double fallShare = k.offsetFall / (2.0 * k.gainFactor);
    const double window = k.gainFactor * k.gainReference; // 4.5056 for one output
    // r compares the measured span to the set span; with r = 1 the share term vanishes and only
    // kTerm moves P.
    const double r = (me - ms) / (e - s);
    const double kTerm = line->c * (s - e - ms + me) + me * s - ms * e;
    OffsetGain result;
    // Rising set points (end above start) take the rising share, all others the falling share;
    // start == end was turned away above, so s - e is not zero here.
    if (e > s)
        result.offset = p - riseShare * g * (r - 1.0) + g * kTerm / ((s - e) * window * line->inverseSlope);
    else
        result.offset = p - fallShare * g * (r - 1.0) + g * kTerm / ((e - s) * window * line->inverseSlope);
    // Example: set points 4 to 20 measured as 4 to 19.6 give r = 15.6 / 16 = 0.975, so G shrinks
    // by 2.5 percent.
    result.gain = g * (me - ms) / (e - s);
    return result;
}

TimingConstants resetTiming() {
    // In field order: lead time, cycle time, then thresholds 1 to 3.
    return {12e-6, 2e-3, 0.4e-3, 0.8e-3, 1.4e-3};
}

TimingConstants timingForSpan(double spanMm) {
    // Strictly above 2540 mm; exactly 2540 mm stays short-range. Long range doubles the lead and
    // cycle times, e.g. a 4 ms cycle is 32000 counts against 16000.
    if (spanMm > longRangeSpanMm)
        return {24e-6, 4e-3, 0.8e-3, 1.65e-3, 2.8e-3};
    return {12e-6, 2e-3, 0.218e-3, 0.44e-3, 0.77e-3};
}

std::optional<long long> timeToCount(double seconds) {
    const double scaled = seconds * clockHz;
    // Checked before rounding: Utility::roundToInteger gives 0 for NaN and
    // saturates at the ends of int, and neither is a count.
    if (!std::isfinite(scaled) || std::fabs(scaled) >= static_cast<double>(INT_MAX))
        return std::nullopt;
    return Utility::roundToInteger(scaled);
}

int gainRange(const TimingConstants& timing, double gain) {
    // Checked from the smallest threshold up, so a gain equal to a threshold takes the higher
    // range; with the reset constants 0.5 ms is above 0.4 ms but not above 0.8 ms, giving 2.
    if (gain <= timing.threshold1)
        return 3;
    if (gain <= timing.threshold2)
        return 2;
    if (gain <= timing.threshold3)
        return 1;
    return 0;
}

std::optional<TrimRegisters> computeRegisters(const TimingConstants& timing, OffsetGain channel1,
                                              OffsetGain channel2, const TrimRegisters& flags) {
    // When neither offset is positive the base grows by the more negative one, so T4 = T3 + P1 and
    // T6 = T3 + P2 stay at or above the lead time plus 20 µs, apart from rounding.
    const double base = channel1.offset > 0.0 || channel2.offset > 0.0
                            ? timing.leadTime
                            : timing.leadTime - std::min(channel1.offset, channel2.offset);
    const auto t3 = timeToCount(base + 20e-6);
    const auto lead = timeToCount(timing.leadTime);
    const auto p1 = timeToCount(channel1.offset);
    const auto g1 = timeToCount(channel1.gain);
    const auto p2 = timeToCount(channel2.offset);
    const auto g2 = timeToCount(channel2.gain);
    const auto cycle = timeToCount(timing.cycleTime);
    // Every time is converted before any register is set, so one unconvertible time yields nothing
    // rather than a partial set.
    if (!t3 || !lead || !p1 || !g1 || !p2 || !g2 || !cycle)
        return std::nullopt;
    TrimRegisters out = flags;
    auto& t = out.t;
    // Trace with reset timing, P1 = 0.1 ms, G1 = 0.5 ms, P2 = 0.2 ms, G2 = 0.6 ms: T3 = 256, T2 =
    // 160, T0 = 159, T1 = 376, T4 = 1056, T5 = 5056, T6 = 1856, T7 = 6656, T8 = 5216, T10 = 6816,
    // T9 = T11 = 7856, T12 = 16000.
    t[3] = *t3;
    t[2] = t[3] - *lead;
    t[0] = t[2] - 1;
    t[1] = t[3] + 120;
    t[4] = t[3] + *p1;
    t[5] = t[4] + *g1;
    t[6] = t[3] + *p2;
    t[7] = t[6] + *g2;
    t[8] = t[5] + 160;
    t[10] = t[7] + 160;
    t[9] = std::max(t[8], t[10]) + 1040;
    t[11] = t[9];
    t[12] = *cycle;
    out.range1 = gainRange(timing, channel1.gain);
    out.range2 = gainRange(timing, channel2.gain);
    return out;
}

RegisterCheck checkRegisters(const TrimRegisters& r) {
    const auto& t = r.t;
    // T12 is the cycle count and must exceed both T9 and T11 and fit the 16-bit field.
    if (!(t[12] > t[9] && t[12] > t[11] && t[12] <= registerMax))
        return RegisterCheck::cycleTime;
    // The windows before the order of the pairs: a window of no width (equal
    // output values give G = 0) is a narrow window, not registers out of order.
    if (!(t[5] - t[4] > 20 && t[7] - t[6] > 20))
        return RegisterCheck::narrowWindow;
    // Each pair's first register must be strictly below its second; for registers from
    // computeRegisters the pairs (5, 8) and (7, 10) hold by construction, since T8 and T10 are 160
    // counts later.
    const int pairs[][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {8, 9}, {10, 11}, {5, 8}, {7, 10}};
    for (const auto& pair : pairs) {
        if (!(t[static_cast<std::size_t>(pair[0])] < t[static_cast<std::size_t>(pair[1])]))
            return RegisterCheck::order;
    }
    // Checked last, so a negative register that is also out of order is reported as order, not
    // range.
    const bool registersFit =
        std::all_of(t.begin(), t.end(), [](long long v) { return v >= 0 && v <= registerMax; });
    const auto within = [](int value, int high) { return value >= 0 && value <= high; };
    if (!registersFit || !within(r.range1, 3) || !within(r.range2, 3) || !within(r.direction1, 1) ||
        !within(r.direction2, 1) || !within(r.setting54, 3) || !within(r.setting21, 3) ||
        !within(r.settingBit0, 1))
        return RegisterCheck::range;
    return RegisterCheck::passed;
}

CByteArray packImage(const TrimRegisters& r) {
    CByteArray image;
    image.reserve(imageSize);
    for (long long value : r.t) {
        // Only the low 16 bits of each register are stored, so a value beyond 65535 would wrap;
        // packImage expects registers that passed checkRegisters.
        image.push_back(static_cast<std::uint8_t>(value & 0xFF));
        image.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
    }
    // Byte 26 holds direction2 in bit 7, direction1 in bit 6, setting54 in bits 5-4, range2 in
    // bits 3-2 and range1 in bits 1-0; e.g. direction1 = 1, setting54 = 1 and both ranges 2 give
    // 0x5A. Fields are not masked, so an out-of-range value spills into its neighbours.
    image.push_back(static_cast<std::uint8_t>(r.direction2 << 7 | r.direction1 << 6 | r.setting54 << 4 |
                                              r.range2 << 2 | r.range1));
    // With the default settings (0 and 1) byte 27 is 0x01; 26 register bytes plus these two make
    // the 28 of imageSize.
    image.push_back(static_cast<std::uint8_t>(r.setting21 << 1 | r.settingBit0));
    return image;
}

std::optional<TrimRegisters> unpackImage(const CByteArray& image) {
    if (image.size() != static_cast<std::size_t>(imageSize))
        return std::nullopt;
    TrimRegisters r;
    for (std::size_t i = 0; i < static_cast<std::size_t>(registerCount); ++i)
        r.t[i] = image[2 * i] | image[2 * i + 1] << 8;
    const int flags = image[26];
    r.direction2 = flags >> 7 & 1;
    r.direction1 = flags >> 6 & 1;
    r.setting54 = flags >> 4 & 3;
    r.range2 = flags >> 2 & 3;
    r.range1 = flags & 3;
    r.setting21 = image[27] >> 1 & 3;
    r.settingBit0 = image[27] & 1;
    return r;
}

std::string imageText(const CByteArray& image) {
    const auto byteAt = [&image](std::size_t i) { return i < image.size() ? image[i] : std::uint8_t{0xFF}; };
    std::string text;
    char word[8];
    for (std::size_t i = 0; i < static_cast<std::size_t>(imageSize); i += 2) {
        // The odd byte is the register's high byte, so a register of 0x1234 packed as 34 12 prints
        // as "1234", in uppercase.
        std::snprintf(word, sizeof word, "%02X%02X", byteAt(i + 1), byteAt(i));
        if (i > 0)
            text += ',';
        text += word;
    }
    return text;
}

std::optional<CByteArray> parseImageText(std::string_view text) {
    // 14 words of 4 digits plus 13 commas.
    constexpr std::size_t textLength = imageSize / 2 * 5 - 1; // 69
    if (text.size() != textLength)
        return std::nullopt;
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    CByteArray image;
    for (std::size_t word = 0; word < static_cast<std::size_t>(imageSize / 2); ++word) {
        const std::size_t at = word * 5;
        // Separators sit at offsets 4, 9, 14 and so on; the first word has none before it.
        if (word > 0 && text[at - 1] != ',')
            return std::nullopt;
        int value = 0;
        // Digits are accepted in either case; any other character rejects the whole text.
        for (std::size_t i = 0; i < 4; ++i) {
            const int d = digit(text[at + i]);
            if (d < 0)
                return std::nullopt;
            value = value << 4 | d;
        }
        // Stored low byte first, matching packImage and unpackImage, so imageText of the result
        // gives the text back in uppercase.
        image.push_back(static_cast<std::uint8_t>(value & 0xFF));
        image.push_back(static_cast<std::uint8_t>(value >> 8));
    }
    return image;
}

} // namespace owstrim
