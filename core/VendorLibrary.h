#pragma once
// Instrument and interface libraries of other makers, loaded by name at run
// time. A library has its Windows file name (the one messages and service
// notes use), a variable OSTREL_<NAME>_LIBRARY that names the object to load,
// and candidate objects tried in order when the variable is not set. Entry
// points are looked up by their Windows names, or by the name the Linux
// library gives the same call.
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

// One entry point: its Windows name, the Linux library's name for it where it
// differs (null when the same), and whether the component cannot work without it.
struct VendorEntry {
    const char* name;
    const char* linuxAlias;
    bool required;
};

// Where a library may come from.
struct VendorCandidate {
    std::string file;
    bool onBrickPath; // true: our stand-in, found like a brick; false: the system's library search
};

struct VendorLibraryName {
    std::string windowsName;                 // "GPIB-32.DLL"
    std::string variable;                    // "OSTREL_GPIB_LIBRARY": a path or a library name
    std::vector<VendorCandidate> candidates; // tried in order without the variable
};

// The usual naming of a library: the variable OSTREL_<STEM>_LIBRARY (the
// Windows name without its extension, upper case, other characters than
// letters and digits as '_'), the system's libraries given, then our stand-in
// "libostrel<stem>.so" (lower case, letters and digits only) on the brick path.
// "FlexMotion32.DLL": OSTREL_FLEXMOTION32_LIBRARY, libostrelflexmotion32.so.
VendorLibraryName standardVendorLibrary(const std::string& windowsName,
                                        const std::vector<std::string>& systemLibraries = {});
std::string vendorLibraryVariable(const std::string& windowsName);
std::string vendorStandInFile(const std::string& windowsName);

// Receives a formatted host message for the operator (a component's putMsg).
using VendorReport = std::function<void(const std::string&)>;

class VendorLibrary {
public:
    // The first object that loads. When none does: host message 8 (Windows
    // name, error code 126 when nothing was found, 193 when something was found
    // but did not load) once, the loader's reasons to the debug trace, null.
    // A set variable is the only candidate: a station told to use one library
    // never silently runs on another.
    static std::unique_ptr<VendorLibrary> load(const VendorLibraryName& name, const VendorReport& report);

    ~VendorLibrary();
    VendorLibrary(const VendorLibrary&) = delete;
    VendorLibrary& operator=(const VendorLibrary&) = delete;

    // Looks up every entry in order into `addresses` (same length; missing
    // ones become null). Each missing entry gives host message 9 (entry name,
    // Windows name, 127); the lookup goes on so that all are reported. True
    // when every required entry was found.
    bool resolve(std::span<const VendorEntry> entries, std::span<void*> addresses,
                 const VendorReport& report) const;

    // The address of one entry point, null when there is none (no report).
    void* symbol(const char* name) const;

    // The object that was loaded (a path, or the library name the system found).
    const std::string& loadedFrom() const { return loadedFrom_; }

private:
    VendorLibrary(void* handle, std::string windowsName, std::string loadedFrom);

    void* handle_;
    std::string windowsName_;
    std::string loadedFrom_;
};
