// The installed limit look-up, shared by every result of the process.
#include "profiles/ResultLimits.h"

#include <mutex>
#include <utility>

namespace {

// Held only to read or swap the look-up.
std::mutex lookupMutex;
ResultLimitLookup installed;

} // namespace

ResultLimitLookup setResultLimitLookup(ResultLimitLookup lookup) {
    std::lock_guard lock(lookupMutex);
    return std::exchange(installed, std::move(lookup));
}

int lookUpResultLimits(DUTInfo* dut, BaseResult* result, std::uint32_t flags,
                       const std::string& outputOverride) {
    // Copied under the lock and run outside it, so a slow look-up never blocks an installer, and
    // replacing the look-up mid-call leaves this copy whole.
    ResultLimitLookup lookup;
    {
        std::lock_guard lock(lookupMutex);
        lookup = installed;
    }
    return lookup ? lookup(dut, result, flags, outputOverride) : 0;
}
