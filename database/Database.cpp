// The production-database gateway: connections, statements, retry rules and
// the look-ups of limits, mechanical data, part numbers, relay sets and users.
#include "database/Database.h"

#include "core/CStringToCStringAssoc.h"
#include "core/HostStrings.h"
#include "core/Registry.h"
#include "platform/Clock.h"
#include "platform/Numbers.h"
#include "platform/Paths.h"
#include "profiles/BaseResult.h"
#include "profiles/DUTInfo.h"
#include "profiles/ResultLimits.h"
#include "profiles/TesterLookups.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace {

// Host texts of the gateway's messages.
constexpr unsigned msgDatabaseError = 81;
constexpr unsigned msgOpened = 94;
constexpr unsigned msgNoMechanicals = 95;
constexpr unsigned msgMechanicals = 96;
constexpr unsigned msgNoRelaySet = 97;
constexpr unsigned msgRelayCommand = 98;
constexpr unsigned msgNoLimits = 110;
constexpr unsigned msgPartNumberRows = 173;
constexpr unsigned msgNoLimitsForLength = 228;
constexpr unsigned msgPartNumberParameters = 319;
constexpr unsigned msgStrokeLimits = 339;

// Longest database error text that goes into a message.
constexpr std::size_t maxErrorText = 260;

// Guards current and factory. current is the one gateway, created on demand by instance() and
// deleted by shutDown().
std::mutex instanceMutex;
Database* current = nullptr;
// When empty, connections are made as OdbcSqlConnection. It only takes effect if set before the
// gateway is built.
SqlConnectionFactory factory;

// Read as valueNames[id], so each entry must sit at the position of its ConnectionId.
const char* const valueNames[] = {"TesterInfoConnect",
                                  "ResultsConnect",
                                  "PartNumToModelNumConnect",
                                  "PartNumToParameterConnect",
                                  "AuxDB0Connect",
                                  "AuxDB1Connect",
                                  "AuxDB2Connect"};

std::string upper(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

std::string rightTrimmed(std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())) != 0) {
        text.pop_back();
    }
    return text;
}

