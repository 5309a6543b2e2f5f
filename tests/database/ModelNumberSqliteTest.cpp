// Part numbers through the parser against a real SQLite file made by
// `stationdb init`, and `stationdb decode-model` run as a program.
#include "SqliteFixture.h"

#include "core/HostStrings.h"
#include "database/ModelNumberParser.h"
#include "profiles/DUTInfo.h"

#include <algorithm>

namespace {

using odbc::Value;

class PartNumbers : public SqliteStation {
protected:
    void SetUp() override {
        SqliteStation::SetUp();
        // GTEST_SKIP in the base SetUp only returns from that function, so this SetUp has to check
        // IsSkipped itself before running init.
        if (IsSkipped()) {
            return;
        }
        writeHive("[]\n");
        std::string err;
        // 'stationdb init' creates the tables that the inserts below fill; its standard error is
        // kept for the failure text.
        ASSERT_EQ(stationdb({"init"}, nullptr, &err), 0) << err;
        auto c = seed();
        // The output values 0.5, 4.5 and 1.5 are the same in every parameter row; only part,
        // enabled flag, voltage and primary output vary.
        auto parameters = [&](const char* part, int enabled, double volts, const char* primary) {
            c->execute(
                "INSERT INTO [Part Number to Parameters] (PartNumber, Enabled, testVoltage, SP1Output, "
                "SP2Output, SP1CustomOutput, primaryOutput) VALUES (?,?,?,?,?,?,?)",
                {Value::ofText(part), Value::ofInteger(enabled), Value::ofReal(volts), Value::ofReal(0.5),
                 Value::ofReal(4.5), Value::ofReal(1.5), Value::ofText(primary)});
        };
        auto model = [&](const char* part, const char* modelNumber, int enabled, int pipeSensorDisabled,
                         int strokeLength) {
            c->execute("INSERT INTO [Part Number to Model Number] (PartNumber, ModelNumber, Enabled, "
                       "PipeSensorDisabled, TestingStrokeLength) VALUES (?,?,?,?,?)",
                       {Value::ofText(part), Value::ofText(modelNumber), Value::ofInteger(enabled),
                        Value::ofInteger(pipeSensorDisabled), Value::ofInteger(strokeLength)});
        };
        // OFF123's parameter row is disabled while its model row is enabled.
        parameters("PN1234", 1, 12.0, "ANALOG_V_0_5");
        parameters("PARAM008", 1, 15.0, "ANALOG_V_050_450");
        parameters("OFF123", 0, 9.0, "ANALOG_V_0_5");
        model("OFF123", "VRS0500MD601A0", 1, 0, 0);
        // 1234567 sets PipeSensorDisabled, which the log line checked below reports as 'Pipe
        // Sensor is Off'.
        model("1234567", "VRS0100MD601A02", 1, 1, 1250);
        model("7654321", "VRS0100UD601A0", 1, 0, 800);
        model("ABC-123-45678", "VPS0100MD601V02", 1, 0, 2000);
        model("12-34567", "WPS0100MD601A02", 1, 0, 0);
        model("BNS0100MS", "VRS0100MD601A0", 1, 0, 0);
        model("TWO222", "VRS0100MD601A0", 1, 0, 0);
        // A second enabled row for TWO222, which the parse must refuse.
        model("TWO222", "VRS0200MD601A0", 1, 0, 0);
        // 123456 and -5 are the custom lengths the parser ignores as not five digits.
        model("BIG1234", "VRS0100MD601A0", 1, 0, 123456);
        model("NEG1234", "VRS0100MD601A0", 1, 0, -5);
        // SAME123 translates to itself.
        model("SAME123", "SAME123", 1, 0, 0);
    }
};

TEST_F(PartNumbers, TranslatedAndLookedUp) {
    struct Row {
        const char* entered;
        int result;
        const char* modelNumber; // the record's entered text afterwards
        const char* partNumber;
        double strokeLength;
        int testLengthSetting;
        int outputType;
        double testVoltage;
    };
    // Parts found in the parameter table keep stroke -1 and that table's voltage (12 and 15),
    // while translated parts read 24 V; BNS0100MS has nine characters and no '-', so it is decoded
    // as entered and gets no part number.
    const Row rows[] = {
        // Parameter table: complete without decoding.
        {"PN1234", 1, "PN1234", "PN1234", -1.0, 3, 5, 12.0},
        {"PARAM008", 1, "PARAM008", "PARAM008", -1.0, 3, 12, 15.0},
        // Disabled parameter row: translated instead.
        {"OFF123", 1, "VRS0500MD601A0", "OFF123", 500.0, 3, 17, 24.0},
        // Custom stroke lengths: the table's length wins over the model's.
        {"1234567", 1, "VRS0100MD601A02", "1234567", 1250.0, 0, 17, 24.0},
        {"7654321", 1, "VRS0100UD601A0", "7654321", 800.0, 1, 17, 24.0},
        {"ABC-123-45678", 1, "VPS0100MD601V02", "ABC-123-45678", 2000.0, 1, 1, 24.0},
        // 8 or 9 characters: translated only with a "-".
        {"12-34567", 1, "WPS0100MD601A02", "12-34567", 100.0, 3, 17, 24.0},
        {"BNS0100MS", 1, "BNS0100MS", "", 100.0, 3, 48, 24.0},
        // A custom length that is not five digits is ignored.
        {"BIG1234", 1, "VRS0100MD601A0", "BIG1234", 100.0, 3, 17, 24.0},
        {"NEG1234", 1, "VRS0100MD601A0", "NEG1234", 100.0, 3, 17, 24.0},
        // A row that translates to itself: a model number, no part number.
        {"SAME123", 0, "SAME123", "", 0.0, 1, 55, 0.0},
        // No row at all.
        {"NOROW12", 0, "NOROW12", "", -1.0, 3, 55, 0.0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.entered);
        DUTInfo dut;
        dut.modelNumber = r.entered;
        std::string message;
        EXPECT_EQ(ModelNumberParser().parse(&dut, message), r.result) << message;
        // Afterwards modelNumber holds the translated text, e.g. '1234567' becomes
        // 'VRS0100MD601A02' while partNumber keeps '1234567'.
        EXPECT_EQ(dut.modelNumber, r.modelNumber);
        EXPECT_EQ(dut.partNumber, r.partNumber);
        EXPECT_DOUBLE_EQ(dut.strokeLength, r.strokeLength);
        EXPECT_EQ(dut.testLengthSetting, r.testLengthSetting);
        EXPECT_EQ(dut.outputType, r.outputType);
        EXPECT_DOUBLE_EQ(dut.testVoltage, r.testVoltage);
    }
    // Messages are read once after every row, so the checks below search the log of all twelve
    // parses.
    CStringArray messages;
    Database::instance()->getMessages(messages);
    auto has = [&](const std::string& text) {
        return std::any_of(messages.begin(), messages.end(),
                           [&](const std::string& m) { return m.find(text) != std::string::npos; });
    };
    EXPECT_TRUE(has("Loaded Model number VRS0100MD601A02 for PartNumber 1234567, Custom stroke length = 1250 "
                    "Pipe Sensor is Off"));
    // The ignored lengths still appear in the log, with -5 padded as '-0005'.
    EXPECT_TRUE(has("'123456:0'"));
    EXPECT_TRUE(has("'-0005:0'"));
}

TEST_F(PartNumbers, TwoEnabledRowsStopTheParse) {
    DUTInfo dut;
    dut.modelNumber = "TWO222";
    std::string message;
    EXPECT_EQ(ModelNumberParser().parse(&dut, message), 0);
    // Message 173 names the text and the count of enabled rows, 2; model staying empty shows
    // decoding never ran.
    EXPECT_EQ(message, formatHostMessage(173, "TWO222", 2));
    EXPECT_EQ(dut.model, "");
}

TEST_F(PartNumbers, DecodeModelProgram) {
    std::string out;
    std::string err;
    // Plain output gives one 'name = value' line per field on standard output; the database log
    // goes to standard error.
    ASSERT_EQ(stationdb({"decode-model", "1234567"}, &out, &err), 0) << err;
    EXPECT_NE(out.find("modelNumber = VRS0100MD601A02\n"), std::string::npos) << out;
    EXPECT_NE(out.find("partNumber = 1234567\n"), std::string::npos) << out;
    EXPECT_NE(out.find("strokeLength = 1250\n"), std::string::npos) << out;
    EXPECT_NE(out.find("outputCode = A02\n"), std::string::npos) << out;
    EXPECT_NE(out.find("result = 1\n"), std::string::npos) << out;
    EXPECT_NE(err.find("Loaded Model number VRS0100MD601A02"), std::string::npos) << err;

    ASSERT_EQ(stationdb({"decode-model", "VRS0100UD601A02", "--json"}, &out, &err), 0) << err;
    // With --json the record is a single line: exactly one newline, starting with '{'.
    ASSERT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_EQ(out.front(), '{');
    for (const char* part :
         {"\"modelNumber\":\"VRS0100UD601A02\"", "\"model\":\"VR\"", "\"style\":\"S\"",
          "\"connector\":\"D60\"", "\"units\":\"U\"", "\"outputCode\":\"A02\"", "\"outputType\":17",
          "\"secondaryOutputType\":17", "\"numberOfOutputs\":2", "\"strokeLength\":254", "\"testVoltage\":24",
          "\"outputStart\":0.004", "\"result\":1", "\"message\":\"\"}"}) {
        // Each fragment is searched alone, so field order is not pinned except that message closes
        // the object.
        EXPECT_NE(out.find(part), std::string::npos) << part << " in " << out;
    }

    // A failure: the record so far on standard output, the reason on standard error.
    int status = stationdb({"decode-model", "VRS0100MD601\"\\", "--json"}, &out, &err);
    // Status 3 marks a decode failure; the trailing quote and backslash appear JSON-escaped in
    // modelNumber, and strokeLength 100 shows what was decoded before the stop.
    EXPECT_EQ(status, 3);
    EXPECT_NE(out.find("\"modelNumber\":\"VRS0100MD601\\\"\\\\\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"strokeLength\":100,"), std::string::npos) << out;
    EXPECT_NE(out.find("\"result\":0"), std::string::npos) << out;
    // Message 87 carries the two characters that could not be decoded.
    EXPECT_NE(err.find(formatHostMessage(87, "\"\\")), std::string::npos) << err;

    // Status 2 for a wrong argument count, either no text or two.
    EXPECT_EQ(stationdb({"decode-model"}, &out, &err), 2);
    EXPECT_EQ(stationdb({"decode-model", "A", "B"}, &out, &err), 2);
}

} // namespace
