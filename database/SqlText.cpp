// Dialect rewriting, identifier checks and password masking.
#include "database/SqlText.h"

#include <cctype>
#include <strings.h>

namespace {

bool isWordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

char lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Case-insensitive and whole-word: "with" matches WITH, but a match inside "WITHIN" or "XWITH" is
// refused.
bool matchesWordAt(std::string_view sql, std::size_t pos, std::string_view word) {
    if (pos + word.size() > sql.size()) {
        return false;
    }
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (lower(sql[pos + i]) != lower(word[i])) {
            return false;
        }
    }
    bool startsWord = pos == 0 || !isWordChar(sql[pos - 1]);
    bool endsWord = pos + word.size() == sql.size() || !isWordChar(sql[pos + word.size()]);
    return startsWord && endsWord;
}

// Length of a "WITH (NOLOCK)" hint at `pos` (blanks allowed inside), or 0.
std::size_t nolockHintAt(std::string_view sql, std::size_t pos) {
    if (!matchesWordAt(sql, pos, "WITH")) {
        return 0;
    }
    // Example: "WITH ( NOLOCK )" gives 15, the whole hint; anything else after WITH gives 0 and
    // the text is copied as it is.
    std::size_t p = pos + 4;
    auto skipBlanks = [&] {
        while (p < sql.size() && std::isspace(static_cast<unsigned char>(sql[p])) != 0) {
            ++p;
        }
    };
    skipBlanks();
    if (p >= sql.size() || sql[p] != '(') {
        return 0;
    }
    ++p;
    skipBlanks();
    if (!matchesWordAt(sql, p, "NOLOCK")) {
        return 0;
    }
    p += 6;
    skipBlanks();
    if (p >= sql.size() || sql[p] != ')') {
        return 0;
    }
    return p + 1 - pos;
}

// Copies a quoted run starting at `pos` (the quote) into `out`; returns the
// position after it. Doubled quotes inside stay part of the run.
std::size_t copyQuoted(std::string_view sql, std::size_t pos, std::string& out) {
    // Example: 'it''s' is copied whole; an unterminated quote copies to the end and returns
    // sql.size().
    char quote = sql[pos];
    out += quote;
    std::size_t p = pos + 1;
    while (p < sql.size()) {
        out += sql[p];
        if (sql[p] == quote) {
            if (p + 1 < sql.size() && sql[p + 1] == quote) {
                out += sql[p + 1];
                p += 2;
                continue;
            }
            return p + 1;
        }
        ++p;
    }
    return p;
}

} // namespace

// Lower-cased substring search, so "PostgreSQL" or "SQLite 3" both match; anything else is Plain
// and never rewritten.
SqlDialect dialectForDbms(std::string_view dbmsName) {
    std::string name;
    for (char c : dbmsName) {
        name += lower(c);
    }
    if (name.find("postgres") != std::string::npos) {
        return SqlDialect::PostgreSQL;
    }
    if (name.find("sqlite") != std::string::npos) {
        return SqlDialect::SQLite;
    }
    return SqlDialect::Plain;
}

std::string rewriteSql(std::string_view sql, SqlDialect dialect) {
    if (dialect == SqlDialect::Plain) {
        return std::string(sql);
    }
    std::string out;
    out.reserve(sql.size() + 16);
    std::size_t pos = 0;
    while (pos < sql.size()) {
        char c = sql[pos];
        // Quoted runs are copied first, so brackets, LIKE or WITH inside a literal or a quoted
        // name are never rewritten.
        if (c == '\'' || c == '"') {
            pos = copyQuoted(sql, pos, out);
            continue;
        }
        if (std::size_t hint = nolockHintAt(sql, pos); hint != 0) {
            // Drop the hint and the blanks before it.
            while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) {
                out.pop_back();
            }
            pos += hint;
            continue;
        }
        if (dialect == SqlDialect::PostgreSQL) {
            // "[Test Status]" becomes "\"test status\"", matching how PostgreSQL folds unquoted
            // names to lower case; a '[' without a closing ']' is copied as an ordinary character.
            if (c == '[') {
                std::size_t close = sql.find(']', pos + 1);
                if (close != std::string_view::npos) {
                    out += '"';
                    for (std::size_t i = pos + 1; i < close; ++i) {
                        if (sql[i] == '"') {
                            out += '"'; // a quote inside a name is doubled
                        }
                        out += lower(sql[i]);
                    }
                    out += '"';
                    pos = close + 1;
                    continue;
                }
            }
            // LIKE becomes ILIKE, PostgreSQL's case-insensitive match.
            if (matchesWordAt(sql, pos, "LIKE") && !(pos >= 1 && lower(sql[pos - 1]) == 'i')) {
                out += "ILIKE";
                pos += 4;
                continue;
            }
        }
        if (isWordChar(c)) {
            // Copy a whole word so that LIKE or WITH inside a name is never matched.
            std::size_t end = pos;
            while (end < sql.size() && isWordChar(sql[end])) {
                ++end;
            }
            out.append(sql.substr(pos, end - pos));
            pos = end;
            continue;
        }
        out += c;
        ++pos;
    }
    return out;
}

// Examples: "Test Status" and "_x1" pass; "1abc", "Test " and "a-b" fail.
bool isSafeIdentifier(std::string_view name) {
    if (name.empty() || name.size() > 128) {
        return false;
    }
    char first = name.front();
    if (!(std::isalpha(static_cast<unsigned char>(first)) != 0 || first == '_')) {
        return false;
    }
    if (name.back() == ' ') {
        return false;
    }
    for (char c : name) {
        if (!(isWordChar(c) || c == ' ')) {
            return false;
        }
    }
    return true;
}

std::string maskPasswords(std::string_view text) {
    std::string out(text);
    static constexpr std::string_view passwordKeys[] = {"PWD=", "PASSWORD="};
    // Each position is tested for either key at a word boundary, so "XPWD=" is not taken for a
    // password key.
    for (std::size_t pos = 0; pos < out.size(); ++pos) {
        std::size_t keyLength = 0;
        for (std::string_view key : passwordKeys) {
            if (pos + key.size() <= out.size() &&
                ::strncasecmp(out.c_str() + pos, key.data(), key.size()) == 0 &&
                (pos == 0 || !isWordChar(out[pos - 1]))) {
                keyLength = key.size();
                break;
            }
        }
        if (keyLength == 0) {
            continue;
        }
        std::size_t start = pos + keyLength;
        std::size_t end; // one past the last character to hide
        // Example: in "PWD={a;b}};c}" the scan steps over "}}" and stops at the last brace, hiding
        // the whole braced value, braces included.
        if (start < out.size() && out[start] == '{') {
            // A braced value may hold ';'; "}}" stands for one brace.
            std::size_t p = start + 1;
            while (p < out.size()) {
                if (out[p] == '}') {
                    if (p + 1 < out.size() && out[p + 1] == '}') {
                        p += 2;
                        continue;
                    }
                    break;
                }
                ++p;
            }
            end = p < out.size() ? p + 1 : out.size();
        } else {
            std::size_t semicolon = out.find(';', start);
            end = semicolon == std::string::npos ? out.size() : semicolon + 1;
        }
        for (std::size_t i = start; i < end; ++i) {
            out[i] = '*';
        }
        // Resumes just after the hidden value, so masked characters are never searched again.
        pos = end > 0 ? end - 1 : pos;
    }
    return out;
}
