/*
 * Gives HART pages a typed pointer to their communicator and adds the transmitter's last refusal,
 * when there is one, to failure texts.
 */
#include "app/BaseFoundationHARTPage.h"

#include "hart/FoundationHARTCommunicator.h"
#include "platform/Report.h"

void BaseFoundationHARTPage::createWindow(QWidget* parent, BaseCommunicator* newCommunicator) {
    BasePage::createWindow(parent, newCommunicator);
    // dynamic_cast gives null for a communicator of another kind; both helpers below check for
    // that before asking for a refusal.
    hartCommunicator = dynamic_cast<FoundationHARTCommunicator*>(newCommunicator);
}

void BaseFoundationHARTPage::reportFailure(const std::string& text) const {
    const std::string reason = hartCommunicator != nullptr ? hartCommunicator->lastRefusal() : std::string();
    platform::report(reason.empty() ? text : text + "\n" + reason);
}

std::string BaseFoundationHARTPage::withRefusal(const std::string& what) const {
    const std::string reason = hartCommunicator != nullptr ? hartCommunicator->lastRefusal() : std::string();
    // With `what` "Write failed" and refusal "busy" this gives "Write failed (busy)".
    return reason.empty() ? what : what + " (" + reason + ")";
}
