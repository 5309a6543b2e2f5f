// The gateway on a real SQLite file made by `stationdb init`: every look-up,
// results written and read back, hostile text, locks and dead servers.
#include "SqliteFixture.h"

#include "core/CStringToCStringAssoc.h"
#include "core/DoubleArray.h"
#include "core/HostStrings.h"
#include "core/Registry.h"
#include "database/CustomConfiguration.h"
#include "database/Schema.h"
#include "profiles/BaseResult.h"
#include "profiles/DUTInfo.h"
#include "profiles/ResultLimits.h"

#include <algorithm>

namespace {

using odbc::Value;

// Runs the database gateway (the Database singleton) against a SQLite file that `stationdb init`
// built from a registry hive, and checks its return codes, its out-parameters and the host
// messages it queues. The Gateway fixture first writes the hive, then runs init so the results
// tables get their columns, then seeds rows through a separate connection from seed(), and only
// then takes Database::instance(). drain() reads the queued messages, and tests match them by
// substring against formatHostMessage texts. Tests that need a different connection call
// Database::shutDown() and take a new instance. The last three tests use SqliteStation directly,
// with no seeded rows.
bool anyContains(const CStringArray& messages, const std::string& text) {
    return std::any_of(messages.begin(), messages.end(),
                       [&](const std::string& m) { return m.find(text) != std::string::npos; });
}

class Gateway : public SqliteStation {
protected:
    void SetUp() override {
        SqliteStation::SetUp();
        // When the base fixture skips the test, none of the hive, init or seeding below runs.
        if (IsSkipped()) {
            return;
        }
        // Aux index 0 and AuxDB0Connect point CustomConfiguration at this same file, where
        // _colinedetails is seeded below. Profile 1 maps the export fields Linearity and Supply
        // Current to LinearityResults, which HostileTextIsStoredAndFoundAsTyped writes. The
        // connect string goes through escaped() because hive values are quoted strings.
        writeHive("[]\n"
                  "\"FourthShiftCustomConfigAuxDBIndex\"=dword:00000000\n"
                  "\"DebugMatrix\"=dword:00000001\n"
                  "\"AuxDB0Connect\"=\"" +
                  escaped(sqliteConnectString(file)) +
                  "\"\n"
                  "\n"
                  "[TestProfiles\\TestProfile1]\n"
                  "\"ResultsTable\"=\"LinearityResults\"\n"
                  "\n"
                  "[TestProfiles\\TestProfile1\\Results\\DUT0\\Result0]\n"
                  "\"Enabled\"=dword:00000001\n"
                  "\"DatabaseExportField\"=\"Linearity\"\n"
                  "\n"
                  "[TestProfiles\\TestProfile1\\Results\\DUT0\\Result1]\n"
                  "\"Enabled\"=dword:00000001\n"
                  "\"DatabaseExportField\"=\"Supply Current\"\n");
        std::string err;
        // init has to run after writeHive, because it reads the export fields to create the
        // LinearityResults columns.
        ASSERT_EQ(stationdb({"init"}, nullptr, &err), 0) << err;
        // The seeding connection is separate from the gateway, so rows are in the file before
        // Database::instance() opens it.
        auto c = seed();
        const char* limits =
            "INSERT INTO [Limits] (Model, Output, Style, Name, LengthLow, LengthHigh, ErrorLow, "
            "ErrorHigh, WarningLow, WarningHigh, LinearityLimitPercent, LinearityLimitDimension, "
            "LinearityOverrideDelta, StrokeLimit0Intercept, StrokeLimitSlope) "
            "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
        // Every row shares style ",M,S,", errors -1..1, warnings -0.5..0.5, LinearityLimitPercent
        // 0.0002, LinearityLimitDimension 0.05 and override delta 0.02. Output and Style hold
        // comma-wrapped lists so that a LIKE on "%,A01,%" matches only a whole code.
        auto limitRow = [&](const char* model, const char* output, const char* name, double lengthHigh,
                            double intercept, double slope) {
            c->execute(limits, {Value::ofText(model), Value::ofText(output), Value::ofText(",M,S,"),
                                Value::ofText(name), Value::ofReal(0), Value::ofReal(lengthHigh),
                                Value::ofReal(-1), Value::ofReal(1), Value::ofReal(-0.5), Value::ofReal(0.5),
                                Value::ofReal(0.0002), Value::ofReal(0.05), Value::ofReal(0.02),
                                Value::ofReal(intercept), Value::ofReal(slope)});
        };
        // This row lists V02 as well, so the case with output X99 and override "V02" still finds
        // it.
        limitRow("RH", ",A01,V02,", "Linearity", 1000, 0.1, 0.001);
        // This is the only RH row that names neither A01 nor V02, and the only other row named
        // Linearity. That second row is why the by-name-only case finds two rows.
        limitRow("RH", ",SSI,", "Linearity", 1000, 0.1, 0.001);
        limitRow("RP", ",A01,", "Ripple", 1000, 2.0, 0.001); // intercept above ErrorHigh with a rising slope
        // These two identical rows make the plain look-up for Twice find two matches: it returns 0
        // and queues message 110 with count 2, yet the limits are still filled in.
        limitRow("RP", ",A01,", "Twice", 1000, 0, 0);
        limitRow("RP", ",A01,", "Twice", 1000, 0, 0);
        // For style M or S, the one RH mechanical row that MechanicalData reads.
        c->execute("INSERT INTO [Mechanical] VALUES (?,?,?,?,?,?,?,?,?)",
                   {Value::ofText("RH"), Value::ofText(",M,S,"), Value::ofReal(51), Value::ofReal(63.5),
                    Value::ofReal(66), Value::ofReal(1000), Value::ofReal(30), Value::ofReal(12),
                    Value::ofInteger(700)});
        // Model ",RH,RP," lets model RP match this row. The relay list keeps an empty third entry.
        c->execute("INSERT INTO [Matrix] VALUES (?,?,?,?,?,?)",
                   {Value::ofText(",RH,RP,"), Value::ofText(",A01,"), Value::ofText(",D70,"),
                    Value::ofText("V"), Value::ofText("RH analog"), Value::ofText("K1,K2,,K4")});
        // The trailing comma in "K9," yields just one relay, K9.
        c->execute("INSERT INTO [Matrix] VALUES (?,?,?,?,?,?)",
                   {Value::ofText(",RP,"), Value::ofText(",S1,"), Value::ofText(",D60,"), Value::ofText("S"),
                    Value::ofText("Bus"), Value::ofText("K9,")});
        // Inserted out of order and with mixed case, so enumUsers has to sort case-insensitively.
        for (const char* name : {"Zoe", "anna", "Bob"}) {
            c->execute("INSERT INTO [Users] (Name) VALUES (?)", {Value::ofText(name)});
        }
        // A quote in the key and ";" and "--" in the value must come back exactly as typed.
        c->execute("INSERT INTO [Result Override Operators] VALUES (?,?)",
                   {Value::ofText("O'Brien"), Value::ofText("p;w--")});
        c->execute("INSERT INTO [Result Override Operators] VALUES (?,?)",
                   {Value::ofText("Anna"), Value::ofText("x")});
        const char* partNumbers = "INSERT INTO [Part Number to Model Number] VALUES (?,?,?,?,?)";
        // PN-1 has one enabled row. PN-2 has two enabled rows, which makes it ambiguous. PN-3 has
        // only a disabled row.
        c->execute(partNumbers, {Value::ofText("PN-1"), Value::ofText("RHM0500MD701A01"), Value::ofInteger(1),
                                 Value::ofInteger(1), Value::ofInteger(450)});
        c->execute(partNumbers, {Value::ofText("PN-2"), Value::ofText("RHM0100MD701A01"), Value::ofInteger(1),
                                 Value::ofInteger(0), Value::ofInteger(100)});
        c->execute(partNumbers, {Value::ofText("PN-2"), Value::ofText("RHM0200MD701A01"), Value::ofInteger(1),
                                 Value::ofInteger(0), Value::ofInteger(200)});
        c->execute(partNumbers, {Value::ofText("PN-3"), Value::ofText("RHM0300MD701A01"), Value::ofInteger(0),
                                 Value::ofInteger(0), Value::ofInteger(300)});
        c->execute("INSERT INTO [Part Number to Parameters] VALUES (?,?,?,?,?,?,?)",
                   {Value::ofText("PN-1"), Value::ofInteger(1), Value::ofReal(24), Value::ofReal(4),
                    Value::ofReal(20), Value::ofReal(4.5), Value::ofText("ANALOG_V_0_5")});
        // The table is created here rather than by init. The custom-configuration key is CO_NUMBER
        // followed by CO_LN_NO.
        c->execute("CREATE TABLE [_colinedetails] (CO_NUMBER TEXT, CO_LN_NO TEXT, travelernotes TEXT)", {});
        c->execute("INSERT INTO [_colinedetails] VALUES (?,?,?)",
                   {Value::ofText("ORD0000000001"), Value::ofText("001"),
                    Value::ofText("NODEID:42 SP1:100/4.5 SP2:200/20500")});
        db = Database::instance();
        // Discards the messages from opening, so each test sees only its own.
        CStringArray opened;
        db->getMessages(opened);
    }

