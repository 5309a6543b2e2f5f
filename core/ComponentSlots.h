#pragma once
// Display names of the station's component slots, used in messages about a
// slot. Most names are texts of the station application (host strings); a few
// slots carry a fixed name.
#include <string>

// Number of slots in the component table (0 to 34).
inline constexpr int componentSlotCount = 35;

std::string componentSlotDisplayName(int slot);
