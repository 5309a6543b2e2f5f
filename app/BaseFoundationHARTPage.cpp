#include "app/BaseFoundationHARTPage.h"

#include "hart/FoundationHARTCommunicator.h"

void BaseFoundationHARTPage::createWindow(QWidget* parent, BaseCommunicator* newCommunicator) {
    BasePage::createWindow(parent, newCommunicator);
    hartCommunicator = dynamic_cast<FoundationHARTCommunicator*>(newCommunicator);
}
