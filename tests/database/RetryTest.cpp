// The gateway's retry and reconnect rules, driven by scripted connections and
// a fake clock so that every wait is counted, not slept.
#include "ScriptedConnection.h"

#include "core/CStringToCStringAssoc.h"
#include "core/HostStrings.h"
#include "core/TempHive.h"
#include "database/Database.h"
#include "platform/Clock.h"
#include "platform/Report.h"
#include "profiles/BaseResult.h"
#include "profiles/DUTInfo.h"
#include "profiles/ResultLimits.h"
#include "support/FakeClock.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Three connections are configured: tester, results with a password, and aux 0; the two
// part-number ones stay empty and so closed.
class Retries : public TempHive {
protected:
    void SetUp() override {
        TempHive::SetUp();
        writeHive("[]\n"
                  "\"TesterInfoConnect\"=\"tester\"\n"
                  "\"ResultsConnect\"=\"results;PWD=hush;\"\n"
                  "\"PartNumToModelNumConnect\"=\"\"\n"
                  "\"PartNumToParameterConnect\"=\"\"\n"
                  "\"AuxDB0Connect\"=\"aux0\"\n");
        // Made after the hive and before any Database::instance call, so the gateway builds its
        // connections from the scripts.
        db = std::make_unique<ScriptedDatabase>();
    }
    void TearDown() override {
        // Reset first: its destructor shuts the gateway down while the hive still exists.
        db.reset();
        TempHive::TearDown();
    }

public:
    // Keys are the exact connection strings of the hive, password included; operator[] would hand
    // back a new empty script for any other text. Public because the case table reaches these
    // through a Retries&, and a derived test may not use protected members through a base
    // reference.
    Script& results() { return db->scripts["results;PWD=hush;"]; }
    Script& tester() { return db->scripts["tester"]; }
    Script& aux() { return db->scripts["aux0"]; }

protected:
    // Reading the gateway's messages also empties them, as the last check of
    // MessagesShowErrorsAndMaskedConnectionStrings shows.
    std::vector<std::string> messages() {
        CStringArray out;
        Database::instance()->getMessages(out);
        return out;
    }

    ScopedEnv noOverride{"OSTREL_DB", nullptr};
    // Declared before useClock, which takes it by reference, so the clock outlives its
    // installation.
    platform::FakeClock clock;
    platform::ScopedClock useClock{clock};
    std::unique_ptr<ScriptedDatabase> db;
};

// attempts counts statements sent, sleptMs the fake time waited, and result the operation's return
// value.
struct RetryCase {
    const char* name;
    std::function<int(Database&)> operation;
    std::function<Script&(Retries&)> script;
    std::vector<Outcome> outcomes;
    std::size_t attempts;
    std::uint64_t sleptMs;
    int reconnects; // extra opens after the first
    int result;
};

std::function<int(Database&)> exportRow() {
    return [](Database& d) {
        d.setValue("SerialNumber", std::string("4711"));
        return d.exportResults("Results");
    };
}

std::function<int(Database&)> updateRow() {
    return [](Database& d) {
        d.setValue("Passed", 1);
        return d.updateResultsTable("Results", "SerialNumber = ?", {odbc::Value::ofText("4711")});
    };
}

std::function<int(Database&)> queryRows() {
    return [](Database& d) {
        int count = 0;
        return d.resultDatabaseQuery("Results", "SerialNumber = ?", {odbc::Value::ofText("4711")}, count,
                                     nullptr);
    };
}

odbc::Rows macRow(const char* value) {
    odbc::Rows rows;
    rows.columns = {"MAC_ID", "SerialNumber"};
    rows.rows = {{std::string(value), std::string("4711")}};
    return rows;
}

