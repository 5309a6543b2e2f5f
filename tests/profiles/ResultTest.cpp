// Results: configuration from the registry, judgement, truncation, texts,
// database limits through a fake look-up, the operator override and reset.
#include "profiles/BaseResult.h"

#include "core/HiveStore.h"
#include "core/HostStrings.h"
#include "core/LanguageManager.h"
#include "core/Registry.h"
#include "core/StationMessages.h"
#include "core/TempHive.h"
#include "platform/Clock.h"
#include "platform/MessageTarget.h"
#include "platform/Report.h"
#include "profiles/DUTInfo.h"
#include "profiles/OperatorAnswer.h"
#include "profiles/ResultLimits.h"
#include "support/FakeClock.h"
#include "support/QueueMessageTarget.h"
#include "support/ReportCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace {

// The values a result holds for limits that are not set; LimitTextsShowUnsetLimitsAsStars shows
// their text as five stars.
constexpr double unsetLow = BaseResult::unsetLow;
constexpr double unsetHigh = BaseResult::unsetHigh;

// A result whose mode and decimal places a test can set without a registry.
class TestResult : public BaseResult {
public:
    // Sets mode and enabled directly, so a result is judged without reading a registry key. In the
    // default mode the limits set on the result are used and no look-up is made.
    explicit TestResult(DUTInfo* dut, int resultMode = modeRegistry) : BaseResult(dut) {
        mode = resultMode;
        enabled = 1;
    }
    void setDecimalPlaces(int places) { decimalPlaces = places; }
    void setDescription(const std::string& text) { description = text; }
};

// Stands in for the limits table: answers every look-up with one row (or
// none) and remembers what it was asked.
struct FakeLimits {
    // One record per look-up call.
    struct Call {
        std::uint32_t flags;
        std::string outputOverride;
        std::string recordOutput; // the record's output code while the look-up runs
    };
    // 1 means the look-up finds a row; 0 means none, which leaves a database result without limits
    // (status 6).
    int answer = 1;
    // The defaults used by every test that does not change them: an error band of -1 to 1 and a
    // warning band of -0.5 to 0.5.
    double errorLow = -1.0, errorHigh = 1.0, warningLow = -0.5, warningHigh = 0.5, overrideDelta = 0.0;
    std::vector<Call> calls;
    ResultLimitLookup previous;

    // Installs the look-up for the object's lifetime and keeps the previous one. The lambda holds
    // this, so the object must stay where it was built while installed. Count-only calls return
    // the answer without setting any limits.
    FakeLimits() {
        previous = setResultLimitLookup(
            [this](DUTInfo* dut, BaseResult* result, std::uint32_t flags, const std::string& outputOverride) {
                // The record's output code is read during the call, so a test can check that an
                // override output is passed as an argument while the record keeps its own code.
                calls.push_back({flags, outputOverride, dut->outputCode});
                if (answer == 1 && (flags & limitCountOnly) == 0) {
                    result->setLimits(errorLow, errorHigh);
                    result->setWarnings(warningLow, warningHigh);
                    result->setLinearityOverrideLimit(overrideDelta);
                }
                return answer;
            });
    }
    ~FakeLimits() { setResultLimitLookup(previous); }
};

// ---- judgement --------------------------------------------------------------

struct JudgeCase {
    double errorLow, warningLow, warningHigh, errorHigh;
    double value;
    int status;
};

