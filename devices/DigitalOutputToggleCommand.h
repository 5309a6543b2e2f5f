#pragma once
// A station button that flips one digital output of another component: each
// press sends that component the command "bit:state" with the state opposite
// to the one last written.
#include "core/BaseCommand.h"

class BaseComponent;

class DigitalOutputToggleCommand : public BaseCommand {
public:
    // Reads "Component" (the target's slot), "Command" (the number sent) and "Bit".
    void readConfig(Registry* key) override;
    // When the button is enabled and its target exists: the target's answer to
    // the toggle command (the new state is kept only on an answer of 1);
    // otherwise what the base command answers.
    int execute() override;

    int getLastState() const { return lastState; }

private:
    int component = 0;
    int command = 0;
    int bit = 0;
    int lastState = 0;
};
