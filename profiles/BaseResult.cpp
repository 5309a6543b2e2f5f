// Judging, truncating, printing and overriding one measured quantity.
#include "profiles/BaseResult.h"

#include "core/LanguageManager.h"
#include "core/Registry.h"
#include "core/StationMessages.h"
#include "platform/Numbers.h"
#include "profiles/DUTInfo.h"
#include "profiles/OperatorAnswer.h"
#include "profiles/ResultLimits.h"

#include <cmath>
#include <strings.h>

namespace {

// Host text numbers naming units 0 to 13; anything else is "not available".
constexpr unsigned unitTexts[] = {51, 21, 52, 53, 54, 55, 192, 197, 225, 226, 269, 272, 284, 332};
// Used by getUnitString for any unit outside 0 to 13, including the default unitNone (14), so an
// unconfigured result still gets a unit text.
constexpr unsigned unitOtherText = 15;
constexpr unsigned amplitudeText = 104;

// Case folding is whatever strcasecmp does, so "FREQUENCY" and "frequency" both match "Frequency".
bool equalsIgnoringCase(const std::string& a, const char* b) {
    return ::strcasecmp(a.c_str(), b) == 0;
}

} // namespace

BaseResult::BaseResult(DUTInfo* record) : dut(record) {}

BaseResult::~BaseResult() = default;

// Everything after "Enabled" is read only when it is exactly 1, so a disabled result keeps its
// default unit, mode and unset limits. A last argument of 0 marks a value reported when missing, 1
// a silent one.
void BaseResult::readConfig(Registry* key) {
    enabled = key->getValueInt("Enabled", 0, 0);
    if (enabled != 1) {
        return;
    }
    int language = LanguageManager::instance()->getCurrentLanguage();
    key->getValueString(platform::formatC("Description_Lang%d", language), description, "", 0);
    unit = key->getValueInt("Unit", unitNone, 0);
    mode = key->getValueInt("Mode", modeRegistry, 1);
    key->getValueString("DatabaseExportField", databaseExportField, "", 1);
    flags = static_cast<std::uint32_t>(key->getValueInt("Flags", 0, 1));
    decimalPlaces = key->getValueInt("DecimalPlaces", -1, 1);
    // Database modes keep their limits out of the registry: only the field name is read here, and
    // setValue or loadLimits fetch the limits per device through lookUpLimits.
    if (mode != modeRegistry) {
        key->getValueString("DatabaseField", databaseField, "", 0);
        return;
    }
    // A pass/fail result is judged by value == 1.0 alone, so it reads no limits at all.
    if (unit == unitPassFail) {
        return;
    }
    // Missing limits take the unset sentinels, and hasLimit treats a limit equal to its sentinel
    // as absent.
    errorLow = key->getValueDouble("ErrorLow", unsetLow, 0);
    warningLow = key->getValueDouble("WarningLow", unsetLow, 1);
    warningHigh = key->getValueDouble("WarningHigh", unsetHigh, 1);
    errorHigh = key->getValueDouble("ErrorHigh", unsetHigh, 0);
}

