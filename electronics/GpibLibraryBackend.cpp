// The GPIB driver library as a backend: "GPIB-32.DLL" on Windows; here the
// library named by OSTREL_GPIB_LIBRARY, else the system's GPIB driver
// (libgpib.so.0), else our stand-in libostrelgpib.so on the brick path.
#include "electronics/GpibLibraryBackend.h"

#include "core/VendorLibrary.h"
#include "electronics/GpibCodes.h"

#include <array>

namespace {

// The entry points in the order they are looked up (and reported). The Linux
// driver names the file transfers without the "A".
const VendorEntry gpibEntries[] = {
    {"ibdev", nullptr, true},        {"ThreadIbsta", nullptr, true}, {"ThreadIberr", nullptr, true},
    {"ThreadIbcntl", nullptr, true}, {"ibclr", nullptr, true},       {"ibwrt", nullptr, true},
    {"ibrd", nullptr, true},         {"ibtrg", nullptr, true},       {"ibrdfA", "ibrdf", true},
    {"ibwrtfA", "ibwrtf", true},     {"ibonl", nullptr, true},
};
constexpr std::size_t entryCount = sizeof gpibEntries / sizeof gpibEntries[0];

const VendorLibraryName gpibLibrary{
    "GPIB-32.DLL", "OSTREL_GPIB_LIBRARY", {{"libgpib.so.0", false}, {"libostrelgpib.so", true}}};

using IbdevFn = int (*)(int, int, int, int, int, int);
using StatusFn = int (*)();
using CountFn = long (*)();
using HandleFn = int (*)(int);
using WriteFn = int (*)(int, const void*, long);
using ReadFn = int (*)(int, void*, long);
using FileFn = int (*)(int, const char*);
using OnlineFn = int (*)(int, int);

class GpibLibraryBackend : public GpibBackend {
public:
    GpibLibraryBackend(std::unique_ptr<VendorLibrary> library, const std::array<void*, entryCount>& a)
        : library_(std::move(library)), ibdev_(reinterpret_cast<IbdevFn>(a[0])),
          threadIbsta_(reinterpret_cast<StatusFn>(a[1])), threadIberr_(reinterpret_cast<StatusFn>(a[2])),
          threadIbcntl_(reinterpret_cast<CountFn>(a[3])), ibclr_(reinterpret_cast<HandleFn>(a[4])),
          ibwrt_(reinterpret_cast<WriteFn>(a[5])), ibrd_(reinterpret_cast<ReadFn>(a[6])),
          ibtrg_(reinterpret_cast<HandleFn>(a[7])), ibrdf_(reinterpret_cast<FileFn>(a[8])),
          ibwrtf_(reinterpret_cast<FileFn>(a[9])), ibonl_(reinterpret_cast<OnlineFn>(a[10])) {}

    int openDevice(int board, int pad, int timeoutCode, int eos, GpibStatus& status) override {
        const int handle = ibdev_(board, pad, 0, timeoutCode, 1, eos);
        status = threadStatus();
        return handle;
    }
    GpibStatus clear(int handle) override {
        ibclr_(handle);
        return threadStatus();
    }
    GpibStatus write(int handle, const std::uint8_t* data, std::size_t count) override {
        ibwrt_(handle, data, static_cast<long>(count));
        return threadStatus();
    }
    GpibStatus read(int handle, std::uint8_t* buffer, std::size_t count) override {
        ibrd_(handle, buffer, static_cast<long>(count));
        return threadStatus();
    }
    GpibStatus trigger(int handle) override {
        ibtrg_(handle);
        return threadStatus();
    }
    GpibStatus readFile(int handle, const std::string& path) override {
        ibrdf_(handle, path.c_str());
        return threadStatus();
    }
    GpibStatus writeFile(int handle, const std::string& path) override {
        ibwrtf_(handle, path.c_str());
        return threadStatus();
    }
    GpibStatus deviceOffline(int handle) override {
        ibonl_(handle, 0);
        return threadStatus();
    }
    GpibStatus boardOffline(int board) override {
        ibonl_(board, 0);
        return threadStatus();
    }

private:
    // Read at once after each call, on the calling thread: the driver keeps
    // the status per thread, and another call of this thread would replace it.
    GpibStatus threadStatus() const { return GpibStatus{threadIbsta_(), threadIberr_(), threadIbcntl_()}; }

    std::unique_ptr<VendorLibrary> library_;
    IbdevFn ibdev_;
    StatusFn threadIbsta_;
    StatusFn threadIberr_;
    CountFn threadIbcntl_;
    HandleFn ibclr_;
    WriteFn ibwrt_;
    ReadFn ibrd_;
    HandleFn ibtrg_;
    FileFn ibrdf_;
    FileFn ibwrtf_;
    OnlineFn ibonl_;
};

} // namespace

std::unique_ptr<GpibBackend> makeGpibLibraryBackend(const GpibReport& report) {
    std::unique_ptr<VendorLibrary> library = VendorLibrary::load(gpibLibrary, report);
    if (library == nullptr) {
        return nullptr;
    }
    std::array<void*, entryCount> addresses{};
    if (!library->resolve(gpibEntries, addresses, report)) {
        return nullptr;
    }
    return std::make_unique<GpibLibraryBackend>(std::move(library), addresses);
}
