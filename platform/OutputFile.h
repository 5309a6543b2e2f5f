#pragma once
// Files the station writes for people (reports, exports): a new file under a free name or an
// existing one replaced whole, every write checked, and an unfinished file never left behind.
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// `name` with `extension` (".csv") appended when its file name part has no '.' at all;
// folders are not looked at ("./run" gives "./run.csv", "a.d/run" gives "a.d/run.csv").
std::string withDefaultExtension(const std::string& name, std::string_view extension);

// `name` with "_<counter>" inserted before the last '.' of its file name part, or appended
// when that part has none ("run.csv", 2 gives "run_2.csv"; "./run", 1 gives "./run_1").
std::string numberedName(const std::string& name, int counter);

// One output file, written through a file descriptor in binary (bytes as given).
//
// - `createFree` makes a file that did not exist: `name` itself, else `numberedName(name, 1)`,
//   2, ... Each try is an O_CREAT|O_EXCL open, so two writers, even in two processes, never
//   end up sharing a name.
// - `createReplacing` writes a temporary file next to `name`; `commit` renames it over `name`,
//   so readers see the old file or the whole new one, never a part.
//
// Every write, the flush to disk and the close are checked; the first failure is kept
// (`error`, `errorText`) and later writes do nothing. `commit` returns false after any failure
// and removes what was written; so does the destructor of a file never committed.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Numbers tried after the name itself before `createFree` gives up with EEXIST.
    static constexpr int maxCounter = 100000;

    bool createFree(const std::string& name);
    bool createReplacing(const std::string& name);

    bool write(const void* data, std::size_t size);
    bool write(std::string_view text) { return write(text.data(), text.size()); }

    // Flushes, closes and (when replacing) renames into place; false on any failure so far or
    // now, and then nothing is left on disk under either name.
    bool commit();
    // Drops the file: closed and removed (a replaced file keeps its old contents).
    void discard();

    bool isOpen() const { return fd_ >= 0; }
    bool failed() const { return error_ != 0; }
    // The name the file has or will have once committed (the chosen free name).
    const std::string& path() const { return path_; }
    // errno of the first failure (0 none) and its text.
    int error() const { return error_; }
    std::string errorText() const;

private:
    void fail(int error);
    void removeWritten();

    int fd_ = -1;
    int error_ = 0;
    std::string path_;
    std::string tempPath_; // non-empty while replacing
    bool committed_ = false;
};

} // namespace platform
