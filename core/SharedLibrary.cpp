/*
 * Finds bricks and language libraries in an ordered list of folders and wraps the handle dlopen
 * returns. brickSearchPath builds the list from OSTREL_BRICK_PATH and then the executable's
 * folder. findOnBrickPath returns the first regular file of the name in that list.
 * SharedLibrary::open loads that file, and the destructor closes it, so the shared_ptr holders
 * decide when it unloads. Each failure sets one of the header's error codes and writes a trace
 * line.
 */
#include "core/SharedLibrary.h"

#include "platform/Trace.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>

namespace {

std::string programFolder() {
    char buffer[4096];
    // readlink does not add a terminating zero, so its length builds the string; on failure the
    // program folder is simply left out of the search path.
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) {
        return {};
    }
    std::string path(buffer, static_cast<std::size_t>(length));
    const std::size_t slash = path.rfind('/');
    // For example, "/opt/station/bin/station" gives "/opt/station/bin".
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool isRegularFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

std::vector<std::string> brickSearchPath() {
    std::vector<std::string> folders;
    if (const char* variable = std::getenv("OSTREL_BRICK_PATH"); variable != nullptr) {
        const std::string list(variable);
        std::size_t start = 0;
        // The <= bound lets the part after the last colon be read. The end > start check drops
        // empty parts, so "a::b:" gives "a" and "b".
        while (start <= list.size()) {
            std::size_t end = list.find(':', start);
            if (end == std::string::npos) {
                end = list.size();
            }
            if (end > start) {
                folders.push_back(list.substr(start, end - start));
            }
            start = end + 1;
        }
    }
    if (std::string own = programFolder(); !own.empty()) {
        folders.push_back(std::move(own));
    }
    return folders;
}

std::string findOnBrickPath(const std::string& fileName) {
    if (fileName.empty() || fileName.find('/') != std::string::npos) {
        return {};
    }
    for (const std::string& folder : brickSearchPath()) {
        // A slash is added only when the folder lacks one, so "lib/" and "lib" give the same
        // candidate.
        std::string candidate = folder + (folder.back() == '/' ? "" : "/") + fileName;
        // stat follows symbolic links; directories and missing entries are passed over and the
        // next folder is tried.
        if (isRegularFile(candidate)) {
            return candidate;
        }
    }
    return {};
}

std::shared_ptr<SharedLibrary> SharedLibrary::open(const std::string& fileName, int& errorCode) {
    const std::string path = findOnBrickPath(fileName);
    if (path.empty()) {
        errorCode = libraryErrorNotFound;
        platform::trace("Library '" + fileName + "' is not on the brick search path");
        return nullptr;
    }
    // Always a full path: dlopen would otherwise search LD_LIBRARY_PATH and the system folders.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        errorCode = libraryErrorBadFormat;
        const char* why = ::dlerror();
        platform::trace("Library '" + path + "' does not load: " + (why != nullptr ? why : "unknown reason"));
        return nullptr;
    }
    errorCode = 0;
    // The constructor is private, so make_shared cannot reach it.
    return std::shared_ptr<SharedLibrary>(new SharedLibrary(handle, path));
}

SharedLibrary::SharedLibrary(void* handle, std::string path) : handle_(handle), path_(std::move(path)) {}

// This runs once, when the last shared_ptr to the library goes.
SharedLibrary::~SharedLibrary() {
    ::dlclose(handle_);
}

void* SharedLibrary::symbol(const char* name) const {
    return ::dlsym(handle_, name);
}