// Checks run in this order: error high, warning high, error low (or NaN), warning low. Example
// with errorLow 0.5, warningLow 1.0, warningHigh 9.0, errorHigh 10.0: a value of 9.5 is not above
// 10 but is above 9, so it gets statusAboveWarningHigh, which didPass still counts as a pass.
void BaseResult::setValue(double v) {
    value = v;
    // Truncation comes before judging, so with 3 places a value of 9.0007 is stored and judged as
    // 9.0.
    if (decimalPlaces != -1) {
        roundToDecimalPlaces();
    }
    if (unit == unitPassFail) {
        status = value == 1.0 ? statusPassed : statusBelowErrorLow;
        return;
    }
    // In database modes the limits are looked up again for every value. Registry mode skips the
    // look-up through short-circuiting. An answer other than 1 leaves statusNoLimits, which
    // didPass counts as a failure.
    if (mode != modeRegistry && lookUpLimits() != 1) {
        status = statusNoLimits;
        return;
    }
    // No comparison holds for a value that is no number: it must not pass.
    if (value > errorHigh) {
        status = statusAboveErrorHigh;
    } else if (value > warningHigh) {
        status = statusAboveWarningHigh;
    } else if (std::isnan(value) || errorLow > value) {
        status = statusBelowErrorLow;
    } else if (warningLow > value) {
        status = statusBelowWarningLow;
    } else {
        status = statusPassed;
    }
    // The operator is asked only when the limitOverride flag is set, the value did not pass
    // (warnings included), is a number, and exceeds errorHigh by no more than
    // linearityOverrideLimit. Example: errorHigh 2.0 and override limit 0.5: a value of 2.4 asks,
    // 2.6 keeps its failure.
    if ((flags & limitOverride) != 0 && status != statusPassed && !std::isnan(value) &&
        !(value > errorHigh + linearityOverrideLimit)) {
        processOverride();
    }
}

// Example with 2 places: 1.239 becomes 123.9, then 123, then 1.23. A negative value is also cut
// toward zero: -1.239 becomes -1.23. Zero places, or any negative count other than -1, just
// truncate to an integer.
void BaseResult::roundToDecimalPlaces() {
    // Truncated toward zero through repeated steps of 10, the way stored
    // results have always been cut; std::trunc keeps huge values intact.
    if (decimalPlaces > 0) {
        for (int i = 0; i < decimalPlaces; ++i) {
            value *= 10.0;
        }
        value = std::trunc(value);
        for (int i = 0; i < decimalPlaces; ++i) {
            value /= 10.0;
        }
    } else {
        value = std::trunc(value);
    }
}

void BaseResult::processOverride() {
    // The result's own address travels with the message so the UI can show it. Only an answer of
    // 1, stored from the UI thread through setUIEventResult, turns the status to passed; any other
    // answer leaves the status as it was.
    int answer = askOperator(uiEventResult, msgResultOverride, reinterpret_cast<std::uintptr_t>(this), 0);
    if (answer == 1) {
        status = statusPassed;
    }
}

int BaseResult::lookUpLimits() {
    std::uint32_t lookupFlags = flags;
    // Linearity mode adds the limitLinearity bit only to the flags passed to lookUpResultLimits;
    // the stored flags are unchanged.
    if (mode == modeDatabaseLinearity) {
        lookupFlags |= limitLinearity;
    }
    std::string output;
    // The override output is passed on only when one is set and the description is not "Frequency"
    // in any case; otherwise the look-up gets an empty output.
    if (!overrideOutput.empty() && !equalsIgnoringCase(description, "Frequency")) {
        output = overrideOutput;
    }
    return lookUpResultLimits(dut, this, lookupFlags, output);
}

int BaseResult::loadLimits() {
    return mode == modeRegistry ? 1 : lookUpLimits();
}

// Registry mode counts as limited only when all four limits differ from their sentinels. Database
// modes ask the table with limitCountOnly and return its answer unchanged. Any other mode has no
// limit.
int BaseResult::hasLimit() {
    if (mode == modeRegistry) {
        return (warningLow != unsetLow && errorLow != unsetLow && warningHigh != unsetHigh &&
                errorHigh != unsetHigh)
                   ? 1
                   : 0;
    }
    if (mode == modeDatabase || mode == modeDatabaseLinearity) {
        std::uint32_t countFlags = mode == modeDatabase ? limitCountOnly : (limitCountOnly | limitLinearity);
        return lookUpResultLimits(dut, this, countFlags, overrideOutput);
    }
    return 0;
}

// A result never evaluated and both warning statuses count as passes; both error statuses and
// statusNoLimits count as failures.
int BaseResult::didPass() const {
    switch (status) {
    case statusNotEvaluated:
    case statusPassed:
    case statusBelowWarningLow:
    case statusAboveWarningHigh:
        return 1;
    default:
        return 0;
    }
}

