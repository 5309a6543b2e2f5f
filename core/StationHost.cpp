// Posting to the station application's main window, texts as owned copies.
#include "core/StationHost.h"

#include "core/StationMessages.h"
#include "platform/MessageTarget.h"

bool postToStation(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
    platform::MessageTarget* window = platform::mainWindow();
    // False both when there is no main window and when the post itself fails.
    return window != nullptr && window->post(message, wParam, lParam);
}

bool postTextToStation(std::uint32_t message, std::uintptr_t wParam, const std::string& text) {
    // The heap copy's address travels as lParam; ownership passes to the receiver only after a
    // successful post.
    auto copy = std::make_unique<std::string>(text);
    if (!postToStation(message, wParam, reinterpret_cast<std::intptr_t>(copy.get()))) {
        return false; // the copy goes with `copy`
    }
    [[maybe_unused]] std::string* const receiverOwned = copy.release(); // now the receiver's
    return true;
}

bool carriesStationText(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
    // Only profile events 6 and 7 with a non-zero lParam carry a posted text, and receivers must
    // adopt exactly those.
    return message == msgProfileEvent && (wParam == 6 || wParam == 7) && lParam != 0;
}

std::unique_ptr<std::string> adoptStationText(std::intptr_t lParam) {
    // Takes back ownership of a string made by postTextToStation, which is deleted when the
    // returned pointer goes; each posted text must be adopted once.
    return std::unique_ptr<std::string>(reinterpret_cast<std::string*>(lParam));
}
