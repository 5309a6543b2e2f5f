/*
 * Turns each operator action into the supply's numbered commands while holding the component lock,
 * which is taken without waiting. If another thread holds that lock, the action returns Busy
 * before anything is sent. The lock lasts the whole action, so no other command can come between
 * commands 6 and 7.
 */
#include "devices/PowerSupplyController.h"

#include "core/BaseComponent.h"
#include "platform/Numbers.h"

PowerSupplyController::Outcome PowerSupplyController::selectChannel(int channel) {
    const auto lock = supply_.tryLockComponent();
    if (!lock.owns_lock()) {
        return Outcome::Busy;
    }
    return supply_.executeCommand(5, std::to_string(channel)) == 1 ? Outcome::Done : Outcome::Failed;
}

PowerSupplyController::Outcome PowerSupplyController::setVoltageAndLimit(const std::string& volts,
                                                                         const std::string& milliamperes) {
    if (volts.empty() || milliamperes.empty()) {
        return Outcome::Skipped;
    }
    const auto lock = supply_.tryLockComponent();
    if (!lock.owns_lock()) {
        return Outcome::Busy;
    }
    if (supply_.executeCommand(6, volts) != 1) {
        return Outcome::Failed;
    }
    return supply_.executeCommand(7, milliamperes) == 1 ? Outcome::Done : Outcome::Failed;
}

PowerSupplyController::Outcome PowerSupplyController::switchOutput(bool on) {
    const auto lock = supply_.tryLockComponent();
    if (!lock.owns_lock()) {
        return Outcome::Busy;
    }
    return supply_.executeCommand(8, on ? "1" : "0") == 1 ? Outcome::Done : Outcome::Failed;
}

PowerSupplyController::Outcome PowerSupplyController::measure() {
    const auto lock = supply_.tryLockComponent();
    if (!lock.owns_lock()) {
        return Outcome::Busy;
    }
    // Cleared before command 0, so a failed measurement leaves no old value on display.
    reading_.clear();
    if (supply_.executeCommand(0, "") != 1) {
        return Outcome::Failed;
    }
    // One decimal place: 12.34 becomes "12.3".
    reading_ = platform::formatC("%01.01f", supply_.getDataDouble(0));
    return Outcome::Done;
}
