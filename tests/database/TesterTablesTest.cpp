// The tester and station rows on a real SQLite file and on a throwaway
// PostgreSQL cluster: tables made by `stationdb create-table`, every class's
// row read back with only its set values, the special rules, the look-ups of
// the latest row across a year boundary and across noon, quoted serial
// numbers, uninitialised tables and updates of rows that do not exist.
#include "PgCluster.h"

#include "core/TempHive.h"
#include "core/TestManager.h"
#include "database/Database.h"
#include "database/SqlConnection.h"
#include "database/TesterTables.h"
#include "platform/Numbers.h"
#include "profiles/BaseResult.h"
#include "profiles/BaseTestProfile.h"
#include "support/ChildProcess.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace {

// A profile whose run the test sets up: start and end time, flags, the
// device records and test codes, and results with override operators.
class RowProfile : public BaseTestProfile {
public:
    // Every table object writes to and reads from the table named here, which is the same name
    // createTable passes to stationdb, so the tests' own SQL can address [Rows].
    RowProfile() { resultsTable = "Rows"; }
    // The end is the start plus `seconds`, and the tables report that span as the test time: a run
    // of 42 s is expected back as TestTime 42.
    void setRun(std::int64_t start, int seconds) {
        startTime = start;
        endTime = start + seconds;
    }
    void setFlags(std::uint32_t value) { flags = value; }
    void setProfileID(int id) { testProfileID = id; }
    // Each result is tied to the device's own record and carries an override operator; the first
    // universal case expects the first non-empty one ("Bob" of "", "Bob", "Carl") to become
    // TechnicianVerify.
    void addResult(int dut, const std::string& overrideOperator) {
        auto* result = new BaseResult(&dutInfo[dut]);
        result->setOverrideOperator(overrideOperator);
        results[dut].push_back(result);
    }
};

// Seconds since 1970 of a local date and time.
std::int64_t localTime(int year, int month, int day, int hour, int minute, int second) {
    // Zero-initialised, so fields not set below, such as the weekday, start from zero.
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // A negative DST flag lets mktime decide whether daylight saving applies, so the result is the
    // wall-clock time the tables are expected to print back.
    t.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&t));
}

enum class Backend { SQLite, PostgreSQL };

// Each test below runs once per backend; the SQLite run needs the ODBC driver and the PostgreSQL
// run a cluster, and either is skipped when its need is missing.
class TesterTables : public TempHive, public ::testing::WithParamInterface<Backend> {
protected:
    void SetUp() override {
        TempHive::SetUp();
        // Points the data folder into the temporary hive so the SQLite file is made there and
        // removed with it.
        dataHome = std::make_unique<ScopedEnv>("XDG_DATA_HOME", dir_ + "/data");
        if (GetParam() == Backend::SQLite) {
            if (findSQLiteOdbcDriver().empty()) {
                GTEST_SKIP() << "SQLite3 ODBC driver (libsqliteodbc) not installed";
            }
            ::mkdir((dir_ + "/data").c_str(), 0700);
            ::mkdir((dir_ + "/data/ostrel").c_str(), 0700);
            connect = sqliteConnectString(dir_ + "/data/ostrel/station.sqlite");
        } else {
            pgtest::Cluster& c = pgtest::cluster();
            if (c.port.empty()) {
                GTEST_SKIP() << "PostgreSQL tests skipped: " << c.why;
            }
            // Process id, gtest's random seed and a per-process counter give a database name that
            // no other test or parallel run uses, so runs never share tables.
            pgDatabase = "tt_" + std::to_string(::getpid()) + "_" +
                         std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                         std::to_string(counter()++);
            ASSERT_EQ(psql("CREATE DATABASE " + pgDatabase + " OWNER station"), 0);
            const std::string passFile = dir_ + "/pgpass";
            std::ofstream(passFile) << "127.0.0.1:" << c.port << ":" << pgDatabase
                                    << ":station:st@tion\\;pw\n";
            ::chmod(passFile.c_str(), 0600);
            passEnv = std::make_unique<ScopedEnv>("PGPASSFILE", passFile);
            connect = "DRIVER=" + pgtest::firstMatch("/usr/lib/*/odbc/psqlodbca.so") +
                      ";Servername=127.0.0.1;Port=" + c.port + ";Database=" + pgDatabase +
                      ";Username=station";
        }
        // The station code finds its database through OSTREL_DB, so it uses the same connection
        // string as rows() and the seeding connections.
        dbEnv = std::make_unique<ScopedEnv>("OSTREL_DB", connect);
        // Station S1 here and operator ann below are the identity values every expected row
        // carries.
        writeHive("[]\n\"StationID\"=\"S1\"\n\"AuxDB0Connect\"=\"\"\n");
        TestManager::instance()->setUser("ann");
        // Gives device 0 known record values; the row cases call it again after each case.
        freshProfile();
    }
    void TearDown() override {
        profile.reset();
        TestManager::shutDown();
        // The database object's connections close before the drop.
        Database::shutDown();
        dbEnv.reset();
        if (!pgDatabase.empty()) {
            // FORCE ends any session still attached, so the drop does not fail on a lingering
            // connection.
            psql("DROP DATABASE IF EXISTS " + pgDatabase + " WITH (FORCE)");
        }
        passEnv.reset();
        dataHome.reset();
        TempHive::TearDown();
    }

