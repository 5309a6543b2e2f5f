#pragma once
// Base of every page the main window hosts, every tab page and the COM port
// dialog: the page protocol the host drives (create, activate, commit), the
// communicator the page works with, texts put onto controls from the string
// table, and helpers that show a busy cursor and a status text in the main
// window.
#include "platform/ui/DialogBuilder.h"
#include "platform/ui/Window.h"

#include <QDialog>

#include <string>
#include <unordered_map>

class BaseCommunicator;
class QKeyEvent;

class BasePage : public QDialog, public platform::ui::Window {
public:
    // A page hosted in a window; createWindow makes its controls later.
    explicit BasePage(int factoryMode);
    // A dialog-style page on template `templateId`, owned by `parent`. It may
    // end itself with OK or Cancel. The communicator's notification target is
    // saved now and given back when the page is destroyed.
    BasePage(unsigned templateId, QWidget* parent, BaseCommunicator* communicator, int value);
    ~BasePage() override;

    // The page protocol, driven by the main window and by tab hosts.
    virtual void createWindow(QWidget* parent, BaseCommunicator* communicator);
    virtual void activate();
    virtual void commitPage();
    virtual void onCommunicatorNotify(unsigned wParam);
    virtual void applyTranslatedTexts();
    virtual void writeValues();
    virtual void registerTranslatedTexts();

    // Control `controlId` gets the text of string `stringId` when
    // applyTranslatedTexts runs; a later pair for the same control wins.
    void mapControlText(int controlId, int stringId);
    // Empties the status text and shows it in the main window's status bar.
    void clearStatusText();
    // Busy cursor (1) or normal cursor (0) in the main window.
    void postBusy(int busy);
    // Keeps the windows alive for `milliseconds`: processes pending events
    // without sleeping. Stops at once when the application is asked to quit
    // and leaves that request to the main loop, so the program still ends.
    static void pumpMessagesFor(unsigned milliseconds);

    // Makes the controls of a dialog-style page from its template (once).
    // False when the template could not be built (already reported).
    bool ensureCreated();
    // Runs a dialog-style page modally; -1 when its template failed.
    int exec() override;
    // OK and Cancel (also Enter and Escape) end only a dialog-style page.
    void accept() override;
    void reject() override;

    // The page's control with that id, or nullptr.
    QWidget* control(int id) const;
    // The size the page's template gives it in pixels: the least a host must
    // show of it (a smaller host scrolls it). Empty before the page is made.
    QSize templateSize() const { return templateSize_; }
    const std::string& getStatusText() const { return statusText; }
    int getFactoryMode() const { return factoryMode; }
    BaseCommunicator* getCommunicator() const { return communicator; }

protected:
    // Runs once before the controls are made: registers the translated texts;
    // derived pages call this first and then bind their member controls.
    virtual void doDataExchange(platform::ui::ControlBinder& dx);
    // Runs once the controls exist.
    virtual void onInitDialog();
    // Makes the page's controls from template `templateName`. A hosted page
    // becomes a hidden child window of `parent`.
    bool createFromTemplate(const std::string& templateName, QWidget* parent);
    void keyPressEvent(QKeyEvent* event) override;

    BaseCommunicator* communicator = nullptr;
    platform::MessageTarget* savedNotifyWindow = nullptr;
    unsigned savedNotifyMessage = 0;
    // Read by the main window when the status message arrives: lives as long
    // as the page.
    std::string statusText;
    int factoryMode = 0;
    int closesOnOkCancel = 0;
    std::unordered_map<int, int> textMap;

private:
    std::string templateName_;
    bool created_ = false;
    QSize templateSize_;
};
