/*
 * Drives BrickLoader::createObject, which turns a brick name into "<name>.BRK", finds it on the
 * search path, loads it, looks up its ClassFactory and asks that for the named class. Each failure
 * is reported in one message. The tests check the refusal paths and that a refused or failed
 * library is unloaded again. They also check that a library stays loaded while any object it made
 * lives, how OSTREL_BRICK_PATH becomes the folder list, and that names with folder parts never
 * reach the lookup.
 */
#include "StationFixture.h"

#include "core/BaseComponent.h"
#include "core/SharedLibrary.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

class BrickLoaderTest : public StationFixture {
protected:
    // A folder of this test's own, for files that must not be real libraries.
    std::string makeFolder(const std::string& name) {
        const std::string folder = dir_ + "/" + name;
        std::filesystem::create_directories(folder);
        return folder;
    }

    static void writeFile(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
};

// The library loads but has no ClassFactory, so the error comes from the entry-point lookup, not
// from loading.
TEST_F(BrickLoaderTest, RefusesAFileWithoutClassFactory) {
    EXPECT_EQ(BrickLoader::createObject("NotABrick", "RecordingComponent"), nullptr);
    EXPECT_THAT(
        reports->messages(),
        ElementsAre("Error finding entry point 'ClassFactory' in library 'NotABrick.BRK'. Error = 127"));
    EXPECT_FALSE(isLoaded("NotABrick.BRK")) << "a refused file stays loaded";
}

// The garbage folder comes first on the path, so Garbage.BRK is found there and fails to load
// rather than failing to be found.
TEST_F(BrickLoaderTest, RefusesAFileThatIsNoSharedObject) {
    const std::string folder = makeFolder("garbage");
    writeFile(folder + "/Garbage.BRK", "MZ this is no ELF file");
    ::setenv("OSTREL_BRICK_PATH", (folder + ":" + TEST_BRICK_DIR).c_str(), 1);
    EXPECT_EQ(BrickLoader::createObject("Garbage", "RecordingComponent"), nullptr);
    EXPECT_THAT(reports->messages(), ElementsAre("Error loading library 'Garbage.BRK'. Error = 193"));
}

// A failing factory is reported with class and library. With a slot the report adds the slot and
// the factory's own text; without one it ends in a fixed sentence. Neither case leaves an object
// alive or the library loaded.
TEST_F(BrickLoaderTest, AThrowingFactoryFailsLikeOneThatReturnsNothing) {
    EXPECT_EQ(BrickLoader::createObject("TestBrick", "ThrowingComponent", {}, 5), nullptr);
    EXPECT_EQ(BrickLoader::createObject("TestBrick", "ThrowingSomething"), nullptr);
    EXPECT_THAT(reports->messages(),
                ElementsAre("Class 'ThrowingComponent' could not be created by library 'TestBrick.BRK'. "
                            "Component slot 5: the class factory failed: no calibration table",
                            "Class 'ThrowingSomething' could not be created by library 'TestBrick.BRK'. "
                            "The class factory failed."));
    EXPECT_EQ(BrickLoader::liveObjectCount(), 0u);
    EXPECT_FALSE(isLoaded("TestBrick.BRK")) << "a failed creation keeps its brick loaded";
}

// Both names are refused with a report before any file is sought, the overlong one shortened in
// the report; a name of exactly brickNameMax is allowed, reaches the lookup and fails as not
// found.
TEST_F(BrickLoaderTest, EmptyAndOverlongNamesAreRefusedBeforeAnyLookUp) {
    const std::string overlong(brickNameMax + 1, 'B');
    for (const std::string& name : {std::string(), overlong}) {
        EXPECT_EQ(BrickLoader::createObject(name, "RecordingComponent", {}, 3), nullptr);
    }
    ASSERT_EQ(reports->messages().size(), 2u);
    EXPECT_EQ(reports->messages()[0],
              "Brick name '' for class 'RecordingComponent' (component slot 3) is not "
              "usable: it must have 1 to 251 characters.");
    EXPECT_THAT(reports->messages()[1],
                HasSubstr("BBB...' for class 'RecordingComponent' (component slot 3)"));
    EXPECT_FALSE(isLoaded(".BRK"));
    // The longest name is looked up as usual (and is simply not there).
    EXPECT_EQ(BrickLoader::createObject(std::string(brickNameMax, 'B'), "RecordingComponent"), nullptr);
    EXPECT_THAT(reports->messages().back(), HasSubstr("Error = 126"));
}

TEST_F(BrickLoaderTest, TheTraceNamesBrickAndSlotBeforeTheFactoryRuns) {
    // A factory that ends the program leaves the trace line as its only word.
    const std::string traceFile = dir_ + "/trace.txt";
    // The factory runs in a forked child so its end does not end the test run; the trace variable
    // is set only in the child, and the line must be in the file before the factory runs.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setenv("OSTREL_TRACE", traceFile.c_str(), 1);
        BrickLoader::createObject("TestBrick", "CrashingComponent", {}, 7);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Only a clean exit 0 would mean the factory returned; a crash or any other status passes.
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the factory returned";
    std::ifstream in(traceFile);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_THAT(text, HasSubstr("loading brick TestBrick for slot 7 (class CrashingComponent)\n"));
}

// The after-load step gets the file name; returning false stops creation before the factory, so
// nothing is made, nothing destroyed, and the library is unloaded again.
TEST_F(BrickLoaderTest, AFailingAfterLoadStepStopsBeforeTheFactory) {
    std::string seenFile;
    CObject* object =
        BrickLoader::createObject("TestBrick", "RecordingComponent", [&](const std::string& file) {
            seenFile = file;
            return false;
        });
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(seenFile, "TestBrick.BRK");
    EXPECT_EQ(brickJournalCount("destroyed"), 0) << "the factory ran although the step failed";
    EXPECT_FALSE(isLoaded("TestBrick.BRK"));
}

// Each object holds the library. Deleting the first keeps it loaded; deleting the last records
// both destructions in the brick's journal and unloads it, without reports.
TEST_F(BrickLoaderTest, BrickStaysLoadedWhileAnyObjectItMadeLives) {
    CObject* first = BrickLoader::createObject("TestBrick", "RecordingComponent");
    CObject* second = BrickLoader::createObject("TestBrick", "RecordingComponent");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(BrickLoader::liveObjectCount(), 2u);
    EXPECT_TRUE(isLoaded("TestBrick.BRK"));

    deleteBrickObject(first);
    EXPECT_TRUE(isLoaded("TestBrick.BRK")) << "unloaded while an object of it lives";
    // The survivor's code still runs (its destructor lives in the brick).
    EXPECT_EQ(static_cast<BaseComponent*>(second)->executeCommand(900, ""), 900);

    deleteBrickObject(second);
    EXPECT_EQ(brickJournalCount("destroyed"), 2);
    EXPECT_EQ(BrickLoader::liveObjectCount(), 0u);
    EXPECT_FALSE(isLoaded("TestBrick.BRK"));
    EXPECT_THAT(reports->messages(), IsEmpty());
}

// The variable is split on ':' with empty parts dropped, then the program's folder is appended;
// lookup takes the first folder holding a regular file of that name.
TEST_F(BrickLoaderTest, SearchPathTakesTheFirstFolderHoldingTheFile) {
    const std::string a = makeFolder("a");
    const std::string b = makeFolder("b");
    writeFile(b + "/Only.BRK", "b");
    writeFile(a + "/Both.BRK", "a");
    writeFile(b + "/Both.BRK", "b");
    // Empty parts of the list are skipped, not taken as the current folder.
    ::setenv("OSTREL_BRICK_PATH", ("::" + a + "::" + b + ":").c_str(), 1);

    const std::vector<std::string> path = brickSearchPath();
    ASSERT_GE(path.size(), 3u);
    EXPECT_EQ(path[0], a);
    EXPECT_EQ(path[1], b);
    EXPECT_EQ(path.size(), 3u) << "the program's folder comes last";

    EXPECT_EQ(findOnBrickPath("Both.BRK"), a + "/Both.BRK");
    EXPECT_EQ(findOnBrickPath("Only.BRK"), b + "/Only.BRK");
    EXPECT_EQ(findOnBrickPath("Missing.BRK"), "");
    // A directory of that name is no library.
    makeFolder("a/Dir.BRK");
    EXPECT_EQ(findOnBrickPath("Dir.BRK"), "");
}

// A name with a separator, a parent step, an absolute path or nothing at all is never searched,
// even when the file exists below a search folder; createObject then reports it as not found.
TEST_F(BrickLoaderTest, NamesWithAFolderPartAreNeverLookedUp) {
    const std::string a = makeFolder("a");
    makeFolder("a/sub");
    writeFile(a + "/sub/Inner.BRK", "x");
    ::setenv("OSTREL_BRICK_PATH", a.c_str(), 1);
    for (const char* name : {"sub/Inner.BRK", "../a/sub/Inner.BRK", "", "/etc/passwd"}) {
        EXPECT_EQ(findOnBrickPath(name), "") << name;
    }
    EXPECT_EQ(BrickLoader::createObject("sub/Inner", "X"), nullptr);
    EXPECT_THAT(reports->messages(), ElementsAre("Error loading library 'sub/Inner.BRK'. Error = 126"));
}

// Without the variable only the program's folder is searched, shown by finding the test binary
// there.
TEST_F(BrickLoaderTest, TheProgramsFolderIsSearchedWithoutTheVariable) {
    ::unsetenv("OSTREL_BRICK_PATH");
    const std::vector<std::string> path = brickSearchPath();
    ASSERT_EQ(path.size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(path[0] + "/core_testmanager_test")) << path[0];
}

} // namespace
