#pragma once
// Helpers of the profile's HTML report: the per-user report folder and text
// made safe for HTML.
#include <string>
#include <string_view>

// $XDG_DATA_HOME/ostrel/reports (see platform::userDataDir).
std::string defaultReportFolder();

// `text` with &, <, >, " and ' written as character references, so operator
// and record texts show as typed and never as markup.
std::string escapeHtml(std::string_view text);

// True for a path written for Windows: a drive letter ("I:\...", "c:/...") or
// a network share ("\\server\share").
bool isWindowsPath(std::string_view path);
