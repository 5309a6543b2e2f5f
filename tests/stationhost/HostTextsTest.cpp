// The host's string tables: the language chosen at start-up, German texts
// that take the same arguments as the English ones, and a text for every
// message number the framework and the brick format.
#include "stationhost/session/HostTexts.h"

#include "core/HostStrings.h"
#include "core/LanguageLibrary.h"
#include "core/LanguageManager.h"
#include "support/ScopedEnv.h"

#include <dlfcn.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using ::testing::IsEmpty;

namespace {

// The printf conversions of a text, in order ("%d", "%s", ...), without "%%".
std::vector<char> conversions(const std::string& text) {
    // Group 3 is the conversion letter, and groups 1 and 2 hold flags, width, precision and
    // length, which are ignored. "%5.1f s, %d%%" gives {'f', 'd'}.
    static const std::regex conversion("%([-+ #0]*[0-9]*(\\.[0-9]+)?[hlLqjzt]*)([diouxXeEfFgGaAcs%])");
    std::vector<char> out;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), conversion); it != std::sregex_iterator();
         ++it) {
        char letter = (*it)[3].str()[0];
        if (letter == '%') {
            continue;
        }
        // The formatter treats these alike.
        if (std::string("iouxXc").find(letter) != std::string::npos) {
            // Folds each letter into one class, so "%i" in one language matches "%d" in the other.
            letter = 'd';
        } else if (std::string("eEfFgGaA").find(letter) != std::string::npos) {
            letter = 'f';
        }
        out.push_back(letter);
    }
    return out;
}

class HostTexts : public ::testing::Test {
protected:
    // Clears the installed provider so that the language a test chose does not carry over into the
    // next test.
    void TearDown() override { setHostStringProvider({}); }
};

TEST_F(HostTexts, LanguageChosenAtStartUpWithEnglishForTheRest) {
    struct Case {
        int language;
        unsigned id;
        const char* expected;
    };
    const Case cases[] = {
        {stationhost::hostLanguageGerman, 41, "Testdauer: 12 Sekunden"},
        {stationhost::hostLanguageEnglish, 41, "Test duration: 12 seconds"},
        {stationhost::hostLanguageGerman, 1044, "Encoder card status 12"}, // no German: the English text
        {stationhost::hostLanguageEnglish, 1055, "The motion controller on COM12 does not answer"},
        {7, 41, "Test duration: 12 seconds"}, // an unknown language counts as English
    };
    for (const Case& c : cases) {
        // Switches the active table; formatHostMessage then fills in 12 from the chosen language,
        // or from English where that table has no entry.
        stationhost::installHostStrings(c.language);
        EXPECT_EQ(formatHostMessage(c.id, 12), c.expected) << c.language << " " << c.id;
    }
}

TEST_F(HostTexts, GermanTextsTakeTheArgumentsOfTheEnglishOnes) {
    // Covers ids below 3000, the range the host owns, as the check further down also relies on.
    for (unsigned id = 0; id < 3000; ++id) {
        std::optional<std::string> german = stationhost::hostText(id, stationhost::hostLanguageGerman);
        std::optional<std::string> english = stationhost::hostText(id, stationhost::hostLanguageEnglish);
        if (!english) {
            english = findHostString(id); // the framework's default
        }
        // Skips ids that have no German text or whose German text matches the English one, since
        // there is nothing to compare.
        if (!german || *german == english.value_or("")) {
            continue;
        }
        ASSERT_TRUE(english.has_value()) << "German text " << id << " has no English one";
        // Compares the normalised lists, so the order and class of the arguments must agree, not
        // just their number.
        EXPECT_EQ(conversions(*german), conversions(*english))
            << id << ": '" << *german << "' / '" << *english << "'";
    }
}

// The numbers formatted in the tree's sources (framework and device classes).
std::set<unsigned> formattedNumbers() {
    // Captures only a decimal literal given as the first argument; calls that pass a named
    // constant are not collected.
    static const std::regex call("(formatHostMessage|putMsg|loadString|hostString)\\(\\s*([0-9]+)\\s*[,)]");
    std::set<unsigned> numbers;
    for (const char* folder : {"core", "profiles", "database", "electronics", "devices", "platform"}) {
        for (const auto& entry :
             std::filesystem::recursive_directory_iterator(std::string(SOURCE_DIR) + "/" + folder)) {
            if (entry.path().extension() != ".cpp" && entry.path().extension() != ".h") {
                continue;
            }
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            const std::string source = text.str();
            for (auto it = std::sregex_iterator(source.begin(), source.end(), call);
                 it != std::sregex_iterator(); ++it) {
                // The set removes numbers that appear in more than one place.
                numbers.insert(static_cast<unsigned>(std::stoul((*it)[2].str())));
            }
        }
    }
    return numbers;
}

TEST_F(HostTexts, EveryFormattedNumberHasAText) {
    const std::set<unsigned> numbers = formattedNumbers();
    // With a wrong SOURCE_DIR the set would be empty and the check below would pass without
    // testing anything.
    ASSERT_FALSE(numbers.empty()) << "no sources found below " << SOURCE_DIR;
    for (int language : {stationhost::hostLanguageEnglish, stationhost::hostLanguageGerman}) {
        stationhost::installHostStrings(language);
        std::vector<unsigned> missing;
        for (unsigned id : numbers) {
            if (id < 3000 && !findHostString(id)) { // 3000 and up belong to the bricks' language libraries
                missing.push_back(id);
            }
        }
        EXPECT_THAT(missing, IsEmpty()) << "language " << language;
    }
}

TEST(TransmitterBrickTexts, LoadedByTheLanguageManagerWithIdsInTheBricksRange) {
    // Points the brick search path at the build's binary folder for the loads below.
    ScopedEnv bricks("OSTREL_BRICK_PATH", STATION_BIN_DIR);
    // A result of 1 means the brick's language library was loaded.
    ASSERT_EQ(LanguageManager::instance()->loadLanguageDLL("OstrelTest_Zelmar"), 1);
    std::string text;
    // Id 3048 is found through the general loadString lookup once the manager has the brick's
    // table.
    EXPECT_TRUE(loadString(3048, text));
    EXPECT_EQ(text, "Is the temperature sensor cable connected?");
    LanguageManager::shutDown();

    // Opens the library directly to read its whole table. RTLD_LOCAL keeps its symbols out of the
    // global namespace.
    void* library = ::dlopen(STATION_BIN_DIR "/OstrelTest_Zelmar_ERC.DLL", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    auto table = reinterpret_cast<OstrelStringTableFunction>(::dlsym(library, OSTREL_STRING_TABLE_SYMBOL));
    ASSERT_NE(table, nullptr);
    int count = 0;
    // The exported function returns the entries and writes how many there are into count.
    const OstrelStringEntry* entries = table(&count);
    std::set<unsigned> seen;
    for (int i = 0; i < count; ++i) {
        EXPECT_GE(entries[i].id, 3000u) << entries[i].text;
        EXPECT_LE(entries[i].id, 3099u) << entries[i].text;
        // set::insert reports false for an id it already holds, which flags a duplicate.
        EXPECT_TRUE(seen.insert(entries[i].id).second) << "id " << entries[i].id << " given twice";
        EXPECT_NE(entries[i].text, nullptr);
    }
    ::dlclose(library);
}

} // namespace
