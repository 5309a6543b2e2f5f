// Output files: free names taken atomically, whole-file replacement, and failed writes that
// leave nothing behind.
#include "platform/OutputFile.h"
#include "support/TempStation.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Binary mode keeps \r\n bytes as they are on disk, which the replacement test compares exactly.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Sorted so comparisons with expected lists do not depend on directory order.
std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(OutputFileNames, ExtensionAndCounterLookAtTheFileNameOnly) {
    struct Case {
        const char* name;
        const char* withCsv;
        const char* numbered2;
    };
    // Only the last path component is examined. The dot in "a.d" belongs to a folder and is not an
    // extension. In "run.tar.gz" only ".gz" counts, so the counter goes before it, giving
    // run.tar_2.gz. A trailing dot already counts as an extension, so ".csv" is not added.
    const Case cases[] = {
        {"run", "run.csv", "run_2"},
        {"run.csv", "run.csv", "run_2.csv"},
        {"./run", "./run.csv", "./run_2"},
        {"a.d/run", "a.d/run.csv", "a.d/run_2"},
        {"a.d/run.tar.gz", "a.d/run.tar.gz", "a.d/run.tar_2.gz"},
        {"/x/report.", "/x/report.", "/x/report_2."},
        {"", ".csv", "_2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::withDefaultExtension(c.name, ".csv"), c.withCsv);
        EXPECT_EQ(platform::numberedName(c.name, 2), c.numbered2);
    }
}

// Each test gets a fresh TempStation directory; path joins a name onto it.
class OutputFileTest : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return station_.dir() + "/" + name; }
    stationtest::TempStation station_;
};

TEST_F(OutputFileTest, FreeNamesCountUpAndKeepEveryEarlierFile) {
    for (int i = 0; i < 3; ++i) {
        platform::OutputFile file;
        // The same base name is asked for each time: the first call gets run.csv, and later ones
        // take the next free numbered name, run_1.csv then run_2.csv.
        ASSERT_TRUE(file.createFree(path("run.csv")));
        EXPECT_TRUE(file.write("file " + std::to_string(i)));
        EXPECT_TRUE(file.commit());
    }
    EXPECT_EQ(filesIn(station_.dir()), (std::vector<std::string>{"run.csv", "run_1.csv", "run_2.csv"}));
    EXPECT_EQ(readAll(path("run.csv")), "file 0");
    EXPECT_EQ(readAll(path("run_1.csv")), "file 1");
    EXPECT_EQ(readAll(path("run_2.csv")), "file 2");
}

