// The trim arithmetic of the output-wire targets against values worked out
// apart from the code, the correction against a model of the electronics, and
// the checks and image texts at their edges.
#include "devices/OWSTrimArithmetic.h"
#include "devices/OWSTargetHVDO.h"
#include "devices/OWSTargetLVDO.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using owstrim::Variant;

namespace {

// Worked examples, one per output type family and variant. The numbers were
// worked out with a separate Python script written from the formulas alone
// (converter counts, t(x) = x / speed + 8 us, P and G, the registers, the
// packing), not from this code. The first row by hand:
//   type 11: ds = (0 x 25500 x 38300 + 783360000) / 1455150000 = 0.5383362540
//            de = (10 x 976650000 + 783360000) / 1455150000 = 7.2500154623
//   t1 = 0.050 / 2791.209 + 8 us = 25.9133845 us, t2 = 0.350 / 2791.209 + 8 us = 133.3936914 us
//   P  = (t1 de - t2 ds) / (de - ds) - 0.1 (t2 - t1) / ((de - ds) x 2 / 4.096) = 14.0128585 us
//   G  = (t2 - t1) x 1.1 x 4.096 / (de - ds) = 107.4803069 us x 4.5056 / 6.7116792 = 72.1523267 us
//   P > 0, so base = tb = 12 us: T3 = round(32 us x 8 MHz) = 256, T2 = 256 - 96 = 160, T0 = 159,
//   T1 = 376, T4 = 256 + round(112.103) = 368, T5 = 368 + round(577.219) = 945, T6/T7 the same,
//   T8 = T10 = 1105, T9 = T11 = 2145, T12 = round(2 ms x 8 MHz) = 16000; G <= 0.218 ms: range 3.
//   Flags: both rising (bits 7, 6), setting 1 (bits 5-4), ranges 3 and 3: 0xDF; byte 27 = 0x01.
// Falling outputs take the 2.1 (two outputs: 2.3) offset term; a negative P
// moves the base to tb - P; spans above 2540 mm take 24 us and 4 ms.
struct WorkedCase {
    const char* name;
    Variant variant;
    int outputType;
    double startMm;
    double spanMm;
    double startValue;
    double endValue;
    double startCount;
    double endCount;
    double offset; // P, seconds
    double gain;   // G, seconds
    const char* image;
};

const WorkedCase workedCases[] = {
    {"one output, type 11 rising", Variant::oneOutput, 11, 50, 300, 0, 10, 0.538336253994, 7.25001546232,
     1.40128585254e-05, 7.21523266877e-05,
     "009F,0178,00A0,0100,0170,03B1,0170,03B1,0451,0861,0451,0861,3E80,01DF"},
    {"one output, type 12 falling", Variant::oneOutput, 12, 50, 300, 10, 0, 7.25001546232, 0.538336253994,
     7.31418906813e-05, 7.21523266877e-05,
     "009F,0178,00A0,0100,0349,058A,0349,058A,062A,0A3A,062A,0A3A,3E80,011F"},
    {"one output, type 1, negative offset", Variant::oneOutput, 1, 100, 1000, 4, 20, 1.86405155138,
     7.18308161061, -9.55224464788e-05, 0.000303478432139,
     "039B,0474,039C,03FC,0100,0A7C,0100,0A7C,0B1C,0F2C,0B1C,0F2C,3E80,01DA"},
    {"one output, type 17, long range", Variant::oneOutput, 17, 0, 3000, 0.004, 0.02, 0.688509273824,
     3.6801938067, -0.000312933420188, 0.00161869764523,
     "0A66,0B9F,0A67,0B27,0160,33F6,0160,33F6,3496,38A6,3496,38A6,7D00,01DA"},
    {"two outputs, type 11", Variant::twoOutputs, 11, 50, 300, 0, 10, 0.538336253994, 7.25001546232,
     -8.185026672e-06, 0.000228770330525,
     "00E0,01B9,00E1,0141,0100,0826,0100,0826,08C6,0CD6,08C6,0CD6,3E80,01DA"},
    {"two outputs, type 1", Variant::twoOutputs, 1, 100, 1000, 4, 20, 4.1, 18.5, -0.000105735783027,
     0.00035542432196, "03ED,04C6,03EE,044E,0100,0C1B,0100,0C1B,0CBB,10CB,0CBB,10CB,3E80,01DA"},
    {"two outputs, type 17", Variant::twoOutputs, 17, 100, 500, 0.004, 0.02, 1.84829035932, 9.24145179661,
     -4.17815353627e-05, 0.000346138135873,
     "01ED,02C6,01EE,024E,0100,0BD1,0100,0BD1,0C71,1081,0C71,1081,3E80,01DA"},
};

std::unique_ptr<OWSTargetXVDO> targetFor(const WorkedCase& c) {
    if (c.variant == Variant::oneOutput) {
        auto target = std::make_unique<OWSTargetLVDO>();
        target->reset();
        target->setOutputType(c.outputType);
        target->setDisplacementSetpoints(c.startMm, c.spanMm);
        target->setAnalogSetpoints(c.startValue, c.endValue);
        return target;
    }
    auto target = std::make_unique<OWSTargetHVDO>();
    target->reset();
    target->setOutputType(c.outputType);
    // Both outputs alike, so the image is comparable with the one-output rows.
    target->setDisplacementSetpointsDual(c.startMm, c.spanMm, c.startMm, c.spanMm);
    target->setAnalogSetpointsDual(c.startValue, c.endValue, c.startValue, c.endValue);
    return target;
}

TEST(OwsTrimArithmetic, WorkedExamplesGiveTheirCountsTimesAndImages) {
    for (const WorkedCase& c : workedCases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(*owstrim::converterCount(c.variant, c.outputType, c.startValue), c.startCount, 1e-10);
        EXPECT_NEAR(*owstrim::converterCount(c.variant, c.outputType, c.endValue), c.endCount, 1e-10);
        auto target = targetFor(c);
        ASSERT_EQ(target->calculateAnalog(), 1) << target->lastMessage();
        // The script printed twelve significant digits.
        EXPECT_NEAR(target->getOffsetGain(1).offset, c.offset, 1e-11 * std::fabs(c.offset));
        EXPECT_NEAR(target->getOffsetGain(1).gain, c.gain, 1e-11 * c.gain);
        std::string text;
        ASSERT_EQ(target->getTrimParameterString(text), 1);
        EXPECT_EQ(text, c.image);
    }
}

TEST(OwsTrimArithmetic, ConvertersOfEveryOutputTypeAndNoneForOthers) {
    // Values worked from the formulas: type 2 shares type 1's converter,
    // 13 and 14 type 11's, 18 type 17's.
    struct Case {
        Variant variant;
        int type;
        double value;
        double count;
    };
    const Case cases[] = {
        {Variant::oneOutput, 2, 20, 7.18308161061},   {Variant::oneOutput, 14, 10, 7.25001546232},
        {Variant::oneOutput, 18, 0.02, 3.6801938067}, {Variant::twoOutputs, 2, 0, 0.5},
        {Variant::twoOutputs, 13, 0, 0.538336253994}, {Variant::twoOutputs, 18, 0.01, 4.62072589830},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_NEAR(*owstrim::converterCount(c.variant, c.type, c.value), c.count, 1e-10);
    }
    for (int type : {0, 3, 10, 15, 16, 19, -1}) {
        EXPECT_FALSE(owstrim::converterCount(Variant::oneOutput, type, 1.0).has_value()) << type;
        EXPECT_FALSE(owstrim::converterLine(Variant::twoOutputs, type).has_value()) << type;
    }
}

// A model of the electronics, written from what P and G mean rather than from
// the correction: a rising output counts (t - P) x window / G - rise share
// of the window, a falling one fall share of the window minus that ramp
// (window 1.1 x 4.096 and shares 0.1 / 2.1 x 4.096 / 2 for one output; 1.3 x 10
// and 0.3 / 2.3 x 10 / 2 for two). An output value is (count - offset) / slope
// of the converter.
struct ElectronicsModel {
    Variant variant;
    int type;

