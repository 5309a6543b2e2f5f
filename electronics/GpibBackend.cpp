// Picks the backend a board's entry asks for.
#include "electronics/GpibBackend.h"

#include "electronics/GpibCodes.h"
#include "electronics/GpibControllerBackend.h"
#include "electronics/GpibLibraryBackend.h"

bool GpibStatus::failed() const {
    return (status & gpib::statusError) != 0;
}

bool GpibStatus::ended() const {
    return (status & gpib::statusEnd) != 0;
}

// Only a Library entry gets the driver library; Serial and Tcp entries both get the controller
// backend, which picks its line from the entry's kind when it first connects.
std::unique_ptr<GpibBackend> makeGpibBackend(const GpibBoardEntry& entry, const GpibReport& report) {
    if (entry.kind == GpibBoardEntry::Kind::Library) {
        return makeGpibLibraryBackend(report);
    }
    return makeGpibControllerBackend(entry, report);
}
