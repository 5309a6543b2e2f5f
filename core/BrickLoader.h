#pragma once
// Objects created by name from bricks: plug-in shared objects named
// "<BrickName>.BRK" that export one entry point, ClassFactory.
//
// A brick stays loaded as long as any object it made is alive: the loader
// keeps a reference to the brick's library alongside every object it hands
// out, and deleteBrickObject drops it after the object is gone. An object
// deleted with a plain `delete` keeps its brick loaded for the rest of the
// process, which is safe (its code is never unloaded from under anyone).
#include "core/CObject.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

class SharedLibrary;

// The brick's entry point: takes the class name by value, returns a new
// object the caller owns, or null when the brick has no class of that name.
using ClassFactoryFunction = CObject* (*)(std::string className);
inline constexpr const char* classFactorySymbol = "ClassFactory";
// Appended to a brick name to give the file name.
inline constexpr const char* brickSuffix = ".BRK";
// The longest brick name: with its suffix it must fit a file name (255 bytes).
inline constexpr std::size_t brickNameMax = 251;

class BrickLoader {
public:
    // Runs after the brick file loaded and before its factory is looked up;
    // false stops the creation (the hook reports its own failure).
    using AfterLoadHook = std::function<bool(const std::string& brickFile)>;

    // Loads "<brickName>.BRK", runs `afterLoad`, looks up ClassFactory and
    // calls it with `className`. Each failure is reported with the station
    // application's texts (host messages 8, 9 and 42) and gives null; a
    // factory that throws counts as one that failed. `slot` (the component
    // slot the object is for, -1 for none) is named in the trace and in the
    // reports of a refused name or a throwing factory.
    static CObject* createObject(const std::string& brickName, const std::string& className,
                                 const AfterLoadHook& afterLoad = {}, int slot = -1);

    // Keeps `library` loaded while `object` lives (until deleteBrickObject).
    static void keepLibraryFor(const CObject* object, std::shared_ptr<SharedLibrary> library);
    // Number of objects that currently keep a brick loaded.
    static std::size_t liveObjectCount();
};

// Deletes an object (null is fine) and then lets go of the brick that made
// it, which unloads the brick when this was its last object.
void deleteBrickObject(CObject* object);
