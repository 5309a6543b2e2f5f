// stationdb: creates the station's database tables, lists stored results and
// decodes model numbers.
#include "database/Database.h"
#include "database/ModelNumberParser.h"
#include "database/Schema.h"
#include "database/SqlConnection.h"
#include "database/SqlText.h"
#include "database/TesterTables.h"
#include "platform/ToolOutput.h"
#include "profiles/DUTInfo.h"
#include "profiles/DUTInfoFields.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <strings.h>
#include <vector>

namespace {

// Printed for any command line that parse refuses; the default file name comes from Database, so
// the help matches what is used.
void usage() {
    std::cerr << "usage: stationdb init [--db CONNSTR]\n"
                 "       stationdb results [--serial S] [--json] [--db CONNSTR]\n"
                 "       stationdb decode-model MODEL [--json] [--db CONNSTR]\n"
                 "       stationdb create-table KIND NAME [--db CONNSTR]\n"
                 "KIND: universal, level, ky-signal, ky-universal, trim, dt-calibration.\n"
                 "The database is --db, else $OSTREL_DB, else the station registry, else the default\n"
                 "SQLite file "
              << Database::defaultDatabaseFile() << ".\n";
}

// words holds create-table's kind and name in that order; the have flags tell an empty serial or
// model given on purpose from none at all.
struct Options {
    std::string command;
    std::string db;
    std::string serial;
    bool haveSerial = false;
    std::string model;
    bool haveModel = false;
    std::vector<std::string> words; // create-table: kind and table name
    bool json = false;
};

// Each option is accepted only by the commands that use it, and a flag missing its value falls
// through to the final else and refuses the line, as "results --db" with nothing after it does.
bool parse(int argc, char** argv, Options& o) {
    if (argc < 2) {
        return false;
    }
    o.command = argv[1];
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--db" && i + 1 < argc) {
            o.db = argv[++i];
        } else if (a == "--serial" && i + 1 < argc && o.command == "results") {
            o.serial = argv[++i];
            o.haveSerial = true;
        } else if (a == "--json" && (o.command == "results" || o.command == "decode-model")) {
            o.json = true;
        } else if (o.command == "create-table" && o.words.size() < 2 && a.rfind("--", 0) != 0) {
            o.words.push_back(a);
        } else if (o.command == "decode-model" && !o.haveModel && a.rfind("--", 0) != 0) {
            o.model = a;
            o.haveModel = true;
        } else {
            return false;
        }
    }
    if (o.command == "decode-model") {
        return o.haveModel;
    }
    if (o.command == "create-table") {
        // Both the schema lookup and isSafeIdentifier are checked here, so createTable can
        // dereference the schema without a test.
        return o.words.size() == 2 && testertables::schemaFor(o.words[0], o.words[1]).has_value() &&
               isSafeIdentifier(o.words[1]);
    }
    // Any other command name is refused.
    return o.command == "init" || o.command == "results";
}

std::unique_ptr<OdbcSqlConnection> connect(const std::string& connectString) {
    if (connectString.empty()) {
        // Thrown as an odbc::Error with state 08001, which run catches and turns into exit status
        // 1.
        throw odbc::Error("08001", 0, "no database configured for this connection", -1);
    }
    auto c = std::make_unique<OdbcSqlConnection>(connectString);
    c->open();
    return c;
}

// Which tables go to which of the four main connections.
std::vector<SchemaTable> tablesFor(Database::ConnectionId id, const std::vector<SchemaTable>& results) {
    std::vector<SchemaTable> tables;
    for (const SchemaTable& t : stationTables()) {
        bool partNumbers = t.name == "Part Number to Model Number" || t.name == "Part Number to Parameters";
        bool identities = t.name == "MAC_ID" || t.name == "J1939_NAME";
        // The tester-info connection gets every station table except the two part-number and two
        // identity tables; the results connection gets the identity tables plus the configured
        // results tables; each part-number connection gets its one table.
        if ((id == Database::TesterInfo && !partNumbers && !identities) ||
            (id == Database::Results && identities) ||
            (id == Database::PartNumToModelNum && t.name == "Part Number to Model Number") ||
            (id == Database::PartNumToParameter && t.name == "Part Number to Parameters")) {
            tables.push_back(t);
        }
    }
    if (id == Database::Results) {
        tables.insert(tables.end(), results.begin(), results.end());
    }
    return tables;
}

int init(const Options& o) {
    std::vector<SchemaTable> results = configuredResultsTables();
    // Tables per connection string; the same database is opened once.
    std::vector<std::pair<std::string, std::vector<SchemaTable>>> plan;
    // Covers each connection id from TesterInfo to PartNumToParameter by enum value; with --db
    // every id gets the same string.
    for (int id = Database::TesterInfo; id <= Database::PartNumToParameter; ++id) {
        auto cid = static_cast<Database::ConnectionId>(id);
        std::string cs = o.db.empty() ? Database::configuredConnectString(cid) : o.db;
        if (cs.empty()) {
            continue; // configured empty: that connection stays closed
        }
        std::vector<SchemaTable> tables = tablesFor(cid, results);
        // Connections that share a string are merged: if results and tester-info name the same
        // database, it is opened once and all their tables are created in one call.
        auto entry = std::find_if(plan.begin(), plan.end(), [&](const auto& p) { return p.first == cs; });
        if (entry == plan.end()) {
            plan.emplace_back(cs, tables);
        } else {
            entry->second.insert(entry->second.end(), tables.begin(), tables.end());
        }
    }
    for (const auto& [cs, tables] : plan) {
        auto c = connect(cs);
        createTables(*c, tables);
        std::cout << "initialised " << tables.size() << " tables in " << maskPasswords(cs) << "\n";
    }
    return 0;
}