    double outputAt(double t, owstrim::OffsetGain pg, bool rising) const {
        const auto& k = owstrim::constantsOf(variant);
        const double window = k.gainFactor * k.gainReference;
        const double ramp = (t - pg.offset) * window / pg.gain;
        const double count = rising ? ramp - k.offsetRise * k.gainReference / 2.0
                                    : k.offsetFall * k.gainReference / 2.0 - ramp;
        const double zero = *owstrim::converterCount(variant, type, 0.0);
        const double slope = *owstrim::converterCount(variant, type, 1.0) - zero;
        return (count - zero) / slope;
    }
};

TEST(OwsTrimArithmetic, CorrectionBringsTheMeasuredOutputsOntoTheSetPoints) {
    // For every converter and both directions: the electronics run with the
    // calculated P and G, but the magnet's real travel times are off (sound
    // speed 1.5 % slower, 3 us more delay). The outputs measured there, fed to
    // the correction, must give P' and G' under which the same real times
    // produce exactly the set points. This checks the constants of types 1,
    // 2, 17 and 18 as well as the given ones of 11 to 14.
    struct Case {
        Variant variant;
        int type;
        double start;
        double end;
    };
    const Case cases[] = {
        {Variant::oneOutput, 1, 4, 20},         {Variant::oneOutput, 1, 20, 4},
        {Variant::oneOutput, 11, 0, 10},        {Variant::oneOutput, 12, 10, 0},
        {Variant::oneOutput, 17, 0.004, 0.02},  {Variant::oneOutput, 18, 0.02, 0.004},
        {Variant::twoOutputs, 2, 4, 20},        {Variant::twoOutputs, 2, 20, 4},
        {Variant::twoOutputs, 13, 0, 10},       {Variant::twoOutputs, 17, 0.004, 0.02},
        {Variant::twoOutputs, 18, 0.02, 0.004},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.variant == Variant::oneOutput ? "one" : "two") << " type "
                                        << c.type << " " << c.start << " -> " << c.end);
        const double x1 = 0.1;
        const double x2 = 0.6;
        const double ds = *owstrim::converterCount(c.variant, c.type, c.start);
        const double de = *owstrim::converterCount(c.variant, c.type, c.end);
        const auto pg = owstrim::offsetAndGain(c.variant, owstrim::positionTime(c.variant, x1),
                                               owstrim::positionTime(c.variant, x2), ds, de);
        const ElectronicsModel model{c.variant, c.type};
        const bool rising = c.end > c.start;
        // The calculated P and G reproduce the set points at the calculated times.
        EXPECT_NEAR(model.outputAt(owstrim::positionTime(c.variant, x1), pg, rising), c.start, 1e-9);
        EXPECT_NEAR(model.outputAt(owstrim::positionTime(c.variant, x2), pg, rising), c.end, 1e-9);