    // Device 0 with a record, a passing test code, started 2026-03-04 15:06:07 for 42 s.
    void freshProfile() {
        profile = std::make_unique<RowProfile>();
        DUTInfo* dut = profile->getDUTInfo(0);
        dut->serialNumber = "SN100";
        dut->modelNumber = "RHM0500MD701A01";
        dut->salesOrder = "SO-7";
        dut->outputCode = "A01";
        // Five decimals show which table rounds: universal expects 500.123, while level,
        // ky-universal and trim expect the full 500.12345.
        dut->strokeLength = 500.12345;
        // Test code 0 is the passing status: rows expect TestStatus 0 and the look-ups count such
        // rows as passed.
        profile->getTestCode(0)->code = 0;
        profile->setRun(localTime(2026, 3, 4, 15, 6, 7), 42);
    }

    // A function-local static keeps counting across every test of the process, unlike a member
    // that each fixture instance would reset.
    static int& counter() {
        static int n = 0;
        return n;
    }

    int psql(const std::string& sql) {
        pgtest::Cluster& c = pgtest::cluster();
        // Connects as postgres to the maintenance database, since a database cannot be created or
        // dropped from a session connected to it; ON_ERROR_STOP makes a failing statement give a
        // non-zero exit status.
        ChildProcess p(c.psql, {"-X", "-q", "-h", "127.0.0.1", "-p", c.port, "-U", "postgres", "-d",
                                "postgres", "-v", "ON_ERROR_STOP=1", "-c", sql});
        const int status = p.wait(60000);
        // EXPECT rather than ASSERT, so the status still reaches callers such as the ASSERT in
        // SetUp, and TearDown goes on after a failed drop.
        EXPECT_EQ(status, 0) << sql << ": " << p.errors();
        return status;
    }

    // `stationdb create-table KIND Rows`, as a program.
    void createTable(const std::string& kind) {
        // Runs stationdb as a separate program with the hive's registry and data folder, so the
        // table is the one the tool itself makes; PGPASSFILE is passed for the PostgreSQL run.
        ChildProcess p(STATIONDB_PATH, {"create-table", kind, "Rows", "--db", connect},
                       {{"OSTREL_REGISTRY", path_},
                        {"XDG_DATA_HOME", dir_ + "/data"},
                        {"PGPASSFILE", dir_ + "/pgpass"}});
        ASSERT_EQ(p.wait(60000), 0) << p.errors();
    }

    // A fresh connection for each call, ordered by the database-assigned ResultID, so row indices
    // follow insert order.
    odbc::Rows rows() {
        OdbcSqlConnection c(connect);
        c.open();
        return c.query("SELECT * FROM [Rows] ORDER BY [ResultID]", {});
    }

