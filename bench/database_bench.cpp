// database_bench: result rows into SQLite in one transaction with bound
// parameters, and one limit look-up through the gateway on 100,000 "Limits"
// rows with the index `stationdb init` makes. With OSTREL_BENCH_PG set to a
// psqlODBC connection string the look-up is also measured on PostgreSQL.
#include "database/Database.h"
#include "database/Schema.h"
#include "database/SqlConnection.h"
#include "platform/Numbers.h"
#include "profiles/BaseResult.h"
#include "profiles/DUTInfo.h"
#include "profiles/ResultLimits.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

// Every path lies in one temporary folder made on the first call and kept for the whole process,
// so the SQLite files of all benchmarks sit side by side and later calls only join the name.
std::string tempFile(const char* name) {
    static const std::string folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "dbbench-XXXXXX").string();
        // mkdtemp fills in the XXXXXX of the pattern in place, so pattern then holds the new
        // folder's path; without a folder no file could be placed, so the run aborts.
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        ::setenv("OSTREL_REGISTRY", (pattern + "/none.reg").c_str(), 1);
        return pattern;
    }();
    return folder + "/" + name;
}

// Times state.range(0) inserts (20000 as registered below) in one transaction through a single
// prepared statement with six bound values; the file is removed first so each run starts from an
// empty table.
void resultRows(benchmark::State& state) {
    const std::string file = tempFile("results.sqlite");
    std::filesystem::remove(file);
    OdbcSqlConnection c(sqliteConnectString(file));
    c.open();
    createTables(c, {resultsTable("Bench", {"Linearity", "Amplitude", "Supply Current"})});
    const int rowsPerTransaction = static_cast<int>(state.range(0));
    auto insert =
        c.raw().prepare(c.rewrite("INSERT INTO [Bench] (SalesOrder, SerialNumber, ModelNumber, Linearity, "
                                  "Amplitude, [Supply Current]) VALUES (?,?,?,?,?,?)"));
    // serial keeps rising across iterations, so every row gets its own SerialNumber text: the
    // second iteration starts at 20001.
    long long serial = 0;
    for (auto _ : state) {
        c.raw().beginTransaction();
        for (int i = 0; i < rowsPerTransaction; ++i) {
            ++serial;
            insert->execute({odbc::Value::ofText("SO-1234567"), odbc::Value::ofText(std::to_string(serial)),
                             odbc::Value::ofText("RHM0500MD701A01"), odbc::Value::ofReal(0.0123 * i),
                             odbc::Value::ofReal(10.5), odbc::Value::ofInteger(17)});
        }
        c.raw().commit();
    }
    // Items are rows, so the report gives rows per second; three iterations count as 60000 items.
    state.SetItemsProcessed(state.iterations() * rowsPerTransaction);
}
BENCHMARK(resultRows)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Fills "Limits" with 100,000 rows: 1000 models x 100 names, each pair once.
void fillLimits(OdbcSqlConnection& c) {
    createTables(c, stationTables());
    odbc::Rows existing = c.query("SELECT COUNT(*) AS n FROM [Limits]", {});
    // A table that already holds exactly 100,000 rows is reused and the fill is skipped; any other
    // count is cleared and filled again.
    if (platform::parseLeadingLong(existing.text(0, "n")) == 100000) {
        return;
    }
    c.execute("DELETE FROM [Limits]", {});
    auto insert =
        c.raw().prepare(c.rewrite("INSERT INTO [Limits] (Model, Output, Style, Name, LengthLow, LengthHigh, "
                                  "ErrorLow, ErrorHigh, WarningLow, WarningHigh) "
                                  "VALUES (?,?,?,?,?,?,?,?,?,?)"));
    c.raw().beginTransaction();
    for (int i = 0; i < 100000; ++i) {
        // Row i gets model i / 100 and name i % 100, so i = 50042 gives "M00500" and "Result42",
        // the pair the look-up below asks for.
        insert->execute({odbc::Value::ofText(platform::formatC("M%05d", i / 100)),
                         odbc::Value::ofText(",A01,V02,"), odbc::Value::ofText(",M,S,"),
                         odbc::Value::ofText(platform::formatC("Result%d", i % 100)), odbc::Value::ofReal(0),
                         odbc::Value::ofReal(5000), odbc::Value::ofReal(-1), odbc::Value::ofReal(1),
                         odbc::Value::ofReal(-0.5), odbc::Value::ofReal(0.5)});
    }
    c.raw().commit();
}

// The filling connection is closed by its scope before the gateway starts; shutDown before
// instance makes Database open the connection just set in OSTREL_DB rather than one left from an
// earlier benchmark.
void lookUp(benchmark::State& state, const std::string& connect) {
    {
        OdbcSqlConnection c(connect);
        c.open();
        fillLimits(c);
    }
    ::setenv("OSTREL_DB", connect.c_str(), 1);
    Database::shutDown();
    Database* db = Database::instance();
    DUTInfo dut;
    dut.model = "M00500";
    dut.style = "S";
    dut.outputCode = "V02";
    dut.strokeLength = 500;
    class Named : public BaseResult {
    public:
        explicit Named(DUTInfo* d) : BaseResult(d) { databaseField = "Result42"; }
    } result(&dut);
    for (auto _ : state) {
        // Any answer other than 1 ends the loop with an error, so the timings come only from
        // look-ups that found a single row.
        if (db->getResultLimits(&dut, &result, limitByLength) != 1) {
            state.SkipWithError("the look-up found no single row");
            break;
        }
    }
    // Shutting down and unsetting OSTREL_DB leaves no connection or setting behind for the next
    // benchmark.
    Database::shutDown();
    ::unsetenv("OSTREL_DB");
}

void limitLookUpSQLite(benchmark::State& state) {
    lookUp(state, sqliteConnectString(tempFile("limits.sqlite")));
}
BENCHMARK(limitLookUpSQLite)->Unit(benchmark::kMicrosecond)->UseRealTime();

void limitLookUpPostgreSQL(benchmark::State& state) {
    const char* connect = std::getenv("OSTREL_BENCH_PG");
    // An unset or empty variable skips this benchmark with a message instead of trying to connect.
    if (connect == nullptr || *connect == '\0') {
        state.SkipWithError("OSTREL_BENCH_PG not set (a psqlODBC connection string)");
        return;
    }
    lookUp(state, connect);
}
BENCHMARK(limitLookUpPostgreSQL)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
