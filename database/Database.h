#pragma once
// The station's one gateway to its production databases: up to seven named
// connections opened on first use, every query and statement the framework
// issues (outside values always bound as parameters), retries and reconnects
// when the network or the server fails, and a list of operator messages the
// user interface drains. Database errors never leave the gateway: they are
// logged and turned into results of 0.
//
// Threads: the UI thread and the test thread share the instance; the message
// list is locked, connections are not (callers never use one connection from
// two threads at once).
#include "core/CObject.h"
#include "core/Types.h"
#include "database/Odbc.h"
#include "database/SqlConnection.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class BaseResult;
class CStringToCStringAssoc;
class DUTInfo;

class Database : public CObject {
public:
    // The connections, in the order they are opened.
    enum ConnectionId {
        TesterInfo = 0,
        Results,
        PartNumToModelNum,
        PartNumToParameter,
        Aux0,
        Aux1,
        Aux2,
        Count
    };

    // The instance, made (and its connections opened) on first use.
    static Database* instance();
    // Closes every connection and destroys the instance; instance() makes a new one.
    static void shutDown();
    // Makes the connections of the next instance (tests script them); an
    // empty factory restores the ODBC connections.
    static void setConnectionFactory(SqlConnectionFactory factory);

    // Where the default SQLite database lives: $XDG_DATA_HOME/ostrel/station.sqlite.
    static std::string defaultDatabaseFile();
    // The connection string of a connection as configured: OSTREL_DB for the
    // four main ones, else the registry, else (value missing) the default file.
    static std::string configuredConnectString(ConnectionId id);

    int isOK() const { return ok; }
    SqlConnection* getTesterInfoDB();
    // The connection object of any of the seven (open or not), null when not configured.
    SqlConnection* connection(ConnectionId id);

    // Moves every queued message into `out` (emptied first).
    void getMessages(CStringArray& out);

    // Pending values for the next insert or update.
    void setValue(const std::string& column, const std::string& text);
    void setValue(const std::string& column, int value);
    void setValue(const std::string& column, double value);

    int exportResults(const std::string& table);
    // whereClause is SQL text (for bricks); the second form takes "?" markers
    // and their values, which is how the framework's own callers ask.
    int updateResultsTable(const std::string& table, const std::string& whereClause);
    int updateResultsTable(const std::string& table, const std::string& whereClause,
                           const odbc::Values& params);
    // As above, and the number of rows the update touched (0 unless it ran).
    int updateResultsTable(const std::string& table, const std::string& whereClause,
                           const odbc::Values& params, long long& rowsAffected);
    int resultDatabaseQuery(const std::string& table, const std::string& whereClause, int& count,
                            CStringToCStringAssoc* fields);
    int resultDatabaseQuery(const std::string& table, const std::string& whereClause,
                            const odbc::Values& params, int& count, CStringToCStringAssoc* fields);
    int testerInfoDatabaseQuery(const std::string& table, const std::string& whereClause, int& count,
                                CStringToCStringAssoc* fields);
    int testerInfoDatabaseQuery(const std::string& table, const std::string& whereClause,
                                const odbc::Values& params, int& count, CStringToCStringAssoc* fields);
    int queryAuxDatabase(int index, const std::string& table, const std::string& whereClause, int& count,
                         CStringToCStringAssoc* fields);
    int queryAuxDatabase(int index, const std::string& table, const std::string& whereClause,
                         const odbc::Values& params, int& count, CStringToCStringAssoc* fields);
    int insertAuxDatabase(int index, const std::string& table);
    int updateAuxDatabase(int index, const std::string& table, const std::string& whereClause);
    int updateAuxDatabase(int index, const std::string& table, const std::string& whereClause,
                          const odbc::Values& params);

    // Network identities: serial numbers are digits only.
    int createNewMAC_ID_Record(const std::string& serialNumber);
    int getMAC_ID_Record(const std::string& serialNumber);
    int createNewNAME_ID_Record(const std::string& serialNumber);
    int getNAME_ID_Record(const std::string& serialNumber);

    int getModelNumberForPartNumber(const std::string& partNumber, std::string& modelNumber,
                                    std::string& customText);
    int getCustomParametersForPartNumber(DUTInfo* dut);
    int getMechanicals(DUTInfo* dut);
    // `outputOverride`, when not empty, stands for the device's output code.
    int getResultLimits(DUTInfo* dut, BaseResult* result, std::uint32_t flags,
                        const std::string& outputOverride = {});

    int getMatrixRelaySet(DUTInfo* dut, CStringArray& relays, std::string& description, char outputType,
                          const std::string& outputOverride);
    int enumMatrixCommands(CStringArray& descriptions);
    int loadMatrixCommand(const std::string& description, CStringArray& relays);
    int enumUsers(CStringArray& names);
    int enumResultOverrideOperators(CStringToCStringAssoc& operators);

    // Appends a message to the list (also for CustomConfiguration).
    void putMessage(const std::string& text);

    // Waits of the retry rules (milliseconds, through platform::clock()).
    static constexpr std::uint32_t defaultTimeoutWaitMs = 1000;
    static constexpr std::uint32_t auxQueryTimeoutWaitMs = 3000;
    static constexpr std::uint32_t reconnectPauseMs = 500;

    struct RetryRule;

private:
    Database();
    ~Database() override;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    void readConfig();
    void openConnections();
    bool isOpen(ConnectionId id) const;
    // Logs a database error (message 81); returns the upper-cased copy of its
    // text that the retry rules look at.
    std::string logException(const odbc::Error& error);
    int reconnect(ConnectionId id);
    // Runs `attempt` under `rule`; 1 when an attempt succeeded. `anyFailed`
    // tells whether some attempt raised.
    template <typename Attempt>
    int runWithRetries(const RetryRule& rule, ConnectionId id, Attempt attempt, bool* anyFailed = nullptr);

    int select(ConnectionId id, const RetryRule& rule, const std::string& table, bool hint,
               const std::string& whereClause, const odbc::Values& params, int& count,
               CStringToCStringAssoc* fields);
    int insertPending(ConnectionId id, const RetryRule& rule, const std::string& table);
    int updatePending(ConnectionId id, const RetryRule& rule, const std::string& table,
                      const std::string& whereClause, const odbc::Values& params,
                      long long* rowsAffected = nullptr);
    int createIdentity(const char* table, const std::string& serialNumber);
    int getIdentity(const char* table, const char* column, const std::string& serialNumber);
    bool refuseIdentifier(const std::string& name);
    void setPending(const std::string& column, odbc::Value value);
    static ConnectionId auxId(int index);

    std::unique_ptr<SqlConnection> connections[Count];
    std::string connectStrings[Count];
    int ok = 1;
    int debugMatrix = 0;
    int useLocalResultsDB = 0;

    std::mutex messageMutex;
    CStringArray messages;
    std::vector<std::pair<std::string, odbc::Value>> pending; // in the order set
};
