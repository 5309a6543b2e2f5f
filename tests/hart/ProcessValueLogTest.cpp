// The CSV log of PV, SV and TV: header with units, ISO time stamps, C-locale
// numbers, empty cells for values without a reading, and failures reported.
#include "hart/ProcessValueLog.h"

#include "support/TempStation.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ProcessValueLog, RowsCarryTimeStampsAndCLocaleNumbers) {
    stationtest::TempStation station;
    const std::string path = station.dir() + "/trend.csv";
    std::string error;
    auto log = ProcessValueLog::create(path, {"Inches", "Centimeters", "Celsius"}, error);
    ASSERT_TRUE(log) << error;
    // 2024-02-29T23:59:59.5 UTC, and a reading with no temperature.
    const std::chrono::system_clock::time_point when{std::chrono::milliseconds(1709251199500LL)};
    const double first[3] = {60.00783, -0.5, 21.5013};
    const double second[3] = {1e-9, 123456789.0, std::nan("")};
    // A locale with a decimal comma must not reach the file.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    const bool ok =
        log->append(when, first, error) && log->append(when + std::chrono::milliseconds(7), second, error);
    std::setlocale(LC_NUMERIC, "C");
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(readFile(path), "time,PV (Inches),SV (Centimeters),TV (Celsius)\n"
                              "2024-02-29T23:59:59.500Z,60.00783,-0.5,21.5013\n"
                              "2024-02-29T23:59:59.507Z,1e-09,1.234568e+08,\n");
}

TEST(ProcessValueLog, FailuresAreReported) {
    std::string error;
    EXPECT_FALSE(ProcessValueLog::create("/nonexistent-folder/trend.csv", {"a", "b", "c"}, error));
    EXPECT_NE(error.find("/nonexistent-folder/trend.csv: cannot be written"), std::string::npos) << error;

    // A full disk: the header already fails on flushing.
    error.clear();
    EXPECT_FALSE(ProcessValueLog::create("/dev/full", {"a", "b", "c"}, error));
    EXPECT_NE(error.find("/dev/full: cannot be written"), std::string::npos) << error;
}

} // namespace
