#pragma once
// Which way each GPIB board is reached: the driver library (the default), a
// "++" controller on a serial line, or one on the network. Like the COM table:
// the variable OSTREL_GPIB<n>, else "GPIB<n>=..." in the board table file
// (OSTREL_GPIBCONF, else <user config>/ostrel/gpib.conf), else the library.
#include <string>

struct GpibBoardEntry {
    enum class Kind { Library, Serial, Tcp };
    Kind kind = Kind::Library;
    std::string device; // Serial: the device path, or empty when comNumber is used
    int comNumber = 0;  // Serial: "COMn" through the COM table
    std::string host;   // Tcp
    std::string port;   // Tcp
    std::string text;   // the entry as configured, for messages
};

// The entry of `board`; false with `error` when the configured text is none of
// "library", "serial:DEVICE", "serial:COMn" and "tcp:HOST:PORT".
bool gpibBoardEntry(int board, GpibBoardEntry& entry, std::string& error);
// The same for a text, as the table holds it.
bool parseGpibBoardEntry(const std::string& text, GpibBoardEntry& entry, std::string& error);
