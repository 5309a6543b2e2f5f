// Helpers shared by the station's named signals.
#include "core/StationSignal.h"

#include "core/ComponentSlots.h"
#include "core/Registry.h"
#include "core/TestManager.h"
#include "platform/Numbers.h"

#include <cmath>
#include <limits>

namespace stationsignal {

bool openKey(Registry& key, const char* keyPattern, int number) {
    return key.openKey(platform::formatC(keyPattern, number), 1, 0) == 1;
}

BaseComponent* lookUpComponent(int slot) {
    // Out-of-range slots return before instance(), so a bad slot never creates the test manager
    // and its worker thread.
    if (slot < 0 || slot >= componentSlotCount) {
        return nullptr;
    }
    return TestManager::instance()->getComponent(slot);
}

std::string lineArgument(int line, int level) {
    return platform::formatC("%d:%d", line, level);
}

int truncateToInt(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    // A double outside the int range is clamped first, because converting it with static_cast
    // would be undefined; 1e10 gives 2147483647.
    if (value >= static_cast<double>(std::numeric_limits<int>::max())) {
        return std::numeric_limits<int>::max();
    }
    if (value <= static_cast<double>(std::numeric_limits<int>::min())) {
        return std::numeric_limits<int>::min();
    }
    // The cast drops the fraction toward zero, so -3.7 gives -3.
    return static_cast<int>(value);
}

} // namespace stationsignal
