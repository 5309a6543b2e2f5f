#pragma once
// The brick's catalogue: every class name a station configuration may give as
// "ClassName" for this brick, in the order names are matched, with the
// function that makes an object of it.
//
// Matching: the first row is compared without regard to letter case, every
// other row exactly. A row whose class is not built into the brick yet has no
// creator; its name is known but the factory gives null for it.
#include "core/CObject.h"

#include <new>
#include <span>
#include <string_view>

namespace stationdevices {

enum class NameMatch { exact, anyCase };

// Makes a new object; null when memory runs out.
using Creator = CObject* (*)();

struct CatalogueEntry {
    std::string_view className;
    NameMatch match;
    Creator create; // null while the class is not part of the brick
};

// The creator of a catalogue row: the class's default constructor.
template <class T> CObject* create() {
    return new (std::nothrow) T;
}

// All rows, in matching order.
std::span<const CatalogueEntry> catalogue();

// The first row that `className` matches, or null.
const CatalogueEntry* findCatalogueEntry(std::string_view className);

// A new object of the class `className` names; null for a name no row
// matches, for a row without a creator, and when memory runs out.
CObject* createCatalogueObject(std::string_view className);

} // namespace stationdevices
