#pragma once
// The throwaway PostgreSQL cluster of a test program: started once through
// scripts/pg-cluster.sh (or the one the test run started, OSTREL_TEST_PGPORT)
// and stopped after the last test. Include it in one source file per program.
#include "support/ChildProcess.h"

#include <glob.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace pgtest {

inline std::string firstMatch(const char* pattern) {
    glob_t found{};
    std::string path;
    if (::glob(pattern, 0, nullptr, &found) == 0 && found.gl_pathc > 0) {
        path = found.gl_pathv[found.gl_pathc - 1];
    }
    ::globfree(&found);
    return path;
}

// The cluster shared by the tests of this process.
struct Cluster {
    std::string port;
    std::string folder; // ours to stop; empty when the test run owns it
    std::string psql;
    std::string why; // why there is none
};

inline Cluster& cluster() {
    static Cluster c = [] {
        Cluster made;
        std::string bin = firstMatch("/usr/lib/postgresql/*/bin");
        if (bin.empty() || firstMatch("/usr/lib/*/odbc/psqlodbca.so").empty()) {
            made.why = "PostgreSQL server binaries or the psqlODBC driver are not installed "
                       "(scripts/setup-deps.sh installs postgresql and odbc-postgresql)";
            return made;
        }
        made.psql = bin + "/psql";
        if (const char* port = std::getenv("OSTREL_TEST_PGPORT"); port != nullptr && *port) {
            made.port = port;
            return made;
        }
        std::string pattern = "/tmp/pgtest-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            made.why = "no temporary folder";
            return made;
        }
        made.folder = pattern + "/cluster";
        ChildProcess start("/bin/bash", {PG_CLUSTER_SCRIPT, "start", made.folder});
        int status = start.wait(180000);
        std::string out = start.output();
        if (status != 0 || out.rfind("PGPORT=", 0) != 0) {
            made.why = "the cluster did not start: " + start.errors();
            return made;
        }
        made.port = out.substr(7, out.find('\n') - 7);
        return made;
    }();
    return c;
}

// Stops the cluster this process started once every test has run.
class ClusterStopper : public ::testing::Environment {
public:
    void TearDown() override {
        Cluster& c = cluster();
        if (!c.folder.empty()) {
            ChildProcess stop("/bin/bash", {PG_CLUSTER_SCRIPT, "stop", c.folder});
            stop.wait(60000);
            ::rmdir(c.folder.substr(0, c.folder.rfind('/')).c_str());
            c.folder.clear();
        }
    }
};
[[maybe_unused]] inline ::testing::Environment* const stopper =
    ::testing::AddGlobalTestEnvironment(new ClusterStopper);

} // namespace pgtest

// psqlODBC keeps a few hundred bytes of a session the server terminated after
// every handle of ours is freed (disconnect and free both succeed): the leak
// checker is told to look past the driver, never past our code.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:psqlodbca.so\nleak:psqlodbcw.so\n";
}
