#include "core/HiveStore.h"

#include "platform/Paths.h"
#include "platform/Report.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <signal.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

namespace {

struct FileIdentity {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    timespec ctime{};

    static FileIdentity of(const struct stat& st) {
        FileIdentity id;
        id.exists = true;
        id.dev = st.st_dev;
        id.ino = st.st_ino;
        id.size = st.st_size;
        id.mtime = st.st_mtim;
        id.ctime = st.st_ctim;
        return id;
    }

    bool operator==(const FileIdentity& o) const {
        return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size &&
               mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec &&
               ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

struct CacheEntry {
    FileIdentity id;
    std::shared_ptr<const HiveSnapshot> snapshot;
};

std::mutex cacheMutex;
std::unordered_map<std::string, CacheEntry>& cache() {
    static std::unordered_map<std::string, CacheEntry> entries;
    return entries;
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    void reset(int fd) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }
    int get() const { return fd_; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

std::string systemError(const std::string& what, const std::string& path) {
    return what + " '" + path + "': " + std::strerror(errno);
}

std::shared_ptr<const HiveSnapshot> emptySnapshot() {
    auto snapshot = std::make_shared<HiveSnapshot>();
    snapshot->tree = std::make_shared<HiveTree>();
    return snapshot;
}

std::shared_ptr<const HiveSnapshot> damagedSnapshot(std::string error) {
    auto snapshot = std::make_shared<HiveSnapshot>();
    snapshot->tree = std::make_shared<HiveTree>();
    snapshot->damaged = true;
    snapshot->error = std::move(error);
    return snapshot;
}

// Reads the whole file into `bytes`: only a regular file (a device, FIFO or
// folder would block, never end or make no sense) and at most the size one
// hive may have. `id` is the identity of what was read.
enum class ReadOutcome { Read, Missing, Failed };
ReadOutcome readBytes(const std::string& path, std::string& bytes, FileIdentity& id, std::string& error) {
    id = FileIdentity();
    bytes.clear();
    // Non-blocking, so that opening a FIFO does not wait for a writer.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return ReadOutcome::Missing;
        }
        error = systemError("cannot be opened:", path);
        return ReadOutcome::Failed;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        error = systemError("cannot be examined:", path);
        return ReadOutcome::Failed;
    }
    if (!S_ISREG(st.st_mode)) {
        error = "'" + path + "' is not a regular file";
        return ReadOutcome::Failed;
    }
    if (static_cast<std::uintmax_t>(st.st_size) > hiveMaxFileBytes) {
        error = "'" + path + "' is larger than " + std::to_string(hiveMaxFileBytes >> 20) + " MiB";
        return ReadOutcome::Failed;
    }
    id = FileIdentity::of(st);
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    while (true) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            error = systemError("cannot be read:", path);
            return ReadOutcome::Failed;
        }
        if (n == 0) {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
        if (bytes.size() > hiveMaxFileBytes) { // grew while being read
            error = "'" + path + "' is larger than " + std::to_string(hiveMaxFileBytes >> 20) + " MiB";
            return ReadOutcome::Failed;
        }
    }
    return ReadOutcome::Read;
}

// Reads and parses the file; `id` is the identity of what was actually read.
std::shared_ptr<const HiveSnapshot> loadFile(const std::string& path, FileIdentity& id) {
    std::string bytes;
    std::string error;
    switch (readBytes(path, bytes, id, error)) {
    case ReadOutcome::Missing:
        return emptySnapshot();
    case ReadOutcome::Failed:
        return damagedSnapshot("Registry file " + error);
    case ReadOutcome::Read:
        break;
    }
    if (bytes.empty()) {
        return emptySnapshot(); // nothing in it to lose
    }
    auto tree = std::make_shared<HiveTree>();
    HiveParseError parseError;
    if (!HiveTree::fromText(bytes, *tree, parseError)) {
        return damagedSnapshot("Registry file '" + path + "' is damaged at line " +
                               std::to_string(parseError.line) + ": " + parseError.message);
    }
    auto snapshot = std::make_shared<HiveSnapshot>();
    snapshot->tree = std::move(tree);
    return snapshot;
}

FileIdentity statIdentity(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return FileIdentity();
    }
    return FileIdentity::of(st);
}