    CStringArray messages() {
        CStringArray out;
        // Reading also takes the messages from the database object, which is why tests call this
        // just to discard pending ones before a step whose messages they count.
        Database::instance()->getMessages(out);
        return out;
    }

    std::unique_ptr<ScopedEnv> dataHome;
    std::unique_ptr<ScopedEnv> passEnv;
    std::unique_ptr<ScopedEnv> dbEnv;
    std::string pgDatabase;
    std::string connect;
    std::unique_ptr<RowProfile> profile;
};

// A column's expected content: text compared as it is, numbers by value.
struct Cell {
    enum Kind { Text, Number } kind;
    std::string text;
    double number = 0.0;
};
Cell txt(std::string t) {
    return {Cell::Text, std::move(t), 0.0};
}
Cell num(double n) {
    return {Cell::Number, {}, n};
}

// Checks row `r`: the expected columns carry their values, every other column
// of the kind's table is NULL.
void expectRow(const odbc::Rows& rows, std::size_t r, const std::string& kind,
               const std::map<std::string, Cell>& expected) {
    // ASSERT stops the check on a missing row before the index below could go out of range.
    ASSERT_LT(r, rows.rows.size());
    const auto schema = testertables::schemaFor(kind, "Rows");
    ASSERT_TRUE(schema.has_value());
    for (const SchemaColumn& column : schema->columns) {
        // ResultID is assigned by the database, so no case can know it.
        if (column.name == "ResultID") {
            continue;
        }
        const int index = rows.columnIndex(column.name);
        ASSERT_GE(index, 0) << column.name;
        const auto& field = rows.rows[r][static_cast<std::size_t>(index)];
        auto it = expected.find(column.name);
        // Any column the case does not list must be NULL, so a table writing a value it was never
        // given fails here.
        if (it == expected.end()) {
            EXPECT_FALSE(field.has_value()) << column.name << " holds " << field.value_or("");
            continue;
        }
        ASSERT_TRUE(field.has_value()) << column.name << " is NULL";
        if (it->second.kind == Cell::Text) {
            EXPECT_EQ(*field, it->second.text) << column.name;
        } else {
            // Numbers are compared by parsed value, so the text form each backend returns for a
            // number does not matter.
            EXPECT_DOUBLE_EQ(platform::parseLeadingDouble(*field), it->second.number) << column.name;
        }
    }
    // Catches an expected name that is misspelled or absent from the schema, which the loop above,
    // walking only schema columns, never looks at.
    for (const auto& [name, cell] : expected) {
        EXPECT_GE(rows.columnIndex(name), 0) << "expected column " << name << " is not in the table";
    }
}

struct RowCase {
    const char* name;
    const char* kind;
    std::uint32_t flags;
    // Fills a table object of the kind and exports it; the export's result.
    std::function<int(RowProfile&)> write;
    std::map<std::string, Cell> expected;
};