        const double speed = owstrim::constantsOf(c.variant).soundSpeed * 0.985;
        const double real1 = x1 / speed + 11e-6;
        const double real2 = x2 / speed + 11e-6;
        const double measuredStart = model.outputAt(real1, pg, rising);
        const double measuredEnd = model.outputAt(real2, pg, rising);
        ASSERT_GT(std::fabs(measuredStart - c.start), 1e-4 * std::fabs(c.end - c.start)); // really off

        const auto corrected =
            owstrim::correctedOffsetGain(c.variant, c.type, pg, c.start, c.end, measuredStart, measuredEnd);
        ASSERT_TRUE(corrected.has_value());
        const double tolerance = 1e-9 * std::fabs(c.end - c.start);
        EXPECT_NEAR(model.outputAt(real1, *corrected, rising), c.start, tolerance);
        EXPECT_NEAR(model.outputAt(real2, *corrected, rising), c.end, tolerance);
    }
}

TEST(OwsTrimArithmetic, WorkedCorrectionsAndTheirLimits) {
    // Worked in Python from the correction formulas with the given constants
    // c = 0.802088772845953 and 1.4899401013669176 (type 11, 0 -> 10, P and G
    // of the first worked example; measured 0.1 and 9.8):
    //   r = 9.7 / 10 = 0.97, K = c (0 - 10 - 0.1 + 9.8) + 9.8 x 0 - 0.1 x 10 = -1.2406266
    //   P' = P - (G / 22)(r - 1) + G K / ((0 - 10) x 4.5056 x 1.4899401) = 15.4446773735 us
    //   G' = G x 9.7 / 10 = 69.9877568871 us
    // and falling (type 12, 10 -> 0, measured 9.9 and 0.2): P' = 72.7998385647 us, same G'.
    const owstrim::OffsetGain rising{1.40128585254e-05, 7.21523266877e-05};
    auto p = owstrim::correctedOffsetGain(Variant::oneOutput, 11, rising, 0, 10, 0.1, 9.8);
    ASSERT_TRUE(p.has_value());
    EXPECT_NEAR(p->offset, 1.54446773735e-05, 1e-15);
    EXPECT_NEAR(p->gain, 6.99877568871e-05, 1e-15);
    const owstrim::OffsetGain falling{7.31418906813e-05, 7.21523266877e-05};
    p = owstrim::correctedOffsetGain(Variant::oneOutput, 12, falling, 10, 0, 9.9, 0.2);
    ASSERT_TRUE(p.has_value());
    EXPECT_NEAR(p->offset, 7.27998385647e-05, 1e-15);
    EXPECT_NEAR(p->gain, 6.99877568871e-05, 1e-15);
    // The given constants are the ratios of the type-11 converter's numbers.
    EXPECT_NEAR(owstrim::converterLine(Variant::oneOutput, 11)->c, 783360000.0 / 976650000.0, 1e-15);
    EXPECT_NEAR(owstrim::converterLine(Variant::oneOutput, 11)->inverseSlope, 1455150000.0 / 976650000.0,
                1e-15);
    // Equal set points give no correction at all.
    EXPECT_FALSE(owstrim::correctedOffsetGain(Variant::oneOutput, 11, rising, 5, 5, 4.9, 5.1).has_value());
}

