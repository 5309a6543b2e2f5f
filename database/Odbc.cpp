// The ODBC C interface behind RAII handles; every failed call becomes odbc::Error.
#include "database/Odbc.h"

#include "platform/Numbers.h"

#include <sql.h>
#include <sqlext.h>

#include <cctype>
#include <mutex>
#include <strings.h>

// Statement keeps its parameter indicators as long and hands their addresses to the driver as
// SQLLEN*, so the build stops here wherever the two differ in size.
static_assert(sizeof(SQLLEN) == sizeof(long), "indicator buffers are SQLLEN");

namespace odbc {

Error::Error(std::string sqlState, int nativeCode, std::string text, int returnCode, bool connectionDead)
    : std::runtime_error(sqlState + ": " + text), sqlState_(std::move(sqlState)), nativeCode_(nativeCode),
      text_(std::move(text)), returnCode_(returnCode), connectionDead_(connectionDead) {}

Value Value::ofText(std::string t) {
    Value v;
    v.kind = Kind::Text;
    v.text = std::move(t);
    return v;
}

// The text copy lets readers of Value::text see the number too; the parameter itself is bound from
// integer as a 64-bit integer.
Value Value::ofInteger(long long i) {
    Value v;
    v.kind = Kind::Integer;
    v.integer = i;
    v.text = platform::formatC("%lld", i);
    return v;
}

Value Value::ofReal(double r) {
    Value v;
    v.kind = Kind::Real;
    v.real = r;
    // Fifteen decimals, e.g. 2.5 gives "2.500000000000000"; the parameter is still bound from real
    // as a double, so only readers of text see this form.
    v.text = platform::formatC("%01.15f", r);
    return v;
}

Value Value::null() {
    Value v;
    v.kind = Kind::Null;
    return v;
}

int Rows::columnIndex(const std::string& name) const {
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (::strcasecmp(columns[i].c_str(), name.c_str()) == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::string Rows::text(std::size_t row, const std::string& column) const {
    int index = columnIndex(column);
    // The row bound is checked before rows[row] is read; the column index fits every row that
    // fetchAll made, since it gives each row one field per column.
    if (index < 0 || row >= rows.size() || !rows[row][static_cast<std::size_t>(index)]) {
        return {};
    }
    return *rows[row][static_cast<std::size_t>(index)];
}

namespace {

bool succeeded(SQLRETURN rc) {
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

// A null handle, or a driver that cannot answer the attribute query, counts as alive, so this
// check never replaces the original error.
bool connectionIsDead(SQLHDBC dbc) {
    if (dbc == nullptr) {
        return false;
    }
    SQLUINTEGER dead = SQL_CD_FALSE;
    SQLRETURN rc = SQLGetConnectAttr(dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr);
    return succeeded(rc) && dead == SQL_CD_TRUE;
}

// The first diagnostic record of a handle as an exception.
[[noreturn]] void raise(SQLSMALLINT type, SQLHANDLE handle, SQLRETURN rc, const char* what, SQLHDBC dbc) {
    SQLCHAR state[6] = {0};
    SQLINTEGER native = 0;
    SQLCHAR text[1024] = {0};
    SQLSMALLINT length = 0;
    std::string message;
    std::string sqlState = "HY000";
    // Only the first diagnostic record is read, cut to the buffer by the driver. With no handle or
    // no record the state falls back to "HY000" and the message to e.g. "SQLExecute failed".
    if (handle != nullptr &&
        succeeded(SQLGetDiagRec(type, handle, 1, state, &native, text, sizeof text, &length))) {
        sqlState = reinterpret_cast<const char*>(state);
        message = reinterpret_cast<const char*>(text);
    } else {
        message = std::string(what) + " failed";
    }
    // The dead-connection check runs after the diagnostics are read; callers that pass nullptr for
    // dbc always get false.
    throw Error(sqlState, static_cast<int>(native), message, rc, connectionIsDead(dbc));
}

// One environment handle is shared by all open connections under a mutex; the weak_ptr lets it be
// freed with the last Connection and allocated afresh by the next open.
std::shared_ptr<void> sharedEnvironment() {
    static std::mutex mutex;
    static std::weak_ptr<void> current;
    std::lock_guard lock(mutex);
    if (auto env = current.lock()) {
        return env;
    }
    SQLHENV env = nullptr;
    SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    if (!succeeded(rc)) {
        throw Error("HY001", 0, "cannot allocate the ODBC environment", rc);
    }
    // ODBC 3 behaviour must be chosen before any connection handle is allocated from this
    // environment; on failure the handle is freed by hand because no shared_ptr owns it yet.
    rc = SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    if (!succeeded(rc)) {
        SQLFreeHandle(SQL_HANDLE_ENV, env);
        throw Error("HY001", 0, "cannot select ODBC 3 behaviour", rc);
    }
    // Connection holds this in environment_; its destructor calls close in its body, so the
    // connection handle is freed before the environment.
    std::shared_ptr<void> shared(env, [](void* h) { SQLFreeHandle(SQL_HANDLE_ENV, h); });
    current = shared;
    return shared;
}

} // namespace

Connection::Connection() = default;

Connection::~Connection() {
    close();
}

void Connection::open(const std::string& connectString, int loginTimeoutSeconds) {
    // Reopening releases any previous connection first, so open may be called again on the same
    // object.
    close();
    environment_ = sharedEnvironment();
    SQLHDBC dbc = nullptr;
    SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_DBC, environment_.get(), &dbc);
    if (!succeeded(rc)) {
        raise(SQL_HANDLE_ENV, environment_.get(), rc, "SQLAllocHandle", nullptr);
    }
    dbc_ = dbc;
    // Both time-outs take the same value and their results are ignored, so drivers lacking either
    // attribute still connect.
    SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT,
                      reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(loginTimeoutSeconds)), 0);
    SQLSetConnectAttr(dbc, SQL_ATTR_CONNECTION_TIMEOUT,
                      reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(loginTimeoutSeconds)), 0);
    SQLCHAR out[1024];
    SQLSMALLINT outLength = 0;
    std::string text = connectString;
    // SQL_DRIVER_NOPROMPT with no window handle makes a missing keyword fail the call instead of
    // opening a dialog.
    rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS, out, sizeof out,
                          &outLength, SQL_DRIVER_NOPROMPT);
    if (!succeeded(rc)) {
        // raise always throws; catching here frees the half-made handle and leaves the object
        // closed before the error travels on. nullptr for dbc keeps connectionDead false for
        // log-in failures.
        try {
            raise(SQL_HANDLE_DBC, dbc, rc, "SQLDriverConnect", nullptr);
        } catch (...) {
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
            dbc_ = nullptr;
            throw;
        }
    }
    open_ = true;
}