std::vector<RowCase> rowCases() {
    // All cases share the run start set by freshProfile, so each expects this text in its
    // timestamp column.
    const Cell start = txt("2026-03-04 15:06:07");
    return {
        {"universal: rules for gradient, currents, technician; device suffix",
         "universal",
         2,
         [](RowProfile& p) {
             // This case's flag value 2 gives TesterID the device suffix "S1-10"; the next case,
             // with flags 0, expects plain "S1".
             p.setProfileID(17);
             p.addResult(0, "");
             p.addResult(0, "Bob");
             p.addResult(0, "Carl");
             UniversalTestersTable t;
             t.init(&p);
             t.linearity = 0.125;
             // 2500000 is expected back as Gradient 2.5, while the third case shows 999 stored
             // unchanged.
             t.gradient = 2500000.0;
             // Only the unloaded current is set, yet all four Icc columns expect 21.5.
             t.unloadedSupplyCurrent = 21.5;
             t.testStatus = 0;
             t.firmwareRev = "v1.2";
             return t.exportRow(0);
         },
         {{"TesterID", txt("S1-10")},     {"OpID", txt("ann")},
          {"DateandTime", start},         {"ModelNumber", txt("RHM0500MD701A01")},
          {"SalesOrder", txt("SO-7")},    {"SerialNumber", txt("SN100")},
          {"TestTime", num(42)},          {"TestCodeRev", txt("UTS1")},
          {"OutputStyle", txt("A01")},    {"TestProfileID", num(17)},
          {"Length", num(500.123)},       {"Linearity", num(0.125)},
          {"Gradient", num(2.5)},         {"UnloadedIccVmax", num(21.5)},
          {"UnloadedIccVmin", num(21.5)}, {"LoadedIccVmax", num(21.5)},
          {"LoadedIccVmin", num(21.5)},   {"TestStatus", num(0)},
          {"FirmwareRev", txt("v1.2")},   {"TechnicianVerify", txt("Bob")}}},
        {"universal: nothing set still writes identity, time and length",
         "universal",
         0,
         [](RowProfile& p) {
             // With nothing set, only identity, time, test code revision, output style and length
             // are expected; every other column must stay NULL.
             UniversalTestersTable t;
             t.init(&p);
             return t.exportRow(0);
         },
         {{"TesterID", txt("S1")},
          {"OpID", txt("ann")},
          {"DateandTime", start},
          {"ModelNumber", txt("RHM0500MD701A01")},
          {"SalesOrder", txt("SO-7")},
          {"SerialNumber", txt("SN100")},
          {"TestTime", num(42)},
          {"TestCodeRev", txt("UTS1")},
          {"OutputStyle", txt("A01")},
          {"Length", num(500.123)}}},
        {"universal: 999 kept, loaded current on its own, technician text wins",
         "universal",
         0,
         [](RowProfile& p) {
             p.addResult(0, "Bob");
             UniversalTestersTable t;
             t.init(&p);
             t.gradient = 999.0;
             t.unloadedSupplyCurrent = 10.0;
             // A loaded current set on its own fills only the two loaded columns; the unloaded
             // pair keeps 10.
             t.loadedSupplyCurrent = 30.0;
             // The technician text outranks the override operator "Bob" that the result carries.
             t.technician = "Tess";
             return t.exportRow(0);
         },
         {{"TesterID", txt("S1")},
          {"OpID", txt("ann")},
          {"DateandTime", start},
          {"ModelNumber", txt("RHM0500MD701A01")},
          {"SalesOrder", txt("SO-7")},
          {"SerialNumber", txt("SN100")},
          {"TestTime", num(42)},
          {"TestCodeRev", txt("UTS1")},
          {"OutputStyle", txt("A01")},
          {"Length", num(500.123)},
          {"Gradient", num(999)},
          {"UnloadedIccVmax", num(10)},
          {"UnloadedIccVmin", num(10)},
          {"LoadedIccVmax", num(30)},
          {"LoadedIccVmin", num(30)},
          {"TechnicianVerify", txt("Tess")}}},
        {"level: only the 4 mA set point, a DT position, test code status",
         "level",
         0,
         [](RowProfile& p) {
             // Level stores the test code itself as Test Status, here 7.
             p.getTestCode(0)->code = 7;
             LevelTestersTable t;
             t.init(&p);
             t.loop1SetPoint4mA = 4.01;
             // Set, but absent from the expected columns, so Loop2's column must stay NULL.
             t.loop2SetPoint4mA = 4.02;
             // Index 11 is expected in "DT Position 12": the array counts from zero, the column
             // names from one.
             t.dtPosition[11] = 12.5;
             t.finalTriggerLevel2 = 3;
             t.gain = "High";
             return t.exportRow(0);
         },
         {{"Station", txt("S1")},
          {"Model", txt("RHM0500MD701A01")},
          {"Sales Order", txt("SO-7")},
          {"Tracking Number", txt("SN100")},
          {"Operator", txt("ann")},
          {"Test Timestamp", start},
          {"Test Status", num(7)},
          {"Test Time", num(42)},
          {"Length", num(500.12345)},
          {"Loop1 4mA Set Point", num(4.01)},
          {"DT Position 12", num(12.5)},
          {"Final Trigger Level 2", num(3)},
          {"Gain", txt("High")}}},
        {"ky signal: station without device suffix",
         "ky-signal",
         2,
         [](RowProfile& p) {
             KYSignalTesterTable t;
             t.init(&p);
             t.symmetry = 0.5;
             t.samples = 64;
             t.builder = "Kim";
             // Device 1 has no record filled in, so model, serial and sales order come back as
             // empty text, Status -1 and Length 0; flag value 2 gives this table no suffix.
             return t.exportRow(1);
         },
         {{"TesterID", txt("S1")},
          {"OpID", txt("ann")},
          {"DateandTime", start},
          {"ModelNumber", txt("")},
          {"SerialNumber", txt("")},
          {"SalesOrder", txt("")},
          {"Status", num(-1)},
          {"Length", num(0)},
          {"Symetry", num(0.5)},
          {"Samples", num(64)},
          {"Builder", txt("Kim")}}},
        {"ky universal: tester identifier of device 0",
         "ky-universal",
         2,
         [](RowProfile& p) {
             // With flags 2, ky-universal expects device 0's suffixed identifier, as universal
             // does.
             KYUniversalTesterTable t;
             t.init(&p);
             t.droop = 1.25;
             return t.exportRow(0);
         },
         {{"TesterID", txt("S1-10")},
          {"ModelNumber", txt("RHM0500MD701A01")},
          {"SerialNumber", txt("SN100")},
          {"TestStatus", num(0)},
          {"Operator", txt("ann")},
          {"SalesOrder", txt("SO-7")},
          {"DateandTime", start},
          {"Length", num(500.12345)},
          {"Droop", num(1.25)}}},
        {"trim: one supply current in two columns",
         "trim",
         2,
         [](RowProfile& p) {
             TrimStationTable t;
             t.init(&p);
             // One supply current fills both SupplyCurrentZero and SupplyCurrentSpan.
             t.supplyCurrent = 18.5;
             t.negativePeak = -2.0;
             return t.exportRow(0);
         },
         {{"TesterID", txt("S1")},
          {"DateandTime", start},
          {"ModelNumber", txt("RHM0500MD701A01")},
          {"SerialNumber", txt("SN100")},
          {"SalesOrder", txt("SO-7")},
          {"OpID", txt("ann")},
          {"TestStatus", num(0)},
          {"TestTime", num(42)},
          {"Length", num(500.12345)},
          {"NegPeak", num(-2)},
          {"SupplyCurrentZero", num(18.5)},
          {"SupplyCurrentSpan", num(18.5)}}},
    };
}

