#pragma once
// The station's current language and the language libraries of its bricks.
// Every brick has one library per language, "<Brick>_ERC.DLL" (English) and
// "<Brick>_GRC.DLL" (German), holding its texts by number; loading one makes
// its texts available to loadString, which translated dialogs and messages use.
//
// Threads: bricks' libraries are loaded on the test manager's thread while the
// UI thread looks texts up, so the list of loaded libraries is locked.
#include "core/CObject.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class SharedLibrary;

class LanguageManager : public CObject {
public:
    static constexpr int languageEnglish = 0;
    static constexpr int languageGerman = 1;

    // The manager, made on first use.
    static LanguageManager* instance();
    // Destroys the manager and unloads every language library it holds;
    // instance() afterwards makes a new one.
    static void shutDown();

    int getCurrentLanguage() const { return currentLanguage.load(); }
    // Any number is accepted; only 0 and 1 select a library suffix.
    void setCurrentLanguage(int language) { currentLanguage.store(language); }

    // Loads the brick's library for the current language; 1 on success, else
    // reports "Error loading language DLL '%s'. Error = %d" and gives 0.
    // Loading the same library again counts one more user of it. `errorCode`,
    // when given, receives the system error code of a failure (0 on success).
    int loadLanguageDLL(const std::string& brickName, int* errorCode = nullptr);
    // Lets go of one use of the brick's library of the current language; the
    // library is unloaded when nothing uses it any more.
    void unloadLanguageDLL(const std::string& brickName);

    // "<brickName>_ERC.DLL", "<brickName>_GRC.DLL" or the bare name, by language.
    std::string languageLibraryName(const std::string& brickName) const;
    // Text `id` of the loaded libraries, in the order they were loaded; false
    // when none of them has it.
    bool findLibraryString(unsigned id, std::string& out) const;
    // Number of language libraries loaded now.
    std::size_t loadedLibraryCount() const;

private:
    LanguageManager();
    ~LanguageManager() override;

    struct LoadedLibrary {
        std::string name;
        std::shared_ptr<SharedLibrary> library;
        std::map<unsigned, std::string> texts; // copied at load, so lookups never read a closed library
        int users = 0;
    };

    std::atomic<int> currentLanguage{languageEnglish};
    mutable std::mutex mutex;
    std::vector<LoadedLibrary> loaded;
};

// A text by number for the user interface: the loaded language libraries
// first, then the station application's own texts (host strings). False, with
// `out` untouched, when neither has it.
bool loadString(unsigned id, std::string& out);
