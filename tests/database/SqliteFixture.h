#pragma once
// A station with its own registry and data folder, whose default database is
// a real SQLite file made by `stationdb init` run as a program.
#include "core/TempHive.h"
#include "database/Database.h"
#include "database/SqlConnection.h"
#include "support/ChildProcess.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

class SqliteStation : public TempHive {
protected:
    void SetUp() override {
        TempHive::SetUp();
        if (findSQLiteOdbcDriver().empty()) {
            GTEST_SKIP() << "SQLite3 ODBC driver (libsqliteodbc) not installed";
        }
        dataHome = std::make_unique<ScopedEnv>("XDG_DATA_HOME", dir_ + "/data");
        file = dir_ + "/data/ostrel/station.sqlite";
    }
    void TearDown() override {
        Database::shutDown();
        dataHome.reset();
        TempHive::TearDown();
    }

    std::map<std::string, std::string> environment() const {
        return {{"OSTREL_REGISTRY", path_}, {"XDG_DATA_HOME", dir_ + "/data"}};
    }

    // Runs stationdb with `args`; its exit status, output in `out`.
    int stationdb(const std::vector<std::string>& args, std::string* out = nullptr,
                  std::string* err = nullptr, std::map<std::string, std::string> env = {}) {
        auto e = environment();
        e.insert(env.begin(), env.end());
        ChildProcess p(STATIONDB_PATH, args, e);
        int status = p.wait(60000);
        if (out != nullptr) {
            *out = p.output();
        }
        if (err != nullptr) {
            *err = p.errors();
        }
        return status;
    }

    // A connection of our own to the station's file, for seeding rows.
    std::unique_ptr<OdbcSqlConnection> seed() {
        auto c = std::make_unique<OdbcSqlConnection>(sqliteConnectString(file));
        c->open();
        return c;
    }

    ScopedEnv noOverride{"OSTREL_DB", nullptr};
    std::unique_ptr<ScopedEnv> dataHome;
    std::string file;
};
