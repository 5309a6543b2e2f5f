#pragma once
// An action behind a configurable button of the station application. Created
// from a brick by the button's configuration; the application reads its values
// and calls execute() when the operator presses the button.
#include "core/CObject.h"

#include <string>

class Registry;

class BaseCommand : public CObject {
public:
    BaseCommand() = default;

    // Reads the button's values from its open "UIConfig\Button%d" key. Derived
    // commands call this first and then read their own values from the same key.
    virtual void readConfig(Registry* key);
    // 1 on success, 0 on failure; the base does nothing and answers "Enabled".
    virtual int execute();

    const std::string& getClassName() const { return className; }
    const std::string& getBrickName() const { return brickName; }
    int isEnabled() const { return enabled; }

protected:
    std::string className;
    std::string brickName;
    int enabled = 0;
};