std::string folderOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool makeFolders(const std::string& folder, std::string& error) {
    std::string partial;
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        pos = folder.find('/', pos + 1);
        partial = folder.substr(0, pos);
        if (!partial.empty() && ::mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) {
            error = systemError("Cannot create the folder", partial);
            return false;
        }
    }
    return true;
}

bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string tempPrefix(const std::string& base) {
    return "." + base + ".tmp.";
}

// Temporary file in the same folder, flushed to disk, renamed over the file,
// and the folder flushed so that the rename itself survives a power cut. An
// existing file keeps its permissions, and its owner when root writes it (a
// user's hive set up by root must stay the user's).
bool replaceFile(const std::string& path, const std::string& text, std::string& error) {
    static std::atomic<unsigned> counter{0};
    std::string folder = folderOf(path);
    std::string base = path.substr(path.rfind('/') + 1);
    struct stat old {};
    bool hadFile = ::stat(path.c_str(), &old) == 0;

    std::string temp;
    FileDescriptor fd;
    for (int attempt = 0; attempt < 100 && fd.get() < 0; ++attempt) {
        temp = folder + "/" + tempPrefix(base) + std::to_string(::getpid()) + "." + std::to_string(counter++);
        fd.reset(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
        if (fd.get() < 0 && errno != EEXIST) {
            break;
        }
    }
    if (fd.get() < 0) {
        error = systemError("Cannot create a temporary file in", folder);
        return false;
    }
    bool ok = (!hadFile || ::geteuid() != 0 || ::fchown(fd.get(), old.st_uid, old.st_gid) == 0) &&
              (!hadFile || ::fchmod(fd.get(), old.st_mode & 07777) == 0) && writeAll(fd.get(), text) &&
              ::fsync(fd.get()) == 0;
    if (!ok) {
        error = systemError("Cannot write", temp);
    }
    if (::close(fd.release()) != 0 && ok) {
        ok = false;
        error = systemError("Cannot write", temp);
    }
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        error = systemError("Cannot replace", path);
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) {
        ::fsync(dir.get());
    }
    return true;
}

// Temporary files left by writers that were killed: called under the lock,
// removes those whose process is gone.
void removeStaleTemporaries(const std::string& path) {
    std::string folder = folderOf(path);
    std::string prefix = tempPrefix(path.substr(path.rfind('/') + 1));
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return;
    }
    while (dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name.substr(0, prefix.size()) != prefix) {
            continue;
        }
        std::string_view rest = name.substr(prefix.size());
        std::string_view pidText = rest.substr(0, rest.find('.'));
        if (pidText.empty() || pidText.size() > 9 ||
            pidText.find_first_not_of("0123456789") != std::string_view::npos) {
            continue;
        }
        pid_t pid = static_cast<pid_t>(std::stol(std::string(pidText)));
        if (pid > 0 && pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH) {
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
        }
    }
    ::closedir(dir);
}

// The file a write replaces: the hive itself, or what its symbolic link(s)
// point to, so that the link stays. Only a regular file, or a name where none
// exists yet, is written: a device node, FIFO or folder is refused.
bool writeTarget(const std::string& path, std::string& target, std::string& error) {
    target = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(target.c_str(), &st) != 0) {
            if (errno == ENOENT) {
                return true; // made by the write, in a folder that must exist
            }
            error = systemError("Cannot examine", target);
            return false;
        }
        if (S_ISREG(st.st_mode)) {
            return true;
        }
        if (!S_ISLNK(st.st_mode)) {
            error =
                "'" + target + "' is not a regular file; the configuration is written only to a regular file";
            return false;
        }
        std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
        ssize_t n = ::readlink(target.c_str(), link.data(), link.size());
        if (n < 0 || static_cast<std::size_t>(n) >= link.size()) {
            error = systemError("Cannot read the symbolic link", target);
            return false;
        }
        link.resize(static_cast<std::size_t>(n));
        target = link.front() == '/' ? link : folderOf(target) + "/" + link;
    }
    errno = ELOOP;
    error = systemError("Cannot resolve", path);
    return false;
}

