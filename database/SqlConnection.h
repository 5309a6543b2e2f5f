#pragma once
// One named database connection of the gateway. Statements are written once,
// with bracketed names and table hints, and the connection rewrites them for
// the server it reached. Every failure is an odbc::Error. An interface, so
// that the gateway's retry rules can be driven by a scripted connection.
#include "database/Odbc.h"
#include "database/SqlText.h"

#include <functional>
#include <memory>
#include <string>

class SqlConnection {
public:
    explicit SqlConnection(std::string connectString) : connectString_(std::move(connectString)) {}
    virtual ~SqlConnection() = default;
    SqlConnection(const SqlConnection&) = delete;
    SqlConnection& operator=(const SqlConnection&) = delete;

    // Opens (or reopens) the connection; throws odbc::Error.
    virtual void open() = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual odbc::Rows query(const std::string& sql, const odbc::Values& params) = 0;
    virtual long long execute(const std::string& sql, const odbc::Values& params) = 0;
    virtual SqlDialect dialect() const = 0;

    // Several statements as one transaction: all of them or none.
    virtual void transaction(const std::function<void(SqlConnection&)>& work) = 0;

    // The string it was opened with; never show it without maskPasswords.
    const std::string& connectString() const { return connectString_; }

private:
    std::string connectString_;
};

// Makes the connection for a connection string (not yet opened).
using SqlConnectionFactory = std::function<std::unique_ptr<SqlConnection>(const std::string& connectString)>;

// Bounds that keep a dead server or a locked file from hanging the station.
struct SqlTimeouts {
    int loginSeconds = 10;
    int querySeconds = 30;
};

// The real connection through the ODBC driver manager.
class OdbcSqlConnection : public SqlConnection {
public:
    OdbcSqlConnection(std::string connectString, SqlTimeouts timeouts = {});

    void open() override;
    void close() override;
    bool isOpen() const override;
    odbc::Rows query(const std::string& sql, const odbc::Values& params) override;
    long long execute(const std::string& sql, const odbc::Values& params) override;
    SqlDialect dialect() const override { return dialect_; }
    void transaction(const std::function<void(SqlConnection&)>& work) override;

    // The statement as it goes to the server.
    std::string rewrite(const std::string& sql) const { return rewriteSql(sql, dialect_); }
    odbc::Connection& raw() { return connection_; }

private:
    odbc::Connection connection_;
    SqlTimeouts timeouts_;
    SqlDialect dialect_ = SqlDialect::Plain;
};

// Where the SQLite3 ODBC driver lives on this machine: $OSTREL_SQLITE_ODBC_DRIVER,
// else the first of the usual driver folders that holds it; empty when none does.
std::string findSQLiteOdbcDriver();
// A DSN-less connection string for a SQLite file through that driver.
std::string sqliteConnectString(const std::string& file);
