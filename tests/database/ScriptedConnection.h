#pragma once
// A connection whose answers a test writes down in advance: each statement
// takes the next outcome of its script (an ODBC error or rows). It records
// what was sent and how often it was opened and closed.
#include "database/Database.h"
#include "database/SqlConnection.h"

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct Outcome {
    std::string sqlState; // empty: success
    std::string text;
    odbc::Rows rows;

    static Outcome fail(const char* state, const char* text) { return {state, text, {}}; }
    static Outcome ok(odbc::Rows rows = {}) { return {"", "", std::move(rows)}; }
};

struct Script {
    std::deque<Outcome> outcomes;
    std::vector<std::string> sent; // statements, in order
    std::vector<odbc::Values> params;
    int opens = 0;
    int closes = 0;
    int failOpens = 0; // the next opens that fail
};

class ScriptedConnection : public SqlConnection {
public:
    ScriptedConnection(std::string connectString, Script& script)
        : SqlConnection(std::move(connectString)), script_(script) {}

    void open() override {
        ++script_.opens;
        if (script_.failOpens > 0) {
            --script_.failOpens;
            throw odbc::Error("08001", 7, "could not connect to server: Connection refused", -1);
        }
        open_ = true;
    }
    void close() override {
        ++script_.closes;
        open_ = false;
    }
    bool isOpen() const override { return open_; }
    odbc::Rows query(const std::string& sql, const odbc::Values& params) override {
        return next(sql, params);
    }
    long long execute(const std::string& sql, const odbc::Values& params) override {
        next(sql, params);
        return 1;
    }
    SqlDialect dialect() const override { return SqlDialect::Plain; }
    void transaction(const std::function<void(SqlConnection&)>& work) override { work(*this); }

private:
    odbc::Rows next(const std::string& sql, const odbc::Values& params) {
        script_.sent.push_back(sql);
        script_.params.push_back(params);
        if (script_.outcomes.empty()) {
            return {};
        }
        Outcome o = std::move(script_.outcomes.front());
        script_.outcomes.pop_front();
        if (!o.sqlState.empty()) {
            throw odbc::Error(o.sqlState, 42, o.text, -1);
        }
        return o.rows;
    }

    Script& script_;
    bool open_ = false;
};

// Every connection string gets its own script; the gateway's next instance
// makes its connections here.
struct ScriptedDatabase {
    std::map<std::string, Script> scripts;

    ScriptedDatabase() {
        Database::setConnectionFactory([this](const std::string& cs) -> std::unique_ptr<SqlConnection> {
            return std::make_unique<ScriptedConnection>(cs, scripts[cs]);
        });
    }
    ~ScriptedDatabase() {
        Database::shutDown();
        Database::setConnectionFactory({});
    }
};
