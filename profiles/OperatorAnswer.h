#pragma once
// Questions from the test thread to the operator: the question is posted to
// the application's main window and the thread waits, in 100 ms steps of the
// platform clock, until the UI thread writes the answer. The wait also ends,
// without an answer, when a stop of the test is requested or the main window
// goes away, so a station that closes never leaves the test thread hanging.
#include <atomic>
#include <cstdint>
#include <functional>

// What answers a question while none has come yet.
inline constexpr int noAnswerYet = -1;

// Tells whether the running test is to stop. The test manager's side installs
// it; without one only the main window's going away ends a wait.
using StopRequestCheck = std::function<bool()>;
StopRequestCheck setStopRequestCheck(StopRequestCheck check);

// Sets `answer` to noAnswerYet, posts `message` (wParam, lParam) and waits
// for the answer. Returns it, or noAnswerYet when the question could not be
// posted, a stop was requested or the main window went away.
// `pollMs` is the step of the wait (the profiles' questions look every 10 ms).
int askOperator(std::atomic<int>& answer, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam,
                std::uint32_t pollMs = 100);
