// transmittertool's pages, progress window, texts and COM port question,
// handed to the HART side through its hooks.
#include "app/TransmitterToolHooks.h"

#include "app/AppResources.h"
#include "app/BasePage.h"
#include "app/ComPortDialog.h"
#include "app/FoundationHARTFactoryParametersPage.h"
#include "app/FoundationHARTOutputSetupPage.h"
#include "app/FoundationHARTProcessDataPage.h"
#include "app/MainWindowMessages.h"
#include "app/ProgressDialog.h"
#include "app/ZelmarFieldSetupMainWindow.h"
#include "hart/FoundationHARTCommunicator.h"
#include "hart/HARTDLL_2013Component.h"
#include "platform/MessagePump.h"
#include "platform/MessageTarget.h"

#include <QApplication>
#include <QProgressBar>

#include <string>

namespace {

template <typename Page> BasePage* makePage(int factoryMode) {
    return new Page(factoryMode);
}

constexpr PageEntry pages[] = {
    {0, "General Parameters", true, &makePage<FoundationHARTFactoryParametersPage>},
    {103, "Process Data", false, &makePage<FoundationHARTProcessDataPage>},
    {137, "Output Setup", true, &makePage<FoundationHARTOutputSetupPage>},
};
static_assert(std::size(pages) == ZelmarFieldSetupMainWindow::pageCount);

bool hasWindowSystem() {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

// The connect sequence's progress window. Only a program with a window system
// gets one: hartctl and the tests run without a QApplication and connect
// silently. The bar advances with each attempt; Cancel ends the attempts (the
// window then opens without a transmitter, as after the last failed one).
class ConnectProgressWindow : public ConnectProgress {
public:
    ConnectProgressWindow() : dialog_(FoundationHARTCommunicator::connectProgressMessageId) {
        QObject::connect(&dialog_, &QDialog::rejected, [this] { cancelled_ = true; });
        // Let the window paint before the first blocking call.
        BasePage::pumpMessagesFor(100);
        dialog_.setRange(FoundationHARTCommunicator::connectProgressSteps);
    }

    void attemptDone(int attempt, int attempts) override {
        if (dialog_.progressBar != nullptr && attempts > 0) {
            dialog_.progressBar->setValue(FoundationHARTCommunicator::connectProgressSteps * attempt /
                                          attempts);
        }
        keepAlive();
    }
    void keepAlive() override { platform::pumpPendingMessages(); }
    bool cancelled() const override { return cancelled_; }

private:
    ProgressDialog dialog_;
    bool cancelled_ = false;
};

// Read by the main window when the status message arrives, so it lives on.
std::string portStatusText;

} // namespace

std::span<const PageEntry> transmitterToolPages() {
    return pages;
}

void installTransmitterToolHooks() {
    communicator_hooks::setPageTable(pages);
    communicator_hooks::setConnectProgress([]() -> std::unique_ptr<ConnectProgress> {
        if (!hasWindowSystem()) {
            return nullptr;
        }
        return std::make_unique<ConnectProgressWindow>();
    });
    communicator_hooks::setTextLookup(&loadAppString);
    // The status bar's lamp follows the exchanges; a missing serial device is
    // named in the status text.
    communicator_hooks::setLinkStateReport([](bool answered) {
        if (platform::MessageTarget* window = platform::mainWindow()) {
            window->post(linkStateMessage, answered ? 1 : 0, 0);
        }
    });
    communicator_hooks::setPortStatusReport([](const std::string& text) {
        portStatusText = text;
        if (platform::MessageTarget* window = platform::mainWindow()) {
            window->post(statusTextMessage, reinterpret_cast<std::uintptr_t>(&portStatusText), 0);
        }
    });
    HARTDLL_2013Component::setComPortChooser(&showComPortDialog);
}
