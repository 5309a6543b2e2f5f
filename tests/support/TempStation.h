#pragma once
// A scratch station for one test: its own folder for the hive file
// (station.reg) and the per-user configuration, removed afterwards; and the
// hive text the registry writer would make for a few keys.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace stationtest {

inline constexpr const char* stationRoot = "HKEY_CURRENT_USER\\Software\\OSTREL RAZEZAV\\OSTREL Test";

// `body` (key lines relative to the station root as "[Sub\Key]", "[]" for the
// root itself) below a 5.00 header with CRLF line ends, laid out as the writer
// lays out a file (its start and end lines included) when `body` has one
// blank line between keys.
inline std::string hiveText(const std::string& body) {
    std::string text = "Windows Registry Editor Version 5.00\r\n"
                       "; station configuration: ends with the line \"; end of station configuration\"\r\n";
    std::size_t start = 0;
    while (start < body.size()) {
        std::size_t end = body.find('\n', start);
        if (end == std::string::npos) {
            end = body.size();
        }
        std::string line = body.substr(start, end - start);
        if (line == "[]") {
            line = std::string("[") + stationRoot + "]";
        } else if (!line.empty() && line[0] == '[') {
            line = std::string("[") + stationRoot + "\\" + line.substr(1);
        }
        text += line + "\r\n";
        start = end + 1;
    }
    // The blank line the writer puts after every key, and the end line.
    return text + "\r\n; end of station configuration\r\n";
}

class TempStation {
public:
    TempStation() {
        std::string pattern = (std::filesystem::temp_directory_path() / "station-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "cannot make a scratch folder";
        }
        dir_ = pattern;
    }
    ~TempStation() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    TempStation(const TempStation&) = delete;
    TempStation& operator=(const TempStation&) = delete;

    const std::string& dir() const { return dir_; }
    std::string hivePath() const { return dir_ + "/station.reg"; }
    // For XDG_CONFIG_HOME: the programs' INI profiles land here.
    std::string configHome() const { return dir_; }

    // Writes the hive from `body` as hiveText lays it out.
    void writeHive(const std::string& body) const {
        std::ofstream out(hivePath(), std::ios::binary | std::ios::trunc);
        out << hiveText(body);
        if (!out) {
            ADD_FAILURE() << "cannot write the hive";
        }
    }

private:
    std::string dir_;
};

} // namespace stationtest
