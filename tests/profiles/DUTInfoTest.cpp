// The device record: what reset keeps, copying, and the predicates.
#include "profiles/DUTInfo.h"

#include <gtest/gtest.h>

namespace {

// Every field gets a value that differs from what reset leaves, so the tests can see which fields
// reset changes and which copy takes.
DUTInfo filledRecord() {
    DUTInfo d;
    d.salesOrder = "R1234567";
    d.serialNumber = "4711";
    d.modelNumber = "RHM0500MD701S1G1100";
    d.model = "RH";
    d.style = "M";
    d.outputCode = "S1G1100";
    d.seriesField2 = "A";
    d.partNumber = "PN-1";
    d.digitalAddress = 7;
    d.outputType = 12;
    d.secondaryOutputType = 18;
    d.packageType = 0;
    d.numberOfOutputs = 2;
    d.dutNumber = 3;
    d.strokeLength = 500.0;
    d.nullDistance = 51.0;
    d.customOutputEnd = 9.5;
    d.spareValue4 = 1.0;
    return d;
}

// Sales order, serial number, model number and DUT number must survive reset. Everything else must
// go back to the values asserted below.
TEST(DUTRecord, ResetKeepsWhatTheOperatorEnteredAndTheDUTNumber) {
    DUTInfo d = filledRecord();
    d.reset();
    EXPECT_EQ(d.salesOrder, "R1234567");
    EXPECT_EQ(d.serialNumber, "4711");
    EXPECT_EQ(d.modelNumber, "RHM0500MD701S1G1100");
    EXPECT_EQ(d.dutNumber, 3);
    EXPECT_EQ(d.model, "");
    EXPECT_EQ(d.outputCode, "");
    EXPECT_EQ(d.seriesField2, "");
    EXPECT_EQ(d.partNumber, "");
    EXPECT_EQ(d.digitalAddress, 1);
    EXPECT_EQ(d.outputType, 55);
    EXPECT_EQ(d.secondaryOutputType, 55);
    EXPECT_EQ(d.packageType, 2);
    EXPECT_EQ(d.numberOfOutputs, 1);
    EXPECT_EQ(d.strokeLength, 0.0);
    EXPECT_EQ(d.nullDistance, 0.0);
    EXPECT_EQ(d.customOutputEnd, 0.0);
    EXPECT_EQ(d.spareValue4, 0.0);
}

TEST(DUTRecord, CopyTakesEveryFieldIncludingTheKeptOnes) {
    DUTInfo source = filledRecord();
    DUTInfo target;
    // The source holds values that reset would clear, so this shows that copying takes those
    // fields too.
    target.copyFromOtherDUT(&source);
    EXPECT_EQ(target.salesOrder, "R1234567");
    EXPECT_EQ(target.dutNumber, 3);
    EXPECT_EQ(target.outputCode, "S1G1100");
    EXPECT_EQ(target.secondaryOutputType, 18);
    EXPECT_EQ(target.customOutputEnd, 9.5);
    // A null source must leave the target unchanged.
    target.copyFromOtherDUT(nullptr);
    EXPECT_EQ(target.serialNumber, "4711");
}

// One row per record: the two entered fields and the expected inTestMode and isRepairUnit answers.
struct ModeCase {
    const char* salesOrder;
    const char* serial;
    int testMode;
    int repair;
};

// In the table, an empty or "TEST" value in either field means test mode, while lowercase "test"
// does not. Repair is expected when the sales order starts with uppercase "R", independently of
// test mode, as "R"/"TEST" shows.
TEST(DUTRecord, TestModeAndRepairUnits) {
    const ModeCase cases[] = {
        {"R1234567", "4711", 0, 1}, {"", "4711", 1, 0},     {"TEST", "4711", 1, 0}, {"1234", "", 1, 0},
        {"1234", "TEST", 1, 0},     {"test", "4711", 0, 0}, {"r123", "4711", 0, 0}, {"R", "TEST", 1, 1},
    };
    for (const ModeCase& c : cases) {
        DUTInfo d;
        d.salesOrder = c.salesOrder;
        d.serialNumber = c.serial;
        EXPECT_EQ(d.inTestMode(), c.testMode) << c.salesOrder << "/" << c.serial;
        EXPECT_EQ(d.isRepairUnit(), c.repair) << c.salesOrder;
    }
}

// One row per output code, with the expected answer of each predicate.
struct OutputCase {
    int code;
    int voltage;
    int current;
    int velocity;
    int velocityWithDirection;
    int digital;
    int zelmarDigital;
};

// The rows sit on both sides of each edge. Voltage is expected at 1 and 14 but not 0 or 15,
// current at 17 to 20, analog velocity at 23 to 35, velocity with direction at 24 to 32 only,
// digital at 38 to 41, and the other digital kind at 44 to 46. 55 answers none.
TEST(DUTRecord, OutputTypePredicatesAtTheEdgesOfTheirRanges) {
    const OutputCase cases[] = {
        {0, 0, 0, 0, 0, 0, 0},  {1, 1, 0, 0, 0, 0, 0},  {14, 1, 0, 0, 0, 0, 0}, {15, 0, 0, 0, 0, 0, 0},
        {17, 0, 1, 0, 0, 0, 0}, {20, 0, 1, 0, 0, 0, 0}, {21, 0, 0, 0, 0, 0, 0}, {23, 0, 0, 1, 0, 0, 0},
        {24, 0, 0, 1, 1, 0, 0}, {32, 0, 0, 1, 1, 0, 0}, {33, 0, 0, 1, 0, 0, 0}, {35, 0, 0, 1, 0, 0, 0},
        {36, 0, 0, 0, 0, 0, 0}, {38, 0, 0, 0, 0, 1, 0}, {41, 0, 0, 0, 0, 1, 0}, {44, 0, 0, 0, 0, 0, 1},
        {46, 0, 0, 0, 0, 0, 1}, {47, 0, 0, 0, 0, 0, 0}, {55, 0, 0, 0, 0, 0, 0},
    };
    for (const OutputCase& c : cases) {
        DUTInfo primary;
        primary.outputType = c.code;
        EXPECT_EQ(primary.isVoltageOutput('P'), c.voltage) << c.code;
        EXPECT_EQ(primary.isCurrentOutput('P'), c.current) << c.code;
        EXPECT_EQ(primary.hasAnalogVelocityOutput('P'), c.velocity) << c.code;
        EXPECT_EQ(primary.hasAnalogVelocityWithDirectionOutput('P'), c.velocityWithDirection) << c.code;
        EXPECT_EQ(primary.isDigitalOutput(), c.digital) << c.code;
        EXPECT_EQ(primary.isZelmarDigitalOutput(), c.zelmarDigital) << c.code;
        // The secondary output is tested only by 'S'; other letters answer 0.
        EXPECT_EQ(primary.isVoltageOutput('S'), 0) << c.code;
        EXPECT_EQ(primary.isVoltageOutput('p'), 0) << c.code;

        // isDigitalOutput takes no letter and reads the primary code only, so the secondary-only
        // record must answer 0.
        DUTInfo secondary;
        secondary.secondaryOutputType = c.code;
        EXPECT_EQ(secondary.isVoltageOutput('S'), c.voltage) << c.code;
        EXPECT_EQ(secondary.isCurrentOutput('S'), c.current) << c.code;
        EXPECT_EQ(secondary.hasAnalogVelocityOutput('S'), c.velocity) << c.code;
        EXPECT_EQ(secondary.hasAnalogVelocityWithDirectionOutput('S'), c.velocityWithDirection) << c.code;
        EXPECT_EQ(secondary.isDigitalOutput(), 0) << c.code;
        // Only 55, the value reset gives, counts as no secondary output.
        EXPECT_EQ(secondary.hasSecondaryOutput(), c.code != 55 ? 1 : 0) << c.code;
    }
}

} // namespace