void Connection::close() {
    if (dbc_ != nullptr) {
        // A handle that was allocated but never connected is only freed, without disconnecting.
        if (open_) {
            // Any open transaction is rolled back and autocommit restored before disconnecting;
            // results are ignored so close never throws and can run in the destructor.
            SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
            SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
            SQLDisconnect(dbc_);
        }
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        dbc_ = nullptr;
    }
    open_ = false;
}

bool Connection::isOpen() const {
    return open_;
}

std::string Connection::dbmsName() const {
    if (!open_) {
        return {};
    }
    SQLCHAR name[256] = {0};
    SQLSMALLINT length = 0;
    SQLRETURN rc = SQLGetInfo(dbc_, SQL_DBMS_NAME, name, sizeof name, &length);
    if (!succeeded(rc)) {
        raise(SQL_HANDLE_DBC, dbc_, rc, "SQLGetInfo", dbc_);
    }
    return reinterpret_cast<const char*>(name);
}

// The Statement lives only for this call; its destructor frees the handle whether fetchAll returns
// or throws.
Rows Connection::query(const std::string& sql, const Values& params, int queryTimeoutSeconds) {
    Statement statement(*this, sql);
    statement.setQueryTimeout(queryTimeoutSeconds);
    statement.execute(params);
    return statement.fetchAll();
}

