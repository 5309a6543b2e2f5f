// The one-output programming target: one set of set points on both channels.
#include "devices/OWSTargetLVDO.h"

// The one-output variant selects the conversions that the channel calculations of the base use.
OWSTargetLVDO::OWSTargetLVDO() : OWSTargetXVDO(owstrim::Variant::oneOutput) {}

int OWSTargetLVDO::libraryTypeLoaded() {
    return 1;
}

void OWSTargetLVDO::reset() {
    OWSTargetXVDO::reset();
}

// Both channels get identical set points, so calculateChannels gives them the same offset and
// gain.
int OWSTargetLVDO::setDisplacementSetpoints(double startMm, double spanMm) {
    for (Channel& channel : channels) {
        channel.startMetres = startMm / 1000.0;
        channel.spanMetres = spanMm / 1000.0;
    }
    timing = owstrim::timingForSpan(spanMm);
    return 1;
}

// Only channel 0 is read, since setDisplacementSetpoints keeps both channels equal.
int OWSTargetLVDO::getDisplacementSetpoints(double& startMm, double& spanMm) {
    startMm = channels[0].startMetres * 1000.0;
    spanMm = channels[0].spanMetres * 1000.0;
    return 1;
}

int OWSTargetLVDO::setAnalogSetpoints(double start, double end) {
    for (Channel& channel : channels) {
        channel.startValue = start;
        channel.endValue = end;
    }
    return 1;
}

int OWSTargetLVDO::getAnalogSetpoints(double& start, double& end) {
    start = channels[0].startValue;
    end = channels[0].endValue;
    return 1;
}

int OWSTargetLVDO::calculateAnalog() {
    return calculateChannels();
}

// One measurement corrects both channels, since they carry one output.
int OWSTargetLVDO::correct(double measuredStart, double measuredEnd) {
    return correctChannels(true, true, measuredStart, measuredEnd);
}
