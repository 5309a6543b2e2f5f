#pragma once
// Small per-station tables that say which device a number means ("COM3=...",
// "GPIB1=..."): one entry per line, read on every look-up so that editing a
// table needs no restart.
#include <string>

namespace platform {

// The value of "<prefix><number>=value" in `file`. Blank lines and lines
// starting with '#' or ';' are ignored; the prefix may be written in any
// letter case and blanks around '=' do not matter; when a number is listed
// twice the later line wins. A line that is none of these is shown by the
// debug trace and skipped. Empty when the file or the entry is missing.
std::string numberedTableEntry(const std::string& file, const std::string& prefix, int number);

} // namespace platform
