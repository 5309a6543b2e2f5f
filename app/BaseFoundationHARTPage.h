#pragma once
// Base of every HART page and tab: holds the communicator also with its HART
// type, for the transmitter operations the pages run.
#include "app/BasePage.h"

#include <string>

class FoundationHARTCommunicator;

class BaseFoundationHARTPage : public BasePage {
public:
    using BasePage::BasePage;

    // Base behaviour, then hartCommunicator := the communicator. Pages call
    // this first and then make their window with createFromTemplate.
    void createWindow(QWidget* parent, BaseCommunicator* communicator) override;

    FoundationHARTCommunicator* getHARTCommunicator() const { return hartCommunicator; }

    // Reports a failed transmitter operation: `text`, and on a second line why
    // the transmitter refused the last command when it did.
    void reportFailure(const std::string& text) const;
    // `what`, followed by the refusal in brackets when the transmitter refused
    // the last command.
    std::string withRefusal(const std::string& what) const;

protected:
    // The same object as `communicator`, not owned; null when the page was
    // given a communicator of another kind.
    FoundationHARTCommunicator* hartCommunicator = nullptr;
};
