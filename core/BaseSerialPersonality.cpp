#include "core/BaseSerialPersonality.h"

#include "core/BaseComponent.h"
#include "platform/Numbers.h"

void BaseSerialPersonality::init(BaseComponent* link) {
    component = link;
}

void BaseSerialPersonality::setComTimeout(std::uint32_t milliseconds) {
    if (milliseconds == 0xFFFFFFFFU) {
        milliseconds = defaultTimeout;
    }
    if (component == nullptr) {
        return;
    }
    // The component reads the value back as a signed decimal.
    component->executeCommand(1, platform::formatC("%d", static_cast<int>(milliseconds)));
}
