// The application object: the ComType setting, the factory switch, the order
// of start-up and a communicator stopped exactly once.
#include "FakeCommunicator.h"

#include "app/ZelmarFieldSetupApp.h"
#include "app/ZelmarFieldSetupMainWindow.h"
#include "platform/Report.h"
#include "support/ReportCapture.h"
#include "support/ScopedEnv.h"
#include "support/TempStation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

using namespace apptest;
namespace fs = std::filesystem;

namespace {

// A private config folder for the test, with an optional profile file.
class ConfigHome {
public:
    // Writes the text to <program>.ini in the test's config folder and returns the path, which the
    // test compares with ZelmarFieldSetupApp::profilePath.
    std::string writeProfile(const std::string& program, const std::string& text) const {
        const fs::path path = dir() / (program + ".ini");
        std::ofstream(path) << text;
        return path.string();
    }
    fs::path dir() const { return station_.configHome(); }

private:
    stationtest::TempStation station_;
    // Declared after station_, so it is built from the existing station's folder; members are
    // destroyed in reverse, so the variable is restored before the station goes away.
    ScopedEnv configHome_{"XDG_CONFIG_HOME", station_.configHome()};
};

// The cases show the parsing rules: only the key in a [ComType] section counts, names match in any
// case and with blanks, a leading integer is taken ("2 spare" gives 2), and anything else gives 0.
TEST(ComTypeSettingTest, ReadsSectionAndKeyWithZeroAsDefault) {
    ConfigHome home;
    struct Case {
        const char* name;
        std::optional<std::string> profile;
        int expected;
    };
    const Case cases[] = {
        {"no profile file", std::nullopt, 0},
        {"no ComType key", "[ComType]\nOther=4\n", 0},
        {"key in another section", "[General]\nComType=3\n", 0},
        {"HART", "[ComType]\nComType=0\n", 0},
        {"other communicator", "[ComType]\nComType=1\n", 1},
        {"leading number", "[ComType]\nComType=2 spare\n", 2},
        {"no number", "[ComType]\nComType=serial\n", 0},
        {"names in any case, blanks, comments", "; chosen by the installer\n[comtype]\n  COMTYPE = 4\n", 4},
        {"later sections do not count", "[ComType]\n[Other]\nComType=5\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = ZelmarFieldSetupApp::profilePath("toolx");
        // The file is removed first so a case without a profile does not read the previous case's
        // file.
        fs::remove(path);
        if (c.profile) {
            EXPECT_EQ(home.writeProfile("toolx", *c.profile), path);
        }
        EXPECT_EQ(ZelmarFieldSetupApp::readComType(path), c.expected);
    }
    EXPECT_EQ(ZelmarFieldSetupApp::profilePath("transmittertool"),
              (home.dir() / "transmittertool.ini").string());
}

// The switch is the exact text "/F:" anywhere in the joined command line, so "transmittertool/F:"
// counts while "/f:" and "/F" do not.
TEST(FactorySwitchTest, OnlyExactSlashCapitalFColonCounts) {
    const std::pair<const char*, int> cases[] = {
        {"/F:", 1}, {"/F:1", 1}, {"x /F: y", 1}, {"transmittertool/F:", 1},
        {"/f:", 0}, {"/F", 0},   {"F:", 0},      {"", 0},
    };
    for (const auto& [line, expected] : cases)
        EXPECT_EQ(ZelmarFieldSetupApp::factoryModeOf(line), expected) << '"' << line << '"';
    // Arguments are joined with single spaces, program name included.
    EXPECT_EQ(ZelmarFieldSetupApp::joinCommandLine({"transmittertool", "x", "/F:"}), "transmittertool x /F:");
}

class AppStartTest : public ::testing::Test {
protected:
    // The factory records the ComType it was asked for and makes a FakeCommunicator writing to the
    // journal only for ComType 0; for any other type it returns null.
    ZelmarFieldSetupApp::CommunicatorFactory recordingFactory(int startResult = 1) {
        return [this, startResult](int comType) -> std::unique_ptr<BaseCommunicator> {
            askedComType = comType;
            if (comType != 0)
                return nullptr;
            auto communicator = std::make_unique<FakeCommunicator>(journal);
            communicator->startResult = startResult;
            return communicator;
        };
    }
    // Clears the process-wide main window so no later test sees a pointer to a destroyed window.
    void TearDown() override { platform::setMainWindow(nullptr); }

    ConfigHome home;
    Journal journal;
    // -1 means the factory was never called.
    int askedComType = -1;
};

TEST_F(AppStartTest, StartsCommunicatorBeforeWindowAndStopsItOnce) {
    {
        ZelmarFieldSetupApp app(recordingFactory());
        ASSERT_EQ(app.initInstance({"/usr/bin/transmittertool", "/F:"}), 1);
        EXPECT_EQ(askedComType, 0);
        EXPECT_EQ(app.factoryMode(), 1);
        ASSERT_NE(app.mainWindow(), nullptr);
        EXPECT_EQ(platform::mainWindow(), app.mainWindow());
        EXPECT_TRUE(app.mainWindow()->isVisible());
        EXPECT_TRUE(app.mainWindow()->isMaximized());
        EXPECT_EQ(app.mainWindow()->factoryMode(), 1);
        // The communicator is initialised and started before the window creates its first page.
        const Journal expectedStart{"initialize", "start", "createPage 0 1"};
        EXPECT_EQ(Journal(journal.begin(), journal.begin() + 3), expectedStart);

        app.exitInstance();
        EXPECT_EQ(app.mainWindow(), nullptr);
        EXPECT_EQ(platform::mainWindow(), nullptr);
        // A second exitInstance, and the destructor after it, must not stop the communicator
        // again; the count after the scope checks this.
        app.exitInstance();
    }
    EXPECT_EQ(entriesStartingWith(journal, "stop").size(), 1U) << "exit and destruction stop it once in all";
    // The window and its pages go before the communicator stops.
    EXPECT_EQ(entriesStartingWith(journal, "stop"), Journal{"stop, live pages 0"});
}

// A start() result of 0 still gives a visible window and a successful initInstance.
TEST_F(AppStartTest, WindowOpensWhenTransmitterDoesNotAnswer) {
    ZelmarFieldSetupApp app(recordingFactory(0));
    ASSERT_EQ(app.initInstance({"transmittertool"}), 1);
    EXPECT_EQ(app.factoryMode(), 0);
    ASSERT_NE(app.mainWindow(), nullptr);
    EXPECT_TRUE(app.mainWindow()->isVisible());
}

// With ComType 1 the factory returns null: initInstance fails with noCommunicatorExitCode, no
// window opens, and exactly one report names the ComType and the profile path; the journal stays
// empty because no communicator exists.
TEST_F(AppStartTest, OtherComTypeExplainsAndEndsWithoutWindow) {
    const std::string profile = home.writeProfile("transmittertool", "[ComType]\nComType=1\n");
    platform::ReportCapture reports;
    ZelmarFieldSetupApp app(recordingFactory());
    EXPECT_EQ(app.initInstance({"/opt/station/bin/transmittertool"}), 0);
    EXPECT_EQ(askedComType, 1);
    EXPECT_EQ(app.mainWindow(), nullptr);
    EXPECT_EQ(app.communicator(), nullptr);
    EXPECT_EQ(app.exitCode(), ZelmarFieldSetupApp::noCommunicatorExitCode);
    ASSERT_EQ(reports.messages().size(), 1U);
    EXPECT_NE(reports.messages()[0].find("ComType 1"), std::string::npos) << reports.messages()[0];
    EXPECT_NE(reports.messages()[0].find(profile), std::string::npos) << reports.messages()[0];
    EXPECT_TRUE(journal.empty());
}

TEST_F(AppStartTest, TerminationRequestDuringStartUpOpensNoWindow) {
    ZelmarFieldSetupApp app([&](int) -> std::unique_ptr<BaseCommunicator> {
        auto communicator = std::make_unique<FakeCommunicator>(journal);
        return communicator;
    });
    // The quit request comes before initInstance, which then ends with exit code 0 and no window,
    // yet the communicator it made is still stopped exactly once.
    app.requestQuit();
    EXPECT_EQ(app.initInstance({"transmittertool"}), 0);
    EXPECT_EQ(app.exitCode(), 0);
    EXPECT_EQ(app.mainWindow(), nullptr);
    app.exitInstance();
    EXPECT_EQ(entriesStartingWith(journal, "stop").size(), 1U);
}

} // namespace