// Statuses by band, as the cases show: 1 inside, 2 below the error low, 3 in the lower warning
// band, 4 in the upper warning band, 5 above the error high. A value on a limit counts inside that
// limit's band, so 1.0 with error high 1.0 gives 4, not 5.
TEST(ResultJudgement, FirstMatchingBandWinsAndLimitsLieInside) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // With warnings unset, the lower warning band is everything below the tiny positive sentinel.
    // So 0.0 counts as a low warning (3), while 0.5 and 1.0 still pass.
    const JudgeCase cases[] = {
        // Both bands set.
        {-1.0, -0.5, 0.5, 1.0, 0.5, 1},
        {-1.0, -0.5, 0.5, 1.0, 0.6, 4},
        {-1.0, -0.5, 0.5, 1.0, 1.0, 4},
        {-1.0, -0.5, 0.5, 1.0, 1.000001, 5},
        {-1.0, -0.5, 0.5, 1.0, -0.6, 3},
        {-1.0, -0.5, 0.5, 1.0, -1.0, 3},
        {-1.0, -0.5, 0.5, 1.0, -1.01, 2},
        // Warnings unset: the lower one is the tiny positive DBL_MIN.
        {-1.0, unsetLow, unsetHigh, 1.0, 0.5, 1},
        {-1.0, unsetLow, unsetHigh, 1.0, 1.0, 1},
        {-1.0, unsetLow, unsetHigh, 1.0, 0.0, 3},
        {-1.0, unsetLow, unsetHigh, 1.0, -1.0, 3},
        // Nothing set: zero and below fail, no value is above DBL_MAX.
        {unsetLow, unsetLow, unsetHigh, unsetHigh, 5.0, 1},
        {unsetLow, unsetLow, unsetHigh, unsetHigh, 0.0, 2},
        {unsetLow, unsetLow, unsetHigh, unsetHigh, -5.0, 2},
        {unsetLow, unsetLow, unsetHigh, unsetHigh, 1e308, 1},
        // A value that is no number never passes.
        {-1.0, -0.5, 0.5, 1.0, nan, 2},
    };
    for (const JudgeCase& c : cases) {
        DUTInfo dut;
        TestResult r(&dut);
        // Unit 0 is judged by the bands; the pass/fail unit ignores them, as the next test shows.
        r.setUnit(0);
        r.setLimits(c.errorLow, c.errorHigh);
        r.setWarnings(c.warningLow, c.warningHigh);
        r.setValue(c.value);
        EXPECT_EQ(r.getStatus(), c.status)
            << "value " << c.value << " limits " << c.errorLow << ".." << c.errorHigh;
    }
}

TEST(ResultJudgement, PassFailUnitTakesOnlyExactlyOne) {
    DUTInfo dut;
    TestResult r(&dut);
    r.setUnit(BaseResult::unitPassFail);
    r.setLimits(5.0, 6.0); // limits play no part in a pass/fail check
    std::string text, low, high;
    // Under the pass/fail unit only 1.0 passes. 0.999 gives status 2 and the text "0", and the
    // limit texts are 0 and 1 whatever limits were set.
    r.setValue(1.0);
    r.getValue(text);
    EXPECT_EQ(r.getStatus(), 1);
    EXPECT_EQ(text, "1");
    r.setValue(0.999);
    r.getValue(text);
    EXPECT_EQ(r.getStatus(), 2);
    EXPECT_EQ(text, "0");
    r.getLimits(low, high);
    EXPECT_EQ(low, "0");
    EXPECT_EQ(high, "1");
}

TEST(ResultJudgement, DidPassByStatus) {
    // status -> didPass; set through judgements so the real path sets them.
    const std::pair<double, int> values[] = {{0.0, 1}, {0.1, 1}, {-2.0, 0}, {-0.7, 1}, {0.7, 1}, {2.0, 0}};
    DUTInfo dut;
    TestResult fresh(&dut);
    EXPECT_EQ(fresh.getStatus(), 0);
    EXPECT_EQ(fresh.didPass(), 1);
    // Each status gets a new result, so no earlier value affects it.
    for (std::size_t i = 1; i < std::size(values); ++i) {
        TestResult r(&dut);
        r.setLimits(-1.0, 1.0);
        r.setWarnings(-0.5, 0.5);
        r.setValue(values[i].first);
        EXPECT_EQ(r.getStatus(), static_cast<int>(i));
        EXPECT_EQ(r.didPass(), values[i].second) << "status " << i;
    }
    // With no limits row, a database result gets status 6, which does not count as passed.
    FakeLimits limits;
    limits.answer = 0;
    TestResult noLimits(&dut, BaseResult::modeDatabase);
    noLimits.setValue(0.0);
    EXPECT_EQ(noLimits.getStatus(), 6);
    EXPECT_EQ(noLimits.didPass(), 0);
}

