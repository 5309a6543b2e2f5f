/*
 * Maps a component slot number to the text shown for it. The slotNames table is indexed by slot,
 * and each entry gives either a host string number to look up or a fixed text.
 */
#include "core/ComponentSlots.h"

#include "core/HostStrings.h"

namespace {

// Host string shown for slots without a name of their own.
constexpr unsigned unnamedSlotResource = 15;

// Only one field is used per entry: when resource is non-zero, text is ignored and left null.
struct SlotName {
    unsigned resource; // host string number, or 0 when `text` is the name
    const char* text;
};

// Entry n belongs to slot n, so the table order must follow the slot numbers.
constexpr SlotName slotNames[componentSlotCount] = {
    {13, nullptr},
    {14, nullptr},
    {29, nullptr},
    {44, nullptr},
    {45, nullptr},
    {70, nullptr},
    {71, nullptr},
    {72, nullptr},
    {73, nullptr},
    {74, nullptr},
    {75, nullptr},
    {76, nullptr},
    {77, nullptr},
    {78, nullptr},
    {111, nullptr},
    {112, nullptr},
    {116, nullptr},
    {170, nullptr},
    {171, nullptr},
    {190, nullptr},
    {222, nullptr},
    {244, nullptr},
    {270, nullptr},
    {155, nullptr},
    {325, nullptr},
    {326, nullptr},
    {15, nullptr},
    {350, nullptr},
    {0, "Serial Relay Component"},
    {0, "Agilent 34410A USB Multimeter"},
    {15, nullptr},
    {0, "US Digital USB4-D"},
    {0, "Disto Laser Distometer"},
    {0, "ProfiNet"},
    {0, "Pelix"},
};

} // namespace

std::string componentSlotDisplayName(int slot) {
    // A slot outside 0 to 34, including -1, gets the shared unnamed-slot text instead of an index
    // past the end of the table.
    if (slot < 0 || slot >= componentSlotCount) {
        return hostString(unnamedSlotResource);
    }
    const SlotName& name = slotNames[slot];
    return name.resource != 0 ? hostString(name.resource) : std::string(name.text);
}