// Registry limits survive a reset because only readConfig sets them. Database limits are forgotten
// because they are fetched again per device. With the operator cleared, isOverridden answers 0.
void BaseResult::reset() {
    status = statusNotEvaluated;
    value = 0.0;
    if (mode == modeDatabase || mode == modeDatabaseLinearity) {
        errorLow = warningLow = unsetLow;
        errorHigh = warningHigh = unsetHigh;
        linearityOverrideLimit = 0.0;
    }
    overrideOutput.clear();
    overrideOperator.clear();
}

namespace {

// Percent values are held as fractions: 0.0125 prints as "1.250". Other units print with six
// decimals, so 2.5 prints as "2.500000".
std::string numberText(int unit, double v) {
    if (unit == BaseResult::unitPercent) {
        return platform::formatC("%01.03f", v * 100.0);
    }
    return platform::formatC("%01.06f", v);
}

} // namespace

void BaseResult::getValue(std::string& text) const {
    if (unit == unitPassFail) {
        // Only exactly 1.0 prints as "1"; any other value prints as "0", matching how setValue
        // judges pass/fail.
        text = value == 1.0 ? "1" : "0";
        return;
    }
    text = numberText(unit, value);
}

void BaseResult::getLimits(double& low, double& high) const {
    low = errorLow;
    high = errorHigh;
}

void BaseResult::getWarnings(double& low, double& high) const {
    low = warningLow;
    high = warningHigh;
}

void BaseResult::getLimits(std::string& low, std::string& high) const {
    if (unit == unitPassFail) {
        low = "0";
        high = "1";
        return;
    }
    // An unset limit prints as five asterisks instead of the sentinel's tiny or huge number.
    low = errorLow == unsetLow ? "*****" : numberText(unit, errorLow);
    high = errorHigh == unsetHigh ? "*****" : numberText(unit, errorHigh);
}

void BaseResult::setLimits(double low, double high) {
    errorLow = low;
    errorHigh = high;
}

void BaseResult::setWarnings(double low, double high) {
    warningLow = low;
    warningHigh = high;
}

void BaseResult::setUnit(int value) {
    // Out-of-range values leave the unit as it was, so unitNone can only come from the default or
    // from readConfig.
    if (value >= 0 && value <= 13) {
        unit = value;
    }
}

void BaseResult::getUnitString(std::string& text) const {
    unsigned id = (unit >= 0 && unit <= 13) ? unitTexts[unit] : unitOtherText;
    // Cleared first so that text is left empty when loadString fails.
    text.clear();
    loadString(id, text);
}

int BaseResult::isAmplitude() const {
    std::string amplitude;
    // When the host text cannot be loaded the answer is 0, without any comparison.
    if (!loadString(amplitudeText, amplitude)) {
        return 0;
    }
    return equalsIgnoringCase(description, amplitude.c_str()) ? 1 : 0;
}

int BaseResult::getDUTNumber() const {
    return dut != nullptr ? dut->dutNumber : 0;
}

BaseResult* BaseResult::duplicateThisResult(DUTInfo* other) const {
    // Fields are copied one by one because copying is deleted and the atomics must go through load
    // and store. The copy points at `other`, not at this result's record.
    auto* copy = new BaseResult(other);
    copy->enabled = enabled;
    copy->forceUIUpdateMark.store(forceUIUpdateMark.load());
    copy->status = status;
    copy->unit = unit;
    copy->mode = mode;
    copy->decimalPlaces = decimalPlaces;
    copy->uiEventResult.store(uiEventResult.load());
    copy->flags = flags;
    copy->value = value;
    copy->warningLow = warningLow;
    copy->warningHigh = warningHigh;
    copy->errorLow = errorLow;
    copy->errorHigh = errorHigh;
    copy->linearityOverrideLimit = linearityOverrideLimit;
    copy->description = description;
    copy->databaseField = databaseField;
    copy->databaseExportField = databaseExportField;
    copy->overrideOutput = overrideOutput;
    copy->overrideOperator = overrideOperator;
    return copy;
}
