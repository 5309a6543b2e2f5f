#pragma once
// A small RAII layer over the ODBC C interface: a connection opened from a
// connection string without any prompt, statements prepared with bound
// parameters, rows fetched as text, transactions, and one exception type
// that carries SQLSTATE, the driver's native code and its text.
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace odbc {

// A failed ODBC call: the first diagnostic record of the handle, with the
// return code of the call.
class Error : public std::runtime_error {
public:
    Error(std::string sqlState, int nativeCode, std::string text, int returnCode,
          bool connectionDead = false);

    const std::string& sqlState() const { return sqlState_; }
    int nativeCode() const { return nativeCode_; }
    const std::string& text() const { return text_; }
    int returnCode() const { return returnCode_; }
    // The driver reported the connection as dead after the failure.
    bool connectionDead() const { return connectionDead_; }

private:
    std::string sqlState_;
    int nativeCode_;
    std::string text_;
    int returnCode_;
    bool connectionDead_;
};

// A value bound to a "?" marker. Text is the value as it would be written in
// a statement; the kind chooses the parameter's SQL type.
struct Value {
    enum class Kind { Text, Integer, Real, Null };
    Kind kind = Kind::Text;
    std::string text;
    long long integer = 0;
    double real = 0.0;

    static Value ofText(std::string t);
    static Value ofInteger(long long v);
    static Value ofReal(double v);
    static Value null();
};
using Values = std::vector<Value>;

// The rows of a query, each field as text (nothing for SQL NULL).
struct Rows {
    std::vector<std::string> columns;
    std::vector<std::vector<std::optional<std::string>>> rows;

    // Index of a column, compared without regard to case; -1 when absent.
    int columnIndex(const std::string& name) const;
    // The field of a row as text; empty for NULL or an unknown column.
    std::string text(std::size_t row, const std::string& column) const;
};

class Statement;

class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Opens without any driver dialog; throws Error. `loginTimeoutSeconds`
    // bounds the log-in where the driver honours it.
    void open(const std::string& connectString, int loginTimeoutSeconds);
    void close();
    bool isOpen() const;

    // The server's product name (SQL_DBMS_NAME), e.g. "SQLite" or "PostgreSQL".
    std::string dbmsName() const;

    // Prepares, binds and runs `sql`; the rows it returns (none for a statement
    // that returns no rows). `queryTimeoutSeconds` 0 means no limit.
    Rows query(const std::string& sql, const Values& params, int queryTimeoutSeconds = 0);
    // Runs a statement without rows; the number of rows it touched (-1 unknown).
    long long execute(const std::string& sql, const Values& params, int queryTimeoutSeconds = 0);
    // A prepared statement for running many times (bulk inserts).
    std::unique_ptr<Statement> prepare(const std::string& sql);

    void beginTransaction();
    void commit();
    void rollback();

    // Native handles for Statement.
    void* handle() const { return dbc_; }

private:
    std::shared_ptr<void> environment_;
    void* dbc_ = nullptr;
    bool open_ = false;
};

class Statement {
public:
    Statement(Connection& connection, const std::string& sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void setQueryTimeout(int seconds);
    // Binds the values to the markers (kept alive by the statement) and runs it.
    void execute(const Values& params);
    // Reads every row of the last execution.
    Rows fetchAll();
    long long rowCount();

private:
    void check(short rc, const char* what);

    Connection& connection_;
    void* stmt_ = nullptr;
    Values bound_;
    std::vector<long> indicators_;
};

} // namespace odbc
