#pragma once
// A private hive file for one test: a fresh station folder, OSTREL_REGISTRY
// pointing into it, and the process-wide cache emptied so nothing leaks between tests.
#include "core/HiveStore.h"
#include "support/TempStation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

class TempHive : public ::testing::Test {
protected:
    static constexpr const char* rootKeyPath = stationtest::stationRoot;

    void SetUp() override {
        station_ = std::make_unique<stationtest::TempStation>();
        dir_ = station_->dir();
        path_ = station_->hivePath();
        ::setenv("OSTREL_REGISTRY", path_.c_str(), 1);
        HiveStore::forgetAll();
    }

    void TearDown() override {
        ::unsetenv("OSTREL_REGISTRY");
        HiveStore::forgetAll();
        station_.reset();
    }

    // Writes `body` as stationtest::hiveText lays it out.
    void writeHive(const std::string& body) { writeRaw(hiveText(body)); }

    static std::string hiveText(const std::string& body) { return stationtest::hiveText(body); }

    void writeRaw(const std::string& bytes) const {
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out << bytes;
    }

    std::string readRaw() const { return readFile(path_); }

    static std::string readFile(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    std::unique_ptr<stationtest::TempStation> station_;
    std::string dir_;
    std::string path_;
};