long long Connection::execute(const std::string& sql, const Values& params, int queryTimeoutSeconds) {
    Statement statement(*this, sql);
    statement.setQueryTimeout(queryTimeoutSeconds);
    statement.execute(params);
    return statement.rowCount();
}

std::unique_ptr<Statement> Connection::prepare(const std::string& sql) {
    return std::make_unique<Statement>(*this, sql);
}

// In ODBC, turning autocommit off is all it takes to start a transaction; the next statement opens
// it. commit or rollback turn autocommit back on.
void Connection::beginTransaction() {
    SQLRETURN rc =
        SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
    if (!succeeded(rc)) {
        raise(SQL_HANDLE_DBC, dbc_, rc, "SQLSetConnectAttr", dbc_);
    }
}

// If the commit fails, raise throws before autocommit is restored; OdbcSqlConnection::transaction
// then calls rollback, which restores it.
void Connection::commit() {
    SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT);
    if (!succeeded(rc)) {
        raise(SQL_HANDLE_DBC, dbc_, rc, "SQLEndTran", dbc_);
    }
    SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
}

// Results are ignored so rollback can run inside a catch handler without throwing a second
// exception.
void Connection::rollback() {
    SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
    SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
}

Statement::Statement(Connection& connection, const std::string& sql) : connection_(connection) {
    if (!connection.isOpen()) {
        throw Error("08003", 0, "connection not open", SQL_ERROR);
    }
    SQLHSTMT stmt = nullptr;
    SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_STMT, connection.handle(), &stmt);
    if (!succeeded(rc)) {
        raise(SQL_HANDLE_DBC, connection.handle(), rc, "SQLAllocHandle", connection.handle());
    }
    stmt_ = stmt;
    std::string text = sql;
    // The length is passed explicitly rather than SQL_NTS; the copy exists because SQLPrepare
    // takes a non-const buffer.
    rc = SQLPrepare(stmt, reinterpret_cast<SQLCHAR*>(text.data()), static_cast<SQLINTEGER>(text.size()));
    if (!succeeded(rc)) {
        // A throwing constructor runs no destructor, so the handle is freed here before the error
        // leaves.
        try {
            check(rc, "SQLPrepare");
        } catch (...) {
            SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
            stmt_ = nullptr;
            throw;
        }
    }
}

Statement::~Statement() {
    if (stmt_ != nullptr) {
        SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
    }
}

// rc is a short because SQLRETURN is a 16-bit integer, so nothing is lost.
void Statement::check(short rc, const char* what) {
    if (!succeeded(rc)) {
        raise(SQL_HANDLE_STMT, stmt_, rc, what, connection_.handle());
    }
}

void Statement::setQueryTimeout(int seconds) {
    if (seconds > 0) {
        // Drivers without time-outs answer "optional feature"; that is no error.
        SQLSetStmtAttr(stmt_, SQL_ATTR_QUERY_TIMEOUT,
                       reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(seconds)), 0);
    }
}