TEST(OwsTrimArithmetic, TimesBecomeCountsOnlyWhenTheyAreCounts) {
    struct Case {
        double seconds;
        std::optional<long long> count;
    };
    const double huge = 300.0; // 2.4e9 counts: beyond an int
    const Case cases[] = {
        {2e-3, 16000},
        {62.5e-9, 1}, // half a count rounds away from zero
        {-187.5e-9, -2},
        {62.4e-9, 0},
        {-62.5e-9, 0}, // between -1 and 0 counts: 0, by the rounding rule of Utility
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt},
        {-std::numeric_limits<double>::infinity(), std::nullopt},
        {huge, std::nullopt},
        {-huge, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(owstrim::timeToCount(c.seconds), c.count);
    }
    // A NaN offset never reaches the registers.
    const owstrim::OffsetGain bad{std::numeric_limits<double>::quiet_NaN(), 1e-4};
    const owstrim::OffsetGain good{1e-5, 1e-4};
    EXPECT_FALSE(owstrim::computeRegisters(owstrim::resetTiming(), good, bad, {}).has_value());
    EXPECT_FALSE(owstrim::computeRegisters(owstrim::resetTiming(), {1e-5, huge}, good, {}).has_value());
}

TEST(OwsTrimArithmetic, SpanAndGainSelectTheirConstants) {
    EXPECT_EQ(owstrim::timingForSpan(2540.0).leadTime, 12e-6);
    EXPECT_EQ(owstrim::timingForSpan(2540.0).cycleTime, 2e-3);
    EXPECT_EQ(owstrim::timingForSpan(2540.1).leadTime, 24e-6);
    EXPECT_EQ(owstrim::timingForSpan(2540.1).threshold3, 2.8e-3);
    const owstrim::TimingConstants shortRange = owstrim::timingForSpan(100);
    struct Case {
        double gain;
        int range;
    };
    const Case cases[] = {{0.0, 3},       {0.218e-3, 3}, {0.2181e-3, 2}, {0.44e-3, 2},
                          {0.4401e-3, 1}, {0.77e-3, 1},  {0.7701e-3, 0}, {5e-3, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(owstrim::gainRange(shortRange, c.gain), c.range) << c.gain;
}

// A register set that passes, as the first worked example makes it.
owstrim::TrimRegisters passingRegisters() {
    owstrim::TrimRegisters r;
    r.t = {159, 376, 160, 256, 368, 945, 368, 945, 1105, 2145, 1105, 2145, 16000};
    r.range1 = r.range2 = 3;
    r.direction1 = r.direction2 = 1;
    return r;
}

TEST(OwsTrimArithmetic, ChecksFindEachFaultInTheirOrder) {
    using Check = owstrim::RegisterCheck;
    struct Case {
        const char* name;
        void (*change)(owstrim::TrimRegisters&);
        Check expected;
    };
    const Case cases[] = {
        {"as calculated", [](owstrim::TrimRegisters&) {}, Check::passed},
        {"cycle equal to T9", [](owstrim::TrimRegisters& r) { r.t[12] = r.t[9]; }, Check::cycleTime},
        {"cycle beyond 16 bits", [](owstrim::TrimRegisters& r) { r.t[12] = 65536; }, Check::cycleTime},
        {"cycle at 65535", [](owstrim::TrimRegisters& r) { r.t[12] = 65535; }, Check::passed},
        {"T0 not before T1", [](owstrim::TrimRegisters& r) { r.t[0] = r.t[1]; }, Check::order},
        {"T5 not before T8", [](owstrim::TrimRegisters& r) { r.t[8] = r.t[5]; }, Check::order},
        {"T7 not before T10", [](owstrim::TrimRegisters& r) { r.t[10] = r.t[7]; }, Check::order},
        {"negative but ordered",
         [](owstrim::TrimRegisters& r) {
             for (std::size_t i = 0; i < 12; ++i)
                 r.t[i] -= 1000;
         },
         Check::range},
        {"gain range 4", [](owstrim::TrimRegisters& r) { r.range2 = 4; }, Check::range},
        {"setting 2 in a one-bit field", [](owstrim::TrimRegisters& r) { r.settingBit0 = 2; }, Check::range},
        {"window of 20 counts", [](owstrim::TrimRegisters& r) { r.t[5] = r.t[4] + 20; }, Check::narrowWindow},
        // Equal output values give G = 0: T5 = T4 is a narrow window before it is disorder.
        {"window of no width", [](owstrim::TrimRegisters& r) { r.t[7] = r.t[6]; }, Check::narrowWindow},
        {"window of 21 counts", [](owstrim::TrimRegisters& r) { r.t[7] = r.t[6] + 21; }, Check::passed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        owstrim::TrimRegisters r = passingRegisters();
        c.change(r);
        EXPECT_EQ(owstrim::checkRegisters(r), c.expected);
    }
}

TEST(OwsTrimArithmetic, ImagePacksLowByteFirstAndItsTextReadsBack) {
    const owstrim::TrimRegisters r = passingRegisters();
    const CByteArray image = owstrim::packImage(r);
    ASSERT_EQ(image.size(), 28u);
    EXPECT_EQ(image[0], 0x9F); // T0 = 159, low byte first
    EXPECT_EQ(image[1], 0x00);
    EXPECT_EQ(image[24], 0x80); // T12 = 16000 = 0x3E80
    EXPECT_EQ(image[25], 0x3E);
    EXPECT_EQ(image[26], 0xDF);
    EXPECT_EQ(image[27], 0x01);
    const auto back = owstrim::unpackImage(image);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->t, r.t);
    EXPECT_EQ(owstrim::packImage(*back), image);

    // Bytes 0x34, 0x12 print as "1234"; a short image prints FF for what it lacks.
    EXPECT_EQ(owstrim::imageText(CByteArray{0x34, 0x12}).substr(0, 10), "1234,FFFF,");
    EXPECT_EQ(owstrim::imageText({}),
              "FFFF,FFFF,FFFF,FFFF,FFFF,FFFF,FFFF,FFFF,FFFF,FFFF,FFFF,FFFF,FFFF,FFFF");
    const std::string text = owstrim::imageText(image);
    ASSERT_EQ(text.size(), 69u);
    EXPECT_EQ(owstrim::parseImageText(text), image);
    std::string lower = text;
    for (char& ch : lower)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(owstrim::parseImageText(lower), image);
}

TEST(OwsTrimArithmetic, MalformedImageTextsAreRefused) {
    const std::string good = "009F,0178,00A0,0100,0170,03B1,0170,03B1,0451,0861,0451,0861,3E80,01DF";
    std::vector<std::string> bad = {
        good.substr(0, 68),                                                      // 68 characters
        good + ",",                                                              // 70
        "",                                                                      //
        good.substr(0, 4) + ";" + good.substr(5),                                // wrong separator
        "G" + good.substr(1),                                                    // not hexadecimal
        "009F0,178,00A0,0100,0170,03B1,0170,03B1,0451,0861,0451,0861,3E80,01DF", // comma moved
        "-09F,0178,00A0,0100,0170,03B1,0170,03B1,0451,0861,0451,0861,3E80,01DF",
    };
    for (const std::string& text : bad)
        EXPECT_FALSE(owstrim::parseImageText(text).has_value()) << '"' << text << '"';
}

} // namespace
