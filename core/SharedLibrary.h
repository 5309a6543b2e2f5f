#pragma once
// A shared object loaded from the brick search path: bricks ("<Brick>.BRK")
// and language libraries ("<Brick>_ERC.DLL") are found the same way, in the
// folders of OSTREL_BRICK_PATH (colon-separated) and then the program's folder.
// The library is closed when the last reference to it goes.
#include <memory>
#include <string>
#include <vector>

// System error codes of load reports, the numbers a station's operators and
// service notes know from the original loader.
inline constexpr int libraryErrorNotFound = 126;  // no such file on the search path
inline constexpr int libraryErrorNoEntry = 127;   // the entry point is missing
inline constexpr int libraryErrorBadFormat = 193; // the file is not a loadable shared object

// The folders searched, in order: each non-empty part of OSTREL_BRICK_PATH,
// then the folder of the running program.
std::vector<std::string> brickSearchPath();

// Full path of the first file named `fileName` in the search path; empty when
// there is none. Only plain file names are looked up: a name holding '/' (a
// configuration value pointing elsewhere) is never found.
std::string findOnBrickPath(const std::string& fileName);

class SharedLibrary {
public:
    // Finds `fileName` on the search path and loads it with every symbol
    // resolved now. Null on failure, with `errorCode` set to one of the codes above.
    static std::shared_ptr<SharedLibrary> open(const std::string& fileName, int& errorCode);

    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // Address of an exported symbol, null when the library has none of that name.
    void* symbol(const char* name) const;
    const std::string& path() const { return path_; }

private:
    SharedLibrary(void* handle, std::string path);

    void* handle_;
    std::string path_;
};