    // Puts a backslash before each backslash and double quote. For example, a\b"c becomes a\\b\"c,
    // which a quoted hive value reads back as a\b"c.
    static std::string escaped(const std::string& s) {
        std::string out;
        for (char ch : s) {
            if (ch == '\\' || ch == '"') {
                out += '\\';
            }
            out += ch;
        }
        return out;
    }

    // getMessages empties the queue, as NetworkIdentities shows by draining and then seeing
    // exactly one message. So each call returns only what was queued since the last one.
    CStringArray drain() {
        CStringArray out;
        db->getMessages(out);
        return out;
    }

    // Refreshed after every Database::shutDown(), because the old pointer then belongs to a closed
    // gateway.
    Database* db = nullptr;
};

// A single getResultLimits call: name is matched against Limits.Name, override is passed as the
// fourth argument, answer is the expected return, and the five doubles are what the result must
// hold afterwards.
struct LimitCase {
    const char* name;
    const char* model;
    const char* output;
    int outputType;
    double stroke;
    std::uint32_t flags;
    const char* override;
    int answer;
    double errorLow, errorHigh, warningLow, warningHigh, overrideLimit;
};

TEST_F(Gateway, LimitsByFlag) {
    // A result keeps these bounds when no row was applied to it.
    const double U = BaseResult::unsetLow, H = BaseResult::unsetHigh;
    // Worked values: limitLinearity at stroke 500 gives 0.0002×500 = 0.1 as the high limit. At
    // stroke 100, 0.0002×100 = 0.02 is below the 0.05 dimension, and 0.05 is expected.
    // Stroke-dependent Linearity gives 0.1 + 0.001×500 = 0.6. Stroke 1500 is above LengthHigh
    // 1000, so it fails and logs message 228. limitCountOnly confirms a row but leaves the limits
    // unset.
    const LimitCase cases[] = {
        {"Linearity", "RH", "A01", 1, 500, 0, "", 1, -1, 1, -0.5, 0.5, 0},
        {"linearity", "rh", "a01", 1, 500, 0, "", 1, -1, 1, -0.5, 0.5, 0}, // case does not matter
        {"Linearity", "RH", "A01", 1, 500, limitLinearity, "", 1, 0, 0.1, U, H, 0},
        {"Linearity", "RH", "A01", 1, 100, limitLinearity | limitOverride, "", 1, 0, 0.05, U, H, 0.02},
        {"Linearity", "RH", "A01", 1, 500, limitByLength, "", 1, -1, 1, -0.5, 0.5, 0},
        {"Linearity", "RH", "A01", 1, 1500, limitByLength, "", 0, U, H, U, H, 0},
        {"Linearity", "XX", "Q", 1, 500, limitByNameOnly, "", 0, -1, 1, -0.5, 0.5, 0}, // two rows by name
        {"Ripple", "XX", "Q", 1, 500, limitByNameOnly, "", 1, -1, 1, -0.5, 0.5, 0},
        {"Linearity", "RH", "A01", 1, 500, limitCountOnly, "", 1, U, H, U, H, 0},
        {"Linearity", "RH", "A01", 1, 500, limitStrokeDependent, "", 1, -0.6, 0.6, -0.1, 0.1, 0},
        {"Ripple", "RP", "A01", 1, 500, limitStrokeDependent, "", 0, U, H, U, H, 0},
        {"Linearity", "RH", "X99", 1, 500, 0, "V02", 1, -1, 1, -0.5, 0.5, 0},
        {"Linearity", "RH", "A01", 1, 500, 0, "X99", 0, U, H, U, H, 0},
        {"Linearity", "RH", "B77", 48, 500, 0, "", 1, -1, 1, -0.5, 0.5, 0}, // SSI output
        {"Linearity", "RH", "A01Z9", 49, 500, 0, "", 0, U, H, U, H, 0},     // "A01Z" is no code
        {"Twice", "RP", "A01", 1, 500, 0, "", 0, -1, 1, -0.5, 0.5, 0},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " flags " + std::to_string(c.flags) + " output " + c.output);
        DUTInfo dut;
        dut.model = c.model;
        dut.style = "M";
        dut.outputCode = c.output;
        dut.outputType = c.outputType;
        dut.strokeLength = c.stroke;
        // A local subclass so the result's databaseField can be set. The lower-case "linearity"
        // case shows the match ignores case.
        class Named : public BaseResult {
        public:
            Named(DUTInfo* d, const char* n) : BaseResult(d) { databaseField = n; }
        } result(&dut, c.name);
        EXPECT_EQ(db->getResultLimits(&dut, &result, c.flags, c.override), c.answer);
        double lo = 0, hi = 0, wlo = 0, whi = 0;
        result.getLimits(lo, hi);
        result.getWarnings(wlo, whi);
        EXPECT_DOUBLE_EQ(lo, c.errorLow);
        EXPECT_DOUBLE_EQ(hi, c.errorHigh);
        EXPECT_DOUBLE_EQ(wlo, c.warningLow);
        EXPECT_DOUBLE_EQ(whi, c.warningHigh);
        EXPECT_DOUBLE_EQ(result.getLinearityOverrideLimit(), c.overrideLimit);
        // Neither the override code nor the output type changes the DUT's own output code.
        EXPECT_EQ(dut.outputCode, c.output);
    }
    // Messages from all sixteen cases pile up and are checked together. Ripple fails because 2.0 +
    // 0.001×500 = 2.5 lies above ErrorHigh 1, which logs message 339.
    CStringArray m = drain();
    EXPECT_TRUE(anyContains(m, formatHostMessage(228, "RH", "A01", "M", "Linearity", 1500.0, 0)));
    EXPECT_TRUE(anyContains(m, formatHostMessage(339, "RP", "A01", "M", "Ripple")));
    EXPECT_TRUE(anyContains(m, formatHostMessage(110, "RP", "A01", "M", "Twice", 2)));
    EXPECT_FALSE(anyContains(m, formatHostMessage(110, "RH", "A01", "M", "Linearity", 0)));
}