// Empty text does not count as digits only, so an empty serial number is refused as well.
bool digitsOnly(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(),
                                        [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// Wraps the code in commas and wildcards so LIKE finds it inside a comma-separated list: "AB"
// becomes "%,AB,%", which matches ",XY,AB,".
std::string listPattern(const std::string& code) {
    return "%," + code + ",%";
}

double number(const odbc::Rows& rows, std::size_t row, const char* column) {
    return platform::parseLeadingDouble(rows.text(row, column));
}

void makeFolders(const std::string& folder) {
    // Creates each prefix that ends before a '/', then the whole path: "/a/b" makes "/a", then
    // "/a/b". Errors such as an existing folder are ignored.
    for (std::size_t pos = 1; pos <= folder.size(); ++pos) {
        if (pos == folder.size() || folder[pos] == '/') {
            ::mkdir(folder.substr(0, pos).c_str(), 0755);
        }
    }
}

// "a,b," -> {"a", "b"}; a missing final comma is implied, empty pieces stay.
void splitRelays(std::string command, CStringArray& relays) {
    // "K1,K2" becomes "K1,K2," and gives K1 and K2. "K1,,K2," gives K1, an empty piece and K2. An
    // empty command gives one empty piece.
    if (command.empty() || command.back() != ',') {
        command += ',';
    }
    std::size_t start = 0;
    for (std::size_t comma = command.find(','); comma != std::string::npos;
         comma = command.find(',', start)) {
        relays.push_back(command.substr(start, comma - start));
        start = comma + 1;
    }
}

// The statement as the operator should see it when it is lost: the values
// written in where their markers stand.
std::string withValuesShown(const std::string& sql, const odbc::Values& params) {
    std::string out;
    std::size_t next = 0;
    for (char c : sql) {
        // Markers beyond the number of values stay as '?'. The text is for display only and is
        // never executed.
        if (c == '?' && next < params.size()) {
            const odbc::Value& v = params[next++];
            if (v.kind == odbc::Value::Kind::Null) {
                out += "NULL";
            } else if (v.kind == odbc::Value::Kind::Text) {
                out += "'" + v.text + "'";
            } else {
                out += v.text;
            }
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

// What the retry table says for one operation.
struct Database::RetryRule {
    // Total tries, the first one included; 1 means no retry.
    int attempts;
    // Upper-case words that mark an error text as a lost link.
    std::vector<std::string_view> linkWords;
    bool handlesTimeout; // "TIMEOUT" (and time-out SQLSTATEs) waits before the next attempt
    // Pause before the next attempt after a time-out.
    std::uint32_t timeoutWaitMs;
    bool stopOnOther;  // any other error ends the operation (writes)
    bool timeoutFirst; // the time-out test comes before the link test
};

namespace {

using Rule = Database::RetryRule;
// Result queries try three times and go on after other errors. Exports and updates try four times,
// test for time-outs first and stop on any other error. Identity and limit look-ups have no
// time-out handling, so every failure is either a link (reconnect) or other (plain retry). Aux
// inserts and queries try three times and differ only in their time-out wait. onceRule makes a
// single attempt.
const Rule resultQueryRule{
    3, {"LINK FAILURE", "NETWORK ERROR"}, true, Database::defaultTimeoutWaitMs, false, false};
const Rule exportRule{4, {"LINK FAILURE", "NETWORK ERROR"}, true, Database::defaultTimeoutWaitMs, true, true};
const Rule updateRule{4,   {"LINK FAILURE", "NETWORK", "DISK"}, true, Database::defaultTimeoutWaitMs, true,
                      true};
const Rule getIdentityRule{3, {"LINK", "NETWORK", "DISK"}, false, 0, false, false};
const Rule auxInsertRule{3, {"DISK", "NETWORK", "LINK"}, true, Database::defaultTimeoutWaitMs, false, true};
const Rule auxQueryRule{3, {"DISK", "NETWORK", "LINK"}, true, Database::auxQueryTimeoutWaitMs, false, true};
const Rule limitsRule{3, {"LINK", "NETWORK", "DISK"}, false, 0, false, false};
const Rule onceRule{1, {}, false, 0, true, false};

enum class Failure { Link, Timeout, Other };

// SQLSTATE class 08 is a connection exception; the 57P01 to 57P03 states mean the server shut down
// or cannot accept connections now.
bool isLinkState(const std::string& state) {
    return state.rfind("08", 0) == 0 || state == "57P01" || state == "57P02" || state == "57P03";
}

// HYT00 and HYT01 are the ODBC time-out states; 57014 is a cancelled statement.
bool isTimeoutState(const std::string& state) {
    return state == "HYT00" || state == "HYT01" || state == "57014";
}

// Matches the words against the upper-cased error text, so the rule words must be upper case.
// "LINK FAILURE AFTER TIMEOUT" is a time-out under exportRule, because timeoutFirst is set, but a
// link failure under resultQueryRule.
Failure classify(const Rule& rule, const odbc::Error& error, const std::string& upperText) {
    bool link = isLinkState(error.sqlState()) || error.connectionDead() ||
                std::any_of(rule.linkWords.begin(), rule.linkWords.end(),
                            [&](std::string_view w) { return upperText.find(w) != std::string::npos; });
    bool timeout = rule.handlesTimeout &&
                   (isTimeoutState(error.sqlState()) || upperText.find("TIMEOUT") != std::string::npos);
    if (rule.timeoutFirst && timeout) {
        return Failure::Timeout;
    }
    if (link) {
        return Failure::Link;
    }
    return timeout ? Failure::Timeout : Failure::Other;
}

} // namespace

// ---- life ---------------------------------------------------------------------

Database* Database::instance() {
    // The lock covers creation, so callers arriving at the same time all get the same object.
    std::lock_guard lock(instanceMutex);
    if (current == nullptr) {
        current = new Database();
        // The profile look-up hooks are installed once, with the gateway. At each call they read
        // current under the lock and return 0 once shutDown has cleared it.
        setResultLimitLookup(
            [](DUTInfo* dut, BaseResult* result, std::uint32_t flags, const std::string& output) {
                Database* db = nullptr;
                {
                    std::lock_guard l(instanceMutex);
                    db = current;
                }
                return db != nullptr ? db->getResultLimits(dut, result, flags, output) : 0;
            });
        setMechanicalsLookup([](DUTInfo* dut) {
            Database* db = nullptr;
            {
                std::lock_guard l(instanceMutex);
                db = current;
            }
            return db != nullptr ? db->getMechanicals(dut) : 0;
        });
    }
    return current;
}

// Clears the hooks before deleting, so profile code stops reaching the gateway. The next
// instance() builds a new one with fresh configuration and connections.
void Database::shutDown() {
    std::lock_guard lock(instanceMutex);
    if (current != nullptr) {
        setResultLimitLookup({});
        setMechanicalsLookup({});
        delete current;
        current = nullptr;
    }
}

// Only a gateway built after this call uses the factory; an existing instance keeps its
// connections.
void Database::setConnectionFactory(SqlConnectionFactory f) {
    std::lock_guard lock(instanceMutex);
    factory = std::move(f);
}

// Order matters: openConnections uses the connect strings that readConfig fills.
Database::Database() {
    readConfig();
    openConnections();
}

// Closes each connection explicitly; the unique_ptrs then free them.
Database::~Database() {
    for (auto& c : connections) {
        if (c) {
            c->close();
        }
    }
}

// XDG_DATA_HOME is used only when it is an absolute path, as the XDG base-directory rules require;
// then HOME/.local/share; then the temporary folder. Trailing slashes are cut, so "/data//" gives
// "/data/ostrel/station.sqlite".
std::string Database::defaultDatabaseFile() {
    std::string data;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg == '/') {
        data = xdg;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && *home) {
        data = std::string(home) + "/.local/share";
    } else {
        data = platform::tempDir();
    }
    while (data.size() > 1 && data.back() == '/') {
        data.pop_back();
    }
    return data + "/ostrel/station.sqlite";
}

std::string Database::configuredConnectString(ConnectionId id) {
    // OSTREL_DB overrides every connection below Aux0 at once, so they all share one database; the
    // auxiliary connections ignore it.
    if (id < Aux0) {
        if (const char* forced = std::getenv("OSTREL_DB"); forced != nullptr && *forced) {
            return forced;
        }
    }
    // Comparing with this marker tells a missing value from an empty one. An explicitly empty
    // setting is returned as empty, and that connection is then left unopened.
    static const std::string missingMarker("\x01missing");
    std::string value = missingMarker;
    Registry root;
    if (root.openKey("", 1, 0) == 1) {
        root.getValueString(valueNames[id], value, missingMarker, 1);
    }
    if (value != missingMarker) {
        return value;
    }
    // Auxiliary databases without a setting stay unconfigured. The others fall back to a local
    // SQLite file, and its folder is created first.
    if (id >= Aux0) {
        return {};
    }
    std::string file = defaultDatabaseFile();
    makeFolders(file.substr(0, file.rfind('/')));
    return sqliteConnectString(file);
}

void Database::readConfig() {
    for (int id = 0; id < Count; ++id) {
        connectStrings[id] = configuredConnectString(static_cast<ConnectionId>(id));
    }
    Registry root;
    if (root.openKey("", 1, 0) == 1) {
        // Both settings are later compared with 1, so any other value acts as off.
        debugMatrix = root.getValueInt("DebugMatrix", 0, 1);
        useLocalResultsDB = root.getValueInt("UseLocalResultsDB", 0, 1);
    }
}

void Database::openConnections() {
    // instance() is still holding instanceMutex here, and locking it again would block, so the
    // factory is read without the lock.
    SqlConnectionFactory make;
    {
        // instance() holds the lock while it constructs; the factory was set before.
        make = factory;
    }
    for (int id = 0; id < Count; ++id) {
        if (connectStrings[id].empty()) {
            continue;
        }
        // A connection object is made for each configured id even if opening it fails, so isOpen
        // and reconnect can try it again later. Failures are logged, not thrown.
        connections[id] =
            make ? make(connectStrings[id]) : std::make_unique<OdbcSqlConnection>(connectStrings[id]);
        try {
            connections[id]->open();
            // The message shows the connect string with its passwords masked.
            putMessage(formatHostMessage(msgOpened, maskPasswords(connectStrings[id])));
        } catch (const odbc::Error& e) {
            logException(e);
        }
    }
}

SqlConnection* Database::getTesterInfoDB() {
    return connections[TesterInfo].get();
}

SqlConnection* Database::connection(ConnectionId id) {
    // Out-of-range ids, Count among them, give null.
    return id >= 0 && id < Count ? connections[id].get() : nullptr;
}

bool Database::isOpen(ConnectionId id) const {
    return id >= 0 && id < Count && connections[id] && connections[id]->isOpen();
}

Database::ConnectionId Database::auxId(int index) {
    // Index 0 to 2 maps to Aux0 to Aux2. Any other index gives Count, which callers treat as no
    // such database.
    return (index >= 0 && index <= 2) ? static_cast<ConnectionId>(Aux0 + index) : Count;
}

// ---- messages -----------------------------------------------------------------

void Database::putMessage(const std::string& text) {
    std::lock_guard lock(messageMutex);
    messages.push_back(text);
}

void Database::getMessages(CStringArray& out) {
    std::lock_guard lock(messageMutex);
    // Hands over every queued message and leaves the queue empty; whatever out held before is
    // discarded.
    out.clear();
    out.swap(messages);
}

// Masks passwords before cutting the text to 260 characters, and returns the upper-cased text for
// classify's word matching.
std::string Database::logException(const odbc::Error& error) {
    std::string text = maskPasswords(platform::formatC("%s (SQLSTATE %s, native %d)", error.text().c_str(),
                                                       error.sqlState().c_str(), error.nativeCode()));
    if (text.size() > maxErrorText) {
        text.resize(maxErrorText);
    }
    // The host message gets the masked, cut text and the driver's return code.
    putMessage(formatHostMessage(msgDatabaseError, text, error.returnCode()));
    return upper(text);
}

// Table and column names are written into the SQL text, not bound, so any name that
// isSafeIdentifier rejects is refused with a message and true.
bool Database::refuseIdentifier(const std::string& name) {
    if (isSafeIdentifier(name)) {
        return false;
    }
    putMessage("Refused table or column name '" + name +
               "': only letters, digits, '_' and spaces are allowed");
    return true;
}

// ---- retries --------------------------------------------------------------------

int Database::reconnect(ConnectionId id) {
    // The Results connection is always closed, paused and reopened; the others are closed only if
    // still open. A null connection, one never configured, cannot reconnect.
    SqlConnection* c = connections[id].get();
    if (c == nullptr) {
        return 0;
    }
    try {
        if (id == Results) {
            c->close();
            platform::clock().sleepMs(reconnectPauseMs);
        } else if (c->isOpen()) {
            c->close();
        }
        c->open();
        putMessage(formatHostMessage(msgOpened, maskPasswords(c->connectString())));
        return 1;
    } catch (const odbc::Error& e) {
        logException(e);
        return 0;
    }
}

template <typename Attempt>
int Database::runWithRetries(const RetryRule& rule, ConnectionId id, Attempt attempt, bool* anyFailed) {
    // With exportRule: a time-out on try 1 waits and tries again, a link failure on try 2
    // reconnects and tries again, and any other error ends with 0 at once. A failed reconnect also
    // ends the run.
    for (int i = 1; i <= rule.attempts; ++i) {
        try {
            attempt();
            return 1;
        } catch (const odbc::Error& e) {
            // Records that some attempt threw, even if a later one succeeded; select then reports
            // 0.
            if (anyFailed != nullptr) {
                *anyFailed = true;
            }
            // The rules read a copy of this error's text, never a buffer another thread may write.
            const std::string text = logException(e);
            const bool last = i == rule.attempts;
            switch (classify(rule, e, text)) {
            case Failure::Link:
                // No reconnect is made on the last attempt; the link stays as the failure left it.
                if (last || reconnect(id) == 0) {
                    return 0;
                }
                break;
            case Failure::Timeout:
                if (last) {
                    return 0;
                }
                platform::clock().sleepMs(rule.timeoutWaitMs);
                break;
            case Failure::Other:
                if (rule.stopOnOther) {
                    return 0;
                }
                break;
            }
        }
    }
    // Reached only when the final attempt was classed as other under a rule that keeps going.
    return 0;
}

// ---- generic statements -------------------------------------------------------

void Database::setPending(const std::string& column, odbc::Value value) {
    // Linear search keeps insertion order for the column list, so setting a column twice keeps its
    // first place with the newest value.
    auto it = std::find_if(pending.begin(), pending.end(), [&](const auto& p) { return p.first == column; });
    if (it != pending.end()) {
        it->second = std::move(value); // replaces the earlier value, keeps its place
    } else {
        pending.emplace_back(column, std::move(value));
    }
}

void Database::setValue(const std::string& column, const std::string& text) {
    setPending(column, odbc::Value::ofText(text));
}

void Database::setValue(const std::string& column, int value) {
    setPending(column, odbc::Value::ofInteger(value));
}

void Database::setValue(const std::string& column, double value) {
    setPending(column, odbc::Value::ofReal(value));
}

// The table name is bracketed after refuseIdentifier. The where clause is inserted as given, with
// its values bound from params.
int Database::select(ConnectionId id, const RetryRule& rule, const std::string& table, bool hint,
                     const std::string& whereClause, const odbc::Values& params, int& count,
                     CStringToCStringAssoc* fields) {
    count = 0;
    if (refuseIdentifier(table) || !isOpen(id)) {
        return 0;
    }
    std::string sql = "SELECT * FROM [" + table + "]";
    // Adds the WITH (NOLOCK) table hint.
    if (hint) {
        sql += " WITH (NOLOCK)";
    }
    if (!whereClause.empty()) {
        sql += " WHERE " + whereClause;
    }
    bool anyFailed = false;
    int done = runWithRetries(
        rule, id,
        [&] {
            odbc::Rows rows = connections[id]->query(sql, params);
            // Set on every attempt, so after a retry it reflects the last query that returned.
            count = static_cast<int>(rows.rows.size());
            if (fields == nullptr) {
                return;
            }
            // Every pre-seeded key is overwritten for each row, so with several rows the last
            // row's trimmed values remain.
            for (std::size_t r = 0; r < rows.rows.size(); ++r) {
                for (int k = 0; k < fields->getCount(); ++k) {
                    std::string key, old;
                    fields->lookup(k, key, old);
                    fields->setAt(key, rightTrimmed(rows.text(r, key)));
                }
            }
        },
        &anyFailed);
    // A query that succeeded only after a retry still returns 0, although count and fields hold
    // its data.
    return (done == 1 && !anyFailed) ? 1 : 0;
}

int Database::insertPending(ConnectionId id, const RetryRule& rule, const std::string& table) {
    // Moves the queued values out and clears them first, so every call uses them up, even one that
    // fails or is refused. The clear is needed because a moved-from vector's contents are
    // unspecified.
    auto values = std::move(pending);
    pending.clear();
    if (!isOpen(id)) {
        return 0;
    }
    // With nothing queued there is nothing to insert, and that counts as success.
    if (values.empty()) {
        return 1;
    }
    if (refuseIdentifier(table)) {
        return 0;
    }
    std::string columns, markers;
    odbc::Values params;
    for (const auto& [column, value] : values) {
        if (refuseIdentifier(column)) {
            return 0;
        }
        // Square brackets quote each name so names with spaces, which refuseIdentifier allows,
        // still work: "A B" becomes [A B].
        columns += (columns.empty() ? "[" : ",[") + column + "]";
        markers += markers.empty() ? "?" : ",?";
        params.push_back(value);
    }
    // Every value is bound, never written into the SQL; only the table and column names are text,
    // and each one was checked.
    std::string sql = "INSERT INTO [" + table + "] (" + columns + ") VALUES (" + markers + ")";
    int done = runWithRetries(rule, id, [&] { connections[id]->execute(sql, params); });
    if (done != 1) {
        // On failure, the statement with its values written in is queued for the operator.
        putMessage(withValuesShown(sql, params));
    }
    return done;
}

int Database::updatePending(ConnectionId id, const RetryRule& rule, const std::string& table,
                            const std::string& whereClause, const odbc::Values& whereParams,
                            long long* rowsAffected) {
    if (rowsAffected != nullptr) {
        *rowsAffected = 0;
    }
    auto values = std::move(pending);
    pending.clear();
    if (!isOpen(id) || refuseIdentifier(table)) {
        return 0;
    }
    // An empty set list succeeds without touching the database, even with a where clause.
    if (values.empty()) {
        return 1;
    }
    std::string set;
    odbc::Values params;
    for (const auto& [column, value] : values) {
        if (refuseIdentifier(column)) {
            return 0;
        }
        set += (set.empty() ? "[" : ",[") + column + "] = ?";
        params.push_back(value);
    }
    // Set values come first and where values after them, matching the order of the '?' markers in
    // the final statement.
    params.insert(params.end(), whereParams.begin(), whereParams.end());
    std::string sql = "UPDATE [" + table + "] SET " + set;
    // An empty where clause updates every row of the table.
    if (!whereClause.empty()) {
        sql += " WHERE " + whereClause;
    }
    int done = runWithRetries(rule, id, [&] {
        // Stored by the attempt that succeeds, so rowsAffected reports that attempt's count.
        const long long touched = connections[id]->execute(sql, params);
        if (rowsAffected != nullptr) {
            *rowsAffected = touched;
        }
    });
    if (done != 1) {
        putMessage(withValuesShown(sql, params));
    }
    return done;
}

int Database::exportResults(const std::string& table) {
    return insertPending(Results, exportRule, table);
}

int Database::updateResultsTable(const std::string& table, const std::string& whereClause) {
    return updatePending(Results, updateRule, table, whereClause, {});
}

int Database::updateResultsTable(const std::string& table, const std::string& whereClause,
                                 const odbc::Values& params) {
    return updatePending(Results, updateRule, table, whereClause, params);
}

int Database::updateResultsTable(const std::string& table, const std::string& whereClause,
                                 const odbc::Values& params, long long& rowsAffected) {
    return updatePending(Results, updateRule, table, whereClause, params, &rowsAffected);
}

int Database::resultDatabaseQuery(const std::string& table, const std::string& whereClause, int& count,
                                  CStringToCStringAssoc* fields) {
    return resultDatabaseQuery(table, whereClause, {}, count, fields);
}

int Database::resultDatabaseQuery(const std::string& table, const std::string& whereClause,
                                  const odbc::Values& params, int& count, CStringToCStringAssoc* fields) {
    // The NOLOCK hint is used unless UseLocalResultsDB is exactly 1.
    return select(Results, resultQueryRule, table, useLocalResultsDB != 1, whereClause, params, count,
                  fields);
}

int Database::testerInfoDatabaseQuery(const std::string& table, const std::string& whereClause, int& count,
                                      CStringToCStringAssoc* fields) {
    return testerInfoDatabaseQuery(table, whereClause, {}, count, fields);
}

int Database::testerInfoDatabaseQuery(const std::string& table, const std::string& whereClause,
                                      const odbc::Values& params, int& count, CStringToCStringAssoc* fields) {
    // Tester-info queries use onceRule: one attempt, no retries.
    return select(TesterInfo, onceRule, table, false, whereClause, params, count, fields);
}

int Database::queryAuxDatabase(int index, const std::string& table, const std::string& whereClause,
                               int& count, CStringToCStringAssoc* fields) {
    return queryAuxDatabase(index, table, whereClause, {}, count, fields);
}

int Database::queryAuxDatabase(int index, const std::string& table, const std::string& whereClause,
                               const odbc::Values& params, int& count, CStringToCStringAssoc* fields) {
    // count is cleared even for an invalid index, because select is not reached then.
    count = 0;
    ConnectionId id = auxId(index);
    if (id == Count) {
        return 0;
    }
    return select(id, auxQueryRule, table, false, whereClause, params, count, fields);
}

int Database::insertAuxDatabase(int index, const std::string& table) {
    ConnectionId id = auxId(index);
    if (id == Count) {
        // An invalid index still uses up the queued values, just as a normal insert would.
        pending.clear();
        return 0;
    }
    return insertPending(id, auxInsertRule, table);
}

int Database::updateAuxDatabase(int index, const std::string& table, const std::string& whereClause) {
    return updateAuxDatabase(index, table, whereClause, {});
}

int Database::updateAuxDatabase(int index, const std::string& table, const std::string& whereClause,
                                const odbc::Values& params) {
    ConnectionId id = auxId(index);
    if (id == Count) {
        pending.clear();
        return 0;
    }
    // Aux updates use the aux query rule, with its own time-out wait.
    return updatePending(id, auxQueryRule, table, whereClause, params);
}

// ---- network identities -------------------------------------------------------

int Database::createIdentity(const char* table, const std::string& serialNumber) {
    // Clears any queued values so a later insert cannot pick them up; they are not used here.
    pending.clear();
    if (serialNumber.empty()) {
        return 0;
    }
    // Digits only, because getIdentity matches this number with LIKE, where '%' or '_' would act
    // as wildcards.
    if (!digitsOnly(serialNumber)) {
        putMessage("Serial number '" + serialNumber + "' is not a number: no " + table + " record made");
        return 0;
    }
    if (!isOpen(Results)) {
        return 0;
    }
    // table is one of the fixed names passed by the wrappers below, so it is written into the SQL
    // without refuseIdentifier.
    std::string sql = std::string("INSERT INTO [") + table + "] (SerialNumber) VALUES (?)";
    odbc::Values params{odbc::Value::ofText(serialNumber)};
    int done = runWithRetries(exportRule, Results, [&] { connections[Results]->execute(sql, params); });
    if (done != 1) {
        putMessage(withValuesShown(sql, params));
    }
    return done;
}

int Database::getIdentity(const char* table, const char* column, const std::string& serialNumber) {
    if (serialNumber.empty() || !isOpen(Results)) {
        return 0;
    }
    if (!digitsOnly(serialNumber)) {
        putMessage("Serial number '" + serialNumber + "' is not a number: no " + table + " record looked up");
        return 0;
    }
    // Leaves out the NOLOCK hint for a local results database, as resultDatabaseQuery does.
    std::string sql = std::string("SELECT * FROM [") + table + "]" +
                      (useLocalResultsDB == 1 ? "" : " WITH (NOLOCK)") + " WHERE SerialNumber LIKE ?";
    long long identity = 0;
    int done = runWithRetries(getIdentityRule, Results, [&] {
        odbc::Rows rows = connections[Results]->query(sql, {odbc::Value::ofText(serialNumber)});
        // No row gives identity 0, which is returned as 0 just like a failed look-up.
        identity = rows.rows.empty() ? 0 : platform::parseLeadingLong(rows.text(0, column));
    });
    if (done != 1) {
        return 0;
    }
    // Keeps the low 16 bits: 70000 (0x11170) gives 4464 with a warning. A negative identity also
    // warns.
    int low = static_cast<int>(static_cast<unsigned long long>(identity) & 0xFFFFU);
    if (identity > 0xFFFF || identity < 0) {
        putMessage(platform::formatC("Warning: %s of serial number %s is %lld, beyond 16 bits; using %d",
                                     column, serialNumber.c_str(), identity, low));
    }
    return low;
}

int Database::createNewMAC_ID_Record(const std::string& serialNumber) {
    return createIdentity("MAC_ID", serialNumber);
}

int Database::getMAC_ID_Record(const std::string& serialNumber) {
    return getIdentity("MAC_ID", "MAC_ID", serialNumber);
}

int Database::createNewNAME_ID_Record(const std::string& serialNumber) {
    return createIdentity("J1939_NAME", serialNumber);
}

int Database::getNAME_ID_Record(const std::string& serialNumber) {
    return getIdentity("J1939_NAME", "J1939_NAME", serialNumber);
}

// ---- part numbers ---------------------------------------------------------------

int Database::getModelNumberForPartNumber(const std::string& partNumber, std::string& modelNumber,
                                          std::string& customText) {
    // Start from the entered text: without a row it is the model number itself.
    modelNumber = partNumber;
    customText.clear();
    if (!isOpen(PartNumToModelNum)) {
        // Without the mapping database, the entered text stands as the model number and the call
        // succeeds.
        return 1;
    }
    odbc::Rows rows;
    int done = runWithRetries(onceRule, PartNumToModelNum, [&] {
        rows = connections[PartNumToModelNum]->query(
            "SELECT * FROM [Part Number to Model Number] WHERE (PartNumber LIKE ?) AND (Enabled = 1)",
            {odbc::Value::ofText(partNumber)});
    });
    if (done != 1) {
        return 0;
    }
    int strokeLength = 0;
    int pipeSensorDisabled = 0;
    // Each row overwrites the outputs, so with several rows the last row's values remain until
    // count decides. customText uses "%05d:%1d", so stroke 250 with the sensor off (1) gives
    // "00250:1".
    for (std::size_t r = 0; r < rows.rows.size(); ++r) {
        modelNumber = rightTrimmed(rows.text(r, "ModelNumber"));
        pipeSensorDisabled = platform::parseLeadingInt(rows.text(r, "PipeSensorDisabled"));
        strokeLength = platform::parseLeadingInt(rows.text(r, "TestingStrokeLength"));
        customText = platform::formatC("%05d:%1d", strokeLength, pipeSensorDisabled);
    }
    int count = static_cast<int>(rows.rows.size());
    if (count == 1) {
        putMessage(platform::formatC(
            "Loaded Model number %s for PartNumber %s, Custom stroke length = %d Pipe "
            "Sensor is %s",
            modelNumber.c_str(), partNumber.c_str(), strokeLength, pipeSensorDisabled == 1 ? "Off" : "On"));
        return 1;
    }
    // Several rows replace customText with host message 173 and fail. No row succeeds, with the
    // part number as the model number and customText empty.
    if (count > 1) {
        customText = formatHostMessage(msgPartNumberRows, partNumber, count);
        putMessage(customText);
        return 0;
    }
    return 1;
}

int Database::getCustomParametersForPartNumber(DUTInfo* dut) {
    if (dut == nullptr || !isOpen(PartNumToParameter)) {
        return 0;
    }
    odbc::Rows rows;
    int done = runWithRetries(onceRule, PartNumToParameter, [&] {
        rows = connections[PartNumToParameter]->query(
            "SELECT * FROM [Part Number to Parameters] WHERE (PartNumber LIKE ?) AND (Enabled = 1)",
            {odbc::Value::ofText(dut->partNumber)});
    });
    if (done != 1) {
        return 0;
    }
    for (std::size_t r = 0; r < rows.rows.size(); ++r) {
        dut->testVoltage = number(rows, r, "testVoltage");
        dut->outputStart = number(rows, r, "SP1Output");
        dut->outputEnd = number(rows, r, "SP2Output");
        dut->customOutputStart = number(rows, r, "SP1CustomOutput");
        std::string primary = rightTrimmed(rows.text(r, "primaryOutput"));
        // Only these two output codes set outputType (12 and 5); any other code leaves it
        // unchanged.
        if (primary == "ANALOG_V_050_450") {
            dut->outputType = 12;
        } else if (primary == "ANALOG_V_0_5") {
            dut->outputType = 5;
        }
    }
    // dut is written for every row found, but only exactly one row counts as success; with several
    // rows, the last row's values stay in dut.
    if (rows.rows.size() == 1) {
        putMessage(formatHostMessage(msgPartNumberParameters, dut->partNumber));
        return 1;
    }
    return 0;
}

// ---- mechanical data and limits ----------------------------------------------

int Database::getMechanicals(DUTInfo* dut) {
    if (dut == nullptr || !isOpen(TesterInfo)) {
        return 0;
    }
    odbc::Rows rows;
    int done = runWithRetries(onceRule, TesterInfo, [&] {
        rows = connections[TesterInfo]->query(
            "SELECT * FROM [Mechanical] WHERE (Model LIKE ?) AND (Style LIKE ?)",
            {odbc::Value::ofText(dut->model), odbc::Value::ofText(listPattern(dut->style))});
    });
    if (done != 1) {
        return 0;
    }
    double deadZone1 = 0.0, deadZone2 = 0.0, switchPoint = 0.0;
    for (std::size_t r = 0; r < rows.rows.size(); ++r) {
        dut->nullDistance = number(rows, r, "Null");
        dut->zeroDistance = number(rows, r, "ZeroDistance");
        dut->pipeSensorDistance = number(rows, r, "PipeSensorDistance");
        deadZone1 = number(rows, r, "DeadZone1");
        deadZone2 = number(rows, r, "DeadZone2");
        switchPoint = number(rows, r, "DeadZoneSwitchPoint");
        // TestLength is read only while testLengthSetting is above 1, and the value just read
        // decides whether the next row is read too.
        if (dut->testLengthSetting > 1) {
            dut->testLengthSetting = platform::parseLeadingInt(rows.text(r, "TestLength"));
        }
    }
    int count = static_cast<int>(rows.rows.size());
    if (count == 1) {
        // The dead zone depends on the stroke: at or beyond DeadZoneSwitchPoint DeadZone2 applies,
        // below it DeadZone1. With switch point 500, a stroke of 600 uses DeadZone2.
        dut->deadZone = dut->strokeLength >= switchPoint ? deadZone2 : deadZone1;
        putMessage(formatHostMessage(msgMechanicals, dut->nullDistance, dut->deadZone, dut->zeroDistance));
        return 1;
    }
    // Zero or several rows report the model, style and count, and fail.
    putMessage(formatHostMessage(msgNoMechanicals, dut->model, dut->style, count));
    return 0;
}

int Database::getResultLimits(DUTInfo* dut, BaseResult* result, std::uint32_t flags,
                              const std::string& outputOverride) {
    if (dut == nullptr || result == nullptr || !isOpen(TesterInfo)) {
        return 0;
    }
    const std::string& output = outputOverride.empty() ? dut->outputCode : outputOverride;
    std::string term;
    // outputType 48 matches limits stored under "SSI". 49 uses the first 3 characters of the
    // output for models starting with 'Q', otherwise the first 4. Every other type uses the whole
    // output code.
    if (dut->outputType == 48) {
        term = "SSI";
    } else if (dut->outputType == 49) {
        term = output.substr(0, (!dut->model.empty() && dut->model[0] == 'Q') ? 3 : 4);
    } else {
        term = output;
    }
    std::string name;
    result->getDatabaseField(name);

    std::string sql;
    odbc::Values params;
    // limitByLength is tested before limitByNameOnly, so with both set the length query wins; the
    // stroke length is bound twice, once for each bound.
    if ((flags & limitByLength) != 0) {
        sql = "SELECT * FROM [Limits] WHERE (Model LIKE ?) AND (Output LIKE ?) AND (Style LIKE ?) AND (Name "
              "LIKE ?) "
              "AND (? >= LengthLow AND LengthHigh >= ?)";
        params = {odbc::Value::ofText(dut->model),
                  odbc::Value::ofText(listPattern(term)),
                  odbc::Value::ofText(listPattern(dut->style)),
                  odbc::Value::ofText(name),
                  odbc::Value::ofReal(dut->strokeLength),
                  odbc::Value::ofReal(dut->strokeLength)};
    } else if ((flags & limitByNameOnly) != 0) {
        sql = "SELECT * FROM [Limits] WHERE Name LIKE ?";
        params = {odbc::Value::ofText(name)};
    } else {
        sql = "SELECT * FROM [Limits] WHERE (Model LIKE ?) AND (Output LIKE ?) AND (Style LIKE ?) AND (Name "
              "LIKE ?)";
        params = {odbc::Value::ofText(dut->model), odbc::Value::ofText(listPattern(term)),
                  odbc::Value::ofText(listPattern(dut->style)), odbc::Value::ofText(name)};
    }

    int ok = 0;
    // ok is reset at the start of each attempt, so it shows only whether the last attempt ran and
    // found exactly one usable row; the function returns ok.
    runWithRetries(limitsRule, TesterInfo, [&] {
        ok = 0;
        odbc::Rows rows = connections[TesterInfo]->query(sql, params);
        ok = 1;
        // countOnly skips applying limits and messages and only checks that exactly one row
        // exists.
        const bool countOnly = (flags & limitCountOnly) != 0;
        for (std::size_t r = 0; r < rows.rows.size() && !countOnly; ++r) {
            if ((flags & limitLinearity) != 0) {
                // The linearity limit is the larger of stroke times LinearityLimitPercent and
                // LinearityLimitDimension. Stroke 100 with 0.01 gives 1.0, and a dimension of 1.5
                // raises it to 1.5.
                double limit = dut->strokeLength * number(rows, r, "LinearityLimitPercent");
                double dimension = number(rows, r, "LinearityLimitDimension");
                if (dimension > limit) {
                    limit = dimension;
                }
                result->setLimits(0.0, limit);
                if ((flags & limitOverride) != 0) {
                    result->setLinearityOverrideLimit(number(rows, r, "LinearityOverrideDelta"));
                }
            } else if ((flags & limitStrokeDependent) != 0) {
                // The limit follows b plus m times stroke, capped by ErrorHigh for rising slopes
                // and floored for falling ones; m of 0 uses ErrorHigh. With b 1, m 0.01, stroke
                // 200 and ErrorHigh 5, the limit is min(3, 5) = 3. With WarningHigh 4, the margin
                // of 1 gives warnings of ±2.
                double eh = number(rows, r, "ErrorHigh");
                double margin = eh - number(rows, r, "WarningHigh");
                double b = number(rows, r, "StrokeLimit0Intercept");
                double m = number(rows, r, "StrokeLimitSlope");
                double lim = eh;
                bool fits = true;
                if (m > 0) {
                    fits = eh >= b;
                    lim = std::min(m * dut->strokeLength + b, eh);
                } else if (m < 0) {
                    fits = b >= eh;
                    lim = std::max(m * dut->strokeLength + b, eh);
                }
                // A line that starts beyond ErrorHigh is reported with message 339, is not
                // applied, and makes the result 0.
                if (!fits) {
                    putMessage(formatHostMessage(msgStrokeLimits, dut->model, term, dut->style, name));
                    ok = 0;
                    continue;
                }
                result->setLimits(-lim, lim);
                result->setWarnings(-(lim - margin), lim - margin);
            } else {
                result->setLimits(number(rows, r, "ErrorLow"), number(rows, r, "ErrorHigh"));
                result->setWarnings(number(rows, r, "WarningLow"), number(rows, r, "WarningHigh"));
            }
        }
        int count = static_cast<int>(rows.rows.size());
        // Any count other than one fails; the message includes the stroke length when the length
        // query was used.
        if (count != 1) {
            ok = 0;
            if (!countOnly) {
                putMessage((flags & limitByLength) != 0
                               ? formatHostMessage(msgNoLimitsForLength, dut->model, term, dut->style, name,
                                                   dut->strokeLength, count)
                               : formatHostMessage(msgNoLimits, dut->model, term, dut->style, name, count));
            }
        }
    });
    return ok;
}

// ---- switch matrix and users ---------------------------------------------------

int Database::getMatrixRelaySet(DUTInfo* dut, CStringArray& relays, std::string& description, char outputType,
                                const std::string& outputOverride) {
    // relays is cleared first, so on any failure the caller gets an empty list; description is not
    // cleared.
    relays.clear();
    if (dut == nullptr || !isOpen(TesterInfo)) {
        return 0;
    }
    const std::string& output = outputOverride.empty() ? dut->outputCode : outputOverride;
    odbc::Rows rows;
    int done = runWithRetries(onceRule, TesterInfo, [&] {
        // Model, output and connector columns hold comma lists matched with listPattern;
        // OutputType is matched as the single character given.
        rows = connections[TesterInfo]->query(
            "SELECT * FROM [Matrix] WHERE (Model LIKE ?) AND (Output LIKE ?) AND (Connector LIKE ?) AND "
            "(OutputType LIKE ?)",
            {odbc::Value::ofText(listPattern(dut->model)), odbc::Value::ofText(listPattern(output)),
             odbc::Value::ofText(listPattern(dut->connector)),
             odbc::Value::ofText(std::string(1, outputType))});
    });
    if (done != 1) {
        return 0;
    }
    std::string command;
    for (std::size_t r = 0; r < rows.rows.size(); ++r) {
        description = rows.text(r, "Description");
        command = rows.text(r, "MatrixCommand");
    }
    int count = static_cast<int>(rows.rows.size());
    if (count == 1) {
        // The raw command is shown only when DebugMatrix is 1.
        if (debugMatrix == 1) {
            putMessage(formatHostMessage(msgRelayCommand, command));
        }
        splitRelays(command, relays);
        return 1;
    }
    putMessage(formatHostMessage(msgNoRelaySet, dut->model, output, dut->connector, outputType, count));
    return 0;
}

int Database::enumMatrixCommands(CStringArray& descriptions) {
    descriptions.clear();
    if (!isOpen(TesterInfo)) {
        return 0;
    }
    // One attempt under onceRule: 1 on success, 0 on the first failure.
    return runWithRetries(onceRule, TesterInfo, [&] {
        odbc::Rows rows = connections[TesterInfo]->query("SELECT * FROM [Matrix] ORDER BY Description", {});
        for (std::size_t r = 0; r < rows.rows.size(); ++r) {
            descriptions.push_back(rows.text(r, "Description"));
        }
    });
}

int Database::loadMatrixCommand(const std::string& description, CStringArray& relays) {
    relays.clear();
    if (!isOpen(TesterInfo)) {
        return 0;
    }
    return runWithRetries(onceRule, TesterInfo, [&] {
        odbc::Rows rows = connections[TesterInfo]->query("SELECT * FROM [Matrix] WHERE Description LIKE ?",
                                                         {odbc::Value::ofText(description)});
        // When several rows share a description, the first one wins. No row leaves relays empty
        // and still returns 1.
        if (!rows.rows.empty()) {
            splitRelays(rows.text(0, "MatrixCommand"), relays);
        }
    });
}

int Database::enumUsers(CStringArray& names) {
    names.clear();
    if (!isOpen(TesterInfo)) {
        return 0;
    }
    return runWithRetries(onceRule, TesterInfo, [&] {
        // The Users table is named without brackets.
        odbc::Rows rows = connections[TesterInfo]->query("SELECT Name FROM Users ORDER BY Name", {});
        for (std::size_t r = 0; r < rows.rows.size(); ++r) {
            names.push_back(rows.text(r, "Name"));
        }
    });
}

int Database::enumResultOverrideOperators(CStringToCStringAssoc& operators) {
    operators.clear();
    if (!isOpen(TesterInfo)) {
        return 0;
    }
    return runWithRetries(onceRule, TesterInfo, [&] {
        odbc::Rows rows = connections[TesterInfo]->query(
            "SELECT * FROM [Result Override Operators] ORDER BY [Operator]", {});
        for (std::size_t r = 0; r < rows.rows.size(); ++r) {
            operators.setAt(rows.text(r, "Operator"), rows.text(r, "Password"));
        }
    });
}
