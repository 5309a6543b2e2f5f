/*
 * Tests LanguageManager, a process-wide instance that loads per-language string libraries for a
 * brick and searches them for numbered texts. The current language picks the suffix for the brick
 * name: 0 gives _ERC.DLL, 1 gives _GRC.DLL, and 2 gives no suffix. Loading and unloading both
 * apply that suffix. Loaded libraries are counted per name and searched in load order before the
 * host string table. Report capture and isLoaded come from the inherited StationFixture, and the
 * host strings that tests set are cleared afterwards.
 */
#include "StationFixture.h"

#include "core/HostStrings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

class LanguageManagerTest : public StationFixture {
protected:
    // Clears the global host string table that tests may fill, then runs the base teardown.
    void TearDown() override {
        resetHostStrings();
        StationFixture::TearDown();
    }

    // Starts from a sentinel, so a lookup that found nothing (text left as <untouched>) stands
    // apart from any found text. loadString's return value is not used.
    static std::string lookUp(unsigned id) {
        std::string text = "<untouched>";
        loadString(id, text);
        return text;
    }
};

// A language number, the library file it must select, and the text that library holds for id 3000.
struct LanguageCase {
    int language;
    const char* library;
    const char* text3000;
};

void PrintTo(const LanguageCase& c, std::ostream* os) {
    *os << c.library;
}

// Built on LanguageManagerTest, so each parameter row gets the same teardown.
class LanguageChoiceTest : public LanguageManagerTest, public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(LanguageChoiceTest, CurrentLanguagePicksTheLibrary) {
    const LanguageCase& c = GetParam();
    LanguageManager* manager = LanguageManager::instance();
    manager->setCurrentLanguage(c.language);
    EXPECT_EQ(manager->languageLibraryName("TestBrick"), c.library);
    EXPECT_EQ(manager->loadLanguageDLL("TestBrick"), 1);
    EXPECT_TRUE(isLoaded(c.library));
    EXPECT_EQ(lookUp(3000), c.text3000);
    EXPECT_THAT(reports->messages(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Languages, LanguageChoiceTest,
                         ::testing::Values(LanguageCase{0, "TestBrick_ERC.DLL", "Supply voltage"},
                                           LanguageCase{1, "TestBrick_GRC.DLL", "Versorgungsspannung"}));

// Language 2 has no suffix, so the bare brick name is tried; that load fails, writes 126 to the
// out-parameter and makes one report.
TEST_F(LanguageManagerTest, OtherLanguageNumbersTryTheBareBrickName) {
    LanguageManager* manager = LanguageManager::instance();
    EXPECT_EQ(manager->getCurrentLanguage(), 0);
    manager->setCurrentLanguage(2);
    int error = 0;
    EXPECT_EQ(manager->loadLanguageDLL("TestBrick", &error), 0);
    EXPECT_EQ(error, 126);
    EXPECT_THAT(reports->messages(), ElementsAre("Error loading language DLL 'TestBrick'. Error = 126"));
}

// A library without a string table counts as a failed load with error 127. It is reported, not
// counted and not kept loaded.
TEST_F(LanguageManagerTest, ASharedObjectWithoutStringTableIsRefused) {
    int error = 0;
    EXPECT_EQ(LanguageManager::instance()->loadLanguageDLL("NoTable", &error), 0);
    EXPECT_EQ(error, 127);
    EXPECT_THAT(reports->messages(),
                ElementsAre("Error loading language DLL 'NoTable_ERC.DLL'. Error = 127"));
    EXPECT_EQ(LanguageManager::instance()->loadedLibraryCount(), 0u);
    EXPECT_FALSE(isLoaded("NoTable_ERC.DLL"));
}

// Lookup walks the libraries in load order, takes the first entry that has text, and then falls
// back to the host strings. Id 3101 exists without text and 3999 exists nowhere, so both leave the
// sentinel. After the first library is unloaded, 3050 comes from the second library and 3000 is
// gone.
TEST_F(LanguageManagerTest, LookupSearchesLoadedLibrariesInLoadOrderThenTheHostTexts) {
    LanguageManager* manager = LanguageManager::instance();
    ASSERT_EQ(manager->loadLanguageDLL("TestBrick"), 1);
    ASSERT_EQ(manager->loadLanguageDLL("SecondBrick"), 1);
    setHostString(3200, "Host text");

    EXPECT_EQ(lookUp(3000), "Supply voltage");
    EXPECT_EQ(lookUp(3100), "Only in the second library");
    EXPECT_EQ(lookUp(3050), "First library") << "the first loaded library (and its first entry) wins";
    EXPECT_EQ(lookUp(3200), "Host text");
    EXPECT_EQ(lookUp(3101), "<untouched>") << "an entry without text is no text";
    EXPECT_EQ(lookUp(3999), "<untouched>");

    manager->unloadLanguageDLL("TestBrick");
    EXPECT_FALSE(isLoaded("TestBrick_ERC.DLL"));
    EXPECT_EQ(lookUp(3050), "Second library");
    EXPECT_EQ(lookUp(3000), "<untouched>");
}

// A second load of the same brick keeps one library with a count of two. The first unload only
// lowers the count, so 3001 still resolves, and the second unload removes the library.
TEST_F(LanguageManagerTest, ALibraryLoadedTwiceStaysUntilUnloadedTwice) {
    LanguageManager* manager = LanguageManager::instance();
    ASSERT_EQ(manager->loadLanguageDLL("TestBrick"), 1);
    ASSERT_EQ(manager->loadLanguageDLL("TestBrick"), 1);
    EXPECT_EQ(manager->loadedLibraryCount(), 1u);
    manager->unloadLanguageDLL("TestBrick");
    EXPECT_EQ(lookUp(3001), "Apply");
    manager->unloadLanguageDLL("TestBrick");
    EXPECT_EQ(lookUp(3001), "<untouched>");
    EXPECT_FALSE(isLoaded("TestBrick_ERC.DLL"));
    manager->unloadLanguageDLL("TestBrick"); // not loaded: nothing happens
    EXPECT_THAT(reports->messages(), IsEmpty());
}

// The name to unload is built from the language current at unload time, not the one used at load.
// Switching language first therefore leaves the English library loaded.
TEST_F(LanguageManagerTest, UnloadUsesTheCurrentLanguageSuffix) {
    LanguageManager* manager = LanguageManager::instance();
    ASSERT_EQ(manager->loadLanguageDLL("TestBrick"), 1);
    manager->setCurrentLanguage(1);
    manager->unloadLanguageDLL("TestBrick"); // names TestBrick_GRC.DLL, which is not loaded
    EXPECT_TRUE(isLoaded("TestBrick_ERC.DLL"));
}

// shutDown unloads every library. The next instance() call yields a manager back at language 0
// with nothing loaded.
TEST_F(LanguageManagerTest, ShutDownUnloadsEverythingAndANewManagerStartsInEnglish) {
    LanguageManager* manager = LanguageManager::instance();
    manager->setCurrentLanguage(1);
    ASSERT_EQ(manager->loadLanguageDLL("TestBrick"), 1);
    LanguageManager::shutDown();
    EXPECT_FALSE(isLoaded("TestBrick_GRC.DLL"));
    EXPECT_EQ(LanguageManager::instance()->getCurrentLanguage(), 0);
    EXPECT_EQ(LanguageManager::instance()->loadedLibraryCount(), 0u);
}

} // namespace