TEST_F(Gateway, ResultsInDatabaseModeLoadTheirLimitsThroughTheGateway) {
    // Mode 1 makes the result fetch its limits through the gateway by DatabaseField when it is
    // configured. Style S with output V02 matches the first RH row.
    writeHive("[TestProfiles\\TestProfile1\\Results\\DUT0\\Result0]\n"
              "\"Enabled\"=dword:00000001\n"
              "\"Unit\"=dword:00000000\n"
              "\"Mode\"=dword:00000001\n"
              "\"DatabaseField\"=\"Linearity\"\n");
    DUTInfo dut;
    dut.model = "RH";
    dut.style = "S";
    dut.outputCode = "V02";
    BaseResult result(&dut);
    Registry key;
    // Opens the profile 1, DUT0, Result0 section written just above. readConfig needs it to pick
    // up Mode and DatabaseField.
    ASSERT_EQ(key.openResultKey(1, 0, 0, 0), 1);
    result.readConfig(&key);
    // 0.7 lies inside the -1..1 errors but outside the -0.5..0.5 warnings, which gives status 4.
    result.setValue(0.7);
    EXPECT_EQ(result.getStatus(), 4);
    EXPECT_EQ(result.hasLimit(), 1);
    Database::shutDown(); // the look-up goes with the gateway
    result.setValue(0.1);
    EXPECT_EQ(result.getStatus(), 6);
}

