// Printer end to end through a print scheduler (cupsd) of the test's own: in
// a scratch folder, as the current user, on a free loopback port, with a raw
// queue whose device writes each job's bytes to a file, and a queue that
// refuses jobs. Skipped, saying why, only where cupsd is not installed.
#include "profiles/Printer.h"
#include "support/ScopedEnv.h"

#include <arpa/inet.h>
#include <cups/cups.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

// posix_spawn in start() passes this process's own environment to cupsd, and this declaration is
// what gives access to it.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// SetUp skips the test when this file is not executable. start() spawns it directly, without a
// shell.
constexpr const char* cupsd = "/usr/sbin/cupsd";
// The daemon and filter folders are linked from here into the scratch ServerBin. The scheduler
// then finds its own helper programs, while bin/backend holds only the capture device.
constexpr const char* cupsLibDir = "/usr/lib/cups";

// Reads the whole file as bytes. A missing file gives an empty string, so a failure message can
// include a log that was never written.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The temporary stream is flushed and closed at the end of its statement, so the mode is set on a
// complete file. The trunc flag replaces any earlier contents.
void writeFile(const fs::path& path, const std::string& text, fs::perms mode) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    fs::permissions(path, mode);
}

// A port nobody listens on right now.
int freeLoopbackPort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(s);
    return port;
}

// A successful connect means something is listening on the port. start() uses this as its sign
// that cupsd is ready.
bool accepts(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool connected = ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(s);
    return connected;
}