// ---- truncation -------------------------------------------------------------

struct TruncCase {
    int places;
    double value;
    double stored;
};

TEST(ResultTruncation, CutsTowardZeroInStepsOfTen) {
    const TruncCase cases[] = {
        {2, 0.57, 0.5599999999999999}, // the repeated steps show, 57 x 0.01 would not
        {0, 2.9, 2.0},
        {2, 1.23456, 1.23},
        {2, -1.239, -1.23},
        {-1, 1.23456, 1.23456}, // -1 keeps the value as given
        {-3, -2.9, -2.0},       // below 0 only the integer part is taken
        {3, 0.0005, 0.0},
    };
    for (const TruncCase& c : cases) {
        DUTInfo dut;
        TestResult r(&dut);
        r.setDecimalPlaces(c.places);
        r.setValue(c.value);
        EXPECT_EQ(r.getValue(), c.stored) << c.value << " with " << c.places << " places";
    }
}

// Truncation leaves values far outside the integer range as they are: 1e300 within a relative
// 1e-12, and -4e18 and -1e200 exactly.
TEST(ResultTruncation, ValuesBeyondEveryIntegerTypeStayIntact) {
    DUTInfo dut;
    TestResult r(&dut);
    r.setDecimalPlaces(2);
    r.setValue(1e300);
    EXPECT_NEAR(r.getValue() / 1e300, 1.0, 1e-12);
    r.setValue(-4e18);
    EXPECT_EQ(r.getValue(), -4e18);
    r.setDecimalPlaces(0);
    r.setValue(-1e200);
    EXPECT_EQ(r.getValue(), -1e200);
}

// ---- text forms -------------------------------------------------------------

struct TextCase {
    int unit;
    double value;
    const char* text;
};

// Unit 9 prints the value times 100 with three decimals, so 0.1234 gives 12.340. Units 0 and 14
// print six decimals, so 1e-7 shows as 0.000000. Unit 3 prints 1 for 1.0 and 0 for 2.0.
TEST(ResultText, ValueTextByUnit) {
    const TextCase cases[] = {
        {9, 0.1234, "12.340"}, {0, 0.1234, "0.123400"}, {0, -2.5, "-2.500000"},
        {3, 1.0, "1"},         {3, 2.0, "0"},           {14, 1e-7, "0.000000"},
    };
    for (const TextCase& c : cases) {
        DUTInfo dut;
        TestResult r(&dut);
        r.setUnit(c.unit);
        r.setValue(c.value);
        std::string text;
        r.getValue(text);
        EXPECT_EQ(text, c.text) << "unit " << c.unit;
    }
}

// A new result has both limits unset. Each side turns into stars on its own, and unit 9 prints a
// set limit times 100, so 0.015 shows as 1.500.
TEST(ResultText, LimitTextsShowUnsetLimitsAsStars) {
    DUTInfo dut;
    TestResult r(&dut);
    std::string low, high;
    r.getLimits(low, high);
    EXPECT_EQ(low, "*****");
    EXPECT_EQ(high, "*****");
    r.setLimits(-0.25, unsetHigh);
    r.getLimits(low, high);
    EXPECT_EQ(low, "-0.250000");
    EXPECT_EQ(high, "*****");
    r.setUnit(9);
    r.setLimits(unsetLow, 0.015);
    r.getLimits(low, high);
    EXPECT_EQ(low, "*****");
    EXPECT_EQ(high, "1.500");
}