// Stroke picks the dead zone: 500 gives 63.5 and 1000 gives 66 from the same row. A test-length
// setting of 2 is replaced by the row's 700, while 0 stays 0. Style X has no row, so the call
// returns 0, the dead zone stays 0 and the setting is left as it was.
TEST_F(Gateway, MechanicalData) {
    struct Case {
        const char* style;
        double stroke;
        int testLength;
        int answer;
        double deadZone;
        int testLengthAfter;
    };
    for (Case c :
         {Case{"M", 500, 2, 1, 63.5, 700}, Case{"S", 1000, 0, 1, 66, 0}, Case{"X", 500, 2, 0, 0, 2}}) {
        DUTInfo dut;
        dut.model = "RH";
        dut.style = c.style;
        dut.strokeLength = c.stroke;
        dut.testLengthSetting = c.testLength;
        EXPECT_EQ(db->getMechanicals(&dut), c.answer) << c.style;
        EXPECT_EQ(dut.deadZone, c.deadZone) << c.style;
        EXPECT_EQ(dut.testLengthSetting, c.testLengthAfter) << c.style;
        if (c.answer == 1) {
            EXPECT_EQ(dut.nullDistance, 51.0);
            EXPECT_EQ(dut.zeroDistance, 30.0);
            EXPECT_EQ(dut.pipeSensorDistance, 12.0);
        }
    }
    CStringArray m = drain();
    // Message 96 reports the null distance, dead zone and zero distance that were loaded. Message
    // 95 reports the failed look-up for style X.
    EXPECT_TRUE(anyContains(m, formatHostMessage(96, 51.0, 63.5, 30.0)));
    EXPECT_TRUE(anyContains(m, formatHostMessage(95, "RH", "X", 0)));
}

