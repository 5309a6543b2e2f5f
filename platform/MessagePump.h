#pragma once
// Processing the calling thread's pending UI events without blocking. A GUI
// program installs a pump (Qt's event processing); a headless program has
// none, and waits that would pump simply pass the time.
#include <functional>

namespace platform {

// Processes the pending events of the calling thread once and returns false
// when a quit request was seen (it is left for the main loop, not handled).
using MessagePump = std::function<bool()>;

MessagePump setMessagePump(MessagePump pump);
bool hasMessagePump();
// Runs the installed pump once; true when none is installed.
bool pumpPendingMessages();

} // namespace platform