TEST_P(TesterTables, EachClassWritesItsRowWithOnlyItsSetValues) {
    for (const RowCase& c : rowCases()) {
        SCOPED_TRACE(c.name);
        // Each case makes its table and drops it at the end, since the kinds have different
        // columns under the same name.
        createTable(c.kind);
        profile->setFlags(c.flags);
        // exportRow gives 1 for a written row; on failure the database's messages are printed to
        // show why.
        ASSERT_EQ(c.write(*profile), 1) << ::testing::PrintToString(messages());
        odbc::Rows stored = rows();
        ASSERT_EQ(stored.rows.size(), 1u);
        expectRow(stored, 0, c.kind, c.expected);
        OdbcSqlConnection drop(connect);
        drop.open();
        drop.execute("DROP TABLE [Rows]", {});
        // Cases add results and change the test code, so without a fresh profile a later case
        // would inherit them.
        freshProfile(); // fresh results and codes for the next case
    }
}

TEST_P(TesterTables, DTCalibrationUpdatesTheRowOfItsTrackingNumber) {
    createTable("dt-calibration");
    {
        OdbcSqlConnection seed(connect);
        seed.open();
        // Three seeded rows, 501 once and 502 twice, every other column NULL.
        seed.execute("INSERT INTO [Rows] ([TrackingNumber]) VALUES (?)", {odbc::Value::ofInteger(501)});
        seed.execute("INSERT INTO [Rows] ([TrackingNumber]) VALUES (?)", {odbc::Value::ofInteger(502)});
        seed.execute("INSERT INTO [Rows] ([TrackingNumber]) VALUES (?)", {odbc::Value::ofInteger(502)});
    }
    DTCalibrationTable table;
    table.init(profile.get());
    table.trackingNumber = 501;
    // A tracking number found in exactly one row counts as existing.
    EXPECT_EQ(table.doesTrackingNumberExist(), 1);
    table.cableStatus = 1;
    table.slope[0] = 1.5;
    table.error[11] = -0.25;
    // The export updates the seeded 501 row rather than inserting, as the row count of 3 below
    // shows.
    ASSERT_EQ(table.exportRow(), 1) << ::testing::PrintToString(messages());
    odbc::Rows stored = rows();
    ASSERT_EQ(stored.rows.size(), 3u);
    expectRow(stored, 0, "dt-calibration",
              {{"TrackingNumber", num(501)},
               {"TestDate", txt("2026-03-04 15:06:07")},
               {"TestOperator", txt("ann")},
               {"TestStation", txt("S1")},
               {"CableStatus", num(1)},
               {"DT1Slope", num(1.5)},
               {"DT12Error", num(-0.25)}});
    // The first 502 row must be untouched: NULL everywhere but the tracking number.
    expectRow(stored, 1, "dt-calibration", {{"TrackingNumber", num(502)}});

    table.trackingNumber = 502; // two rows: not one device
    EXPECT_EQ(table.doesTrackingNumberExist(), 0);
    table.trackingNumber = 777;
    EXPECT_EQ(table.doesTrackingNumberExist(), 0);
    // Discards pending messages so the one counted below comes from the failed export alone.
    messages();
    // With no row for 777 the export fails, names the number in its one message and inserts
    // nothing.
    EXPECT_EQ(table.exportRow(), 0);
    const CStringArray said = messages();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("777"), std::string::npos) << said[0];
    EXPECT_EQ(rows().rows.size(), 3u);
}