TEST_F(Gateway, PartNumbers) {
    // Starts from "stale" to show that each call overwrites both outputs.
    std::string model = "stale", custom = "stale";
    EXPECT_EQ(db->getModelNumberForPartNumber("PN-1", model, custom), 1);
    EXPECT_EQ(model, "RHM0500MD701A01");
    // The custom stroke of 450 is written as five digits, followed by ":1".
    EXPECT_EQ(custom, "00450:1");
    EXPECT_EQ(db->getModelNumberForPartNumber("PN-2", model, custom), 0);
    // With two enabled rows, custom holds message 173 with the count 2 instead of stroke data.
    EXPECT_EQ(custom, formatHostMessage(173, "PN-2", 2));
    EXPECT_EQ(db->getModelNumberForPartNumber("PN-3", model, custom), 1); // disabled: no row
    // A part number with no enabled row counts as success: it is returned as its own model number,
    // and custom is empty.
    EXPECT_EQ(model, "PN-3");
    EXPECT_EQ(custom, "");
    CStringArray m = drain();
    EXPECT_TRUE(anyContains(m,
                            "Loaded Model number RHM0500MD701A01 for PartNumber PN-1, Custom stroke length = "
                            "450 Pipe Sensor is Off"));

    DUTInfo dut;
    // Lower case still finds PN-1. The Output text "ANALOG_V_0_5" is loaded as output type 5.
    dut.partNumber = "pn-1";
    EXPECT_EQ(db->getCustomParametersForPartNumber(&dut), 1);
    EXPECT_EQ(dut.testVoltage, 24.0);
    EXPECT_EQ(dut.outputStart, 4.0);
    EXPECT_EQ(dut.outputEnd, 20.0);
    EXPECT_EQ(dut.customOutputStart, 4.5);
    EXPECT_EQ(dut.outputType, 5);
    dut.partNumber = "PN-9";
    EXPECT_EQ(db->getCustomParametersForPartNumber(&dut), 0);
}

TEST_F(Gateway, MatrixRelaySets) {
    DUTInfo dut;
    dut.model = "RP";
    dut.outputCode = "A01";
    dut.connector = "D70";
    // Pre-filled so the test can see that the list is replaced, not appended to.
    CStringArray relays{"old"};
    std::string description;
    EXPECT_EQ(db->getMatrixRelaySet(&dut, relays, description, 'V', ""), 1);
    EXPECT_EQ(relays, (CStringArray{"K1", "K2", "", "K4"}));
    EXPECT_EQ(description, "RH analog");
    EXPECT_TRUE(anyContains(drain(), formatHostMessage(98, "K1,K2,,K4")));
    // No row has type S for A01 and D70, so the call returns 0, empties the list and logs message
    // 97.
    EXPECT_EQ(db->getMatrixRelaySet(&dut, relays, description, 'S', ""), 0);
    EXPECT_TRUE(relays.empty());
    EXPECT_TRUE(anyContains(drain(), formatHostMessage(97, "RP", "A01", "D70", 'S', 0)));
    dut.connector = "D60";
    // Only the S1 row fits here, so the last argument is what gets matched against Output, not
    // dut.outputCode A01.
    EXPECT_EQ(db->getMatrixRelaySet(&dut, relays, description, 'S', "S1"), 1);
    EXPECT_EQ(relays, (CStringArray{"K9"}));

    CStringArray descriptions;
    EXPECT_EQ(db->enumMatrixCommands(descriptions), 1);
    // Descriptions come back sorted.
    EXPECT_EQ(descriptions, (CStringArray{"Bus", "RH analog"}));
    // Descriptions match without regard to case. An unknown description still returns 1, with an
    // empty list.
    EXPECT_EQ(db->loadMatrixCommand("rh ANALOG", relays), 1);
    EXPECT_EQ(relays, (CStringArray{"K1", "K2", "", "K4"}));
    EXPECT_EQ(db->loadMatrixCommand("none", relays), 1);
    EXPECT_TRUE(relays.empty());
}

TEST_F(Gateway, UsersAndOverrideOperators) {
    CStringArray names;
    EXPECT_EQ(db->enumUsers(names), 1);
    EXPECT_EQ(names, (CStringArray{"anna", "Bob", "Zoe"}));
    CStringToCStringAssoc operators;
    // A stale entry that the call must clear, since the count afterwards is 2.
    operators.setAt("left over", "x");
    EXPECT_EQ(db->enumResultOverrideOperators(operators), 1);
    ASSERT_EQ(operators.getCount(), 2);
    std::string key, value;
    operators.lookup(0, key, value);
    EXPECT_EQ(key, "Anna");
    operators.lookup(1, key, value);
    EXPECT_EQ(key, "O'Brien");
    EXPECT_EQ(value, "p;w--");
}

