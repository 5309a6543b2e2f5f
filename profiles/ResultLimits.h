#pragma once
// The seam through which results load their limits. The database gateway
// installs the look-up when it is made, so results never depend on it; with
// nothing installed every look-up fails (a result in database mode then has
// status 6).
#include <cstdint>
#include <functional>
#include <string>

class BaseResult;
class DUTInfo;

// Loads the limits of `result` for `dut` through the result's setters and
// returns 1 when exactly one limits row matched. `outputOverride`, when not
// empty, stands for the device's output code in this look-up only: the shared
// record is never changed.
using ResultLimitLookup = std::function<int(DUTInfo* dut, BaseResult* result, std::uint32_t flags,
                                            const std::string& outputOverride)>;

// Installs the look-up (an empty one removes it); returns the previous one.
ResultLimitLookup setResultLimitLookup(ResultLimitLookup lookup);
// Runs the installed look-up; 0 when there is none.
int lookUpResultLimits(DUTInfo* dut, BaseResult* result, std::uint32_t flags,
                       const std::string& outputOverride);

// Flags of a limit look-up.
inline constexpr std::uint32_t limitLinearity = 0x01;  // limits (0, stroke x percent or dimension)
inline constexpr std::uint32_t limitByLength = 0x02;   // the row must cover the stroke length
inline constexpr std::uint32_t limitByNameOnly = 0x04; // match the name only
inline constexpr std::uint32_t limitCountOnly = 0x08;  // count the rows, set nothing
inline constexpr std::uint32_t limitOverride = 0x10;   // read the override delta; allows the override
inline constexpr std::uint32_t limitStrokeDependent = 0x20;
