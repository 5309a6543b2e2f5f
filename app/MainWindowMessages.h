#pragma once
// Window messages that pages and the communicator post to the main window.
#include <cstdint>

// wParam 1: busy (wait cursor, clicks and keys on the window held back);
// any other value: idle.
constexpr std::uint32_t busyCursorMessage = 0x464;
// wParam: address of a std::string that outlives the message, or 0 to clear.
constexpr std::uint32_t statusTextMessage = 0x465;
// wParam 1: link lamp green; any other value: red, blinking.
constexpr std::uint32_t linkStateMessage = 0x466;
// Communicator notification, forwarded to the current page.
constexpr std::uint32_t communicatorNotifyMessage = 0x467;