TEST_F(Gateway, NetworkIdentities) {
    // An unknown serial number yields 0. Each create adds an id one above the previous one.
    EXPECT_EQ(db->getMAC_ID_Record("4711"), 0);
    EXPECT_EQ(db->createNewMAC_ID_Record("4711"), 1);
    int first = db->getMAC_ID_Record("4711");
    EXPECT_GT(first, 0);
    EXPECT_EQ(db->createNewMAC_ID_Record("4712"), 1);
    EXPECT_EQ(db->getMAC_ID_Record("4712"), first + 1);
    EXPECT_EQ(db->getNAME_ID_Record("4711"), 0);
    EXPECT_EQ(db->createNewNAME_ID_Record("4711"), 1);
    EXPECT_GT(db->getNAME_ID_Record("4711"), 0);

    seed()->execute("INSERT INTO [MAC_ID] (MAC_ID, SerialNumber) VALUES (?, ?)",
                    {Value::ofInteger(70000), Value::ofText("99")});
    drain();
    // Inserted directly as 70000. The getter returns 70000 − 65536 = 4464 and queues one message
    // that names the serial and the stored id.
    EXPECT_EQ(db->getMAC_ID_Record("99"), 4464);
    CStringArray m = drain();
    ASSERT_EQ(m.size(), 1U);
    EXPECT_NE(m[0].find("99"), std::string::npos);
    EXPECT_NE(m[0].find("70000"), std::string::npos);

    // Serials containing a quote, a percent sign or a space, and the empty serial, are refused by
    // both calls.
    for (const char* bad : {"47'11", "4%", "", "12 3"}) {
        EXPECT_EQ(db->createNewMAC_ID_Record(bad), 0) << bad;
        EXPECT_EQ(db->getMAC_ID_Record(bad), 0) << bad;
    }
}

TEST_F(Gateway, CustomConfiguration) {
    ::CustomConfiguration config;
    EXPECT_EQ(config.auxIndex(), 0);
    // The 16-character key splits into CO_NUMBER "ORD0000000001" and line "001".
    EXPECT_EQ(config.getCustomConfiguration("ORD0000000001001"), 1);
    std::string text;
    config.getConfigurationData(text);
    EXPECT_EQ(text, "NODEID:42 SP1:100/4.5 SP2:200/20500");
    int node = 0;
    EXPECT_EQ(config.parseCANNodeID(node), 1);
    EXPECT_EQ(node, 42);
    DoubleArray values;
    // With these arguments, each SPn:a/b pair becomes a×2.54 and b/1000. For example, 100/4.5
    // gives 254 and 0.0045, and 200/20500 gives 508 and 20.5.
    EXPECT_EQ(config.parseCustomAnalogSetpoints(values, 'P', "U", 1), 1);
    ASSERT_EQ(values.getCount(), 4);
    double v = 0;
    values.getAt(0, v);
    EXPECT_DOUBLE_EQ(v, 254.0);
    values.getAt(1, v);
    EXPECT_DOUBLE_EQ(v, 0.0045);
    values.getAt(2, v);
    EXPECT_DOUBLE_EQ(v, 508.0);
    values.getAt(3, v);
    EXPECT_DOUBLE_EQ(v, 20.5);
    EXPECT_EQ(config.parseCustomAnalogSetpoints(values, 'S', "M", 0), 0); // no SP4

    EXPECT_EQ(config.getCustomConfiguration("ORD000000000100"), 0); // 15 characters: no line number
    // A key of the right length that matches no row returns -1 and sets message 237. The node id
    // can no longer be parsed afterwards.
    EXPECT_EQ(config.getCustomConfiguration("ORD0000000001002"), -1);
    std::string message;
    config.getMessage(message);
    EXPECT_EQ(message, formatHostMessage(237, "ORD0000000001", "002", 0));
    EXPECT_EQ(config.parseCANNodeID(node), 0);
}

