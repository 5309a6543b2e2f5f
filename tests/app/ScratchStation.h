#pragma once
// A scratch station for tests that start the real programs.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace apptest {

// A scratch folder with a station hive whose HART link (Component17) uses
// COM1 with 3 retries. The link is built into the program: no brick.
class ScratchStation {
public:
    ScratchStation() {
        std::string pattern = "/tmp/apptest-station-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            ADD_FAILURE() << "mkdtemp failed";
        dir_ = pattern;
        FILE* f = std::fopen(hivePath().c_str(), "wb");
        if (!f) {
            ADD_FAILURE() << "cannot write the hive";
            return;
        }
        std::fputs("Windows Registry Editor Version 5.00\r\n\r\n"
                   "[HKEY_CURRENT_USER\\Software\\OSTREL RAZEZAV\\OSTREL Test\\Component17]\r\n"
                   "\"Enabled\"=dword:00000001\r\n"
                   "\"ClassName\"=\"HARTDLL_2013Component\"\r\n"
                   "\"BrickName\"=\"\"\r\n"
                   "\"COMPort\"=dword:00000001\r\n"
                   "\"Retries\"=dword:00000003\r\n\r\n",
                   f);
        std::fclose(f);
    }
    ~ScratchStation() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    std::string hivePath() const { return dir_ + "/station.reg"; }
    std::string configHome() const { return dir_; }

private:
    std::string dir_;
};

} // namespace apptest