TEST(ResultText, UnitNamesAndAmplitudeComeFromTheApplicationsTexts) {
    // Resets the host texts, so the expectations compare against hostString rather than fixed
    // words.
    resetHostStrings();
    DUTInfo dut;
    TestResult r(&dut);
    std::string unitName;
    r.getUnitString(unitName);
    // A new result's unit is 14, whose name is text 15.
    EXPECT_EQ(unitName, hostString(15)); // unit 14: none
    r.setUnit(9);
    r.getUnitString(unitName);
    EXPECT_EQ(unitName, hostString(226));
    r.setUnit(14); // ignored: only 0 to 13 are taken
    EXPECT_EQ(r.getUnit(), 9);
    r.setUnit(-1);
    EXPECT_EQ(r.getUnit(), 9);

    // The unit name is fetched on each call, so changing text 226 changes the next name.
    setHostString(226, "Prozent");
    r.getUnitString(unitName);
    EXPECT_EQ(unitName, "Prozent");

    // isAmplitude compares the whole description with text 104, ignoring case: AMPLITUDE matches,
    // "Amplitude 2" does not.
    setHostString(104, "Amplitude");
    r.setDescription("AMPLITUDE");
    EXPECT_EQ(r.isAmplitude(), 1);
    r.setDescription("Amplitude 2");
    EXPECT_EQ(r.isAmplitude(), 0);
    // Puts the built-in texts back for later tests in the same process.
    resetHostStrings();
}

// ---- configuration ----------------------------------------------------------

class ResultConfig : public TempHive {
protected:
    // Each test captures the reports its reading produces; TearDown shuts the LanguageManager down
    // before the hive is torn down.
    void SetUp() override {
        TempHive::SetUp();
        reports = std::make_unique<platform::ReportCapture>();
    }
    void TearDown() override {
        reports.reset();
        LanguageManager::shutDown();
        TempHive::TearDown();
    }

    // Reads Result0 of DUT0 of profile 1 into `r`.
    void read(BaseResult& r) {
        Registry key;
        ASSERT_EQ(key.openResultKey(1, 0, 0, 0), 1);
        // openResultKey returns 1 when the key opens.
        r.readConfig(&key);
    }

    std::unique_ptr<platform::ReportCapture> reports;
};

// An Enabled of 0 stops the reading. The description stays empty, the unit keeps its default 14
// and nothing is reported, though both values are in the key.
TEST_F(ResultConfig, DisabledResultReadsNothingElse) {
    writeHive("[TestProfiles\\TestProfile1\\Results\\DUT0\\Result0]\n"
              "\"Enabled\"=dword:00000000\n"
              "\"Description_Lang0\"=\"Linearity\"\n"
              "\"Unit\"=dword:00000000\n");
    DUTInfo dut;
    BaseResult r(&dut);
    read(r);
    EXPECT_EQ(r.isEnabled(), 0);
    std::string description;
    r.getDescription(description);
    EXPECT_EQ(description, "");
    EXPECT_EQ(r.getUnit(), 14);
    EXPECT_TRUE(reports->messages().empty());
}

TEST_F(ResultConfig, RegistryModeReadsItsLimitsAndReportsMissingErrorLimits) {
    writeHive("[TestProfiles\\TestProfile1\\Results\\DUT0\\Result0]\n"
              "\"Enabled\"=dword:00000001\n"
              "\"Description_Lang0\"=\"Supply Current\"\n"
              "\"Unit\"=dword:00000002\n"
              "\"DecimalPlaces\"=dword:00000001\n"
              "\"WarningHigh\"=\"19.5\"\n"
              "\"ErrorHigh\"=\"20.0\"\n"
              "\"DatabaseField\"=\"NotReadInRegistryMode\"\n");
    DUTInfo dut;
    BaseResult r(&dut);
    read(r);
    EXPECT_EQ(r.isEnabled(), 1);
    EXPECT_EQ(r.getUnit(), 2);
    EXPECT_EQ(r.getDecimalPlaces(), 1);
    double low = 0, high = 0;
    // ErrorLow is missing, so the low limit stays unset. DatabaseField is in the key, but registry
    // mode leaves the field empty.
    r.getLimits(low, high);
    EXPECT_EQ(low, unsetLow);
    EXPECT_EQ(high, 20.0);
    std::string field;
    r.getDatabaseField(field);
    EXPECT_EQ(field, "");
    // Only the missing "ErrorLow" is reported; the warnings are silent.
    auto messages = reports->messages();
    ASSERT_EQ(messages.size(), 1U);
    EXPECT_NE(messages[0].find("ErrorLow"), std::string::npos);

    r.setValue(19.77); // truncated to 19.7: a warning, not a failure
    EXPECT_EQ(r.getValue(), 19.7);
    // 19.5 < 19.7 <= 20.0 puts the truncated value in the upper warning band.
    EXPECT_EQ(r.getStatus(), 4);
    EXPECT_EQ(r.hasLimit(), 0); // the lower limits are unset
    r.setLimits(1.0, 20.0);
    r.setWarnings(2.0, 19.5);
    EXPECT_EQ(r.hasLimit(), 1);
}