TEST_F(Gateway, HostileTextIsStoredAndFoundAsTyped) {
    const std::string serial = "x'; DROP TABLE Users; --";
    const std::string model = "50% \"off\" [RH]";
    // Every value is bound as a parameter on export and on query, so the quote, ";" and "--" reach
    // the table as data.
    db->setValue("SerialNumber", serial);
    db->setValue("ModelNumber", model);
    db->setValue("SalesOrder", std::string("a;b--c"));
    db->setValue("Linearity", 0.125);
    db->setValue("Supply Current", 17);
    ASSERT_EQ(db->exportResults("LinearityResults"), 1);

    CStringToCStringAssoc fields;
    fields.setAt("ModelNumber", "");
    // The field name is lower case, yet it still reads the Linearity column. The integer 17 comes
    // back as the text "17".
    fields.setAt("linearity", "");
    fields.setAt("Supply Current", "");
    int count = 0;
    EXPECT_EQ(db->resultDatabaseQuery("LinearityResults", "SerialNumber = ?", {Value::ofText(serial)}, count,
                                      &fields),
              1);
    EXPECT_EQ(count, 1);
    std::string value;
    fields.lookup("ModelNumber", value);
    EXPECT_EQ(value, model);
    fields.lookup("linearity", value);
    EXPECT_DOUBLE_EQ(std::stod(value), 0.125);
    fields.lookup("Supply Current", value);
    EXPECT_EQ(value, "17");
    // "50%" is bound as a LIKE pattern and matches the model that starts with "50".
    EXPECT_EQ(db->resultDatabaseQuery("LinearityResults", "ModelNumber LIKE ?", {Value::ofText("50%")}, count,
                                      nullptr),
              1);
    CStringArray users;
    EXPECT_EQ(db->enumUsers(users), 1);
    EXPECT_EQ(users.size(), 3U); // the table is still there

    db->setValue("SalesOrder", std::string("R1"));
    // Changes only SalesOrder on the row picked by the bound serial, and the query then reads "R1"
    // back.
    EXPECT_EQ(db->updateResultsTable("LinearityResults", "SerialNumber = ?", {Value::ofText(serial)}), 1);
    fields.clear();
    fields.setAt("SalesOrder", "");
    EXPECT_EQ(db->resultDatabaseQuery("LinearityResults", "SerialNumber = ?", {Value::ofText(serial)}, count,
                                      &fields),
              1);
    fields.lookup("SalesOrder", value);
    EXPECT_EQ(value, "R1");

    std::string out, err;
    // JSON output is one line per row, so the single newline means one row. Quotes inside values
    // are escaped for JSON.
    ASSERT_EQ(stationdb({"results", "--json", "--serial", serial}, &out, &err), 0) << err;
    EXPECT_NE(out.find("{\"table\":\"LinearityResults\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"SerialNumber\":\"x'; DROP TABLE Users; --\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"ModelNumber\":\"50% \\\"off\\\" [RH]\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"Supply Current\":\"17\""), std::string::npos) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
    // A serial with no rows succeeds with empty output.
    ASSERT_EQ(stationdb({"results", "--serial", "nobody"}, &out, &err), 0) << err;
    EXPECT_EQ(out, "");
}

TEST_F(Gateway, LockedFileFailsClearlyWithoutHanging) {
    // A second program holds the file in a write transaction.
    auto holder = seed();
    // The open transaction and its insert hold the write lock until rollback.
    holder->raw().beginTransaction();
    holder->raw().execute("INSERT INTO [Users] (Name) VALUES (?)", {Value::ofText("holder")});
    Database::shutDown();
    // Reopens the gateway on the locked file with Timeout=200, so the export stops waiting instead
    // of hanging.
    ScopedEnv shortWait("OSTREL_DB",
                        "DRIVER=" + findSQLiteOdbcDriver() + ";Database=" + file + ";Timeout=200");
    db = Database::instance();
    drain();
    db->setValue("SerialNumber", std::string("4711"));
    EXPECT_EQ(db->exportResults("LinearityResults"), 0);
    CStringArray m = drain();
    EXPECT_TRUE(anyContains(m, "locked")) << (m.empty() ? "" : m[0]);
    // The failure message quotes the statement with its values written in.
    EXPECT_TRUE(anyContains(m, "INSERT INTO [LinearityResults] ([SerialNumber]) VALUES ('4711')"));
    holder->raw().rollback();
    db->setValue("SerialNumber", std::string("4711"));
    // Once the lock is gone, the same gateway succeeds without being reopened.
    EXPECT_EQ(db->exportResults("LinearityResults"), 1);
}

TEST_F(Gateway, UnreachableServerStaysClosedAndItsPasswordHidden) {
    Database::shutDown();
    // The password holds a semicolon inside braces. No message may show any part of it.
    writeHive(
        "[]\n"
        "\"AuxDB1Connect\"=\"DRIVER=/nowhere/driver.so;Server=127.0.0.1;Port=1;UID=u;PWD={se;cret}\"\n");
    db = Database::instance();
    CStringArray m = drain();
    ASSERT_FALSE(m.empty());
    for (const std::string& message : m) {
        EXPECT_EQ(message.find("cret"), std::string::npos) << message;
    }
    int count = 3;
    // On the closed connection, count is reset from 3 to 0 and the call returns 0.
    EXPECT_EQ(db->queryAuxDatabase(1, "anything", "", count, nullptr), 0);
    EXPECT_EQ(count, 0);
    // Its four main connections fell back to the default file.
    CStringArray users;
    EXPECT_EQ(db->enumUsers(users), 1);
}

// The registry text is written as root values. forced set to null leaves OSTREL_DB unset.
struct SourceCase {
    const char* registry; // root values
    const char* forced;   // OSTREL_DB, or null
    Database::ConnectionId id;
    const char* expected; // "<default>" for the default file
};

