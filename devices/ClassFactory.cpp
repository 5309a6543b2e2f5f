// The brick's one entry point: a new object for a catalogue class name.
#include "core/BrickLoader.h"
#include "devices/Catalogue.h"

#include <string>
#include <type_traits>

extern "C" __attribute__((visibility("default"))) CObject* ClassFactory(std::string className) {
    return stationdevices::createCatalogueObject(className);
}

// The loader's type for the entry point, checked here so the two cannot drift apart.
static_assert(std::is_same_v<decltype(&ClassFactory), ClassFactoryFunction>);
