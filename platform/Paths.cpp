#include "platform/Paths.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace platform {

namespace {

// The user's home folder: $HOME, else the password database, else /tmp.
std::string homeDir() {
    const char* home = std::getenv("HOME");
    std::string base;
    if (home != nullptr && *home != '\0') {
        base = home;
    } else if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) {
        base = pw->pw_dir;
    } else {
        base = "/tmp";
    }
    return base;
}

// An absolute $`name`, else `fallback` below the home folder.
std::string xdgDir(const char* name, const char* fallback) {
    const char* xdg = std::getenv(name);
    if (xdg != nullptr && *xdg == '/') {
        return xdg;
    }
    return homeDir() + fallback;
}

} // namespace

std::string userConfigDir() {
    return xdgDir("XDG_CONFIG_HOME", "/.config");
}

std::string userDataDir() {
    return xdgDir("XDG_DATA_HOME", "/.local/share");
}

std::string tempDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = (tmp != nullptr && *tmp == '/') ? tmp : "/tmp";
    if (dir.back() != '/') {
        dir += '/';
    }
    return dir;
}

} // namespace platform
