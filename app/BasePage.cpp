/*
 * Runs the page protocol shared by hosted pages and dialog-style pages. createFromTemplate calls
 * doDataExchange before building, onInitDialog after a successful build, and marks the page
 * created so later calls do nothing. Dialog-style pages (closesOnOkCancel 1) run modally through
 * exec, which builds them first. Hosted pages become hidden child widgets and ignore accept and
 * reject. Status text and busy state reach the main window as posted messages.
 */
#include "app/BasePage.h"

#include "app/AppResources.h"
#include "app/MainWindowMessages.h"
#include "hart/BaseCommunicator.h"
#include "platform/Clock.h"
#include "platform/MessagePump.h"
#include "platform/MessageTarget.h"

#include <QKeyEvent>
#include <QPushButton>

// Leaves closesOnOkCancel at 0 and the template name empty, so this page is built only through an
// explicit createFromTemplate call.
BasePage::BasePage(int factoryMode) : QDialog(nullptr), factoryMode(factoryMode) {
    textMap.reserve(10);
}

BasePage::BasePage(unsigned templateId, QWidget* parent, BaseCommunicator* communicator, int value)
    : QDialog(parent), communicator(communicator), factoryMode(value), closesOnOkCancel(1),
      templateName_(std::to_string(templateId)) {
    textMap.reserve(10);
    if (communicator != nullptr) {
        savedNotifyWindow = communicator->getNotifyTarget(savedNotifyMessage);
    }
}

BasePage::~BasePage() {
    // Restores only when both a target and a message were saved; a page without a communicator
    // leaves both at their defaults.
    if (savedNotifyWindow != nullptr && savedNotifyMessage != 0) {
        communicator->setNotifyTarget(savedNotifyWindow, savedNotifyMessage);
    }
    textMap.clear();
}

void BasePage::createWindow(QWidget*, BaseCommunicator* newCommunicator) {
    communicator = newCommunicator;
}

void BasePage::activate() {}

void BasePage::commitPage() {}

void BasePage::onCommunicatorNotify(unsigned) {}

void BasePage::applyTranslatedTexts() {
    for (const auto& [controlId, stringId] : textMap) {
        QWidget* target = control(controlId);
        std::string text;
        // Controls missing from the page, negative string ids and ids absent from the table are
        // skipped without a report.
        if (target != nullptr && stringId >= 0 && loadAppString(static_cast<unsigned>(stringId), text)) {
            platform::ui::setControlText(*target, text);
        }
    }
}

void BasePage::writeValues() {}

void BasePage::registerTranslatedTexts() {}

void BasePage::mapControlText(int controlId, int stringId) {
    textMap[controlId] = stringId;
}

void BasePage::clearStatusText() {
    statusText.clear();
    if (platform::MessageTarget* main = platform::mainWindow()) {
        // Posts the address of statusText, not a copy, so the main window reads the text when it
        // handles the message.
        main->post(statusTextMessage, reinterpret_cast<std::uintptr_t>(&statusText), 0);
    }
}

void BasePage::postBusy(int busy) {
    if (platform::MessageTarget* main = platform::mainWindow()) {
        main->post(busyCursorMessage, static_cast<std::uintptr_t>(busy), 0);
    }
}

void BasePage::pumpMessagesFor(unsigned milliseconds) {
    platform::Clock& clock = platform::clock();
    const std::uint64_t start = clock.nowMs();
    if (!platform::hasMessagePump()) {
        // A program without windows has nothing to process: let the time pass.
        clock.sleepMs(milliseconds);
        return;
    }
    // Pumps until `milliseconds` have passed since `start`: with 500 it stops once nowMs reaches
    // start + 500.
    while (clock.nowMs() - start < milliseconds) {
        if (!platform::pumpPendingMessages()) {
            return; // quit requested: the main loop ends the program
        }
    }
}

bool BasePage::ensureCreated() {
    if (created_) {
        return true;
    }
    return createFromTemplate(templateName_, parentWidget());
}

int BasePage::exec() {
    // buildAppDialog has already reported the failure; -1 tells the caller that no dialog ran.
    if (!ensureCreated()) {
        return -1;
    }
    return QDialog::exec();
}

void BasePage::accept() {
    // A hosted page (0) ignores OK and Cancel, so Enter or Escape inside a host does not close it.
    if (closesOnOkCancel == 1) {
        QDialog::accept();
    }
}

void BasePage::reject() {
    if (closesOnOkCancel == 1) {
        QDialog::reject();
    }
}

QWidget* BasePage::control(int id) const {
    return platform::ui::findControl(*this, id);
}

void BasePage::doDataExchange(platform::ui::ControlBinder&) {
    registerTranslatedTexts();
}

void BasePage::onInitDialog() {}

bool BasePage::createFromTemplate(const std::string& templateName, QWidget* parent) {
    if (created_) {
        return true;
    }
    // A hosted page becomes a plain child widget instead of a top-level dialog, and stays hidden
    // until its host shows it.
    if (closesOnOkCancel != 1) {
        setParent(parent, Qt::Widget);
        hide();
    }
    platform::ui::ControlBinder binder;
    // Runs before the build, so the binder holds the page's bindings when the template is built.
    doDataExchange(binder);
    if (!buildAppDialog(*this, templateName, binder)) {
        return false;
    }
    // Set only after a successful build, so a later call can try again after a failure.
    created_ = true;
    templateSize_ = size();
    onInitDialog();
    return true;
}

void BasePage::keyPressEvent(QKeyEvent* event) {
    // Enter without a default button still means OK, as in every dialog of the
    // original platform; accept() decides whether the page ends.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        // Direct children only, so buttons inside nested widgets are not taken as the page's
        // default.
        const auto buttons = findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly);
        for (QPushButton* button : buttons) {
            if (button->isDefault() && button->isVisible()) {
                if (button->isEnabled()) {
                    button->click();
                }
                // A visible but disabled default button still takes Enter, so accept does not run
                // either.
                return;
            }
        }
        // Without a visible default button, Enter acts as OK, which closes only dialog-style
        // pages.
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
