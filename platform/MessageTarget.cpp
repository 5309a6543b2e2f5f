/*
 * Keeps the main-window pointer in an atomic; setMainWindow swaps it and returns the previous one,
 * and nothing here deletes it.
 */
#include "platform/MessageTarget.h"

#include <atomic>

namespace platform {

namespace {
std::atomic<MessageTarget*> currentMainWindow{nullptr};
} // namespace

MessageTarget* mainWindow() {
    return currentMainWindow.load();
}

MessageTarget* setMainWindow(MessageTarget* target) {
    return currentMainWindow.exchange(target);
}

} // namespace platform
