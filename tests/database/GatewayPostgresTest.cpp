// The gateway and stationdb on a real PostgreSQL server through psqlODBC:
// a throwaway cluster on loopback (scripts/pg-cluster.sh), unless the test
// run already started one and named its port in OSTREL_TEST_PGPORT.
#include "PgCluster.h"
#include "core/CStringToCStringAssoc.h"
#include "core/TempHive.h"
#include "database/Database.h"
#include "database/SqlConnection.h"
#include "profiles/BaseResult.h"
#include "profiles/DUTInfo.h"
#include "profiles/ResultLimits.h"
#include "support/ChildProcess.h"
#include "support/ScopedEnv.h"

#include <glob.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <string>

namespace {

using odbc::Value;
using pgtest::Cluster;
using pgtest::cluster;
using pgtest::firstMatch;

// Each test gets its own database on the shared cluster, owned by the station role, with a pass
// file holding that role's password for this database alone.
class Postgres : public TempHive {
protected:
    void SetUp() override {
        TempHive::SetUp();
        Cluster& c = cluster();
        if (c.port.empty()) {
            // TearDown still runs after a skip, which is why it checks for an empty database name
            // and port.
            GTEST_SKIP() << "PostgreSQL tests skipped: " << c.why;
        }
        database = "st_" + std::to_string(::getpid()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // CREATE DATABASE folds the unquoted name to lower case, so lowering it here keeps the
        // pass file and connection string naming the database that really exists.
        for (char& ch : database) {
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        }
        ASSERT_EQ(psql("CREATE DATABASE " + database + " OWNER station"), 0);
        passFile = dir_ + "/pgpass";
        // Pass file lines read host:port:database:user:password, and libpq ignores such a file
        // unless only its owner can read it, hence the 0600.
        std::ofstream(passFile) << "127.0.0.1:" << c.port << ":" << database << ":station:st@tion\\;pw\n";
        ::chmod(passFile.c_str(), 0600);
        // Set for this process too, so seed() and Database find the password as well as the child
        // tools.
        passEnv = std::make_unique<ScopedEnv>("PGPASSFILE", passFile);
        // The connection string carries no password, so every login depends on the pass file; the
        // driver is found by glob.
        connect = "DRIVER=" + firstMatch("/usr/lib/*/odbc/psqlodbca.so") +
                  ";Servername=127.0.0.1;Port=" + c.port + ";Database=" + database + ";Username=station";
        writeHive("[]\n\"AuxDB0Connect\"=\"\"\n");
    }
    void TearDown() override {
        // Database connections close first, then the forced drop ends any session still attached.
        Database::shutDown();
        if (!database.empty() && !cluster().port.empty()) {
            psql("DROP DATABASE IF EXISTS " + database + " WITH (FORCE)");
        }
        passEnv.reset();
        TempHive::TearDown();
    }

    int psql(const std::string& sql) {
        // Runs as the postgres superuser on the maintenance database; -X skips any psqlrc, and
        // ON_ERROR_STOP makes a failing statement give a nonzero status, reported with psql's
        // stderr.
        ChildProcess p(cluster().psql, {"-X", "-q", "-h", "127.0.0.1", "-p", cluster().port, "-U", "postgres",
                                        "-d", "postgres", "-v", "ON_ERROR_STOP=1", "-c", sql});
        int status = p.wait(60000);
        EXPECT_EQ(status, 0) << sql << ": " << p.errors();
        return status;
    }

    int stationdb(const std::vector<std::string>& args, std::string* out = nullptr,
                  std::string* err = nullptr, const std::string& passwords = "") {
        // The tool reads the test hive, keeps its data under the temp directory, and uses the
        // given pass file or else this test's own.
        ChildProcess p(STATIONDB_PATH, args,
                       {{"OSTREL_REGISTRY", path_},
                        {"XDG_DATA_HOME", dir_ + "/data"},
                        {"PGPASSFILE", passwords.empty() ? passFile : passwords}});
        int status = p.wait(60000);
        if (out != nullptr) {
            *out = p.output();
        }
        if (err != nullptr) {
            *err = p.errors();
        }
        return status;
    }

    std::unique_ptr<OdbcSqlConnection> seed() {
        // A direct connection outside Database, used to insert fixture rows and to check what
        // exports wrote.
        auto c = std::make_unique<OdbcSqlConnection>(connect);
        c->open();
        return c;
    }

    std::string database;
    std::string passFile;
    std::string connect;
    std::unique_ptr<ScopedEnv> passEnv;
};

TEST_F(Postgres, InitAndLookUpsThroughTheRewriterWithAPasswordFromThePassFile) {
    writeHive(
        "[]\n\"AuxDB0Connect\"=\"\"\n\n[TestProfiles\\TestProfile1]\n\"ResultsTable\"="
        "\"LinearityResults\"\n\n"
        "[TestProfiles\\TestProfile1\\Results\\DUT0\\Result0]\n\"DatabaseExportField\"=\"Linearity\"\n");
    std::string out, err;
    // Without the right password file the role cannot log in.
    std::string wrong = dir_ + "/wrong-pgpass";
    // A pass file with a password that does not match makes init exit with 1 and mention the
    // password in its error.
    std::ofstream(wrong) << "127.0.0.1:*:*:station:nope\n";
    ::chmod(wrong.c_str(), 0600);
    EXPECT_EQ(stationdb({"init", "--db", connect}, &out, &err, wrong), 1);
    EXPECT_NE(err.find("password"), std::string::npos) << err;
    ASSERT_EQ(stationdb({"init", "--db", connect}, &out, &err), 0) << err;
    // A second init on the existing schema must succeed too.
    ASSERT_EQ(stationdb({"init", "--db", connect}, &out, &err), 0) << err;

    auto c = seed();
    EXPECT_EQ(c->dialect(), SqlDialect::PostgreSQL);
    // Lists are comma-wrapped: a01 is found in ,A01,V02, and S in ,M,S,, and stroke 500 lies in 0
    // to 1000, giving limits -1 and 1; at 1500 nothing matches.
    c->execute(
        "INSERT INTO [Limits] (Model, Output, Style, Name, LengthLow, LengthHigh, ErrorLow, ErrorHigh, "
        "WarningLow, WarningHigh) VALUES (?,?,?,?,?,?,?,?,?,?)",
        {Value::ofText("RH"), Value::ofText(",A01,V02,"), Value::ofText(",M,S,"), Value::ofText("Linearity"),
         Value::ofReal(0), Value::ofReal(1000), Value::ofReal(-1), Value::ofReal(1), Value::ofReal(-0.5),
         Value::ofReal(0.5)});
    // Null is bracketed as a reserved word; its 51 and DeadZone1's 63.5 come back as nullDistance
    // and deadZone.
    c->execute(
        "INSERT INTO [Mechanical] ([Model], [Style], [Null], DeadZone1, DeadZone2, DeadZoneSwitchPoint, "
        "ZeroDistance, PipeSensorDistance, TestLength) VALUES (?,?,?,?,?,?,?,?,?)",
        {Value::ofText("RH"), Value::ofText(",M,"), Value::ofReal(51), Value::ofReal(63.5), Value::ofReal(66),
         Value::ofReal(1000), Value::ofReal(30), Value::ofReal(12), Value::ofInteger(700)});
    // The lookup by pn-1 finds PN-1, and the custom string 00450:0 is built from 450 padded to
    // five digits and the 0 before it.
    c->execute("INSERT INTO [Part Number to Model Number] VALUES (?,?,?,?,?)",
               {Value::ofText("PN-1"), Value::ofText("RHM0500MD701A01"), Value::ofInteger(1),
                Value::ofInteger(0), Value::ofInteger(450)});
    c->execute("INSERT INTO [Matrix] VALUES (?,?,?,?,?,?)",
               {Value::ofText(",RH,"), Value::ofText(",A01,"), Value::ofText(",D70,"), Value::ofText("V"),
                Value::ofText("RH analog"), Value::ofText("K1,K2")});
    for (const char* name : {"Zoe", "anna", "Bob"}) {
        c->execute("INSERT INTO [Users] (Name) VALUES (?)", {Value::ofText(name)});
    }
    // An operator name holding an apostrophe must still come back as one entry.
    c->execute("INSERT INTO [Result Override Operators] VALUES (?,?)",
               {Value::ofText("O'Brien"), Value::ofText("x")});

    ScopedEnv forced("OSTREL_DB", connect);
    Database* db = Database::instance();
    EXPECT_TRUE(db->getTesterInfoDB()->isOpen());

    DUTInfo dut;
    dut.model = "rh"; // ILIKE: case does not matter, as on the other servers
    dut.style = "S";
    dut.outputCode = "a01";
    dut.strokeLength = 500;
    class Named : public BaseResult {
    public:
        explicit Named(DUTInfo* d) : BaseResult(d) { databaseField = "LINEARITY"; }
    } result(&dut);
    EXPECT_EQ(db->getResultLimits(&dut, &result, limitByLength), 1);
    double lo = 0, hi = 0;
    result.getLimits(lo, hi);
    EXPECT_EQ(lo, -1.0);
    EXPECT_EQ(hi, 1.0);
    dut.strokeLength = 1500;
    EXPECT_EQ(db->getResultLimits(&dut, &result, limitByLength), 0);

    dut.style = "M";
    dut.strokeLength = 500;
    EXPECT_EQ(db->getMechanicals(&dut), 1);
    EXPECT_EQ(dut.nullDistance, 51.0);
    EXPECT_EQ(dut.deadZone, 63.5);

    std::string model, custom;
    EXPECT_EQ(db->getModelNumberForPartNumber("pn-1", model, custom), 1);
    EXPECT_EQ(model, "RHM0500MD701A01");
    EXPECT_EQ(custom, "00450:0");

    CStringArray relays;
    std::string description;
    dut.connector = "D70";
    EXPECT_EQ(db->getMatrixRelaySet(&dut, relays, description, 'V', ""), 1);
    EXPECT_EQ(relays, (CStringArray{"K1", "K2"}));

    CStringArray users;
    EXPECT_EQ(db->enumUsers(users), 1);
    EXPECT_EQ(users.size(), 3U);
    CStringToCStringAssoc operators;
    EXPECT_EQ(db->enumResultOverrideOperators(operators), 1);
    EXPECT_EQ(operators.getCount(), 1);

    // A MAC record is absent until created, then found; the NAME record follows the same path.
    EXPECT_EQ(db->getMAC_ID_Record("4711"), 0);
    EXPECT_EQ(db->createNewMAC_ID_Record("4711"), 1);
    EXPECT_EQ(db->getMAC_ID_Record("4711"), 1);
    EXPECT_EQ(db->createNewNAME_ID_Record("4711"), 1);
    EXPECT_EQ(db->getNAME_ID_Record("4711"), 1);

    // The serial holds quote and comment characters and the model holds % and brackets; both must
    // come back unchanged from the query and from stationdb's JSON.
    const std::string serial = "x'; DROP TABLE users; --";
    db->setValue("SerialNumber", serial);
    db->setValue("ModelNumber", std::string("50% [RH]"));
    db->setValue("Linearity", 0.25);
    ASSERT_EQ(db->exportResults("LinearityResults"), 1);
    CStringToCStringAssoc fields;
    fields.setAt("ModelNumber", "");
    int count = 0;
    // The serial contains no LIKE wildcards, so the pattern matches it exactly and one row is
    // expected.
    EXPECT_EQ(db->resultDatabaseQuery("LinearityResults", "SerialNumber LIKE ?", {Value::ofText(serial)},
                                      count, &fields),
              1);
    EXPECT_EQ(count, 1);
    std::string value;
    fields.lookup("ModelNumber", value);
    EXPECT_EQ(value, "50% [RH]");

    ASSERT_EQ(stationdb({"results", "--json", "--db", connect}, &out, &err), 0) << err;
    EXPECT_NE(out.find("\"table\":\"LinearityResults\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"SerialNumber\":\"x'; DROP TABLE users; --\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"ModelNumber\":\"50% [RH]\""), std::string::npos) << out;
}

// Every other session on this database is terminated after the first export, so the second export
// meets a dead connection; it must still succeed and write serial 2 exactly once, for two rows in
// all.
TEST_F(Postgres, AfterTheSessionIsTerminatedTheNextExportLandsExactlyOnce) {
    writeHive(
        "[]\n\"AuxDB0Connect\"=\"\"\n\n[TestProfiles\\TestProfile1]\n\"ResultsTable\"=\"Runs\"\n\n"
        "[TestProfiles\\TestProfile1\\Results\\DUT0\\Result0]\n\"DatabaseExportField\"=\"Amplitude\"\n");
    std::string err;
    ASSERT_EQ(stationdb({"init", "--db", connect}, nullptr, &err), 0) << err;
    ScopedEnv forced("OSTREL_DB", connect);
    Database* db = Database::instance();
    db->setValue("SerialNumber", std::string("1"));
    ASSERT_EQ(db->exportResults("Runs"), 1);

    psql("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" + database +
         "' AND pid <> "
         "pg_backend_pid()");
    CStringArray before;
    db->getMessages(before);

    db->setValue("SerialNumber", std::string("2"));
    db->setValue("Amplitude", 3.5);
    EXPECT_EQ(db->exportResults("Runs"), 1);
    CStringArray messages;
    db->getMessages(messages);
    EXPECT_GE(messages.size(), 2U); // the error and the reopened connection

    odbc::Rows rows = seed()->query("SELECT * FROM [Runs] WHERE SerialNumber = ?", {Value::ofText("2")});
    EXPECT_EQ(rows.rows.size(), 1U);
    odbc::Rows all = seed()->query("SELECT * FROM [Runs]", {});
    EXPECT_EQ(all.rows.size(), 2U);
}

TEST_F(Postgres, DeadServerLeavesItsConnectionClosedWithAClearMessage) {
    // Nothing listens on port 1: the open fails at once and the password never shows.
    std::string dead = "DRIVER=" + firstMatch("/usr/lib/*/odbc/psqlodbca.so") +
                       ";Servername=127.0.0.1;Port=1;Database=x;Username=station;PWD={s3cr;et}";
    // The braces let the PWD value hold a semicolon; Database::instance() then tries this string
    // and leaves its messages.
    writeHive("[]\n\"AuxDB0Connect\"=\"" + dead + "\"\n");
    Database* db = Database::instance();
    CStringArray messages;
    db->getMessages(messages);
    bool refused = false;
    for (const std::string& m : messages) {
        // No message may show any part of the password, and one must carry SQLSTATE class 08, the
        // connection-exception class.
        EXPECT_EQ(m.find("s3cr"), std::string::npos) << m;
        refused = refused || m.find("SQLSTATE 08") != std::string::npos;
    }
    EXPECT_TRUE(refused);
    // count starts at 1 so the expected 0 shows the failed query writes it.
    int count = 1;
    EXPECT_EQ(db->queryAuxDatabase(0, "anything", "", count, nullptr), 0);
    EXPECT_EQ(count, 0);
    db->setValue("a", 1);
    EXPECT_EQ(db->insertAuxDatabase(0, "anything"), 0);
}

} // namespace
