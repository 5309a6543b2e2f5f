/*
 * Builds the names under which another maker's library is looked for, loads the first candidate
 * the dynamic loader accepts, and resolves its entry points. standardVendorLibrary combines
 * vendorLibraryVariable and vendorStandInFile into a VendorLibraryName. load takes that name and
 * lets a set environment variable replace the candidate list. It wraps the opened handle in a
 * VendorLibrary, which closes the handle when destroyed. resolve and symbol then look up addresses
 * in that handle. Failures go to the debug trace and, through the optional report callback, out as
 * formatted host messages.
 */
#include "core/VendorLibrary.h"

#include "core/HostStrings.h"
#include "core/SharedLibrary.h"
#include "platform/Trace.h"

#include <dlfcn.h>

#include <cctype>
#include <cstdlib>

namespace {

// Host message numbers of load failures.
constexpr unsigned msgLibraryNotLoaded = 8;
constexpr unsigned msgEntryMissing = 9;

// dlerror returns null when no error is pending, and its text may be overwritten by the next
// loader call, so it is copied into a string at once.
std::string dlerrorText() {
    const char* why = ::dlerror();
    return why != nullptr ? why : "unknown reason";
}

// The Windows name without its extension.
std::string stem(const std::string& windowsName) {
    // rfind finds the last dot, so "a.b.dll" gives "a.b"; a name without a dot is used whole.
    const std::size_t dot = windowsName.rfind('.');
    return dot == std::string::npos ? windowsName : windowsName.substr(0, dot);
}

} // namespace

std::string vendorLibraryVariable(const std::string& windowsName) {
    std::string variable = "OSTREL_";
    // Each character of the stem becomes exactly one character of the variable. "GPIB-32.DLL"
    // gives GPIB, then '_' for '-', then 32, so the variable is OSTREL_GPIB_32_LIBRARY.
    for (const char c : stem(windowsName)) {
        const auto u = static_cast<unsigned char>(c);
        variable += std::isalnum(u) != 0 ? static_cast<char>(std::toupper(u)) : '_';
    }
    return variable + "_LIBRARY";
}

std::string vendorStandInFile(const std::string& windowsName) {
    std::string file = "libostrel";
    // Unlike in the variable, characters other than letters and digits are dropped, not replaced:
    // "GPIB-32.DLL" gives libostrelgpib32.so.
    for (const char c : stem(windowsName)) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) != 0) {
            file += static_cast<char>(std::tolower(u));
        }
    }
    return file + ".so";
}

VendorLibraryName standardVendorLibrary(const std::string& windowsName,
                                        const std::vector<std::string>& systemLibraries) {
    VendorLibraryName name{windowsName, vendorLibraryVariable(windowsName), {}};
    for (const std::string& file : systemLibraries) {
        name.candidates.push_back({file, false});
    }
    name.candidates.push_back({vendorStandInFile(windowsName), true});
    return name;
}

std::unique_ptr<VendorLibrary> VendorLibrary::load(const VendorLibraryName& name,
                                                   const VendorReport& report) {
    std::vector<VendorCandidate> candidates = name.candidates;
    // A set, non-empty variable replaces the whole list with one candidate, tried through the
    // loader's normal search, so it may hold a path or a bare library name. An empty value counts
    // as unset.
    if (const char* chosen = std::getenv(name.variable.c_str()); chosen != nullptr && *chosen != '\0') {
        candidates = {VendorCandidate{chosen, false}};
    }
    // Starts as not found. It becomes bad format once any candidate fails for a reason other than
    // a missing file, and later candidates never change it back.
    int errorCode = libraryErrorNotFound;
    for (const VendorCandidate& candidate : candidates) {
        std::string path = candidate.file;
        if (candidate.onBrickPath) {
            path = findOnBrickPath(candidate.file);
            if (path.empty()) {
                platform::trace(name.windowsName + ": " + candidate.file +
                                " is not on the brick search path");
                continue;
            }
        }
        ::dlerror();
        // The dlerror call just before clears any stale error, so the text read after a failure
        // belongs to this dlopen. RTLD_NOW resolves every symbol now, so a missing dependency
        // fails here and not at a later call. RTLD_LOCAL keeps the library's symbols away from
        // libraries loaded later.
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle != nullptr) {
            platform::trace(name.windowsName + ": loaded " + path);
            return std::unique_ptr<VendorLibrary>(new VendorLibrary(handle, name.windowsName, path));
        }
        const std::string why = dlerrorText();
        platform::trace(name.windowsName + ": " + path + " does not load: " + why);
        // A file that is there but does not load is worth a different code
        // from one that is nowhere to be found.
        if (why.find("No such file") == std::string::npos) {
            errorCode = libraryErrorBadFormat;
        }
    }
    // The report is sent once, after every candidate has failed, with the Windows name and the
    // final error code.
    if (report) {
        report(formatHostMessage(msgLibraryNotLoaded, name.windowsName, errorCode));
    }
    return nullptr;
}

VendorLibrary::VendorLibrary(void* handle, std::string windowsName, std::string loadedFrom)
    : handle_(handle), windowsName_(std::move(windowsName)), loadedFrom_(std::move(loadedFrom)) {}

VendorLibrary::~VendorLibrary() {
    ::dlclose(handle_);
}

// Gives no report and no trace, so probing for an optional call just gets null.
void* VendorLibrary::symbol(const char* name) const {
    return ::dlsym(handle_, name);
}

bool VendorLibrary::resolve(std::span<const VendorEntry> entries, std::span<void*> addresses,
                            const VendorReport& report) const {
    bool complete = true;
    // Stops at the shorter of the two spans, so extra entries stay unresolved and extra address
    // slots are left untouched.
    for (std::size_t i = 0; i < entries.size() && i < addresses.size(); ++i) {
        const VendorEntry& entry = entries[i];
        ::dlerror();
        void* address = ::dlsym(handle_, entry.name);
        // The Windows name is tried first and the alias only when that fails; the address slot
        // gets whichever was found, or null.
        if (address == nullptr && entry.linuxAlias != nullptr) {
            address = ::dlsym(handle_, entry.linuxAlias);
        }
        addresses[i] = address;
        if (address != nullptr) {
            continue;
        }
        platform::trace(windowsName_ + " (" + loadedFrom_ + "): no entry point " + entry.name + ": " +
                        dlerrorText());
        if (report) {
            report(formatHostMessage(msgEntryMissing, entry.name, windowsName_, libraryErrorNoEntry));
        }
        // Missing optional entries are still traced and reported, but only a missing required
        // entry makes the result false.
        if (entry.required) {
            complete = false;
        }
    }
    return complete;
}