TEST_F(ResultConfig, DatabaseModeReadsItsFieldAndNoLimits) {
    writeHive("[TestProfiles\\TestProfile1\\Results\\DUT0\\Result0]\n"
              "\"Enabled\"=dword:00000001\n"
              "\"Description_Lang0\"=\"Linearity\"\n"
              "\"Unit\"=dword:00000000\n"
              "\"Mode\"=dword:00000002\n"
              "\"Flags\"=dword:00000010\n"
              "\"DatabaseField\"=\"Linearity\"\n"
              "\"DatabaseExportField\"=\"LinearityError\"\n"
              "\"ErrorLow\"=\"-3\"\n");
    DUTInfo dut;
    BaseResult r(&dut);
    read(r);
    // Mode 2 is database linearity: both field names are read, and the ErrorLow in the key is
    // ignored. The low limit therefore stays unset, and no missing limit is reported.
    EXPECT_EQ(r.getMode(), 2);
    EXPECT_EQ(r.isLinearity(), 1);
    EXPECT_EQ(r.getFlags(), 0x10U);
    std::string field, exportField;
    r.getDatabaseField(field);
    r.getDatabaseExportField(exportField);
    EXPECT_EQ(field, "Linearity");
    EXPECT_EQ(exportField, "LinearityError");
    double low = 0, high = 0;
    r.getLimits(low, high);
    EXPECT_EQ(low, unsetLow);
    EXPECT_TRUE(reports->messages().empty());
}

// ---- limits from the database -----------------------------------------------

TEST(ResultDatabaseLimits, LookUpFlagsAndFailure) {
    // Both results ask the fake look-up. 0.7 lies in its upper warning band (4), and 0.2 lies
    // inside (1).
    FakeLimits limits;
    DUTInfo dut;
    dut.outputCode = "A01";
    TestResult plain(&dut, BaseResult::modeDatabase);
    plain.setFlags(0x20);
    plain.setValue(0.7);
    EXPECT_EQ(plain.getStatus(), 4);
    TestResult linearity(&dut, BaseResult::modeDatabaseLinearity);
    linearity.setValue(0.2);
    EXPECT_EQ(linearity.getStatus(), 1);
    ASSERT_EQ(limits.calls.size(), 2U);
    EXPECT_EQ(limits.calls[0].flags, 0x20U);
    EXPECT_EQ(limits.calls[1].flags, 0x01U); // linearity adds bit 1

    // With no row, the value is stored but not judged (status 6), and loadLimits reports the same
    // with 0.
    limits.answer = 0;
    plain.setValue(0.3);
    EXPECT_EQ(plain.getStatus(), 6);
    EXPECT_EQ(plain.getValue(), 0.3); // kept, not judged

    EXPECT_EQ(plain.loadLimits(), 0);
    EXPECT_EQ(plain.getStatus(), 6);
    // A registry-mode result loads its limits without a look-up and returns 1.
    TestResult registry(&dut);
    std::size_t before = limits.calls.size();
    EXPECT_EQ(registry.loadLimits(), 1);
    EXPECT_EQ(limits.calls.size(), before); // registry limits need no look-up
}