// The queue's device: copies each job's data to "<path>.<job number>",
// whole or not at all.
const char* const captureBackend = R"(#!/bin/sh
if [ $# -eq 0 ]; then
  echo 'direct capture "Unknown" "Capture to a file"'
  exit 0
fi
out="${DEVICE_URI#capture:}.$1"
if [ $# -ge 6 ]; then cat "$6"; else cat; fi > "$out.part" && mv "$out.part" "$out"
)";

// Each test gets its own scheduler, scratch folder and port. SetUp builds the folder and starts
// cupsd, TearDown stops it and deletes the folder, and server_ points the CUPS client library at
// this scheduler while the test runs.
class PrintSchedulerTest : public ::testing::Test {
protected:
    // Order matters: the folder tree and backend must exist before start() writes the
    // configuration and spawns cupsd, and CUPS_SERVER is set only once a scheduler is listening.
    void SetUp() override {
        if (::access(cupsd, X_OK) != 0) {
            GTEST_SKIP() << cupsd << " is not installed (package cups): the print scheduler test cannot run";
        }
        // mkdtemp replaces the XXXXXX in place, so pattern's own buffer holds the created name
        // afterwards.
        std::string pattern = (fs::temp_directory_path() / "print-scheduler-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        // As root the scheduler runs the device as its own user: it needs a way in.
        fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
        // These are the folders that cups-files.conf, written by start(), names for spool, cache,
        // state and logs. bin/backend is where the scheduler looks for the capture device.
        for (const char* sub : {"spool", "cache", "state", "log", "bin", "bin/backend"}) {
            fs::create_directory(dir_ / sub);
        }
        fs::create_directory_symlink(fs::path(cupsLibDir) / "daemon", dir_ / "bin/daemon");
        fs::create_directory_symlink(fs::path(cupsLibDir) / "filter", dir_ / "bin/filter");
        // Mode 0700: the scheduler runs such a device as the user it runs as.
        writeFile(dir_ / "bin/backend/capture", captureBackend, fs::perms::owner_all);

        // Up to three attempts, each on a fresh port, because a port handed out by
        // freeLoopbackPort can be taken before cupsd binds it. A failed attempt leaves pid_ at 0,
        // which ends or continues the loop.
        for (int attempt = 0; attempt < 3 && pid_ <= 0; ++attempt) {
            start();
        }
        // The error log is attached so a failed start shows the scheduler's own reason; it is
        // empty if cupsd never wrote one.
        ASSERT_GT(pid_, 0) << "cupsd did not start:\n" << readFile(dir_ / "log/error_log");
        // server_ holds the CUPS_SERVER setting for the test. TearDown resets it before calling
        // cupsSetServer again.
        server_.emplace("CUPS_SERVER", "127.0.0.1:" + std::to_string(port_));
        cupsSetServer(nullptr); // the client library reads CUPS_SERVER again
    }

    // cupsd gets SIGTERM first and up to 100 polls of 100 ms, about 10 s, to exit. Only then is it
    // killed and reaped with a blocking wait, so no child outlives the test.
    void TearDown() override {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            for (int i = 0; i < 100 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            if (::waitpid(pid_, &status, WNOHANG) == 0) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
            }
        }
        // The variable goes first and the client library re-reads the server afterwards, so later
        // code does not keep addressing this test's scheduler.
        server_.reset();
        cupsSetServer(nullptr);
        // dir_ is still empty when SetUp skipped before mkdtemp. The error_code overload keeps a
        // failed removal from throwing out of TearDown.
        if (!dir_.empty()) {
            std::error_code ignored;
            fs::remove_all(dir_, ignored);
        }
    }

    // Starts cupsd on a free port; pid_ stays 0 when it does not come up.
    void start() {
        // Every attempt writes its configuration again, so cupsd.conf always names the port of the
        // current attempt.
        port_ = freeLoopbackPort();
        const std::string d = dir_.string();
        // The scheduler listens only on loopback at the chosen port. The Location block allows
        // all, so the test's client requests are not refused.
        writeFile(dir_ / "cupsd.conf",
                  "Listen 127.0.0.1:" + std::to_string(port_) +
                      "\nLogLevel info\nBrowsing No\nWebInterface No\n"
                      "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n",
                  fs::perms::owner_read | fs::perms::owner_write);
        // Every folder the scheduler uses points into the scratch directory, and TempDir shares
        // the spool folder. Nothing outside dir_ is written.
        std::string files = "ServerRoot " + d + "\nServerBin " + d + "/bin\nRequestRoot " + d +
                            "/spool\nCacheDir " + d + "/cache\nStateDir " + d + "/state\nTempDir " + d +
                            "/spool\nAccessLog " + d + "/log/access_log\nErrorLog " + d +
                            "/log/error_log\nPageLog " + d + "/log/page_log\n";
        // Under root no User or Group lines are added, and the scheduler runs the device as its
        // own user; the folder mode set in SetUp is for that case.
        if (::geteuid() != 0) {
            // Not root: the scheduler runs everything as this user and group.
            const passwd* user = ::getpwuid(::geteuid());
            const group* primary = ::getgrgid(::getegid());
            // If either lookup fails the lines are left out and the scheduler uses its defaults.
            if (user != nullptr && primary != nullptr) {
                files += std::string("User ") + user->pw_name + "\nGroup " + primary->gr_name +
                         "\nSystemGroup " + primary->gr_name + "\n";
            }
        }
        writeFile(dir_ / "cups-files.conf", files, fs::perms::owner_read | fs::perms::owner_write);
        // Two queues are defined. Raw accepts jobs, and its device URI makes the backend write
        // "<dir>/out.<job>". Closed exists but refuses jobs, so starting a document there fails.
        writeFile(dir_ / "printers.conf",
                  "<Printer Raw>\nDeviceURI capture:" + (dir_ / "out").string() +
                      "\nState Idle\nAccepting Yes\n</Printer>\n"
                      "<Printer Closed>\nDeviceURI capture:" +
                      (dir_ / "closed").string() + "\nState Idle\nAccepting No\n</Printer>\n",
                  fs::perms::owner_read | fs::perms::owner_write);

        const std::string conf = (dir_ / "cupsd.conf").string();
        const std::string filesConf = (dir_ / "cups-files.conf").string();
        const std::string output = (dir_ / "log/cupsd.out").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The scheduler's standard output is appended to a log file, and standard error is
        // duplicated onto it. Its messages do not mix with the test output.
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        // -f keeps cupsd in the foreground, so the spawned pid is the scheduler itself and kill
        // and waitpid reach it. -c and -s name the two configuration files written above.
        const char* argv[] = {cupsd, "-f", "-c", conf.c_str(), "-s", filesConf.c_str(), nullptr};
        pid_t pid = 0;
        const int spawned =
            ::posix_spawn(&pid, cupsd, &actions, nullptr, const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        // If the spawn fails, pid_ stays 0 and SetUp tries again.
        if (spawned != 0) {
            return;
        }
        // Generous: a loaded machine starts it slowly.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // The loop polls every 100 ms until the deadline. Each round first checks whether cupsd
        // has already exited, then whether it accepts connections.
        int status = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            // waitpid has already reaped the child here, so nothing is left to kill; pid_ stays 0.
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                return; // ended (the port was taken meanwhile, or a configuration fault)
            }
            // Only a listening scheduler is kept. If it neither exits nor listens within 60 s, it
            // is killed and reaped below.
            if (accepts(port_)) {
                pid_ = pid;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }

    // The bytes the device received for a job, once it wrote them whole.
    std::optional<std::string> printed(int job) const {
        // The backend writes "out.<job>.part" and renames it only when cat succeeds. Seeing the
        // final name therefore means the job's bytes are complete.
        const fs::path file = dir_ / ("out." + std::to_string(job));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            if (fs::exists(file)) {
                return readFile(file);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // After 60 s without the file the job is taken as never printed, and the caller reports
        // the error log.
        return std::nullopt;
    }

    // regex_match must match the whole message. For example, "Print job 17 sent to printer 'Raw'"
    // gives 17, and any other text gives 0, which the callers' ASSERT_GT turns into a failure
    // showing the message.
    static int jobNumberIn(const std::string& message) {
        std::smatch match;
        const std::regex sent("Print job ([0-9]+) sent to printer 'Raw'");
        return std::regex_match(message, match, sent) ? std::stoi(match[1]) : 0;
    }

    // Empty until mkdtemp succeeds; TearDown relies on that.
    fs::path dir_;
    // Greater than 0 only once a spawned cupsd has accepted a connection.
    pid_t pid_ = 0;
    int port_ = 0;
    // Empty until the scheduler is up, so a skipped or failed SetUp changes no environment
    // variable.
    std::optional<ScopedEnv> server_;
};

// The pieces include an escape byte, a NUL, a 0xff byte, an empty string, a piece with no line end
// and 70000 bytes. The expected output is their plain concatenation, so the printer path must add,
// drop and translate nothing.
TEST_F(PrintSchedulerTest, BytesArriveUnchanged) {
    // The length 5 is needed; without it the string constructor would stop at the embedded NUL.
    const CStringArray lines{"Serial 0042\r\n", std::string("\x1b@\0\xff\r", 5), "", "no line end",
                             std::string(70000, 'x')};
    std::string expected;
    for (const std::string& line : lines) {
        expected += line;
    }

    Printer printer;
    // init and sendStrings answer 1 on success.
    ASSERT_EQ(printer.init("Raw"), 1);
    ASSERT_EQ(printer.sendStrings(&lines), 1);
    std::string message;
    printer.getMessage(message);
    // The job number is read from the printer's message, because the device file is named after
    // it.
    const int job = jobNumberIn(message);
    ASSERT_GT(job, 0) << message;

    const std::optional<std::string> bytes = printed(job);
    ASSERT_TRUE(bytes.has_value()) << "job " << job << " never reached the device\n"
                                   << readFile(dir_ / "log/error_log");
    EXPECT_EQ(*bytes, expected);

    // A second job on the same printer is a job of its own.
    const CStringArray second{"second\f"};
    ASSERT_EQ(printer.sendStrings(&second), 1);
    printer.getMessage(message);
    const int next = jobNumberIn(message);
    // The test expects the scheduler to give the second job a higher number than the first.
    ASSERT_GT(next, job) << message;
    // value_or turns a missing file into readable text in the failure output instead of an
    // exception.
    EXPECT_EQ(printed(next).value_or("<nothing>"), "second\f");
}

// Both messages end in the numeric IPP status the scheduler returned.
TEST_F(PrintSchedulerTest, FailuresNameThePrinterAndTheSchedulerCode) {
    Printer unknown;
    // An unknown queue fails already in init, with answer 0.
    EXPECT_EQ(unknown.init("Nowhere"), 0);
    std::string message;
    unknown.getMessage(message);
    EXPECT_EQ(message, "Printer 'Nowhere' could not be opened. Error = " +
                           std::to_string(static_cast<int>(IPP_STATUS_ERROR_NOT_FOUND)));

    Printer closed;
    // The Closed queue exists, so init succeeds; the refusal only comes when a document is
    // started.
    ASSERT_EQ(closed.init("Closed"), 1);
    const CStringArray lines{"never printed"};
    EXPECT_EQ(closed.sendStrings(&lines), 0);
    closed.getMessage(message);
    EXPECT_EQ(message, "Printer 'Closed' could not start a document. Error = " +
                           std::to_string(static_cast<int>(IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS)));
}

} // namespace
