// stationdb: creates the station's database tables and lists stored results.
#include "database/Database.h"
#include "database/Schema.h"
#include "database/SqlConnection.h"
#include "database/SqlText.h"
#include "platform/ToolOutput.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <strings.h>
#include <vector>

namespace {

void usage() {
    std::cerr << "usage: stationdb init [--db CONNSTR]\n"
                 "       stationdb results [--serial S] [--json] [--db CONNSTR]\n"
                 "The database is --db, else $OSTREL_DB, else the station registry, else the default\n"
                 "SQLite file "
              << Database::defaultDatabaseFile() << ".\n";
}

struct Options {
    std::string command;
    std::string db;
    std::string serial;
    bool haveSerial = false;
    bool json = false;
};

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
        } else if (a == "--json" && o.command == "results") {
            o.json = true;
        } else {
            return false;
        }
    }
    return o.command == "init" || o.command == "results";
}

std::unique_ptr<OdbcSqlConnection> connect(const std::string& connectString) {
    if (connectString.empty()) {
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
    for (int id = Database::TesterInfo; id <= Database::PartNumToParameter; ++id) {
        auto cid = static_cast<Database::ConnectionId>(id);
        std::string cs = o.db.empty() ? Database::configuredConnectString(cid) : o.db;
        if (cs.empty()) {
            continue; // configured empty: that connection stays closed
        }
        std::vector<SchemaTable> tables = tablesFor(cid, results);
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

int listResults(const Options& o) {
    std::string cs = o.db.empty() ? Database::configuredConnectString(Database::Results) : o.db;
    auto c = connect(cs);
    for (const SchemaTable& table : configuredResultsTables()) {
        odbc::Values params;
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
                    line += "," + platform::jsonString(rows.columns[i]) + ":" +
                            (row[i] ? platform::jsonString(*row[i]) : "null");
                }
                line += "}";
            } else {
                line = table.name;
                for (std::size_t i = 0; i < rows.columns.size(); ++i) {
                    line += (i == 0 ? ": " : ", ") + rows.columns[i] + "=" + (row[i] ? *row[i] : "NULL");
                }
            }
            std::cout << line << "\n";
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) {
        usage();
        return 2;
    }
    try {
        return o.command == "init" ? init(o) : listResults(o);
    } catch (const odbc::Error& e) {
        std::cerr << "stationdb: database error " << e.sqlState() << ": " << maskPasswords(e.text()) << "\n";
        return 1;
    }
}