TEST_P(TesterTables, UninitialisedTablesSendNothing) {
    // A real table, so a stray write from any object below would show in the final row count.
    createTable("universal");
    UniversalTestersTable universal;
    // A value is set, but without init the object has no profile, and every export or update below
    // must give 0.
    universal.linearity = 1.0;
    EXPECT_EQ(universal.exportRow(0), 0);
    EXPECT_EQ(universal.checkIfExists("SN100"), 0);
    LevelTestersTable level;
    EXPECT_EQ(level.exportRow(0), 0);
    EXPECT_EQ(level.updateForFinalTest(0), 0);
    KYSignalTesterTable signal;
    EXPECT_EQ(signal.exportRow(0), 0);
    KYUniversalTesterTable kyUniversal;
    EXPECT_EQ(kyUniversal.exportRow(0), 0);
    TrimStationTable trim;
    EXPECT_EQ(trim.exportRow(0), 0);
    DTCalibrationTable dt;
    EXPECT_EQ(dt.exportRow(), 0);
    // A device outside 0 to 3 has no record: no row either.
    UniversalTestersTable bound;
    bound.init(profile.get());
    EXPECT_EQ(bound.exportRow(4), 0);
    // No call above may have written a row.
    EXPECT_EQ(rows().rows.size(), 0u);
}

// Writes a universal row for `serial` with `status`, started at `start`.
void writeUniversal(RowProfile& profile, const std::string& serial, int status, std::int64_t start) {
    // Only serial number and run change between calls; the rest of device 0's record stays as
    // freshProfile set it.
    profile.getDUTInfo(0)->serialNumber = serial;
    profile.setRun(start, 10);
    UniversalTestersTable t;
    t.init(&profile);
    t.testStatus = status;
    // An ASSERT in a void helper returns only from the helper; the test goes on.
    ASSERT_EQ(t.exportRow(0), 1);
}

