/*
 * Loads per-brick language libraries once per name, copies their string tables into maps and
 * counts how many users each name has. One manager exists per process. instance() creates it
 * lazily under its own mutex, and shutDown() takes the pointer away under that mutex and deletes
 * it afterwards. loadLanguageDLL checks the list under the member mutex, opens and copies the
 * table without holding it, then checks again before adding. unloadLanguageDLL removes an entry
 * when its count reaches zero and closes the library after the lock is gone. Lookups walk the
 * libraries in load order, and loadString falls back to the host strings.
 */
#include "core/LanguageManager.h"

#include "core/HostStrings.h"
#include "core/LanguageLibrary.h"
#include "core/SharedLibrary.h"
#include "platform/Numbers.h"
#include "platform/Report.h"

#include <algorithm>
#include <utility>

namespace {

// Function-local static: it is built on first call, so it exists whenever instance or shutDown
// runs, whatever the order of static initialisation.
std::mutex& instanceMutex() {
    static std::mutex mutex;
    return mutex;
}

// Returned by reference so that instance and shutDown read and reset the same pointer; it is only
// touched under instanceMutex.
LanguageManager*& instancePointer() {
    static LanguageManager* pThis = nullptr;
    return pThis;
}

} // namespace

LanguageManager* LanguageManager::instance() {
    std::lock_guard<std::mutex> lock(instanceMutex());
    LanguageManager*& pThis = instancePointer();
    if (pThis == nullptr) {
        pThis = new LanguageManager;
    }
    return pThis;
}

void LanguageManager::shutDown() {
    LanguageManager* manager = nullptr;
    {
        std::lock_guard<std::mutex> lock(instanceMutex());
        // Nulling the pointer under the lock makes the next instance() build a fresh manager. The
        // delete runs after the lock, so destroying the loaded list and closing its libraries does
        // not happen while instanceMutex is held.
        manager = std::exchange(instancePointer(), nullptr);
    }
    delete manager;
}

LanguageManager::LanguageManager() = default;
LanguageManager::~LanguageManager() = default;

// The name follows the language at call time: brick "MOTOR" gives "MOTOR_GRC.DLL" under language
// 1, and "MOTOR" unchanged under language 5. Unloading after a language switch therefore looks for
// a different name than the one loaded.
std::string LanguageManager::languageLibraryName(const std::string& brickName) const {
    switch (getCurrentLanguage()) {
    case languageEnglish:
        return brickName + "_ERC.DLL";
    case languageGerman:
        return brickName + "_GRC.DLL";
    default:
        return brickName;
    }
}

int LanguageManager::loadLanguageDLL(const std::string& brickName, int* errorCode) {
    const std::string name = languageLibraryName(brickName);
    if (errorCode != nullptr) {
        *errorCode = 0;
    }
    {
        // An already loaded name only gains a user, so every successful load must be matched by
        // one unload.
        std::lock_guard<std::mutex> lock(mutex);
        auto found = std::find_if(loaded.begin(), loaded.end(),
                                  [&](const LoadedLibrary& l) { return l.name == name; });
        if (found != loaded.end()) {
            ++found->users;
            return 1;
        }
    }

    // Opening and copying run without the lock, so lookups on other threads are not held up while
    // dlopen runs.
    int error = 0;
    std::shared_ptr<SharedLibrary> library = SharedLibrary::open(name, error);
    OstrelStringTableFunction table = nullptr;
    if (library) {
        table = reinterpret_cast<OstrelStringTableFunction>(library->symbol(OSTREL_STRING_TABLE_SYMBOL));
        if (table == nullptr) {
            error = libraryErrorNoEntry; // a shared object, but not a language library
        }
    }
    // Covers both open failures (126 or 193 from SharedLibrary::open) and a library without the
    // entry point (127).
    if (table == nullptr) {
        platform::report(
            platform::formatC("Error loading language DLL '%s'. Error = %d", name.c_str(), error));
        if (errorCode != nullptr) {
            *errorCode = error;
        }
        return 0;
    }

    LoadedLibrary entry;
    entry.name = name;
    entry.users = 1;
    int count = 0;
    // A null table, or a count of zero or less, leaves the map empty; the library is still kept
    // and counted as loaded.
    const OstrelStringEntry* entries = table(&count);
    for (int i = 0; entries != nullptr && i < count; ++i) {
        if (entries[i].text != nullptr) {
            entry.texts.emplace(entries[i].id, entries[i].text); // first entry of an id wins
        }
    }
    // The handle is kept for as long as the name has users, even though lookups read only the
    // copied texts.
    entry.library = std::move(library);

    std::lock_guard<std::mutex> lock(mutex);
    // Another thread may have loaded it meanwhile; then this load is one more use.
    auto found =
        std::find_if(loaded.begin(), loaded.end(), [&](const LoadedLibrary& l) { return l.name == name; });
    // When another thread added the name first, this call's copied texts and its library reference
    // are dropped on return.
    if (found != loaded.end()) {
        ++found->users;
    } else {
        loaded.push_back(std::move(entry));
    }
    return 1;
}

void LanguageManager::unloadLanguageDLL(const std::string& brickName) {
    const std::string name = languageLibraryName(brickName);
    std::shared_ptr<SharedLibrary> released;
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto found = std::find_if(loaded.begin(), loaded.end(),
                                  [&](const LoadedLibrary& l) { return l.name == name; });
        // For example, users 2 becomes 1 and returns at once; users 1 becomes 0 and the entry is
        // removed.
        if (found == loaded.end() || --found->users > 0) {
            return;
        }
        // Moving the library out before erasing keeps it open until after the lock is released.
        released = std::move(found->library);
        loaded.erase(found);
    }
    released.reset(); // closed outside the lock
}

bool LanguageManager::findLibraryString(unsigned id, std::string& out) const {
    std::lock_guard<std::mutex> lock(mutex);
    // The vector keeps load order, so when two libraries share an id, the one loaded earlier
    // answers.
    for (const LoadedLibrary& library : loaded) {
        if (auto text = library.texts.find(id); text != library.texts.end()) {
            out = text->second;
            return true;
        }
    }
    return false;
}

std::size_t LanguageManager::loadedLibraryCount() const {
    std::lock_guard<std::mutex> lock(mutex);
    return loaded.size();
}

bool loadString(unsigned id, std::string& out) {
    // Going through instance() means a call after shutDown creates a new, empty manager and finds
    // only host strings.
    if (LanguageManager::instance()->findLibraryString(id, out)) {
        return true;
    }
    if (std::optional<std::string> host = findHostString(id)) {
        out = std::move(*host);
        return true;
    }
    return false;
}