// How long a writer waits for another one: OSTREL_REGISTRY_LOCK_TIMEOUT
// seconds, 10 by default.
std::chrono::milliseconds lockTimeout() {
    const char* env = std::getenv("OSTREL_REGISTRY_LOCK_TIMEOUT");
    if (env != nullptr && *env != '\0') {
        char* end = nullptr;
        double seconds = std::strtod(env, &end);
        if (end != env && seconds >= 0 && seconds < 86400) {
            return std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
        }
    }
    return std::chrono::seconds(10);
}

// Takes the exclusive lock on `fd` within `timeout`; false with `error`
// (ETIMEDOUT after the time-out). The wait itself is the kernel's blocking one,
// on a thread of its own, so that waiters are served as the lock is released
// (a loop of tries could be overtaken for ever by a busy writer). A wait given
// up on lets the lock go as soon as it gets it.
bool lockWithin(int fd, std::chrono::milliseconds timeout, int& error) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        return true;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
        error = errno;
        return false;
    }
    // A second descriptor of the same open file: a lock it takes is the same lock.
    const int waitFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (waitFd < 0) {
        error = errno;
        return false;
    }
    struct Wait {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        bool abandoned = false;
        int result = 0;
        int error = 0;
    };
    auto wait = std::make_shared<Wait>();
    std::thread([wait, waitFd] {
        int rc;
        do {
            rc = ::flock(waitFd, LOCK_EX);
        } while (rc != 0 && errno == EINTR);
        const int failure = rc == 0 ? 0 : errno;
        std::lock_guard guard(wait->mutex);
        if (wait->abandoned && rc == 0) {
            ::flock(waitFd, LOCK_UN);
        }
        ::close(waitFd);
        wait->finished = true;
        wait->result = rc;
        wait->error = failure;
        wait->done.notify_all();
    }).detach();
    std::unique_lock guard(wait->mutex);
    if (!wait->done.wait_for(guard, timeout, [&] { return wait->finished; })) {
        wait->abandoned = true;
        error = ETIMEDOUT;
        return false;
    }
    error = wait->error;
    return wait->result == 0;
}

class HiveLock {
public:
    explicit HiveLock(const std::string& hivePath) {
        std::string lockPath = hivePath + ".lock";
        // Never through a symbolic link: a planted link would make us create
        // or truncate a file elsewhere.
        const int flags = O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
        fd_.reset(::open(lockPath.c_str(), O_RDWR | flags, 0666));
        bool writable = fd_.get() >= 0;
        if (!writable && errno == EACCES) {
            // Another user's lock file: a shared descriptor locks just as well.
            fd_.reset(::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
        }
        struct stat st {};
        if (fd_.get() < 0 || ::fstat(fd_.get(), &st) != 0) {
            error_ = systemError("Cannot open the lock file", lockPath);
            return;
        }
        if (!S_ISREG(st.st_mode)) {
            error_ = "The lock file '" + lockPath + "' is not a regular file";
            return;
        }
        // Root creating or using the lock of a user's hive hands it to the
        // hive's owner, so the user is not locked out of their own file.
        struct stat hive {};
        if (::geteuid() == 0 && ::stat(hivePath.c_str(), &hive) == 0 &&
            (st.st_uid != hive.st_uid || st.st_gid != hive.st_gid)) {
            (void)::fchown(fd_.get(), hive.st_uid, hive.st_gid);
        }
        int lockError = 0;
        if (!lockWithin(fd_.get(), lockTimeout(), lockError)) {
            if (lockError != ETIMEDOUT) {
                errno = lockError;
                error_ = systemError("Cannot lock", lockPath);
                return;
            }
            std::string holder = holderPid();
            error_ = "Timed out waiting for the lock on '" + hivePath + "'" +
                     (holder.empty() ? std::string(": another process holds it")
                                     : ": process " + holder + " holds it") +
                     " (" + lockPath + ")";
            return;
        }
        // Who holds the lock, for the message of a writer that times out.
        if (writable) {
            std::string pid = std::to_string(::getpid()) + "\n";
            if (::ftruncate(fd_.get(), 0) == 0) {
                (void)::pwrite(fd_.get(), pid.data(), pid.size(), 0);
            }
        }
    }
    // Closing the descriptor releases the lock.
    bool locked() const { return error_.empty(); }
    const std::string& error() const { return error_; }

private:
    std::string holderPid() const {
        char text[16] = {};
        ssize_t n = ::pread(fd_.get(), text, sizeof text - 1, 0);
        std::string pid(text, n > 0 ? static_cast<std::size_t>(n) : 0);
        while (!pid.empty() && pid.back() == '\n') {
            pid.pop_back();
        }
        if (pid.empty() || pid.size() > 9 || pid.find_first_not_of("0123456789") != std::string::npos) {
            return {};
        }
        // A number left by an earlier holder that is gone names nobody.
        if (::kill(static_cast<pid_t>(std::stol(pid)), 0) != 0 && errno == ESRCH) {
            return {};
        }
        return pid;
    }

    FileDescriptor fd_;
    std::string error_;
};

} // namespace