TEST_F(Retries, FollowTheTableOfEachOperation) {
    // Several outcomes share HY000 and differ only in wording, so rules that match on words are
    // tested apart from those that match on SQLSTATE.
    const Outcome timeoutWord = Outcome::fail("HY000", "Query timeout expired");
    const Outcome timeoutState = Outcome::fail("HYT00", "statement cancelled");
    const Outcome linkState = Outcome::fail("08S01", "server closed the connection unexpectedly");
    const Outcome adminShutdown =
        Outcome::fail("57P01", "terminating connection due to administrator command");
    const Outcome linkWord = Outcome::fail("HY000", "Communication link failure");
    const Outcome networkWord = Outcome::fail("HY000", "network is unreachable");
    const Outcome disk = Outcome::fail("HY000", "disk I/O error");
    const Outcome other = Outcome::fail("23000", "constraint failed");
    auto R = [](Retries& r) -> Script& { return r.results(); };
    auto T = [](Retries& r) -> Script& { return r.tester(); };
    auto A = [](Retries& r) -> Script& { return r.aux(); };

    // Read 'update: time-out every time' as four time-outs, four statements and three waits of
    // 1000 ms. Once a script runs out, the next statement succeeds, so two time-out states give
    // three sends, 2000 ms and result 1. Link failures wait 500 ms and reopen; four of them give
    // 1500 ms and three reopens.
    const RetryCase cases[] = {
        {"update: time-out every time",
         updateRow(),
         R,
         {timeoutWord, timeoutWord, timeoutWord, timeoutWord},
         4,
         3000,
         0,
         0},
        {"export: time-out state twice", exportRow(), R, {timeoutState, timeoutState}, 3, 2000, 0, 1},
        {"export: link state, reconnect", exportRow(), R, {linkState}, 2, 500, 1, 1},
        {"export: link words", exportRow(), R, {linkWord}, 2, 500, 1, 1},
        {"export: 'network' alone is no reconnect word", exportRow(), R, {networkWord}, 1, 0, 0, 0},
        {"update: 'network' is", updateRow(), R, {networkWord}, 2, 500, 1, 1},
        {"update: disk", updateRow(), R, {disk}, 2, 500, 1, 1},
        {"export: other error stops", exportRow(), R, {other}, 1, 0, 0, 0},
        {"export: link failure four times",
         exportRow(),
         R,
         {linkState, linkState, linkState, linkState},
         4,
         1500,
         3,
         0},
        {"query: other error retried at once, still 0", queryRows(), R, {other}, 2, 0, 0, 0},
        {"query: time-out three times",
         queryRows(),
         R,
         {timeoutWord, timeoutWord, timeoutWord},
         3,
         2000,
         0,
         0},
        {"query: clean", queryRows(), R, {}, 1, 0, 0, 1},
        {"MAC: administrator shutdown, reconnect",
         [](Database& d) { return d.getMAC_ID_Record("4711"); },
         R,
         {adminShutdown, Outcome::ok(macRow("17"))},
         2,
         500,
         1,
         17},
        {"MAC: time-out retried at once",
         [](Database& d) { return d.getMAC_ID_Record("4711"); },
         R,
         {timeoutState, Outcome::ok(macRow("18"))},
         2,
         0,
         0,
         18},
        {"MAC create: as export",
         [](Database& d) { return d.createNewMAC_ID_Record("4711"); },
         R,
         {timeoutWord},
         2,
         1000,
         0,
         1},
        {"aux query: time-outs wait 3 s",
         [](Database& d) {
             int count = 0;
             // Index 0 is the AuxDB0Connect connection, whose script is aux().
             return d.queryAuxDatabase(0, "_colinedetails", "", count, nullptr);
         },
         A,
         {timeoutWord, timeoutWord, timeoutWord},
         3,
         6000,
         0,
         0},
        {"aux insert: time-out waits 1 s",
         [](Database& d) {
             d.setValue("CO_NUMBER", std::string("1"));
             return d.insertAuxDatabase(0, "_colinedetails");
         },
         A,
         {timeoutWord},
         2,
         1000,
         0,
         1},
        {"aux update: link word reconnects",
         [](Database& d) {
             d.setValue("CO_NUMBER", std::string("1"));
             return d.updateAuxDatabase(0, "_colinedetails", "");
         },
         A,
         {linkWord, other},
         3,
         0,
         1,
         1},
        {"users: one attempt",
         [](Database& d) {
             CStringArray names;
             // enumUsers sends once even after a time-out.
             return d.enumUsers(names);
         },
         T,
         {timeoutWord},
         1,
         0,
         0,
         0},
    };
    for (const RetryCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Shut down before clearing the scripts, because open connections hold references into
        // them.
        Database::shutDown();
        db->scripts.clear();
        // instance() opens the connections afresh; opensBefore is read after it, so only reopens
        // are counted.
        Database& d = *Database::instance();
        Script& s = c.script(*this);
        s.outcomes.assign(c.outcomes.begin(), c.outcomes.end());
        std::uint64_t sleptBefore = clock.totalSlept();
        int opensBefore = s.opens;
        EXPECT_EQ(c.operation(d), c.result);
        EXPECT_EQ(s.sent.size(), c.attempts);
        EXPECT_EQ(clock.totalSlept() - sleptBefore, c.sleptMs);
        EXPECT_EQ(s.opens - opensBefore, c.reconnects);
        // Drains the messages so one case's log does not reach the next.
        messages();
    }
}

TEST_F(Retries, LimitLookUpReconnectsTheTesterDatabaseOnLinkWords) {
    Database& d = *Database::instance();
    // Case does not matter, so 'LINK down' counts; 'Disk full' also leads to a reopen before the
    // next try.
    tester().outcomes = {Outcome::fail("HY000", "Disk full"), Outcome::fail("HY000", "LINK down"),
                         Outcome::fail("HY000", "network gone")};
    DUTInfo dut;
    BaseResult result(&dut);
    EXPECT_EQ(d.getResultLimits(&dut, &result, 0), 0);
    EXPECT_EQ(tester().sent.size(), 3U);
    EXPECT_EQ(tester().opens, 1 + 2); // no reconnect after the last attempt
    EXPECT_EQ(clock.totalSlept(), 0U);
}