TEST(ResultDatabaseLimits, NoInstalledLookUpMeansNoLimits) {
    // With an empty look-up installed, a database result has no limits (status 6); the previous
    // look-up is put back at the end.
    ResultLimitLookup previous = setResultLimitLookup({});
    DUTInfo dut;
    TestResult r(&dut, BaseResult::modeDatabase);
    r.setValue(1.0);
    EXPECT_EQ(r.getStatus(), 6);
    setResultLimitLookup(previous);
}

TEST(ResultDatabaseLimits, OverrideOutputGoesToTheLookUpNotIntoTheRecord) {
    FakeLimits limits;
    DUTInfo dut;
    dut.outputCode = "A01";
    TestResult r(&dut, BaseResult::modeDatabase);
    r.setDescription("Linearity");
    r.setOverrideOutput("V02");
    r.setValue(0.1);
    TestResult frequency(&dut, BaseResult::modeDatabase);
    frequency.setDescription("FREQUENCY");
    frequency.setOverrideOutput("V02");
    frequency.setValue(0.1);
    // The first call gets V02 as an argument while the record still holds A01. A result described
    // as FREQUENCY passes an empty override, and the record's output code never changes.
    ASSERT_EQ(limits.calls.size(), 2U);
    EXPECT_EQ(limits.calls[0].outputOverride, "V02");
    EXPECT_EQ(limits.calls[0].recordOutput, "A01");
    EXPECT_EQ(limits.calls[1].outputOverride, ""); // frequencies use the device's own output
    EXPECT_EQ(dut.outputCode, "A01");
}

TEST(ResultDatabaseLimits, HasLimitCountsWithItsOwnFlags) {
    FakeLimits limits;
    DUTInfo dut;
    struct Case {
        int mode;
        std::uint32_t flags;
        int answer;
    };
    // hasLimit asks with flags of its own, 8 for mode 1 and 9 for mode 2, whatever flags the
    // result carries (0x30). It keeps the override output even for a frequency and returns the
    // look-up's answer.
    for (Case c : {Case{1, 8, 1}, Case{2, 9, 1}, Case{1, 8, 0}}) {
        limits.calls.clear();
        limits.answer = c.answer;
        TestResult r(&dut, c.mode);
        r.setFlags(0x30);
        r.setDescription("Frequency"); // no exception for counting
        r.setOverrideOutput("V02");
        EXPECT_EQ(r.hasLimit(), c.answer);
        ASSERT_EQ(limits.calls.size(), 1U);
        EXPECT_EQ(limits.calls[0].flags, c.flags);
        EXPECT_EQ(limits.calls[0].outputOverride, "V02");
        double low = 0, high = 0;
        r.getLimits(low, high);
        EXPECT_EQ(high, unsetHigh); // counting sets nothing
    }
    // Mode 7 reports no limit.
    TestResult odd(&dut, 7);
    EXPECT_EQ(odd.hasLimit(), 0);
}

