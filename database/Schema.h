#pragma once
// The tables the station's framework uses, as data: `stationdb init` creates
// them on SQLite or PostgreSQL, and further table sets are appended to the
// same list.
#include "database/SqlConnection.h"

#include <string>
#include <vector>

struct SchemaColumn {
    enum class Type { Text, Integer, Real, Identity };
    std::string name;
    Type type;
};

struct SchemaIndex {
    std::string name;
    std::vector<std::string> columns;
};

struct SchemaTable {
    std::string name;
    std::vector<SchemaColumn> columns;
    std::vector<SchemaIndex> indexes;
};

// Tables of the tester-information database (users, operators, limits,
// mechanical data, relay sets), part numbers and network identities.
const std::vector<SchemaTable>& stationTables();

// A results table: the device's identity columns and one text column per
// export field (duplicates and unsafe names are left out).
SchemaTable resultsTable(const std::string& name, const std::vector<std::string>& exportFields);

// The results tables and their export fields that the station's profiles
// name in the registry ("ResultsTable", "DatabaseExportField").
std::vector<SchemaTable> configuredResultsTables();

// CREATE TABLE / CREATE INDEX statements for a dialect, each harmless when
// the object already exists.
std::vector<std::string> createStatements(const SchemaTable& table, SqlDialect dialect);

// Creates the tables and any missing columns of existing ones; throws odbc::Error.
void createTables(SqlConnection& connection, const std::vector<SchemaTable>& tables);