TEST_F(OutputFileTest, WritersRacingForOneNameNeverShareAFile) {
    constexpr int writers = 8;
    constexpr int filesEach = 10;
    std::vector<std::thread> threads;
    std::vector<std::vector<std::string>> chosen(writers);
    for (int w = 0; w < writers; ++w) {
        // Eight threads each claim ten files under one name at once. The name must be taken
        // atomically, or two writers would end up in the same file.
        threads.emplace_back([this, w, &chosen] {
            for (int i = 0; i < filesEach; ++i) {
                platform::OutputFile file;
                if (file.createFree(path("same.html")) && file.write(std::to_string(w * 100 + i)) &&
                    file.commit()) {
                    chosen[w].push_back(file.path());
                }
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    std::set<std::string> names;
    for (int w = 0; w < writers; ++w) {
        ASSERT_EQ(chosen[w].size(), static_cast<std::size_t>(filesEach));
        for (int i = 0; i < filesEach; ++i) {
            // set::insert returns false for a name already seen, which would mean two writers got
            // the same file.
            EXPECT_TRUE(names.insert(chosen[w][i]).second) << chosen[w][i];
            // Each file holds what its own writer wrote, nobody else's bytes.
            EXPECT_EQ(readAll(chosen[w][i]), std::to_string(w * 100 + i));
        }
    }
    // 8 × 10 = 80 files on disk: none was overwritten or lost.
    EXPECT_EQ(filesIn(station_.dir()).size(), static_cast<std::size_t>(writers * filesEach));
}

TEST_F(OutputFileTest, ReplacingShowsTheOldFileUntilCommitAndLeavesNoTemporary) {
    {
        std::ofstream old(path("TestReport.html"), std::ios::binary);
        old << "old report";
    }
    platform::OutputFile file;
    ASSERT_TRUE(file.createReplacing(path("TestReport.html")));
    ASSERT_TRUE(file.write("new\r\nreport"));
    // Until commit the target name still shows the old bytes, so the new ones are being written
    // elsewhere.
    EXPECT_EQ(readAll(path("TestReport.html")), "old report");
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(readAll(path("TestReport.html")), "new\r\nreport");
    // Only the target remains: the temporary used for the new content is gone after commit.
    EXPECT_EQ(filesIn(station_.dir()), std::vector<std::string>{"TestReport.html"});

    // Creates the file when it did not exist.
    platform::OutputFile fresh;
    ASSERT_TRUE(fresh.createReplacing(path("other.html")));
    ASSERT_TRUE(fresh.commit());
    // Nothing written still commits an empty file.
    EXPECT_EQ(readAll(path("other.html")), "");
}

TEST_F(OutputFileTest, FilesNeverCommittedAreRemoved) {
    {
        std::ofstream old(path("kept.html"), std::ios::binary);
        old << "old";
    }
    {
        // All three objects leave scope without commit. Destruction removes the partial free file
        // and the replacement's temporary, so kept.html keeps its old content.
        platform::OutputFile dropped;
        ASSERT_TRUE(dropped.createFree(path("new.csv")));
        ASSERT_TRUE(dropped.write("half"));
        platform::OutputFile replaced;
        ASSERT_TRUE(replaced.createReplacing(path("kept.html")));
        ASSERT_TRUE(replaced.write("half"));
        platform::OutputFile discarded;
        ASSERT_TRUE(discarded.createFree(path("discarded.csv")));
        // discard removes the file at once, before destruction.
        discarded.discard();
        EXPECT_FALSE(fs::exists(path("discarded.csv")));
    }
    EXPECT_EQ(filesIn(station_.dir()), std::vector<std::string>{"kept.html"});
    EXPECT_EQ(readAll(path("kept.html")), "old");
}

TEST_F(OutputFileTest, CreationFailuresNameTheSystemError) {
    struct Case {
        const char* what;
        bool replacing;
        std::string name;
        int error;
    };
    // The third case needs a regular file named "file", created just below, so that file/run.csv
    // fails with ENOTDIR.
    const Case cases[] = {
        {"free name in a missing folder", false, path("missing/run.csv"), ENOENT},
        {"replacement in a missing folder", true, path("missing/TestReport.html"), ENOENT},
        {"free name below a regular file", false, path("file/run.csv"), ENOTDIR},
    };
    { std::ofstream plain(path("file")); }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::OutputFile file;
        const bool created = c.replacing ? file.createReplacing(c.name) : file.createFree(c.name);
        EXPECT_FALSE(created);
        EXPECT_EQ(file.error(), c.error);
        EXPECT_FALSE(file.errorText().empty());
        // After a failed creation, write and commit fail too instead of touching the disk.
        EXPECT_FALSE(file.write("x"));
        EXPECT_FALSE(file.commit());
    }
    EXPECT_EQ(filesIn(station_.dir()), std::vector<std::string>{"file"});
}

// Runs `body` in a child process whose files may grow to `limitBytes` at most, with SIGXFSZ
// ignored so that a write past the limit fails with EFBIG as on a full disk. The child reports
// one line through a pipe; the parent gets it back.
template <typename Body> std::string inSizeLimitedChild(rlim_t limitBytes, Body body) {
    // The child writes its one-line result into pipeEnds[1], and the parent reads it from
    // pipeEnds[0].
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) {
        ADD_FAILURE() << "pipe failed";
        return {};
    }
    // fork keeps the size limit and the ignored SIGXFSZ inside the child, so the test process can
    // go on writing files.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        ::signal(SIGXFSZ, SIG_IGN);
        // Soft and hard limit are both limitBytes, so the child cannot raise it again.
        rlimit limit{limitBytes, limitBytes};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const std::string line = body();
        // The child's exit status is 0 only if the whole line went into the pipe; the parent
        // checks that status.
        const ssize_t written = ::write(pipeEnds[1], line.data(), line.size());
        ::_exit(written == static_cast<ssize_t>(line.size()) ? 0 : 1);
    }
    ::close(pipeEnds[1]);
    std::string line;
    char buffer[256];
    ssize_t got = 0;
    // read returns 0 at end of file only once every write end is closed. The parent closed its
    // copy above, and the child's closes when it exits.
    while ((got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0) {
        line.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    return line;
}

TEST_F(OutputFileTest, AWriteFailureLeavesNoFileAndTheReplacedOneIntact) {
    {
        std::ofstream old(path("TestReport.html"), std::ios::binary);
        old << "old report";
    }
    // 64 KiB against a 4096-byte limit, so the first write must fail.
    const std::string big(64 * 1024, 'x');
    for (bool replacing : {false, true}) {
        SCOPED_TRACE(replacing ? "replacing" : "free name");
        const std::string target = path(replacing ? "TestReport.html" : "export.csv");
        const std::string outcome = inSizeLimitedChild(4096, [&] {
            platform::OutputFile file;
            const bool created = replacing ? file.createReplacing(target) : file.createFree(target);
            const bool wrote = file.write(big);
            const bool laterWrite = file.write("more");
            const bool committed = file.commit();
            return std::to_string(created) + " " + std::to_string(wrote) + " " + std::to_string(laterWrite) +
                   " " + std::to_string(committed) + " " + std::to_string(file.error() == EFBIG) + " " +
                   file.errorText();
        });
        // "1 0 0 0 1" means creation worked and the big write failed. After that failure, a later
        // write and commit also fail. error() is EFBIG, and errorText gives the system's text for
        // it.
        EXPECT_EQ(outcome, "1 0 0 0 1 File too large");
    }
    EXPECT_EQ(filesIn(station_.dir()), std::vector<std::string>{"TestReport.html"});
    // The replacing run left the old report as it was, and the free-name run left no export.csv.
    EXPECT_EQ(readAll(path("TestReport.html")), "old report");
}

} // namespace
