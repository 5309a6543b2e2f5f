// The dialect rewriter, the identifier check and password masking.
#include "database/SqlText.h"

#include <gtest/gtest.h>

namespace {

struct RewriteCase {
    SqlDialect dialect;
    const char* in;
    const char* out;
};

// PostgreSQL gets bracketed names as lower-case double-quoted names, the NOLOCK hint dropped and a
// whole-word LIKE turned into ILIKE; SQLite only loses the hint; Plain is left alone.
TEST(SqlRewrite, DialectsChangeOnlyWhatTheirServerNeeds) {
    const RewriteCase cases[] = {
        {SqlDialect::PostgreSQL, "SELECT * FROM [MAC_ID] WITH (NOLOCK) WHERE SerialNumber LIKE ?",
         "SELECT * FROM \"mac_id\" WHERE SerialNumber ILIKE ?"},
        {SqlDialect::PostgreSQL, "SELECT * FROM [Result Override Operators] ORDER BY [Operator]",
         "SELECT * FROM \"result override operators\" ORDER BY \"operator\""},
        {SqlDialect::PostgreSQL, "select * from [T] with ( nolock ) where a like 'x'",
         "select * from \"t\" where a ILIKE 'x'"},
        // Quoted literals and quoted names are copied as they are.
        {SqlDialect::PostgreSQL, "SELECT '[A] LIKE WITH (NOLOCK) ''[B]''' FROM [T] WHERE \"LIKE\" = 1",
         "SELECT '[A] LIKE WITH (NOLOCK) ''[B]''' FROM \"t\" WHERE \"LIKE\" = 1"},
        // LIKE and WITH inside names are no keywords; ILIKE stays.
        {SqlDialect::PostgreSQL, "SELECT UNLIKELY, LIKED, WITHOUT FROM T WHERE x ILIKE ? AND y NOT LIKE ?",
         "SELECT UNLIKELY, LIKED, WITHOUT FROM T WHERE x ILIKE ? AND y NOT ILIKE ?"},
        {SqlDialect::PostgreSQL, "SELECT [Null] FROM [Mechanical]", "SELECT \"null\" FROM \"mechanical\""},
        {SqlDialect::SQLite, "SELECT * FROM [MAC_ID] WITH (NOLOCK) WHERE SerialNumber LIKE ?",
         "SELECT * FROM [MAC_ID] WHERE SerialNumber LIKE ?"},
        {SqlDialect::SQLite, "SELECT 'WITH (NOLOCK)' FROM [T]", "SELECT 'WITH (NOLOCK)' FROM [T]"},
        {SqlDialect::SQLite, "WITH x AS (SELECT 1) SELECT * FROM x", "WITH x AS (SELECT 1) SELECT * FROM x"},
        {SqlDialect::Plain, "SELECT * FROM [T] WITH (NOLOCK) WHERE a LIKE ?",
         "SELECT * FROM [T] WITH (NOLOCK) WHERE a LIKE ?"},
        // An unterminated literal is copied to the end, never rewritten.
        {SqlDialect::PostgreSQL, "SELECT 'open [x] LIKE", "SELECT 'open [x] LIKE"},
    };
    for (const RewriteCase& c : cases) {
        EXPECT_EQ(rewriteSql(c.in, c.dialect), c.out) << c.in;
    }
}

// Any other server name, empty included, maps to Plain.
TEST(SqlRewrite, DialectFromTheServersName) {
    EXPECT_EQ(dialectForDbms("PostgreSQL"), SqlDialect::PostgreSQL);
    EXPECT_EQ(dialectForDbms("SQLite"), SqlDialect::SQLite);
    EXPECT_EQ(dialectForDbms("Microsoft SQL Server"), SqlDialect::Plain);
    EXPECT_EQ(dialectForDbms(""), SqlDialect::Plain);
}

TEST(SqlIdentifiers, OnlyPlainNamesPass) {
    for (const char* good :
         {"Limits", "Part Number to Model Number", "_colinedetails", "MAC_ID", "Result2"}) {
        EXPECT_TRUE(isSafeIdentifier(good)) << good;
    }
    // Refused, as these cases show: empty, a leading or trailing space, a leading digit, brackets,
    // quotes, ';', '--', '.', tabs and non-ASCII letters; inner spaces and underscores pass.
    for (const char* bad : {"", " Limits", "Limits ", "2Results", "Lim]its", "a;DROP TABLE x", "a'b", "a\"b",
                            "a--b", "a.b", "a\tb", "Grüße"}) {
        EXPECT_FALSE(isSafeIdentifier(bad)) << bad;
    }
    // 128 characters is the longest name accepted.
    EXPECT_TRUE(isSafeIdentifier(std::string(128, 'a')));
    EXPECT_FALSE(isSafeIdentifier(std::string(129, 'a')));
}

struct MaskCase {
    const char* in;
    const char* out;
};

// A key PWD or Password in any case is masked from after '=' through its ';', so 'secret;' becomes
// seven stars and the next key follows directly.
TEST(SqlPasswords, MaskedUpToAndIncludingTheSeparator) {
    // A braced value is masked through its closing brace, with '}}' as an escaped brace, and the
    // ';' after it kept, so '{S3cret;x}' becomes ten stars. An unclosed brace masks to the end;
    // NEWPWD is another key and stays.
    const MaskCase cases[] = {
        {"DSN=x;UID=u;PWD=secret;Database=d", "DSN=x;UID=u;PWD=*******Database=d"},
        {"DSN=x;PWD=secret", "DSN=x;PWD=******"},
        {"DSN=x;pwd=secret;", "DSN=x;pwd=*******"},
        {"Password=abc;Port=5", "Password=****Port=5"},
        {"PASSWORD=abc", "PASSWORD=***"},
        {"DSN=x;PWD={S3cret;x};Port=5", "DSN=x;PWD=**********;Port=5"},
        {"PWD={a}}b;c};X=1", "PWD=********;X=1"},
        {"PWD={unterminated;x", "PWD=***************"},
        {"UID=u;PWD=a;Password=b;", "UID=u;PWD=**Password=**"},
        {"DSN=x;NEWPWD=keep", "DSN=x;NEWPWD=keep"},
        {"PWD=", "PWD="},
        {"no password here", "no password here"},
    };
    // An empty value after 'PWD=' stays as it is.
    for (const MaskCase& c : cases) {
        EXPECT_EQ(maskPasswords(c.in), c.out) << c.in;
    }
}

} // namespace