TEST(ResultDatabaseLimits, ResetForgetsDatabaseLimitsButKeepsRegistryLimits) {
    FakeLimits limits;
    limits.overrideDelta = 0.5;
    DUTInfo dut;
    TestResult fromDatabase(&dut, BaseResult::modeDatabase);
    TestResult fromRegistry(&dut);
    fromRegistry.setLimits(-2.0, 2.0);
    // Both results get an override and a value, then a reset; status, value and override return to
    // 0 in each.
    for (TestResult* r : {&fromDatabase, &fromRegistry}) {
        r->setOverrideOutput("V02");
        r->setOverrideOperator("Anna");
        r->setValue(0.3);
        EXPECT_EQ(r->isOverridden(), 1);
        r->reset();
        EXPECT_EQ(r->getStatus(), 0);
        EXPECT_EQ(r->getValue(), 0.0);
        EXPECT_EQ(r->isOverridden(), 0);
    }
    // The database result's limits, warnings and override limit return to unset, while the
    // registry result keeps the -2..2 set on it.
    double low = 0, high = 0, wlow = 0, whigh = 0;
    fromDatabase.getLimits(low, high);
    fromDatabase.getWarnings(wlow, whigh);
    EXPECT_EQ(low, unsetLow);
    EXPECT_EQ(high, unsetHigh);
    EXPECT_EQ(wlow, unsetLow);
    EXPECT_EQ(whigh, unsetHigh);
    EXPECT_EQ(fromDatabase.getLinearityOverrideLimit(), 0.0);
    fromRegistry.getLimits(low, high);
    EXPECT_EQ(low, -2.0);
    EXPECT_EQ(high, 2.0);
    // The override output was emptied: the next look-up uses the record's output.
    limits.calls.clear();
    fromDatabase.setValue(0.1);
    ASSERT_EQ(limits.calls.size(), 1U);
    EXPECT_EQ(limits.calls[0].outputOverride, "");
}

TEST(ResultDatabaseLimits, DuplicateCopiesEverythingButTheRecord) {
    FakeLimits limits;
    limits.overrideDelta = 0.25;
    DUTInfo dut, other;
    other.dutNumber = 4;
    TestResult r(&dut, BaseResult::modeDatabaseLinearity);
    r.setUnit(9);
    r.setDecimalPlaces(3);
    r.setFlags(0x22);
    r.setDescription("Linearity");
    r.setOverrideOutput("V02");
    r.setOverrideOperator("Anna");
    r.setValue(0.61234);
    r.setForceUIUpdate();
    // The copy belongs to the other DUT and takes its number, 4. Every setting, the value, the
    // status, the limits and the pending UI update are copied.
    std::unique_ptr<BaseResult> copy(r.duplicateThisResult(&other));
    EXPECT_EQ(copy->getDUT(), &other);
    EXPECT_EQ(copy->getDUTNumber(), 4);
    EXPECT_EQ(copy->getValue(), r.getValue());
    EXPECT_EQ(copy->getStatus(), r.getStatus());
    EXPECT_EQ(copy->getUnit(), 9);
    EXPECT_EQ(copy->getMode(), 2);
    EXPECT_EQ(copy->getDecimalPlaces(), 3);
    EXPECT_EQ(copy->getFlags(), 0x22U);
    EXPECT_EQ(copy->isEnabled(), 1);
    EXPECT_EQ(copy->isOverridden(), 1);
    EXPECT_EQ(copy->getLinearityOverrideLimit(), 0.25);
    double low = 0, high = 0;
    copy->getLimits(low, high);
    EXPECT_EQ(high, 1.0);
    std::string text;
    copy->getDescription(text);
    EXPECT_EQ(text, "Linearity");
    // forceUIUpdate reports 1 once and then 0; reading the copy's flag does not clear the
    // original's.
    EXPECT_EQ(copy->forceUIUpdate(), 1);
    EXPECT_EQ(copy->forceUIUpdate(), 0);
    EXPECT_EQ(r.forceUIUpdate(), 1);
}

// ---- operator override ------------------------------------------------------

class ResultOverride : public ::testing::Test {
protected:
    // Error high 1.0, warning high 0.8 and override limit 0.5 for every override test. So 1.4 (0.4
    // past the limit) is close enough to be asked about, and 1.6 (0.6 past) is not.
    void SetUp() override {
        platform::setMainWindow(&window);
        limits.errorHigh = 1.0;
        limits.warningHigh = 0.8;
        limits.overrideDelta = 0.5;
    }
    // The main window and the stop check are global, so each test leaves them empty for the next.
    void TearDown() override {
        platform::setMainWindow(nullptr);
        setStopRequestCheck({});
    }