TEST_P(TesterTables, UniversalLookUpsTakeTheLatestRowAcrossAYearAndAcrossNoon) {
    createTable("universal");
    // Inserted out of time order, so the insert order cannot stand in for the time.
    writeUniversal(*profile, "YEAR", 4, localTime(2027, 1, 2, 8, 0, 0));    // latest: failed
    // A year older yet inserted after the failed row, so a look-up taking the last inserted row
    // would wrongly see a pass.
    writeUniversal(*profile, "YEAR", 0, localTime(2026, 12, 31, 23, 0, 0)); // passed a year earlier
    writeUniversal(*profile, "NOON", 0, localTime(2026, 6, 1, 13, 0, 0));   // latest: 1 pm, passed
    // In 12-hour text 01:00 sorts before 12:30, so this pair fails any ordering not done on the
    // true time.
    writeUniversal(*profile, "NOON", 6, localTime(2026, 6, 1, 12, 30, 0));  // 12:30 pm, failed
    writeUniversal(*profile, "OK", 0, localTime(2026, 6, 1, 9, 0, 0));
    messages(); // the connection's opening

    UniversalTestersTable table;
    table.init(profile.get());
    struct Case {
        const char* serial;
        int exists;
        int tested;
        int found;
        int status;
    };
    // YEAR's latest row failed with 4, so it is not tested; NOON's latest passed, so it is tested,
    // while its older failure 6 is still found; OK has no failure; NONE and the quoted serials
    // match nothing.
    const Case cases[] = {
        {"YEAR", 1, 0, 1, 4}, {"NOON", 1, 1, 1, 6},    {"OK", 1, 1, 0, 0},
        {"NONE", 0, 0, 0, 0}, {"O'Brien", 0, 0, 0, 0}, {"x' OR '1'='1", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serial);
        EXPECT_EQ(table.checkIfExists(c.serial), c.exists);
        EXPECT_EQ(table.checkIfTested(c.serial), c.tested);
        int found = -5;
        int status = -5;
        // checkIfFailed gives 1 for every serial, unknown ones too; the outcome is only in found
        // and status, and the -5 starting values show both are written each time.
        EXPECT_EQ(table.checkIfFailed(c.serial, found, status), 1);
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(status, c.status);
    }
    // Quote characters in serials must be matched as plain text; any change they made to the table
    // would show here.
    EXPECT_EQ(rows().rows.size(), 5u) << "the quoted serial numbers changed the table";
    // The look-ups must leave no message behind.
    EXPECT_EQ(messages(), CStringArray{});
}

