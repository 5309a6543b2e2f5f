// The installed database look-ups of the test profiles.
#include "profiles/TesterLookups.h"

#include "platform/Trace.h"

#include <mutex>
#include <utility>

namespace {

// One mutex guards both installed look-ups; neither look-up is ever called while it is held.
std::mutex lookupMutex;
MechanicalsLookup mechanicals;
PreviousFailureLookup previousFailure;

} // namespace

// The swap happens in one locked step, so the caller gets back exactly the look-up it replaced.
MechanicalsLookup setMechanicalsLookup(MechanicalsLookup lookup) {
    std::lock_guard lock(lookupMutex);
    return std::exchange(mechanicals, std::move(lookup));
}

PreviousFailureLookup setPreviousFailureLookup(PreviousFailureLookup lookup) {
    std::lock_guard lock(lookupMutex);
    return std::exchange(previousFailure, std::move(lookup));
}

int lookUpMechanicals(DUTInfo* dut) {
    // Copied under the lock and run outside it, so a database query never blocks an installer.
    MechanicalsLookup lookup;
    {
        std::lock_guard lock(lookupMutex);
        lookup = mechanicals;
    }
    // Only this miss is traced; a missing previous-failure look-up returns -1 silently.
    if (!lookup) {
        platform::trace("profile: mechanical data asked for, but no production database is open");
        return 0;
    }
    return lookup(dut);
}

int lookUpPreviousFailure(const DUTInfo* dut, const std::string& serialNumber) {
    PreviousFailureLookup lookup;
    {
        std::lock_guard lock(lookupMutex);
        lookup = previousFailure;
    }
    return lookup ? lookup(dut, serialNumber) : -1;
}