TEST_F(SqliteStation, ConnectionStringsComeFromOverrideRegistryOrDefault) {
    // OSTREL_DB takes precedence over the registry for Results and TesterInfo, but not for the Aux
    // connections: Aux2 keeps its registry value and Aux0 stays empty. A registry value set to an
    // empty string is returned as empty, not as the default. An empty OSTREL_DB falls back to the
    // default.
    const SourceCase cases[] = {
        {"", nullptr, Database::TesterInfo, "<default>"},
        {"\"TesterInfoConnect\"=\"\"\n", nullptr, Database::TesterInfo, ""},
        {"\"ResultsConnect\"=\"DSN=plant\"\n", nullptr, Database::Results, "DSN=plant"},
        {"\"ResultsConnect\"=\"DSN=plant\"\n", "DSN=forced", Database::Results, "DSN=forced"},
        {"\"TesterInfoConnect\"=\"\"\n", "DSN=forced", Database::TesterInfo, "DSN=forced"},
        {"\"AuxDB2Connect\"=\"DSN=aux\"\n", "DSN=forced", Database::Aux2, "DSN=aux"},
        {"", "DSN=forced", Database::Aux0, ""},
        {"", "", Database::PartNumToParameter, "<default>"},
    };
    for (const SourceCase& c : cases) {
        writeHive(std::string("[]\n") + c.registry);
        ScopedEnv forced("OSTREL_DB", c.forced);
        std::string expected = c.expected;
        if (expected == "<default>") {
            expected = sqliteConnectString(file);
        }
        EXPECT_EQ(Database::configuredConnectString(c.id), expected)
            << c.registry << " / " << (c.forced ? c.forced : "-");
    }
}

TEST_F(SqliteStation, InitIsIdempotentAndAddsColumnsOfNewExportFields) {
    writeHive("[TestProfiles\\TestProfile2]\n"
              "\"ResultsTable\"=\"Stroke Results\"\n"
              "\n"
              "[TestProfiles\\TestProfile2\\Results\\DUT1\\Result4]\n"
              "\"DatabaseExportField\"=\"Amplitude\"\n");
    std::string out, err;
    ASSERT_EQ(stationdb({"init"}, &out, &err), 0) << err;
    // The first init reports ten tables. The second run below must succeed on the existing file
    // and add the Offset column.
    EXPECT_NE(out.find("initialised 10 tables"), std::string::npos) << out;
    writeHive("[TestProfiles\\TestProfile2]\n"
              "\"ResultsTable\"=\"Stroke Results\"\n"
              "\n"
              "[TestProfiles\\TestProfile2\\Results\\DUT1\\Result4]\n"
              "\"DatabaseExportField\"=\"Amplitude\"\n"
              "\n"
              "[TestProfiles\\TestProfile2\\Results\\DUT1\\Result5]\n"
              "\"DatabaseExportField\"=\"Offset\"\n");
    ASSERT_EQ(stationdb({"init"}, &out, &err), 0) << err;
    auto c = seed();
    odbc::Rows rows = c->query("SELECT * FROM [Stroke Results]", {});
    // Besides the export fields, every results table gets the three fixed columns.
    for (const char* column : {"SalesOrder", "SerialNumber", "ModelNumber", "Amplitude", "Offset"}) {
        EXPECT_GE(rows.columnIndex(column), 0) << column;
    }
    // The Limits look-up shape used by the gateway must use the Limits_Name_Model index.
    odbc::Rows plan = c->query(
        "EXPLAIN QUERY PLAN SELECT * FROM [Limits] WHERE (Model LIKE ?) AND (Output LIKE ?) "
        "AND (Style LIKE ?) AND (Name LIKE ?)",
        {Value::ofText("RH"), Value::ofText("%,A01,%"), Value::ofText("%,M,%"), Value::ofText("Linearity")});
    std::string detail;
    for (std::size_t r = 0; r < plan.rows.size(); ++r) {
        detail += plan.text(r, "detail") + "\n";
    }
    EXPECT_NE(detail.find("Limits_Name_Model"), std::string::npos) << detail;
}

TEST_F(SqliteStation, ToolReportsFailuresOnStandardErrorWithoutPasswords) {
    std::string out, err;
    // A database failure exits with 1 and does not echo the password. An unknown command, or --db
    // without a value, exits with 2.
    EXPECT_EQ(stationdb({"init", "--db", "DRIVER=/nowhere/driver.so;PWD=topsecret;"}, &out, &err), 1);
    EXPECT_NE(err.find("stationdb: database error"), std::string::npos) << err;
    EXPECT_EQ(err.find("topsecret"), std::string::npos) << err;
    EXPECT_EQ(stationdb({"frobnicate"}, &out, &err), 2);
    EXPECT_NE(err.find("usage"), std::string::npos);
    EXPECT_EQ(stationdb({"results", "--db"}, &out, &err), 2);
}

} // namespace