void Statement::execute(const Values& params) {
    // SQL_CLOSE discards a cursor left by an earlier run so SQLExecute can run again;
    // SQL_RESET_PARAMS drops bindings that still point into the old bound_ before it is replaced.
    SQLFreeStmt(stmt_, SQL_CLOSE);
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    bound_ = params; // the driver reads these buffers at SQLExecute
    // Sized once before binding, so no later growth moves the indicator addresses given to the
    // driver.
    indicators_.assign(bound_.size(), 0);
    for (std::size_t i = 0; i < bound_.size(); ++i) {
        Value& v = bound_[i];
        auto number = static_cast<SQLUSMALLINT>(i + 1);
        SQLLEN* indicator = &indicators_[i];
        SQLRETURN rc;
        switch (v.kind) {
        case Value::Kind::Integer:
            *indicator = 0;
            rc = SQLBindParameter(stmt_, number, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &v.integer,
                                  0, indicator);
            break;
        case Value::Kind::Real:
            *indicator = 0;
            rc = SQLBindParameter(stmt_, number, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &v.real, 0,
                                  indicator);
            break;
        // No buffer is passed; the SQL_NULL_DATA indicator alone makes the parameter NULL.
        case Value::Kind::Null:
            *indicator = SQL_NULL_DATA;
            rc = SQLBindParameter(stmt_, number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 1, 0, nullptr, 0,
                                  indicator);
            break;
        // The indicator is the byte length, so no terminator is needed; e.g. "abc" binds column
        // size 3 and length 3, while "" binds size 1 and length 0.
        case Value::Kind::Text:
        default:
            *indicator = static_cast<SQLLEN>(v.text.size());
            rc = SQLBindParameter(stmt_, number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                                  v.text.empty() ? 1 : v.text.size(), 0, v.text.data(),
                                  static_cast<SQLLEN>(v.text.size()), indicator);
            break;
        }
        check(rc, "SQLBindParameter");
    }
    SQLRETURN rc = SQLExecute(stmt_);
    // SQL_NO_DATA counts as success, so rowCount can still report 0 afterwards.
    if (rc == SQL_NO_DATA) {
        return; // a searched update or delete that touched no row
    }
    check(rc, "SQLExecute");
}

Rows Statement::fetchAll() {
    Rows result;
    SQLSMALLINT columnCount = 0;
    check(SQLNumResultCols(stmt_, &columnCount), "SQLNumResultCols");
    for (SQLSMALLINT c = 1; c <= columnCount; ++c) {
        SQLCHAR name[256] = {0};
        SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        check(SQLDescribeCol(stmt_, static_cast<SQLUSMALLINT>(c), name, sizeof name, &nameLength, &type,
                             &size, &digits, &nullable),
              "SQLDescribeCol");
        result.columns.emplace_back(reinterpret_cast<const char*>(name));
    }
    // A statement without a result set reports zero columns; returning here avoids SQLFetch with
    // no cursor.
    if (columnCount == 0) {
        return result;
    }
    for (;;) {
        SQLRETURN rc = SQLFetch(stmt_);
        if (rc == SQL_NO_DATA) {
            break;
        }
        check(rc, "SQLFetch");
        std::vector<std::optional<std::string>> row;
        row.reserve(static_cast<std::size_t>(columnCount));
        for (SQLSMALLINT c = 1; c <= columnCount; ++c) {
            std::string value;
            bool isNull = false;
            // Every column is read as character data in pieces of this buffer: 511 characters plus
            // a terminator per full piece.
            char buffer[512];
            for (;;) {
                SQLLEN indicator = 0;
                // For a 1200-character value, the first call reports 1200 with
                // SQL_SUCCESS_WITH_INFO and 511 are kept, the second reports 689 and keeps 511
                // more, and the third returns SQL_SUCCESS with 178, giving 1200 in all.
                rc = SQLGetData(stmt_, static_cast<SQLUSMALLINT>(c), SQL_C_CHAR, buffer, sizeof buffer,
                                &indicator);
                if (rc == SQL_NO_DATA) {
                    break;
                }
                check(rc, "SQLGetData");
                if (indicator == SQL_NULL_DATA) {
                    isNull = true;
                    break;
                }
                // A long value comes in pieces; each full piece ends with its terminator.
                if (rc == SQL_SUCCESS_WITH_INFO &&
                    (indicator == SQL_NO_TOTAL || indicator >= (SQLLEN)sizeof buffer)) {
                    value.append(buffer, sizeof buffer - 1);
                    continue;
                }
                // An empty value has indicator 0 and stays an empty string, unlike NULL, which
                // becomes std::nullopt.
                value.append(buffer, static_cast<std::size_t>(indicator));
                break;
            }
            if (isNull) {
                row.emplace_back(std::nullopt);
            } else {
                row.emplace_back(std::move(value));
            }
        }
        result.rows.push_back(std::move(row));
    }
    SQLFreeStmt(stmt_, SQL_CLOSE);
    return result;
}

long long Statement::rowCount() {
    SQLLEN count = -1;
    check(SQLRowCount(stmt_, &count), "SQLRowCount");
    return count;
}

} // namespace odbc
