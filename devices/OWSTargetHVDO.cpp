// The two-output programming target: two channels of their own, charge pump.
#include "devices/OWSTargetHVDO.h"

#include "core/HostStrings.h"

#include <algorithm>

namespace {
constexpr unsigned msgOutOfRange = 179;
constexpr unsigned msgHardwareControlByte = 1202;
constexpr unsigned msgChargePumpStages = 1203;
// Fixed parts of the electronics' measuring cycle beyond the windows.
constexpr double cycleBase = 21.5e-6;
constexpr double cycleTail = 20e-6 + 141e-6 + 20e-6;
} // namespace

OWSTargetHVDO::OWSTargetHVDO() : OWSTargetXVDO(owstrim::Variant::twoOutputs) {}

void OWSTargetHVDO::reset() {
    OWSTargetXVDO::reset();
    chargePumpCode_ = 0;
}

// Both channels take their own start and span, converted from millimetres to metres. The timing
// constants are chosen from the larger of the two spans so that one timing serves both channels.
// For example, spans of 100 and 3000 mm give timingForSpan(3000).
int OWSTargetHVDO::setDisplacementSetpointsDual(double start1, double span1, double start2, double span2) {
    channels[0].startMetres = start1 / 1000.0;
    channels[0].spanMetres = span1 / 1000.0;
    channels[1].startMetres = start2 / 1000.0;
    channels[1].spanMetres = span2 / 1000.0;
    timing = owstrim::timingForSpan(std::max(span1, span2));
    return 1;
}

// Returns the stored set points converted back to millimetres. It reads nothing from the sensor
// and always returns 1.
int OWSTargetHVDO::getDisplacementSetpointsDual(double& start1, double& span1, double& start2,
                                                double& span2) {
    start1 = channels[0].startMetres * 1000.0;
    span1 = channels[0].spanMetres * 1000.0;
    start2 = channels[1].startMetres * 1000.0;
    span2 = channels[1].spanMetres * 1000.0;
    return 1;
}

// The values are stored unchecked. A start equal to its end is caught only later, by
// correctChannels. The order of start and end sets the channel's direction flag in the
// calculation.
int OWSTargetHVDO::setAnalogSetpointsDual(double start1, double end1, double start2, double end2) {
    channels[0].startValue = start1;
    channels[0].endValue = end1;
    channels[1].startValue = start2;
    channels[1].endValue = end2;
    return 1;
}

int OWSTargetHVDO::getAnalogSetpointsDual(double& start1, double& end1, double& start2, double& end2) {
    start1 = channels[0].startValue;
    end1 = channels[0].endValue;
    start2 = channels[1].startValue;
    end2 = channels[1].endValue;
    return 1;
}

int OWSTargetHVDO::calculateAnalog() {
    return calculateChannels();
}

// Output 1 selects channel 0 and output 2 selects channel 1. Any other number fails with the
// out-of-range message before any register or offset changes.
int OWSTargetHVDO::correctDual(double measuredStart, double measuredEnd, int output) {
    if (output != 1 && output != 2) {
        fail({hostString(msgOutOfRange), "output " + std::to_string(output)});
        return 0;
    }
    return correctChannels(output == 1, output == 2, measuredStart, measuredEnd);
}

// Offset and gain are computed afresh from both channels' set points. The calculation fails when
// either channel's start or end value has no converter count for the output type.
double OWSTargetHVDO::calculateCycletime() {
    const auto first = channelOffsetGain(channels[0]);
    const auto second = channelOffsetGain(channels[1]);
    if (!first || !second) {
        fail({hostString(msgOutOfRange), "output type " + std::to_string(outputType)});
        return 0.0;
    }
    // The offsets just computed, not those of an earlier calculation: after
    // a change of set points the stored ones belong to other set points.
    const double base = first->offset > 0.0 || second->offset > 0.0
                            ? cycleBase
                            : cycleBase - std::min(first->offset, second->offset);
    // When both offsets are zero or negative, the base grows by the more negative one. For
    // example, offsets of -3e-6 and -1e-6 give a base of 24.5e-6. The slower channel's offset plus
    // base plus gain, plus the 181e-6 tail, is the result.
    return std::max(first->offset + base + first->gain, second->offset + base + second->gain) + cycleTail;
}

// Only the code is stored here. writeHardwareControlByte sends it to the sensor.
int OWSTargetHVDO::setChargePumpStages(int stages) {
    switch (stages) {
    case 1:
        chargePumpCode_ = 0;
        break;
    case 2:
        chargePumpCode_ = 2;
        break;
    case 4:
        chargePumpCode_ = 3;
        break;
    default:
        fail({formatHostMessage(msgChargePumpStages, stages)});
        return 0;
    }
    succeed();
    return 1;
}

// The code goes out as the single byte at hardwareControlAddress. On failure, writeByte has
// already reported the message.
int OWSTargetHVDO::writeHardwareControlByte() {
    if (writeByte(hardwareControlAddress, static_cast<std::uint8_t>(chargePumpCode_),
                  msgHardwareControlByte) != 1)
        return 0;
    succeed();
    return 1;
}
