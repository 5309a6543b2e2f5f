#pragma once
// The application object of transmittertool: picks the communicator from the
// "ComType" setting, starts it before any window exists, reads the factory
// switch, opens the main window, and stops the communicator at exit.
#include "core/CObject.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class BaseCommunicator;
class ZelmarFieldSetupMainWindow;

class ZelmarFieldSetupApp : public CObject {
public:
    // Creates the communicator for a ComType, or null when it names none.
    using CommunicatorFactory = std::function<std::unique_ptr<BaseCommunicator>(int comType)>;

    // Exit status when start-up ends the program before the main window opens.
    static constexpr int noCommunicatorExitCode = 2;

    ZelmarFieldSetupApp();
    explicit ZelmarFieldSetupApp(CommunicatorFactory factory);
    ~ZelmarFieldSetupApp() override;
    ZelmarFieldSetupApp(const ZelmarFieldSetupApp&) = delete;
    ZelmarFieldSetupApp& operator=(const ZelmarFieldSetupApp&) = delete;

    // Start-up. `arguments` is the command line, the program's name first.
    // Returns 1 when the main window is open; otherwise the program ends and
    // exitCode() says with which status.
    int initInstance(const std::vector<std::string>& arguments);
    // Closes the window (pages first) and stops the communicator, once.
    void exitInstance();
    // Start-up is ending early (a termination request before the window opened).
    void requestQuit() { quitRequested_ = true; }

    int comType() const { return comType_; }
    int factoryMode() const { return factoryMode_; }
    BaseCommunicator* communicator() const { return communicator_.get(); }
    ZelmarFieldSetupMainWindow* mainWindow() const { return mainWindow_.get(); }
    int exitCode() const { return exitCode_; }

    // The private profile of program `programName`: <user config>/<name>.ini.
    static std::string profilePath(const std::string& programName);
    // "ComType" of section "ComType" in that file; 0 when the file, the key or
    // a number is missing.
    static int readComType(const std::string& profileFile);
    // 1 when the command line holds "/F:" anywhere (case-sensitive), else 0.
    static int factoryModeOf(const std::string& commandLine);
    // The command line as one text, arguments separated by blanks.
    static std::string joinCommandLine(const std::vector<std::string>& arguments);

private:
    int createCommunicator();

    CommunicatorFactory factory_;
    int comType_ = 0;
    int factoryMode_ = 0;
    std::unique_ptr<BaseCommunicator> communicator_;
    std::unique_ptr<ZelmarFieldSetupMainWindow> mainWindow_;
    bool stopped_ = false;
    bool quitRequested_ = false;
    int exitCode_ = 0;
};
