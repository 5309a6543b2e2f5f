#include "core/HiveStore.h"

#include "platform/Paths.h"
#include "platform/Report.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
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

// Reads and parses the file; `id` is the identity of what was actually read.
std::shared_ptr<const HiveSnapshot> loadFile(const std::string& path, FileIdentity& id) {
    id = FileIdentity();
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return emptySnapshot();
        }
        return damagedSnapshot("Registry file " + systemError("cannot be opened:", path));
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        return damagedSnapshot("Registry file " + systemError("cannot be examined:", path));
    }
    id = FileIdentity::of(st);
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    while (true) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return damagedSnapshot("Registry file " + systemError("cannot be read:", path));
        }
        if (n == 0) {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    if (bytes.empty()) {
        return emptySnapshot(); // nothing in it to lose
    }
    auto tree = std::make_shared<HiveTree>();
    HiveParseError error;
    if (!HiveTree::fromText(bytes, *tree, error)) {
        return damagedSnapshot("Registry file '" + path + "' is damaged at line " +
                               std::to_string(error.line) + ": " + error.message);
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

// Temporary file in the same folder, flushed to disk, renamed over the hive,
// and the folder flushed so that the rename itself survives a power cut.
bool replaceFile(const std::string& path, const std::string& text, std::string& error) {
    static std::atomic<unsigned> counter{0};
    std::string folder = folderOf(path);
    std::string base = path.substr(path.rfind('/') + 1);
    struct stat old {};
    bool hadFile = ::stat(path.c_str(), &old) == 0;

    std::string temp;
    FileDescriptor fd;
    for (int attempt = 0; attempt < 100 && fd.get() < 0; ++attempt) {
        temp = folder + "/." + base + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter++);
        fd.reset(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (fd.get() < 0 && errno != EEXIST) {
            break;
        }
    }
    if (fd.get() < 0) {
        error = systemError("Cannot create a temporary file in", folder);
        return false;
    }
    bool ok = (!hadFile || ::fchmod(fd.get(), old.st_mode & 07777) == 0) && writeAll(fd.get(), text) &&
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

std::string resolvedPath(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
        return path;
    }
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        return path;
    }
    std::string result = resolved;
    std::free(resolved);
    return result;
}

class HiveLock {
public:
    explicit HiveLock(const std::string& hivePath) {
        std::string lockPath = hivePath + ".lock";
        fd_.reset(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
        if (fd_.get() < 0) {
            error_ = systemError("Cannot open the lock file", lockPath);
            return;
        }
        int rc;
        do {
            rc = ::flock(fd_.get(), LOCK_EX);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            error_ = systemError("Cannot lock", lockPath);
        }
    }
    // Closing the descriptor releases the lock.
    bool locked() const { return error_.empty(); }
    const std::string& error() const { return error_; }

private:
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
    std::string target = resolvedPath(path);
    HiveLock lock(target);
    if (!lock.locked()) {
        error = lock.error();
        return WriteResult::Failed;
    }
    FileIdentity id;
    std::shared_ptr<const HiveSnapshot> current = loadFile(target, id);
    if (current->damaged) {
        error = current->error;
        return id.exists ? WriteResult::Damaged : WriteResult::Failed;
    }
    auto tree = std::make_shared<HiveTree>(*current->tree);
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

void HiveStore::forgetAll() {
    std::lock_guard lock(cacheMutex);
    cache().clear();
}
