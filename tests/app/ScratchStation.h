#pragma once
// A scratch station for tests that start the real programs.
#include "support/TempStation.h"

namespace apptest {

// A scratch station whose HART link (Component17) uses COM1 with 3 retries.
// The link is built into the program: no brick.
class ScratchStation : public stationtest::TempStation {
public:
    ScratchStation() {
        writeHive("[Component17]\n"
                  "\"Enabled\"=dword:00000001\n"
                  "\"ClassName\"=\"HARTDLL_2013Component\"\n"
                  "\"BrickName\"=\"\"\n"
                  "\"COMPort\"=dword:00000001\n"
                  "\"Retries\"=dword:00000003");
    }
};

} // namespace apptest
