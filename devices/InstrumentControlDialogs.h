#pragma once
// The thin control dialogs of the oscilloscopes, switch matrices, relay
// board and time-interval counter: a text field, one button per command and
// a status line. A button sends its command (with the field's text, or a
// fixed text) through executeCommand and shows the result and value 0. Like
// every control dialog it never waits for the instrument: while another
// thread runs a command, the press is reported as busy and nothing is sent.
#include "dialogs/BaseDialog.h"

#include <span>
#include <string>

class BaseComponent;

class InstrumentPanelDialog : public BaseDialog {
public:
    // Control ids shared by the panel templates.
    enum Control {
        textField = 1001,
        statusLine = 1002,
    };

    // One button: its control id, the command it sends and its text
    // (nullptr: the text field's).
    struct Action {
        int control;
        int command;
        const char* text = nullptr;
    };

    InstrumentPanelDialog(const char* templateName, std::span<const Action> actions, bool showsValue);

    // Builds the dialog from its template for the instrument `owner`.
    void makeDialog(QWidget* parent, CObject* owner) override;

    // What a press of `control` does, for the buttons and for tests: the
    // status text it leaves ("Command 6 '5-7': done", "... failed", busy).
    std::string press(int control);

private:
    const char* templateName_;
    std::span<const Action> actions_;
    bool showsValue_;
    BaseComponent* instrument_ = nullptr;
};

// Oscilloscopes: reset, set-up file to and from the scope, store, recall,
// capture, measurement (value 0).
class OscilloscopeControlDialog : public InstrumentPanelDialog {
public:
    OscilloscopeControlDialog();
};

// Switch matrices: reset, closed relays to the messages, close, open, display text.
class MatrixControlDialog : public InstrumentPanelDialog {
public:
    MatrixControlDialog();
};

// Relay board: each relay on and off.
class SerialRelayControlDialog : public InstrumentPanelDialog {
public:
    SerialRelayControlDialog();
};

// Time-interval counter: reset, the two set-ups, a measurement (value 0).
class CounterControlDialog : public InstrumentPanelDialog {
public:
    CounterControlDialog();
};
