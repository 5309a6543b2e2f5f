#pragma once
// A thin operator window over an instrument's commands: each button of its
// template sends one command (with a fixed text or the text of an edit
// field) and may show value 0 afterwards. Meter and counter dialogs are
// tables of such buttons. A button never waits for the instrument: while
// another thread runs a command on it, the press is reported as busy.
#include "dialogs/BaseDialog.h"

#include <span>
#include <string>

class BaseComponent;

class InstrumentCommandDialog : public BaseDialog {
public:
    struct Button {
        int controlId;
        int command;
        const char* text = ""; // the command's text when no field is named
        int textField = -1;    // an edit whose text is sent instead
        bool showsValue = false;
    };

    // Builds template `templateName` for `owner` (a component) and connects
    // every button of `buttons`. `valueDisplay` and `statusLine` are statics.
    void makeCommandDialog(QWidget* parent, CObject* owner, const char* templateName,
                           std::span<const Button> buttons, int valueDisplay, int statusLine);

    // Runs one button's command as a press does; the status line and value
    // display show the outcome. Also for tests that press by id.
    void press(const Button& button);

private:
    BaseComponent* component = nullptr;
    int valueDisplayId = -1;
    int statusLineId = -1;
};