// Creates a tester or station results table, or adds the columns it lacks.
int createTable(const Options& o) {
    // Results tables go to the results connection unless --db names another database.
    const std::string cs = o.db.empty() ? Database::configuredConnectString(Database::Results) : o.db;
    auto c = connect(cs);
    // parse has already checked that schemaFor gives a value for this kind and name.
    createTables(*c, {*testertables::schemaFor(o.words[0], o.words[1])});
    std::cout << "table " << o.words[1] << " (" << o.words[0] << ") ready in " << maskPasswords(cs) << "\n";
    return 0;
}

int listResults(const Options& o) {
    std::string cs = o.db.empty() ? Database::configuredConnectString(Database::Results) : o.db;
    auto c = connect(cs);
    for (const SchemaTable& table : configuredResultsTables()) {
        odbc::Values params;
        // The table name comes from the configured results tables and is bracketed; the serial is
        // bound as a parameter, not put into the text.
        std::string sql = "SELECT * FROM [" + table.name + "]";
        if (o.haveSerial) {
            sql += " WHERE SerialNumber = ?";
            params.push_back(odbc::Value::ofText(o.serial));
        }
        odbc::Rows rows = c->query(sql, params);
        // Servers that fold names to lower case give them back folded: show
        // the names the station configured.
        for (std::string& column : rows.columns) {
            for (const SchemaColumn& known : table.columns) {
                if (::strcasecmp(known.name.c_str(), column.c_str()) == 0) {
                    column = known.name;
                }
            }
        }
        for (const auto& row : rows.rows) {
            std::string line;
            if (o.json) {
                line = "{" + platform::jsonString("table") + ":" + platform::jsonString(table.name);
                for (std::size_t i = 0; i < rows.columns.size(); ++i) {
                    // Every value is written as a JSON string and SQL NULL as null, so a row reads
                    // {"table":"T","A":"1","B":null}.
                    line += "," + platform::jsonString(rows.columns[i]) + ":" +
                            (row[i] ? platform::jsonString(*row[i]) : "null");
                }
                line += "}";
            } else {
                line = table.name;
                for (std::size_t i = 0; i < rows.columns.size(); ++i) {
                    // The text form, for example "T: A=1, B=NULL".
                    line += (i == 0 ? ": " : ", ") + rows.columns[i] + "=" + (row[i] ? *row[i] : "NULL");
                }
            }
            std::cout << line << "\n";
        }
    }
    return 0;
}

// Exit status of a model number that does not decode.
constexpr int notDecodedStatus = 3;

// Parses MODEL as a station would for a new device, against the station's
// databases (part numbers need them), and prints the record.
int decodeModel(const Options& o) {
    // Set before Database::instance is first called below, so the instance it creates uses --db,
    // which the usage ranks above the environment variable.
    if (!o.db.empty()) {
        ::setenv("OSTREL_DB", o.db.c_str(), 1);
    }
    Database* db = Database::instance();
    DUTInfo dut;
    dut.modelNumber = o.model;
    std::string message;
    int result = ModelNumberParser().parse(&dut, message);
    CStringArray notes;
    // Messages the database gathered while parsing go to standard error, keeping standard output
    // for the record.
    db->getMessages(notes);
    for (const std::string& note : notes) {
        std::cerr << note << "\n";
    }
    std::vector<DUTInfoField> fields = dutInfoFields(dut);
    if (o.json) {
        std::string line = "{";
        for (const DUTInfoField& f : fields) {
            std::string value = f.text;
            // Text fields are quoted, non-finite reals become null and other kinds use their text
            // as given; every pair ends in a comma because result and message always follow.
            if (f.kind == DUTInfoField::Kind::Text) {
                value = platform::jsonString(f.text);
            } else if (f.kind == DUTInfoField::Kind::Real && !std::isfinite(f.real)) {
                value = "null";
            }
            line += platform::jsonString(f.name) + ":" + value + ",";
        }
        line +=
            "\"result\":" + std::to_string(result) + ",\"message\":" + platform::jsonString(message) + "}";
        std::cout << line << "\n";
    } else {
        for (const DUTInfoField& f : fields) {
            std::cout << f.name << " = " << f.text << "\n";
        }
        std::cout << "result = " << result << "\n"
                  << "message = " << message << "\n";
    }
    // Only a result of 1 counts as decoded; anything else repeats the message on standard error
    // and exits 3, which a script can tell apart from a database error (1) or a usage error (2).
    if (result != 1) {
        std::cerr << "stationdb: " << message << "\n";
        return notDecodedStatus;
    }
    return 0;
}

int run(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) {
        usage();
        return 2;
    }
    try {
        if (o.command == "decode-model") {
            int status = decodeModel(o);
            // The database instance is shut down only on the decode-model path, the one that
            // created it.
            Database::shutDown();
            return status;
        }
        if (o.command == "create-table") {
            return createTable(o);
        }
        return o.command == "init" ? init(o) : listResults(o);
    } catch (const odbc::Error& e) {
        // An odbc::Error from any command ends here with status 1, its text passed through
        // maskPasswords.
        std::cerr << "stationdb: database error " << e.sqlState() << ": " << maskPasswords(e.text()) << "\n";
        return 1;
    }
}

} // namespace

int main(int argc, char** argv) {
    // A failed write (full disk, closed pipe) must not pass for success.
    platform::prepareToolOutput();
    return platform::finishToolOutput("stationdb", run(argc, argv));
}
