// The ODBC connection of the gateway and the default SQLite connection string.
#include "database/SqlConnection.h"

#include <glob.h>
#include <unistd.h>

#include <cstdlib>

OdbcSqlConnection::OdbcSqlConnection(std::string connectString, SqlTimeouts timeouts)
    : SqlConnection(std::move(connectString)), timeouts_(timeouts) {}

// The dialect is read from the server's product name right after connecting; until then it is
// Plain and statements pass unchanged.
void OdbcSqlConnection::open() {
    connection_.open(connectString(), timeouts_.loginSeconds);
    dialect_ = dialectForDbms(connection_.dbmsName());
}

void OdbcSqlConnection::close() {
    connection_.close();
}

bool OdbcSqlConnection::isOpen() const {
    return connection_.isOpen();
}

// Every statement is rewritten for the dialect and gets the configured query time-out.
odbc::Rows OdbcSqlConnection::query(const std::string& sql, const odbc::Values& params) {
    return connection_.query(rewrite(sql), params, timeouts_.querySeconds);
}

long long OdbcSqlConnection::execute(const std::string& sql, const odbc::Values& params) {
    return connection_.execute(rewrite(sql), params, timeouts_.querySeconds);
}

void OdbcSqlConnection::transaction(const std::function<void(SqlConnection&)>& work) {
    connection_.beginTransaction();
    // commit sits inside the try, so a failed commit is rolled back too before the error is
    // rethrown.
    try {
        work(*this);
        connection_.commit();
    } catch (...) {
        connection_.rollback();
        throw;
    }
}

// A non-empty environment value wins; otherwise the patterns are tried in order, and glob sorts
// the matches of the wildcard pattern, so the alphabetically first path is returned.
std::string findSQLiteOdbcDriver() {
    if (const char* configured = std::getenv("OSTREL_SQLITE_ODBC_DRIVER");
        configured != nullptr && *configured) {
        return configured;
    }
    static const char* const patterns[] = {
        "/usr/lib/*/odbc/libsqlite3odbc.so", "/usr/lib/odbc/libsqlite3odbc.so",
        "/usr/lib64/libsqlite3odbc.so",      "/usr/local/lib/libsqlite3odbc.so",
        "/usr/lib/libsqlite3odbc.so",
    };
    for (const char* pattern : patterns) {
        glob_t found{};
        if (::glob(pattern, 0, nullptr, &found) == 0 && found.gl_pathc > 0) {
            // The path is copied before globfree releases the list it points into.
            std::string path = found.gl_pathv[0];
            ::globfree(&found);
            return path;
        }
        ::globfree(&found);
    }
    return {};
}

std::string sqliteConnectString(const std::string& file) {
    // Timeout: how long a statement waits for a file another program holds
    // locked (milliseconds) before it fails instead of hanging.
    return "DRIVER=" + findSQLiteOdbcDriver() + ";Database=" + file + ";Timeout=5000";
}
