#pragma once
// Posting to the station application's main window (platform::mainWindow()).
// Texts that the sender goes on changing are never posted by address: the
// receiver gets a copy of its own, which it frees after use (the sender frees
// it when the post fails).
#include <cstdint>
#include <memory>
#include <string>

// Posts to the main window; false with no main window or when the post fails.
bool postToStation(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);

// Posts `message` with wParam and, as lParam, the address of a new copy of
// `text` (a std::string) that the receiver owns. False, with the copy freed,
// when nothing could be posted.
bool postTextToStation(std::uint32_t message, std::uintptr_t wParam, const std::string& text);

// True when a posted message carries a text copy the receiver must free:
// message 1079 with code 6 or 7 and a non-zero lParam.
bool carriesStationText(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);

// Takes ownership of the text copy in lParam of such a message.
std::unique_ptr<std::string> adoptStationText(std::intptr_t lParam);
