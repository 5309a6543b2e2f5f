#pragma once
// A private hive file for one test: a fresh folder, OSTREL_REGISTRY pointing
// into it, and the process-wide cache emptied so nothing leaks between tests.
#include "core/HiveStore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

class TempHive : public ::testing::Test {
protected:
    static constexpr const char* kRoot = "HKEY_CURRENT_USER\\Software\\OSTREL RAZEZAV\\OSTREL Test";

    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "hive-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        path_ = dir_ + "/station.reg";
        ::setenv("OSTREL_REGISTRY", path_.c_str(), 1);
        HiveStore::forgetAll();
    }

    void TearDown() override {
        ::unsetenv("OSTREL_REGISTRY");
        HiveStore::forgetAll();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    // Writes `body` (key lines relative to the station root as "[Sub\Key]",
    // "[]" for the root itself) below a 5.00 header with CRLF line ends, laid
    // out as the writer lays out a file when `body` has one blank line between keys.
    void writeHive(const std::string& body) { writeRaw(hiveText(body)); }

    static std::string hiveText(const std::string& body) {
        std::string text = "Windows Registry Editor Version 5.00\r\n\r\n";
        std::size_t start = 0;
        while (start < body.size()) {
            std::size_t end = body.find('\n', start);
            if (end == std::string::npos) {
                end = body.size();
            }
            std::string line = body.substr(start, end - start);
            if (line == "[]") {
                line = std::string("[") + kRoot + "]";
            } else if (!line.empty() && line[0] == '[') {
                line = std::string("[") + kRoot + "\\" + line.substr(1);
            }
            text += line + "\r\n";
            start = end + 1;
        }
        return text + "\r\n"; // the blank line the writer puts after every key
    }

    void writeRaw(const std::string& bytes) const {
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out << bytes;
    }

    std::string readRaw() const { return readFile(path_); }

    static std::string readFile(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    std::string dir_;
    std::string path_;
};
