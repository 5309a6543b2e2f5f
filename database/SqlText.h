#pragma once
// Text rules for SQL that the gateway sends: the dialect rewriter, the
// identifier check for table and column names, and password masking for
// connection strings that leave the gateway.
#include <string>
#include <string_view>

enum class SqlDialect {
    Plain,      // sent as written
    SQLite,     // no table hints (the driver rejects them)
    PostgreSQL, // "[x]" -> "x" lower-cased, no table hints, LIKE -> ILIKE
};

// The dialect of a server by its product name (SQL_DBMS_NAME).
SqlDialect dialectForDbms(std::string_view dbmsName);

// Rewrites a statement written with bracketed names, "WITH (NOLOCK)" hints
// and case-insensitive LIKE for `dialect`. Quoted literals ('...') and quoted
// names ("...") are copied untouched.
std::string rewriteSql(std::string_view sql, SqlDialect dialect);

// True for a table or column name the gateway may put between brackets:
// 1 to 128 letters, digits, '_' and inner spaces, starting with a letter or '_'.
bool isSafeIdentifier(std::string_view name);

// A copy of `text` with every password of a connection string hidden: the
// value after "PWD=" or "Password=" (any case) up to the next ';', or up to
// the closing brace of a braced value, becomes '*'.
std::string maskPasswords(std::string_view text);
