#pragma once
// Window messages posted (or sent) to the application's main window. The
// numbers come from the original desktop platform, where private messages
// start at WM_USER (0x400 = 1024); they stay unchanged so that a station
// application written against them keeps working.
#include <cstdint>

// WM_USER: first private window message number.
inline constexpr std::uint32_t wmUser = 0x400;

// ---- Station framework -> station application -------------------------------

// WM_USER + 50. Components built and initialised; wParam 1 when every
// component initialised on the worker thread reports OK, else 0; lParam 0.
inline constexpr std::uint32_t msgComponentsBuilt = 1074;
// WM_USER + 52. A test is starting; wParam the last initialisation result.
inline constexpr std::uint32_t msgTestStarting = 1076;
// WM_USER + 53. A test has ended; wParam the last initialisation result.
inline constexpr std::uint32_t msgTestEnded = 1077;
// WM_USER + 54. Graph data ready; wParam the address of the three graph descriptions.
inline constexpr std::uint32_t msgGraphDataReady = 1078;
// WM_USER + 55. Profile or wait-timer event; wParam the event code, lParam its parameter.
inline constexpr std::uint32_t msgProfileEvent = 1079;
// WM_USER + 56. Sent, not posted: fill the line array in wParam with the log lines.
inline constexpr std::uint32_t msgFillReportLog = 1080;
// WM_USER + 57. Component request to carry out on the UI thread; wParam the
// BaseComponent*, lParam the parameter for its componentUIEvent.
inline constexpr std::uint32_t msgComponentUIEvent = 1081;
// WM_USER + 58. Result override question; wParam the result's address.
inline constexpr std::uint32_t msgResultOverride = 1082;
// WM_USER + 59. Report written up to the graph; wParam the profile.
inline constexpr std::uint32_t msgReportUpToGraph = 1083;
// WM_USER + 60. Report finished; wParam the profile.
inline constexpr std::uint32_t msgReportFinished = 1084;

static_assert(msgComponentsBuilt == wmUser + 50);
static_assert(msgComponentUIEvent == wmUser + 57);
static_assert(msgReportFinished == wmUser + 60);

// ---- transmittertool's own messages (WM_USER + 100 ... + 103) ----------------

// wParam 1: busy cursor on and mouse captured; any other value: idle.
inline constexpr std::uint32_t msgBusyCursor = 0x464;
// wParam the address of a std::string for status pane 1, or 0 for an empty text.
inline constexpr std::uint32_t msgStatusText = 0x465;
// wParam 1: link lamp green; any other value: red, blinking.
inline constexpr std::uint32_t msgLinkLamp = 0x466;
// Communicator notification, forwarded to the current page with wParam.
inline constexpr std::uint32_t msgCommunicatorNotify = 0x467;

static_assert(msgBusyCursor == wmUser + 100);