std::string HiveStore::location() {
    const char* env = std::getenv("OSTREL_REGISTRY");
    if (env != nullptr && *env != '\0') {
        return env;
    }
    return platform::userConfigDir() + "/ostrel/registry.reg";
}

std::shared_ptr<const HiveSnapshot> HiveStore::read(const std::string& path) {
    FileIdentity current = statIdentity(path);
    std::shared_ptr<const HiveSnapshot> snapshot;
    {
        std::lock_guard lock(cacheMutex);
        auto it = cache().find(path);
        if (it != cache().end() && it->second.id == current) {
            return it->second.snapshot;
        }
        FileIdentity loaded;
        snapshot = loadFile(path, loaded);
        // An unreadable file keeps its stat identity so that it is not reloaded (and reported) on every read.
        cache()[path] = CacheEntry{loaded.exists ? loaded : current, snapshot};
    }
    if (snapshot->damaged) {
        platform::report(snapshot->error);
    }
    return snapshot;
}

HiveStore::WriteResult HiveStore::update(const std::string& path, const Change& change, std::string& error,
                                         bool createFolder) {
    error.clear();
    if (createFolder && !makeFolders(folderOf(path), error)) {
        return WriteResult::Failed;
    }
    // A hive that is a symbolic link stays one: the lock, the temporary file and
    // the rename all work on the file it points to.
    std::string target;
    if (!writeTarget(path, target, error)) {
        return WriteResult::Failed;
    }
    HiveLock lock(target);
    if (!lock.locked()) {
        error = lock.error();
        return WriteResult::Failed;
    }
    removeStaleTemporaries(target);
    FileIdentity id;
    std::shared_ptr<const HiveSnapshot> current = loadFile(target, id);
    if (current->damaged) {
        error = current->error;
        return id.exists ? WriteResult::Damaged : WriteResult::Failed;
    }
    // The copy just loaded is this call's alone: change it in place (no copy of
    // a big hive); a rejected change simply drops it.
    auto tree = std::const_pointer_cast<HiveTree>(current->tree);
    if (!change(*tree, error)) {
        return WriteResult::Rejected;
    }
    if (!replaceFile(target, tree->serialise(), error)) {
        return WriteResult::Failed;
    }
    auto written = std::make_shared<HiveSnapshot>();
    written->tree = std::move(tree);
    FileIdentity now = statIdentity(path);
    std::lock_guard guard(cacheMutex);
    cache()[path] = CacheEntry{now, written};
    return WriteResult::Written;
}

bool HiveStore::readFile(const std::string& path, std::string& bytes, std::string& error) {
    FileIdentity id;
    switch (readBytes(path, bytes, id, error)) {
    case ReadOutcome::Read:
        return true;
    case ReadOutcome::Missing:
        errno = ENOENT;
        error = systemError("cannot be opened:", path);
        break;
    case ReadOutcome::Failed:
        break;
    }
    return false;
}

bool HiveStore::saveFile(const std::string& path, const std::string& text, std::string& error) {
    std::string target;
    return writeTarget(path, target, error) && replaceFile(target, text, error);
}

void HiveStore::forgetAll() {
    std::lock_guard lock(cacheMutex);
    cache().clear();
}