TEST_F(Retries, FailedReconnectEndsTheOperationAndClosesTheConnection) {
    Database& d = *Database::instance();
    results().outcomes = {Outcome::fail("08S01", "link failure")};
    // The single reopen after the link failure throws, as ScriptedConnection's open does while
    // failOpens is positive.
    results().failOpens = 1;
    d.setValue("SerialNumber", std::string("4711"));
    EXPECT_EQ(d.exportResults("Results"), 0);
    EXPECT_EQ(results().sent.size(), 1U);
    auto m = messages();
    // Opened, the error, the failed reopen, and the statement that was lost.
    ASSERT_GE(m.size(), 4U);
    // The lost statement is logged with its values written in, not as parameters.
    EXPECT_NE(m.back().find("INSERT INTO [Results] ([SerialNumber]) VALUES ('4711')"), std::string::npos);
    // From now on the results database answers as closed.
    d.setValue("SerialNumber", std::string("4712"));
    EXPECT_EQ(d.exportResults("Results"), 0);
    // Still one statement sent: the failed reopen left the results connection closed.
    EXPECT_EQ(results().sent.size(), 1U);
}

TEST_F(Retries, MessagesShowErrorsAndMaskedConnectionStrings) {
    // Default host strings, so the checks compare with formatHostMessage's own text.
    resetHostStrings();
    Database& d = *Database::instance();
    auto opened = messages();
    // tester, results and aux 0 opened; the two empty ones stay closed.
    ASSERT_EQ(opened.size(), 3U);
    // 'hush;' is five characters, so the password and its separator become five stars.
    EXPECT_EQ(opened[1], formatHostMessage(94, "results;PWD=*****"));
    for (const std::string& m : opened) {
        EXPECT_EQ(m.find("hush"), std::string::npos) << m;
    }
    tester().outcomes = {Outcome::fail("42S02", "no such table: Users")};
    CStringArray names;
    EXPECT_EQ(d.enumUsers(names), 0);
    auto errors = messages();
    ASSERT_EQ(errors.size(), 1U);
    // Native code 42 is the one ScriptedConnection throws with every scripted failure.
    EXPECT_EQ(errors[0], formatHostMessage(81, "no such table: Users (SQLSTATE 42S02, native 42)", -1));
    EXPECT_TRUE(messages().empty()); // drained
}

TEST_F(Retries, ClosedConnectionsAnswerAsClosed) {
    Database& d = *Database::instance();
    std::string model = "stale", custom = "stale";
    // With no part-number connection, the lookup returns 1 and gives back the entered text as the
    // model number.
    EXPECT_EQ(d.getModelNumberForPartNumber("PN-1", model, custom), 1);
    EXPECT_EQ(model, "PN-1"); // starts from the entered text: nothing stale
    EXPECT_EQ(custom, "");
    DUTInfo dut;
    EXPECT_EQ(d.getCustomParametersForPartNumber(&dut), 0);
    int count = 5;
    // Neither aux 1 nor aux 7 is configured; each returns 0, and the first call sets count from 5
    // to 0.
    EXPECT_EQ(d.queryAuxDatabase(1, "x", "", count, nullptr), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(d.queryAuxDatabase(7, "x", "", count, nullptr), 0);
}

TEST_F(Retries, EmptyPendingMapSendsNothingAndEveryExportClearsIt) {
    Database& d = *Database::instance();
    // Nothing pending: export reports success without sending.
    EXPECT_EQ(d.exportResults("Results"), 1);
    EXPECT_TRUE(results().sent.empty());
    d.setValue("SerialNumber", std::string("4711"));
    d.setValue("Value", 1.5);
    d.setValue("SerialNumber", std::string("4712")); // replaces, keeps its place
    EXPECT_EQ(d.exportResults("Results"), 1);
    ASSERT_EQ(results().sent.size(), 1U);
    // Values go as '?' parameters in the order they were first set.
    EXPECT_EQ(results().sent[0], "INSERT INTO [Results] ([SerialNumber],[Value]) VALUES (?,?)");
    ASSERT_EQ(results().params[0].size(), 2U);
    EXPECT_EQ(results().params[0][0].text, "4712");
    EXPECT_EQ(results().params[0][1].kind, odbc::Value::Kind::Real);
    // A double is sent as text with fifteen decimals.
    EXPECT_EQ(results().params[0][1].text, "1.500000000000000");
    // The export before cleared the map, so this one sends nothing.
    EXPECT_EQ(d.exportResults("Results"), 1);
    EXPECT_EQ(results().sent.size(), 1U);
}

TEST_F(Retries, UnsafeNamesAreRefusedBeforeAnythingIsSent) {
    Database& d = *Database::instance();
    // A column name with ']' and ';' is refused; the second export tries the same through the
    // table name.
    d.setValue("Serial]; DROP TABLE Users; --", std::string("1"));
    EXPECT_EQ(d.exportResults("Results"), 0);
    d.setValue("SerialNumber", std::string("1"));
    EXPECT_EQ(d.exportResults("Results] (x) VALUES (1); --"), 0);
    int count = 0;
    EXPECT_EQ(d.testerInfoDatabaseQuery("Users; DELETE FROM Users", "", count, nullptr), 0);
    EXPECT_TRUE(results().sent.empty());
    EXPECT_TRUE(tester().sent.empty());
    EXPECT_EQ(d.exportResults("Results"), 1); // the refused values were dropped with the map
    EXPECT_TRUE(results().sent.empty());
}

} // namespace
