// The motion board library: lookup by name, status reports.
#include "electronics/FlexMotion.h"

#include "core/HostStrings.h"

#include <vector>

namespace {

constexpr unsigned msgBoardStatus = 1001;
constexpr flexmotion::u32 errorDescriptionCapacity = 1024;

} // namespace

VendorLibraryName FlexMotion::libraryName() {
    return standardVendorLibrary(windowsName, {"libflexmotion32.so"});
}

bool FlexMotion::load(std::span<const Wanted> wanted, const VendorReport& report) {
    // Dropping earlier addresses first means a reload never keeps an entry point from a previous
    // library.
    unload();
    library_ = VendorLibrary::load(libraryName(), report);
    if (library_ == nullptr) {
        return false;
    }
    bool complete = true;
    for (const Wanted& w : wanted) {
        // Each call is resolved on its own, so a missing one leaves a null address (its member
        // then answers statusNoEntryPoint) while the rest are still looked up; an unreported call
        // gets an empty report and fails quietly.
        const VendorEntry entry{flexmotion::callNames[static_cast<std::size_t>(w.call)], nullptr, w.required};
        void* found = nullptr;
        const bool ok = library_->resolve(std::span<const VendorEntry>(&entry, 1),
                                          std::span<void*>(&found, 1), w.reported ? report : VendorReport());
        addresses_[static_cast<std::size_t>(w.call)] = found;
        complete = complete && ok;
    }
    return complete;
}

void FlexMotion::unload() {
    addresses_.fill(nullptr);
    library_.reset();
}

void FlexMotion::reportStatus(flexmotion::i32 status, flexmotion::u8 board, const VendorReport& report) {
    if (status == 0) {
        return;
    }
    if (status == flexmotion::statusReadBackPending) {
        flushRdb(board);
        return;
    }
    if (report) {
        report(formatHostMessage(msgBoardStatus, status));
    }
    flexmotion::u16 commandId = 0;
    flexmotion::u16 resourceId = 0;
    flexmotion::i32 errorCode = 0;
    // Without the board's last error there is no description to add, so only the status message
    // goes out.
    if (readErrMsgRtn(board, &commandId, &resourceId, &errorCode) != 0) {
        return;
    }
    // The extra byte beyond the size handed to the library is forced to zero below, so the text
    // stays terminated even if all 1024 are filled.
    std::vector<char> text(errorDescriptionCapacity + 1, '\0');
    flexmotion::u32 size = errorDescriptionCapacity;
    if (getErrorDescription(0, errorCode, commandId, resourceId, text.data(), &size) == 0 && report) {
        text.back() = '\0';
        report(text.data());
    }
}
