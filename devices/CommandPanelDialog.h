#pragma once
// The control dialogs of the motion controllers and position readers: a
// panel of buttons, each sending one command number (with a fixed text or the
// text of an edit field), and read-only fields showing the component's values
// after each press. A panel is a table (PanelLayout); the dialog classes the
// components name are panels with their own template and table. A press never
// waits for a busy component: the panel says it is busy instead.
#include "dialogs/BaseDialog.h"

#include <span>
#include <string>

class BaseComponent;

// One button: its control id, the command it sends, and its text: the edit
// field `textField` (a control id) when not 0, else `text`.
struct PanelButton {
    int id;
    int command;
    const char* text = "";
    int textField = 0;
};

// One value shown: control id, value index, printf format.
struct PanelValue {
    int id;
    int index;
    const char* format = "%.4f";
};

struct PanelLayout {
    const char* templateName;
    std::span<const PanelButton> buttons;
    std::span<const PanelValue> values;
    int statusLine;
};

class CommandPanelDialog : public BaseDialog {
public:
    explicit CommandPanelDialog(const PanelLayout& layout);
    ~CommandPanelDialog() override;

    // Builds the template and wires the buttons to `owner` (a component).
    void makeDialog(QWidget* parent, CObject* owner) override;
    // Shows the values again (when the component is free).
    void update() override;

    // What the last press did, as the status line shows it.
    const std::string& lastOutcome() const { return outcome; }

private:
    void press(const PanelButton& button);
    void showValues();

    PanelLayout layout;
    BaseComponent* component = nullptr;
    std::string outcome;
};

// Position readers and the SSI overlay: read, status, zero, preset.
class StandardControlDialog : public CommandPanelDialog {
public:
    enum Control {
        readButton = 1001,
        statusButton,
        zeroButton,
        presetField,
        presetButton,
        positionDisplay = 1010,
        statusDisplay,
        statusLine = 1020
    };
    StandardControlDialog();
};

// Motion controllers: jog, stop, moves, velocity, homing, waits, limits.
class MotionControlDialog : public CommandPanelDialog {
public:
    enum Control {
        jogForwardButton = 1001,
        jogReverseButton,
        stopButton,
        distanceField,
        moveToButton,
        moveByButton,
        velocityField,
        velocityButton,
        homeButton,
        waitButton,
        readButton,
        limitsButton,
        zeroButton,
        positionDisplay = 1030,
        forwardLimitDisplay,
        reverseLimitDisplay,
        homeDisplay,
        homedDisplay,
        statusLine = 1040
    };
    MotionControlDialog();
};

class OptodyneLDDM3SerialDeviceControlDialog : public CommandPanelDialog {
public:
    enum Control {
        readButton = 1001,
        readyButton,
        zeroButton,
        presetField,
        presetButton,
        positionDisplay = 1010,
        statusLine = 1020
    };
    OptodyneLDDM3SerialDeviceControlDialog();
};

class DistoLaserControlDialog : public CommandPanelDialog {
public:
    enum Control {
        measureButton = 1001,
        fittingField = 1004,
        pipeButton,
        distanceDisplay = 1010,
        statusLine = 1020
    };
    DistoLaserControlDialog();
};

// The USB encoder interface: counts, presets, ports, second encoder, A/D.
class USB40D_ControlDialog : public CommandPanelDialog {
public:
    enum Control {
        readButton = 1001,
        zeroButton = 1003,
        presetField,
        presetButton,
        inputsButton,
        outputsButton,
        encoder1Button,
        a2dButton,
        positionDisplay = 1010,
        secondDisplay,
        inputDisplay,
        outputDisplay,
        a2dDisplay,
        statusLine = 1020
    };
    USB40D_ControlDialog();
};

// The laser's signal level on the USB interface's A/D input.
class USB40D_LaserSignalStrength : public CommandPanelDialog {
public:
    enum Control { readButton = 1001, signalDisplay = 1010, statusLine = 1020 };
    USB40D_LaserSignalStrength();
};
