#include "core/BrickLoader.h"

#include "core/HostStrings.h"
#include "core/SharedLibrary.h"
#include "platform/Report.h"
#include "platform/Trace.h"

#include <exception>

#include <map>
#include <mutex>
#include <utility>

namespace {

// Host messages of load failures.
constexpr unsigned msgLibraryLoadFailed = 8; // file name, error code
constexpr unsigned msgEntryPointMissing = 9; // entry name, file name, error code
constexpr unsigned msgClassNotCreated = 42;  // class name, file name

struct LiveObjects {
    std::mutex mutex;
    std::map<const CObject*, std::shared_ptr<SharedLibrary>> libraries;
};

LiveObjects& liveObjects() {
    static LiveObjects* objects = new LiveObjects; // outlives every static destructor that deletes objects
    return *objects;
}

std::string forSlot(int slot) {
    return slot < 0 ? std::string() : " (component slot " + std::to_string(slot) + ")";
}

std::string factoryFailed(int slot) {
    return slot < 0 ? std::string(" The class factory failed")
                    : " Component slot " + std::to_string(slot) + ": the class factory failed";
}

} // namespace

CObject* BrickLoader::createObject(const std::string& brickName, const std::string& className,
                                   const AfterLoadHook& afterLoad, int slot) {
    // An empty name would load a hidden file named ".BRK"; an over-long one can
    // name no file at all.
    if (brickName.empty() || brickName.size() > brickNameMax) {
        platform::report("Brick name '" + brickName.substr(0, 64) + (brickName.size() > 64 ? "..." : "") +
                         "' for class '" + className + "'" + forSlot(slot) +
                         " is not usable: it must have 1 to " + std::to_string(brickNameMax) +
                         " characters.");
        return nullptr;
    }
    const std::string brickFile = brickName + brickSuffix;
    // Said before the brick's own code runs (its load-time initialisers, its
    // factory), so that a crash inside it can be placed.
    platform::trace("loading brick " + brickName +
                    (slot < 0 ? std::string() : " for slot " + std::to_string(slot)) + " (class " +
                    className + ")");
    int error = 0;
    std::shared_ptr<SharedLibrary> library = SharedLibrary::open(brickFile, error);
    if (!library) {
        platform::report(formatHostMessage(msgLibraryLoadFailed, brickFile, error));
        return nullptr;
    }
    if (afterLoad && !afterLoad(brickFile)) {
        return nullptr;
    }
    auto factory = reinterpret_cast<ClassFactoryFunction>(library->symbol(classFactorySymbol));
    if (factory == nullptr) {
        platform::report(
            formatHostMessage(msgEntryPointMissing, classFactorySymbol, brickFile, libraryErrorNoEntry));
        return nullptr;
    }
    CObject* object = nullptr;
    try {
        object = factory(className);
    } catch (const std::exception& e) {
        platform::report(formatHostMessage(msgClassNotCreated, className, brickFile) + factoryFailed(slot) +
                         ": " + e.what());
        return nullptr;
    } catch (...) {
        platform::report(formatHostMessage(msgClassNotCreated, className, brickFile) + factoryFailed(slot) +
                         ".");
        return nullptr;
    }
    if (object == nullptr) {
        platform::report(formatHostMessage(msgClassNotCreated, className, brickFile));
        return nullptr;
    }
    keepLibraryFor(object, std::move(library));
    return object;
}

void BrickLoader::keepLibraryFor(const CObject* object, std::shared_ptr<SharedLibrary> library) {
    if (object == nullptr) {
        return;
    }
    std::shared_ptr<SharedLibrary> replaced;
    {
        LiveObjects& live = liveObjects();
        std::lock_guard<std::mutex> lock(live.mutex);
        // An entry left at this address belongs to an object deleted without
        // deleteBrickObject; that object is gone, so its reference may go too.
        replaced = std::exchange(live.libraries[object], std::move(library));
    }
    // Released outside the lock: closing a library runs its destructors.
    replaced.reset();
}

std::size_t BrickLoader::liveObjectCount() {
    LiveObjects& live = liveObjects();
    std::lock_guard<std::mutex> lock(live.mutex);
    return live.libraries.size();
}

void deleteBrickObject(CObject* object) {
    if (object == nullptr) {
        return;
    }
    std::shared_ptr<SharedLibrary> library;
    {
        LiveObjects& live = liveObjects();
        std::lock_guard<std::mutex> lock(live.mutex);
        if (auto found = live.libraries.find(object); found != live.libraries.end()) {
            library = std::move(found->second);
            live.libraries.erase(found);
        }
    }
    // The object's code lives in the brick: delete first, unload after.
    delete object;
    library.reset();
}