    // Answers the next override question with `answer` from another thread,
    // as the station application's UI thread does.
    std::thread answerWith(int answer) {
        // Waits for one posted message, with a timeout of 30000 in take's units. Only an override
        // question is answered, through the result address in wParam, which lets the waiting
        // setValue in the test thread finish.
        return std::thread([this, answer] {
            platform::WindowMessage m;
            if (window.take(m, 30000) && m.message == msgResultOverride) {
                reinterpret_cast<BaseResult*>(m.wParam)->setUIEventResult(answer);
            }
        });
    }

    platform::QueueMessageTarget window;
    FakeLimits limits;
    DUTInfo dut;
};

TEST_F(ResultOverride, NarrowFailureAsksAndTheAnswerDecides) {
    // Answer 1 turns the failure into a pass; answer 0 leaves status 5. The look-up sees the
    // override bit together with the linearity bit.
    for (int answer : {1, 0}) {
        TestResult r(&dut, BaseResult::modeDatabaseLinearity);
        r.setFlags(limitOverride);
        std::thread ui = answerWith(answer);
        r.setValue(1.4);
        ui.join();
        EXPECT_EQ(r.getStatus(), answer == 1 ? 1 : 5) << "answer " << answer;
        EXPECT_EQ(limits.calls.back().flags, limitOverride | limitLinearity);
    }
}

TEST_F(ResultOverride, FailureBeyondTheOverrideLimitDoesNotAsk) {
    TestResult r(&dut, BaseResult::modeDatabaseLinearity);
    r.setFlags(limitOverride);
    r.setValue(1.6);
    EXPECT_EQ(r.getStatus(), 5);
    // Nothing was posted: 1.6 is 0.6 past the error high, beyond the 0.5 override limit.
    EXPECT_EQ(window.size(), 0U);
    // Without the flag nothing is asked either, however narrow the failure.
    TestResult noFlag(&dut, BaseResult::modeDatabaseLinearity);
    noFlag.setValue(1.1);
    EXPECT_EQ(noFlag.getStatus(), 5);
    EXPECT_EQ(window.size(), 0U);
}

TEST_F(ResultOverride, WarningsAskToo) {
    TestResult r(&dut, BaseResult::modeDatabase);
    r.setFlags(limitOverride);
    std::thread ui = answerWith(1);
    // 0.9 lies between the warning high 0.8 and the error high 1.0; the question is asked there
    // too, and answer 1 makes the result a pass.
    r.setValue(0.9);
    ui.join();
    EXPECT_EQ(r.getStatus(), 1);
}

TEST_F(ResultOverride, StopRequestEndsTheWaitWithoutAnAnswer) {
    // The fake clock takes the wait's sleeps, so the test does not really wait; the stop check
    // turns true at its 51st poll.
    platform::FakeClock clock;
    platform::ScopedClock useClock(clock);
    int polls = 0;
    setStopRequestCheck([&] { return ++polls > 50; });
    TestResult r(&dut, BaseResult::modeDatabaseLinearity);
    r.setFlags(limitOverride);
    r.setValue(1.2);
    EXPECT_EQ(r.getStatus(), 5);
    EXPECT_EQ(window.size(), 1U); // the question was posted
    // At least 50 × 100 of sleep shows that the wait slept between its polls.
    EXPECT_GE(clock.totalSlept(), 50U * 100U);
}

TEST_F(ResultOverride, MainWindowGoingAwayEndsTheWait) {
    TestResult r(&dut, BaseResult::modeDatabaseLinearity);
    r.setFlags(limitOverride);
    // The UI thread takes the question and removes the main window instead of answering; the wait
    // then ends with status 5.
    std::thread ui([this] {
        platform::WindowMessage m;
        if (window.take(m, 30000)) {
            platform::setMainWindow(nullptr);
        }
    });
    r.setValue(1.2);
    ui.join();
    EXPECT_EQ(r.getStatus(), 5);

    // No main window at all: nothing to ask, the judged status stays.
    TestResult headless(&dut, BaseResult::modeDatabaseLinearity);
    headless.setFlags(limitOverride);
    headless.setValue(1.2);
    EXPECT_EQ(headless.getStatus(), 5);
}

} // namespace
