#pragma once
// One measured quantity of a test: its configuration, its limits (from the
// registry or, per device, from the limits table), the value and the status
// worked out when the value is set, and the operator override of a narrowly
// failed value.
//
// Threads: the test thread sets values; the UI thread answers the override
// question (setUIEventResult) and reads results after the run. The answer and
// the force-update mark are atomic.
#include "core/CObject.h"

#include <atomic>
#include <cfloat>
#include <cstdint>
#include <string>

class DUTInfo;
class Registry;

class BaseResult : public CObject {
public:
    // Status codes.
    static constexpr int statusNotEvaluated = 0;
    static constexpr int statusPassed = 1;
    static constexpr int statusBelowErrorLow = 2;
    static constexpr int statusBelowWarningLow = 3;
    static constexpr int statusAboveWarningHigh = 4;
    static constexpr int statusAboveErrorHigh = 5;
    static constexpr int statusNoLimits = 6;

    // Unit codes with a meaning of their own.
    static constexpr int unitPassFail = 3;
    static constexpr int unitPercent = 9;
    static constexpr int unitNone = 14;

    // Where the limits come from.
    static constexpr int modeRegistry = 0;
    static constexpr int modeDatabase = 1;
    static constexpr int modeDatabaseLinearity = 2;

    // Unset limits: the smallest positive normal double below, the largest above.
    static constexpr double unsetLow = DBL_MIN;
    static constexpr double unsetHigh = DBL_MAX;

    explicit BaseResult(DUTInfo* dut);
    ~BaseResult() override;
    BaseResult(const BaseResult&) = delete;
    BaseResult& operator=(const BaseResult&) = delete;

    // Reads the result's key, which the caller has opened.
    virtual void readConfig(Registry* key);
    // Stores the value (truncated to the decimal places) and judges it.
    virtual void setValue(double value);

    double getValue() const { return value; }
    void getValue(std::string& text) const;
    int getStatus() const { return status; }
    int didPass() const;
    int isEnabled() const { return enabled; }

    // Ready for a new run: not evaluated, value 0, database limits forgotten,
    // no override.
    void reset();
    // 1 in registry mode, else the limit look-up's result; the status stays.
    int loadLimits();
    int hasLimit();

    void getLimits(double& low, double& high) const;
    void getLimits(std::string& low, std::string& high) const;
    void setLimits(double low, double high);
    void setWarnings(double low, double high);
    void setLinearityOverrideLimit(double limit) { linearityOverrideLimit = limit; }
    double getLinearityOverrideLimit() const { return linearityOverrideLimit; }
    void getWarnings(double& low, double& high) const;

    std::uint32_t getFlags() const { return flags; }
    void setFlags(std::uint32_t value) { flags = value; }
    int getMode() const { return mode; }
    int getUnit() const { return unit; }
    int getDecimalPlaces() const { return decimalPlaces; }

    // Units 0 to 13 are taken; anything else is ignored.
    void setUnit(int value);
    void getUnitString(std::string& text) const;

    void getDescription(std::string& text) const { text = description; }
    void getDatabaseField(std::string& text) const { text = databaseField; }
    void getDatabaseExportField(std::string& text) const { text = databaseExportField; }
    void getOverrideOperator(std::string& text) const { text = overrideOperator; }
    void setOverrideOutput(const std::string& output) { overrideOutput = output; }
    void setOverrideOperator(const std::string& name) { overrideOperator = name; }
    int isOverridden() const { return overrideOperator.empty() ? 0 : 1; }

    int isLinearity() const { return mode == modeDatabaseLinearity ? 1 : 0; }
    // 1 when the description is the station's amplitude text (host text 104).
    int isAmplitude() const;

    void setForceUIUpdate() { forceUIUpdateMark.store(1); }
    // 1 once after setForceUIUpdate, else 0.
    int forceUIUpdate() { return forceUIUpdateMark.exchange(0) != 0 ? 1 : 0; }

    void setUIEventResult(int answer) { uiEventResult.store(answer); }
    int getDUTNumber() const;
    DUTInfo* getDUT() const { return dut; }

    // A copy bound to `other` (the caller owns it).
    BaseResult* duplicateThisResult(DUTInfo* other) const;

protected:
    void roundToDecimalPlaces();
    // Asks the operator (message 1082) and waits for the answer; 1 accepts.
    void processOverride();
    // The limit look-up shared by setValue and loadLimits.
    int lookUpLimits();

    int enabled = 0;
    std::atomic<int> forceUIUpdateMark{0};
    int status = statusNotEvaluated;
    int unit = unitNone;
    int mode = modeRegistry;
    int decimalPlaces = -1;
    std::atomic<int> uiEventResult{0};
    std::uint32_t flags = 0;
    DUTInfo* dut;
    double value = 0.0;
    double warningLow = unsetLow;
    double warningHigh = unsetHigh;
    double errorLow = unsetLow;
    double errorHigh = unsetHigh;
    double linearityOverrideLimit = 0.0;
    std::string description;
    std::string databaseField;
    std::string databaseExportField;
    std::string overrideOutput;
    std::string overrideOperator;
};
