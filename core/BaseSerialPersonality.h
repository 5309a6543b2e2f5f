#pragma once
// The command set of one kind of device, spoken over a link that a component
// owns. The component opens the port (or the driver behind it); the personality
// builds requests, sends them through the component and interprets the answers.
#include "core/CObject.h"

#include <cstdint>
#include <string>

class BaseComponent;

class BaseSerialPersonality : public CObject {
public:
    BaseSerialPersonality() = default;

    // Binds the personality to its link component (not owned). Derived command
    // sets call this first, then take what they need from the component.
    virtual void init(BaseComponent* link);

    void getMessage(std::string& out) const { out = message; }
    void getDataString(std::string& out) const { out = dataString; }

protected:
    // Asks the component (command 1) to use this answer time-out for the next
    // exchanges; 0xFFFFFFFF means the command set's default time-out.
    void setComTimeout(std::uint32_t milliseconds);

    BaseComponent* component = nullptr;
    std::string message;    // last text composed for the caller
    std::string dataString; // last answer text decoded
    std::uint32_t defaultTimeout = 0;
};
