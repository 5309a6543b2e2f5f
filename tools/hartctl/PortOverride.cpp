/*
 * Sets up the port override. apply reads the port text and maps a device path to COM256 through an
 * environment variable. writePrivateHive then copies the user's component 17, or a default, into a
 * fresh temporary folder, points the registry variable at it and writes the COM number there. The
 * folder path is kept in folder_, which the destructor removes, and in the fixed buffer
 * liveFolder, which removeNow uses from signal handlers; folders of runs whose process is gone are
 * swept first.
 */
#include "tools/hartctl/PortOverride.h"

#include "core/HiveStore.h"
#include "core/Registry.h"
#include "platform/Numbers.h"
#include "tools/hartctl/HartctlValues.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <unistd.h>

namespace hartctl {
namespace {

constexpr const char* componentKey = "HKEY_CURRENT_USER\\Software\\OSTREL RAZEZAV\\OSTREL Test\\Component17";

// What the link's configuration needs when the user's file has no component 17.
std::string defaultComponentText() {
    return std::string("Windows Registry Editor Version 5.00\r\n\r\n[") + componentKey +
           "]\r\n"
           "\"Enabled\"=dword:00000001\r\n"
           "\"ClassName\"=\"HARTDLL_2013Component\"\r\n"
           "\"BrickName\"=\"\"\r\n"
           "\"COMPort\"=dword:00000000\r\n"
           "\"Retries\"=dword:00000005\r\n\r\n";
}

// The private folder, where a signal handler can find it without allocating.
char liveFolder[4096] = {};

constexpr const char* folderPrefix = "hartctl-";

// Folders of earlier runs that were killed outright (SIGKILL, a crash): their
// names carry the process id, and a process that is gone needs them no more.
void removeFoldersOfDeadRuns(const std::filesystem::path& temp) {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(temp, ignored)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(folderPrefix, 0) != 0) {
            continue;
        }
        const std::string rest = name.substr(std::strlen(folderPrefix));
        const std::size_t dash = rest.find('-');
        // A name counts only as "hartctl-", one to nine digits and a dash; "hartctl-4321-aB3xYz"
        // gives process 4321.
        if (dash == 0 || dash == std::string::npos || dash > 9 ||
            rest.find_first_not_of("0123456789") < dash) {
            continue;
        }
        const pid_t pid = static_cast<pid_t>(std::stol(rest.substr(0, dash)));
        // Only a lookup that fails with ESRCH proves the process gone; EPERM means it exists under
        // another user, and its folder stays.
        if (pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH) {
            std::filesystem::remove_all(entry.path(), ignored);
        }
    }
}

} // namespace

void PortOverride::removeNow() {
    if (liveFolder[0] == '\0') {
        return;
    }
    // Only system calls here: this runs inside signal handlers.
    const int dir = ::open(liveFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        alignas(8) char buffer[4096];
        ssize_t n;
        // Reads raw directory entries so that no library call allocates; each entry's d_reclen
        // gives the offset of the next one.
        while ((n = ::getdents64(dir, buffer, sizeof buffer)) > 0) {
            for (ssize_t at = 0; at < n;) {
                const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
                // Only plain files are unlinked; the folder holds just registry.reg, so rmdir can
                // then succeed.
                if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
                    ::unlinkat(dir, entry->d_name, 0);
                }
                at += entry->d_reclen;
            }
        }
        ::close(dir);
    }
    ::rmdir(liveFolder);
    // Clearing the buffer makes any later call return at once.
    liveFolder[0] = '\0';
}

PortOverride::~PortOverride() {
    if (!folder_.empty()) {
        // The buffer is cleared first, so a signal arriving during remove_all does not work on the
        // same folder.
        liveFolder[0] = '\0';
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

bool PortOverride::apply(const std::string& port, std::string& error) {
    int comNumber = 0;
    const std::string name = normalizedName(port);
    // normalizedName makes this test case-insensitive, but the digits are taken from the raw text,
    // so "com3" is COM3 while "COM 3" is refused.
    if (name.size() >= 3 && name.compare(0, 3, "com") == 0 && port.find('/') == std::string::npos) {
        // Exactly "COM" and the number: "COM-1" or "COM 1" is a typing error, not COM1.
        const std::string_view digits = std::string_view(port).substr(std::min<std::size_t>(3, port.size()));
        long number = 0;
        if (port.size() <= 3 || digits.find_first_not_of("0123456789") != std::string_view::npos ||
            !parseInteger(digits, 1, 256, number, error)) {
            error = "--port " + port + ": COM ports are COM1 to COM256";
            return false;
        }
        comNumber = static_cast<int>(number);
        description_ = "COM" + std::to_string(comNumber);
    } else if (!port.empty()) {
        // Any other non-empty text, such as "/dev/ttyUSB0", is used as COM256, with the path
        // placed in an environment variable named after that number.
        comNumber = deviceComNumber;
        // Only this process and its children see the mapping.
        ::setenv(("OSTREL_COM" + std::to_string(comNumber)).c_str(), port.c_str(), 1);
        description_ = port + " (as COM" + std::to_string(comNumber) + ")";
    } else {
        error = "--port needs COM<n> or a device path";
        return false;
    }
    comNumber_ = comNumber;
    return writePrivateHive(comNumber, error);
}

bool PortOverride::writePrivateHive(int comNumber, std::string& error) {
    // Start from the user's component 17 (retries and the rest stay as configured).
    std::string text = defaultComponentText();
    {
        std::shared_ptr<const HiveSnapshot> user = HiveStore::read(HiveStore::location());
        // A damaged user file, or one without component 17, leaves the default text in place.
        if (!user->damaged && user->tree->findKey(componentKey) != nullptr) {
            text = user->tree->exportSubtree(componentKey);
        }
    }
    const std::filesystem::path temp = std::filesystem::temp_directory_path();
    removeFoldersOfDeadRuns(temp);
    std::string pattern = (temp / (folderPrefix + std::to_string(::getpid()) + "-XXXXXX")).string();
    // The size limit guarantees that the path and its terminator fit liveFolder for the memcpy
    // below; mkdtemp replaces XXXXXX in place, so pattern becomes the created folder.
    if (pattern.size() >= sizeof liveFolder || ::mkdtemp(pattern.data()) == nullptr) {
        error = "cannot make a temporary folder for the port setting";
        return false;
    }
    folder_ = pattern;
    std::memcpy(liveFolder, folder_.c_str(), folder_.size() + 1);
    const std::string path = folder_ + "/registry.reg";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) {
            error = "cannot write " + path;
            return false;
        }
    }
    ::setenv("OSTREL_REGISTRY", path.c_str(), 1);
    Registry registry;
    // Runs after the registry variable is set, so component 17 is opened in the private file; a
    // return other than 1 from either call counts as failure.
    if (registry.openComponentKey(17, 1) != 1 ||
        registry.setValueInt("COMPort", static_cast<std::uint32_t>(comNumber)) != 1) {
        error = "cannot set the port in the temporary configuration " + path;
        return false;
    }
    return true;
}

} // namespace hartctl
