// transmittertool's pages, progress window, texts and COM port question,
// handed to the HART side through its hooks.
#include "app/TransmitterToolHooks.h"

#include "app/AppResources.h"
#include "app/BasePage.h"
#include "app/ComPortDialog.h"
#include "app/FoundationHARTFactoryParametersPage.h"
#include "app/FoundationHARTOutputSetupPage.h"
#include "app/FoundationHARTProcessDataPage.h"
#include "app/ProgressDialog.h"
#include "app/ZelmarFieldSetupMainWindow.h"
#include "hart/FoundationHARTCommunicator.h"
#include "hart/HARTDLL_2013Component.h"

#include <QApplication>

namespace {

template <typename Page>
BasePage* makePage(int factoryMode) {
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
// silently.
class ConnectProgressWindow : public ConnectProgress {
public:
    ConnectProgressWindow() : dialog_(FoundationHARTCommunicator::connectProgressMessageId) {
        // Let the window paint before the first blocking call.
        BasePage::pumpMessagesFor(100);
        dialog_.setRange(FoundationHARTCommunicator::connectProgressSteps);
    }

private:
    ProgressDialog dialog_;
};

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
    HARTDLL_2013Component::setComPortChooser(&showComPortDialog);
}
