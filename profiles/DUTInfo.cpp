// The device-under-test record: reset, copy and the output-type predicates.
#include "profiles/DUTInfo.h"

namespace {

// Both bounds count, so within(14, 1, 14) is true and within(15, 1, 14) is false.
bool within(int code, int low, int high) {
    return code >= low && code <= high;
}

} // namespace

DUTInfo::DUTInfo() = default;

// Every field that is not kept takes its default member initializer from the header (for example
// an output type of 55 and a package type of 2), because the whole record is replaced by a fresh
// default-built one. The kept strings are moved into that fresh record before the move-assignment.
void DUTInfo::reset() {
    DUTInfo fresh;
    fresh.salesOrder = std::move(salesOrder);
    fresh.serialNumber = std::move(serialNumber);
    fresh.modelNumber = std::move(modelNumber);
    fresh.dutNumber = dutNumber;
    *this = std::move(fresh);
}

void DUTInfo::copyFromOtherDUT(const DUTInfo* other) {
    // Comparing with this skips copying a record onto itself.
    if (other != nullptr && other != this) {
        *this = *other;
    }
}

int DUTInfo::inTestMode() const {
    // The comparisons are exact and case-sensitive, so "test" does not count as test mode.
    return (salesOrder.empty() || salesOrder == "TEST" || serialNumber.empty() || serialNumber == "TEST") ? 1
                                                                                                          : 0;
}

int DUTInfo::isRepairUnit() const {
    return (!salesOrder.empty() && salesOrder[0] == 'R') ? 1 : 0;
}

namespace {

// With the default code 55 (noOutput), no range below matches. Example: isVoltageOutput('P') with
// outputType 14 gives 1, and with 15 gives 0.
int byWhich(const DUTInfo& dut, char which, int low, int high) {
    if (which == 'P') {
        return within(dut.outputType, low, high) ? 1 : 0;
    }
    if (which == 'S') {
        return within(dut.secondaryOutputType, low, high) ? 1 : 0;
    }
    return 0;
}

} // namespace

int DUTInfo::isVoltageOutput(char which) const {
    return byWhich(*this, which, 1, 14);
}

int DUTInfo::isCurrentOutput(char which) const {
    return byWhich(*this, which, 17, 20);
}

int DUTInfo::hasAnalogVelocityOutput(char which) const {
    return byWhich(*this, which, 23, 35);
}

int DUTInfo::hasAnalogVelocityWithDirectionOutput(char which) const {
    // The range 24 to 32 lies inside the velocity range 23 to 35, so any type that passes here
    // also passes hasAnalogVelocityOutput.
    return byWhich(*this, which, 24, 32);
}

int DUTInfo::isDigitalOutput() const {
    return within(outputType, 38, 41) ? 1 : 0;
}

int DUTInfo::isZelmarDigitalOutput() const {
    return within(outputType, 44, 46) ? 1 : 0;
}

int DUTInfo::hasSecondaryOutput() const {
    return secondaryOutputType != noOutput ? 1 : 0;
}
