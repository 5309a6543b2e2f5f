/*
 * Creates files with exclusive opens, either under the first free numbered name or as a temporary
 * sibling that commit renames over the target. Each create resets the state, write and commit keep
 * only the first errno, and commit or the destructor deletes whatever exists unless the commit
 * succeeded.
 */
#include "platform/OutputFile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace platform {

namespace {

// Where the file name part of `name` starts (after the last '/').
std::size_t fileNameStart(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

// Open flags of every output file: new only, write only, not inherited by children.
constexpr int createFlags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
// Permissions before the umask, as for any file a program creates.
constexpr mode_t createMode = 0666;

int openExclusive(const std::string& path) {
    int fd = -1;
    do {
        // Retries only when a signal interrupts the open; EEXIST and other errors return -1 with
        // errno still set for the caller.
        fd = ::open(path.c_str(), createFlags, createMode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

} // namespace

std::string withDefaultExtension(const std::string& name, std::string_view extension) {
    // The search starts at the file name part, so a dot in a folder such as "a.d/run" does not
    // count.
    if (name.find('.', fileNameStart(name)) != std::string::npos) {
        return name;
    }
    return name + std::string(extension);
}

std::string numberedName(const std::string& name, int counter) {
    const std::string suffix = "_" + std::to_string(counter);
    const std::size_t dot = name.rfind('.');
    // A dot before the file name part belongs to a folder: "a.d/run" with 3 gives "a.d/run_3".
    if (dot == std::string::npos || dot < fileNameStart(name)) {
        return name + suffix;
    }
    return name.substr(0, dot) + suffix + name.substr(dot);
}

OutputFile::~OutputFile() {
    if (!committed_) {
        discard();
    }
}

bool OutputFile::createFree(const std::string& name) {
    discard();
    error_ = 0;
    committed_ = false;
    for (int counter = 0; counter <= maxCounter; ++counter) {
        const std::string candidate = counter == 0 ? name : numberedName(name, counter);
        fd_ = openExclusive(candidate);
        if (fd_ >= 0) {
            path_ = candidate;
            return true;
        }
        // Any error other than an existing name ends the search, since the later numbers would
        // fail the same way; path_ names the candidate that failed.
        if (errno != EEXIST) {
            path_ = candidate;
            fail(errno);
            return false;
        }
    }
    // All 100001 names were taken; this is reported as EEXIST under the plain name.
    path_ = name;
    fail(EEXIST);
    return false;
}

bool OutputFile::createReplacing(const std::string& name) {
    discard();
    error_ = 0;
    committed_ = false;
    path_ = name;
    // Same folder as the target, so the rename stays on one file system.
    static std::atomic<unsigned> sequence{0};
    for (int attempt = 0; attempt < 1000; ++attempt) {
        // The pid plus a process-wide counter keeps names distinct across processes and threads; a
        // name that is already taken only costs another try.
        const std::string candidate =
            name + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(sequence.fetch_add(1));
        fd_ = openExclusive(candidate);
        if (fd_ >= 0) {
            tempPath_ = candidate;
            return true;
        }
        if (errno != EEXIST) {
            fail(errno);
            return false;
        }
    }
    fail(EEXIST);
    return false;
}

bool OutputFile::write(const void* data, std::size_t size) {
    // Once a failure is kept, later writes return false without touching the file; writing before
    // any create records EBADF.
    if (fd_ < 0 || error_ != 0) {
        if (error_ == 0) {
            fail(EBADF);
        }
        return false;
    }
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd_, bytes, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail(errno);
            return false;
        }
        if (written == 0) {
            fail(EIO);
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool OutputFile::commit() {
    if (fd_ < 0) {
        if (error_ == 0) {
            fail(EBADF);
        }
        return false;
    }
    if (error_ == 0 && ::fsync(fd_) != 0 && errno != EINVAL) {
        fail(errno);
    }
    // close is not retried on EINTR: on Linux the descriptor is gone either way.
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0 && error_ == 0) {
        fail(errno);
    }
    // The rename runs only after a clean flush and close, so a failed write never replaces the old
    // file.
    if (error_ == 0 && !tempPath_.empty()) {
        if (::rename(tempPath_.c_str(), path_.c_str()) != 0) {
            fail(errno);
        } else {
            tempPath_.clear();
        }
    }
    // Deletes the temporary file, or the new free-name file, so nothing partial stays under either
    // name.
    if (error_ != 0) {
        removeWritten();
        return false;
    }
    committed_ = true;
    return true;
}

void OutputFile::discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
        removeWritten();
    } else if (!tempPath_.empty()) {
        removeWritten();
    }
}

std::string OutputFile::errorText() const {
    return std::error_code(error_, std::generic_category()).message();
}

void OutputFile::fail(int error) {
    if (error_ == 0) {
        error_ = error;
    }
}

// A temporary file is always removed; otherwise path_ is unlinked only while uncommitted, so a
// committed file is kept.
void OutputFile::removeWritten() {
    if (!tempPath_.empty()) {
        ::unlink(tempPath_.c_str());
        tempPath_.clear();
    } else if (!path_.empty() && !committed_) {
        ::unlink(path_.c_str());
    }
}

} // namespace platform
