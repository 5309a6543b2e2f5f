/*
 * Holds one process-wide pump under a mutex; setMessagePump swaps it and returns the previous one
 * so a caller can restore it.
 */
#include "platform/MessagePump.h"

#include <mutex>

namespace platform {
namespace {
std::mutex pumpMutex;
MessagePump currentPump;

MessagePump getPump() {
    std::lock_guard lock(pumpMutex);
    return currentPump;
}
} // namespace

MessagePump setMessagePump(MessagePump pump) {
    std::lock_guard lock(pumpMutex);
    MessagePump previous = std::move(currentPump);
    currentPump = std::move(pump);
    return previous;
}

bool hasMessagePump() {
    return static_cast<bool>(getPump());
}

bool pumpPendingMessages() {
    // The pump runs from a copy, so no lock is held while it runs and it may install another pump.
    MessagePump pump = getPump();
    return pump ? pump() : true;
}

} // namespace platform
