/*
 * Starts and ends the program. It reads ComType from the user's profile, builds the communicator
 * through a replaceable factory and starts it, then opens the main window maximized. The hooks are
 * installed in the constructor, before any communicator exists. Start-up can end early with an
 * exit status. exitInstance, which the destructor also runs, closes the window before it stops the
 * communicator.
 */
#include "app/ZelmarFieldSetupApp.h"

#include "app/TransmitterToolHooks.h"
#include "app/ZelmarFieldSetupMainWindow.h"
#include "hart/FoundationHARTCommunicator.h"
#include "platform/IniFile.h"
#include "platform/MessageTarget.h"
#include "platform/Numbers.h"
#include "platform/Paths.h"
#include "platform/Report.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QString>

namespace {

constexpr int hartComType = 0;

std::unique_ptr<BaseCommunicator> createForComType(int comType) {
    // Only ComType 0 gives a communicator; every other value yields null and ends start-up.
    if (comType == hartComType)
        return std::make_unique<FoundationHARTCommunicator>();
    return nullptr;
}

std::string programNameOf(const std::vector<std::string>& arguments) {
    if (arguments.empty() || arguments.front().empty())
        return "transmittertool";
    // Keeps only the file name, so "/opt/tool/setup" gives "setup" and the profile becomes
    // setup.ini in the user config directory.
    return QFileInfo(QString::fromStdString(arguments.front())).fileName().toStdString();
}

} // namespace

ZelmarFieldSetupApp::ZelmarFieldSetupApp() : ZelmarFieldSetupApp(createForComType) {}

ZelmarFieldSetupApp::ZelmarFieldSetupApp(CommunicatorFactory factory) : factory_(std::move(factory)) {
    // The communicator's pages, progress window, texts and COM port question.
    installTransmitterToolHooks();
}

ZelmarFieldSetupApp::~ZelmarFieldSetupApp() {
    exitInstance();
}

int ZelmarFieldSetupApp::initInstance(const std::vector<std::string>& arguments) {
    const std::string profile = profilePath(programNameOf(arguments));
    comType_ = readComType(profile);

    // The return value is ignored here; only a missing communicator stops start-up.
    createCommunicator();
    if (!communicator_) {
        // Nothing in this program works without a communicator.
        platform::report(platform::formatC("ComType %d in %s names no communicator; only 0 (Foundation HART) "
                                           "is available. Set ComType=0 in section [ComType] or remove the "
                                           "setting. The program ends.",
                                           comType_, profile.c_str()));
        exitCode_ = noCommunicatorExitCode;
        return 0;
    }
    // A termination request during the connect attempts ends start-up with status 0 and no window.
    if (quitRequested_) {
        exitCode_ = 0;
        return 0;
    }

    factoryMode_ = factoryModeOf(joinCommandLine(arguments));

    mainWindow_ = std::make_unique<ZelmarFieldSetupMainWindow>(communicator_.get(), factoryMode_);
    // Registered before create() so that the link-state and status-text messages the hooks post
    // through platform::mainWindow() find this window.
    platform::setMainWindow(mainWindow_.get());
    mainWindow_->create();
    // The size the window gets back when it is restored from maximized.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        mainWindow_->resize(screen->availableGeometry().size() * 3 / 4);
    mainWindow_->showMaximized();
    mainWindow_->update();
    return 1;
}

int ZelmarFieldSetupApp::createCommunicator() {
    communicator_ = factory_ ? factory_(comType_) : nullptr;
    if (!communicator_)
        return 0;
    communicator_->initialize();
    // The window opens whether or not the transmitter answered; the pages
    // report their own failures.
    return communicator_->start();
}

void ZelmarFieldSetupApp::exitInstance() {
    mainWindow_.reset();
    // The destructor calls this again; the reset window and the flag make the second call do
    // nothing.
    if (communicator_ && !stopped_) {
        stopped_ = true;
        communicator_->stop();
    }
}

std::string ZelmarFieldSetupApp::profilePath(const std::string& programName) {
    return platform::userConfigDir() + "/" + programName + ".ini";
}

int ZelmarFieldSetupApp::readComType(const std::string& profileFile) {
    return platform::iniInt(profileFile, "ComType", "ComType", 0);
}

int ZelmarFieldSetupApp::factoryModeOf(const std::string& commandLine) {
    // Example: "tool /F:1" gives 1, and "tool /f:1" gives 0.
    return commandLine.find("/F:") != std::string::npos ? 1 : 0;
}

std::string ZelmarFieldSetupApp::joinCommandLine(const std::vector<std::string>& arguments) {
    std::string line;
    // Example: {"tool", "/F:1"} becomes "tool /F:1"; no blank comes before the first argument.
    for (const std::string& argument : arguments) {
        if (!line.empty())
            line += ' ';
        line += argument;
    }
    return line;
}