TEST_P(TesterTables, LevelFinalTestAndTheLatestPassedGradient) {
    createTable("level");
    auto write = [&](const std::string& serial, int code, double gradient, std::int64_t start) {
        profile->getDUTInfo(0)->serialNumber = serial;
        profile->getTestCode(0)->code = code;
        profile->setRun(start, 5);
        LevelTestersTable t;
        t.init(profile.get());
        t.gradient = gradient;
        ASSERT_EQ(t.exportRow(0), 1);
    };
    // Its start, one second after midnight at a year's turn, against 23:59:59 on the row below,
    // makes this the latest passed row.
    write("T'1", 0, 9.5, localTime(2027, 1, 1, 0, 0, 1)); // latest passed row, a quote in the number
    write("T'1", 0, 8.5, localTime(2026, 12, 31, 23, 59, 59));
    // Later but failed, so the latest passed gradient stays 9.5, not 7.5.
    write("T'1", 3, 7.5, localTime(2027, 2, 1, 10, 0, 0)); // failed: not a passed row
    write("T2", 5, 1.0, localTime(2026, 1, 1, 1, 0, 0));

    LevelTestersTable table;
    table.init(profile.get());
    double gradient = 0.0;
    EXPECT_EQ(table.checkIfTested("T'1", &gradient), 1);
    EXPECT_DOUBLE_EQ(gradient, 9.5);
    // A null pointer is allowed when only the tested answer is wanted.
    EXPECT_EQ(table.checkIfTested("T'1", nullptr), 1);
    gradient = -1.0;
    EXPECT_EQ(table.checkIfTested("T2", &gradient), 0);
    // T2 has no passed row: 0, and the gradient left as the caller set it.
    EXPECT_DOUBLE_EQ(gradient, -1.0);

    // Final test: both passed rows of T'1 get it, the failed one does not.
    profile->getDUTInfo(0)->serialNumber = "T'1";
    // This run's start becomes the Final Test Date of the updated rows.
    profile->setRun(localTime(2027, 3, 1, 12, 0, 0), 5);
    table.finalTriggerLevel1 = 11;
    table.offset = 0.75;
    ASSERT_EQ(table.updateForFinalTest(0), 1) << ::testing::PrintToString(messages());
    odbc::Rows stored = rows();
    ASSERT_EQ(stored.rows.size(), 4u);
    for (std::size_t r = 0; r < 4; ++r) {
        SCOPED_TRACE(r);
        // Rows follow insert order by ResultID: 0 and 1 are T'1's passed rows, 2 its failed one, 3
        // is T2.
        const bool passedT1 = r < 2;
        EXPECT_EQ(stored.text(r, "Final Test Date"), passedT1 ? "2027-03-01 12:00:00" : "");
        EXPECT_EQ(stored.text(r, "Final Test Operator"), passedT1 ? "ann" : "");
        EXPECT_EQ(stored.text(r, "Final Trigger Level 1"), passedT1 ? "11" : "");
        // Only trigger level 1 was set, so level 2 stays empty on every row.
        EXPECT_EQ(stored.text(r, "Final Trigger Level 2"), "");
    }

    // No passed row of T2: nothing changes, 0 and a message naming it.
    messages();
    profile->getDUTInfo(0)->serialNumber = "T2";
    EXPECT_EQ(table.updateForFinalTest(0), 0);
    const CStringArray said = messages();
    ASSERT_EQ(said.size(), 1u);
    // The serial number appears in single quotes within the message.
    EXPECT_NE(said[0].find("'T2'"), std::string::npos) << said[0];
    EXPECT_EQ(rows().text(3, "Final Test Date"), "");
}

TEST_P(TesterTables, CreateTableCompletesAnExistingTable) {
    {
        OdbcSqlConnection c(connect);
        c.open();
        // A table with a column no schema knows and one row, to show create-table adds what is
        // missing without dropping data.
        c.execute("CREATE TABLE [Rows] ([SerialNumber] VARCHAR(40), [Old Column] VARCHAR(10))", {});
        c.execute("INSERT INTO [Rows] ([SerialNumber], [Old Column]) VALUES (?, ?)",
                  {odbc::Value::ofText("KEPT"), odbc::Value::ofText("x")});
    }
    createTable("trim");
    createTable("trim"); // twice is harmless
    OdbcSqlConnection c(connect);
    c.open();
    odbc::Rows stored = c.query("SELECT * FROM [Rows]", {});
    ASSERT_EQ(stored.rows.size(), 1u);
    EXPECT_EQ(stored.text(0, "SerialNumber"), "KEPT");
    EXPECT_EQ(stored.text(0, "Old Column"), "x");
    const auto schema = testertables::schemaFor("trim", "Rows");
    ASSERT_TRUE(schema.has_value());
    for (const SchemaColumn& column : schema->columns) {
        // Identity columns are not required here; every other schema column must now exist in the
        // old table.
        if (column.type != SchemaColumn::Type::Identity) {
            EXPECT_GE(stored.columnIndex(column.name), 0) << column.name;
        }
    }
}

// The generator names the runs SQLite and PostgreSQL instead of by index.
INSTANTIATE_TEST_SUITE_P(Backends, TesterTables, ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                             return info.param == Backend::SQLite ? std::string("SQLite")
                                                                  : std::string("PostgreSQL");
                         });

TEST(TesterTableKinds, UnknownKindHasNoTable) {
    EXPECT_FALSE(testertables::schemaFor("nonsense", "Rows").has_value());
    // Every name kinds() lists must have a schema, as the unknown name must not.
    for (const std::string& kind : testertables::kinds()) {
        EXPECT_TRUE(testertables::schemaFor(kind, "Rows").has_value()) << kind;
    }
}

} // namespace
