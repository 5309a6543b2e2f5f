// Edge and held-bit checks on a component value, with the motion stop.
#include "profiles/DigitalInputTestMonitor.h"

#include "core/BaseComponent.h"
#include "core/Registry.h"
#include "core/TestManager.h"
#include "platform/Clock.h"
#include "platform/Numbers.h"
#include "platform/Report.h"

#include <cmath>
#include <limits>

namespace {

// The system tick count: milliseconds in 32 bits, wrapping after about 49.7 days.
std::uint32_t tickCount() {
    return static_cast<std::uint32_t>(platform::clock().nowMs());
}

} // namespace

std::uint32_t DigitalInputTestMonitor::wordOf(double value) {
    std::int64_t whole = 0;
    // NaN and doubles at or beyond ±2^63 are settled before the cast, because converting a double
    // outside the int64_t range is undefined behaviour; -2^63 itself maps to the same minimum
    // either way.
    if (std::isnan(value)) {
        whole = 0;
    } else if (value >= 9223372036854775808.0) { // 2^63
        whole = std::numeric_limits<std::int64_t>::max();
    } else if (value <= -9223372036854775808.0) {
        whole = std::numeric_limits<std::int64_t>::min();
    } else {
        whole = static_cast<std::int64_t>(value);
    }
    // Going through uint64_t keeps the two's-complement bits and only the low 32 survive: 5.9
    // gives 5, -1.0 gives 0xFFFFFFFF, and 4294967301.0 (2^32 + 5) gives 5.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(whole));
}

void DigitalInputTestMonitor::readConfig(Registry* key) {
    BaseTestMonitor::readConfig(key);
    componentIndex = key->getValueInt("ComponentIndex", 0, 0);
    componentCommand = key->getValueInt("ComponentCommand", 0, 0);
    dataIndex = key->getValueInt("DataIndex", 0, 0);
    transitionType = key->getValueInt("TransitionType", 0, 1);
    checkType = key->getValueInt("CheckType", 0, 1);
    sendMotionStop = key->getValueInt("SendMotionStop", 0, 1);
    if (checkType == 1) {
        logicANDValue = key->getValueInt("LogicANDValue", 0, 0);
    }
    timePeriodOfActiveState = key->getValueInt("TimePeriodOfActiveState", 0, 1);
}

void DigitalInputTestMonitor::init() {
    component = TestManager::instance()->getComponent(componentIndex);
    if (component == nullptr && !missingReported) {
        missingReported = true;
        platform::report(platform::formatC("Test monitor '%s': component index %d names no component of the "
                                           "station; the monitor watches nothing.",
                                           className.empty() ? "DigitalInputTestMonitor" : className.c_str(),
                                           componentIndex));
    }
}

double DigitalInputTestMonitor::read() {
    component->executeCommand(componentCommand, "");
    return component->getDataDouble(dataIndex);
}

void DigitalInputTestMonitor::activate(int on) {
    // Seeding previousValue when armed means a value already 1 is no rising edge: armed at 1 with
    // a next reading of 1, the previous value is not 0, so there is no trip.
    if (on == 1 && checkType == 0 && component != nullptr) {
        previousValue = read();
    }
    BaseTestMonitor::activate(on);
}

void DigitalInputTestMonitor::update() {
    if (component == nullptr || okToUpdate() != 1) {
        return;
    }
    const double v = read();
    if (checkType == 0) {
        // Exact comparisons: only a clean 0 to 1 (or 1 to 0) counts as an edge.
        if (transitionType == 0) {
            if (previousValue == 0.0 && v == 1.0) {
                tripped = 1;
            }
        } else if (previousValue == 1.0 && v == 0.0) {
            tripped = 1;
        }
        previousValue = v;
    } else {
        const std::uint32_t w = wordOf(v);
        // Any set bit shared by mask and word trips. With mask 0x0C and reading 6.0 the word is
        // 0b0110 and m is 0b0100, so tripped and inputActiveMark become 1.
        const std::uint32_t m = static_cast<std::uint32_t>(logicANDValue) & w;
        if (m != 0) {
            tripped = 1;
            inputActiveMark = 1;
        }
        if (timePeriodOfActiveState != 0) {
            const std::uint32_t now = tickCount();
            // With a period, the immediate trip above is overwritten, and tripped depends on how
            // long the whole word, unmasked bits included, has stayed unchanged. With period 500,
            // word 4 first seen at tick 1000 takes the else branch because the previous word
            // differed, and that starts the timer. At tick 1400 tripped is 0; at tick 1500 it is
            // 1.
            if (inputActiveMark == 1 && previousValue == static_cast<double>(w)) {
                // Unsigned 32-bit difference: right across one wrap of the tick count.
                const std::uint32_t elapsed = now - activeSinceTick;
                tripped = elapsed >= static_cast<std::uint32_t>(timePeriodOfActiveState) ? 1 : 0;
            } else {
                tripped = 0;
                activeSinceTick = now;
                if (m == 0) {
                    inputActiveMark = 0;
                }
            }
        }
        // The word is kept rather than the raw reading, so 4.0 and 4.7 count as the same word on
        // the next comparison.
        previousValue = static_cast<double>(w);
    }
    // The stop command goes out on every update in which tripped is 1, not only on the one that
    // set it; when slot 2 names no component, no stop is sent.
    if (tripped == 1 && sendMotionStop == 1) {
        if (BaseComponent* motion = TestManager::instance()->getComponent(motionSlot)) {
            motion->executeCommand(motionStopCommand, "");
        }
    }
}
