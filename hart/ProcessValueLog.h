#pragma once
// A log of PV, SV and TV readings as CSV, for a spreadsheet: a header naming
// each value with its units, then one row per reading with an ISO 8601 UTC
// time stamp and C-locale numbers (an empty cell for a value without a
// reading). Each row is flushed at once, so a log cut short keeps every row
// written before.
#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

class ProcessValueLog {
public:
    using Units = std::array<std::string, 3>; // unit names of PV, SV and TV

    // Creates (or empties) `path` and writes the header; null with `error` when it cannot.
    static std::unique_ptr<ProcessValueLog> create(const std::string& path, const Units& units,
                                                   std::string& error);
    ~ProcessValueLog();
    ProcessValueLog(const ProcessValueLog&) = delete;
    ProcessValueLog& operator=(const ProcessValueLog&) = delete;

    // One row stamped with the current time (or `when`); false with `error` when it was not written.
    bool append(const double (&values)[3], std::string& error);
    bool append(std::chrono::system_clock::time_point when, const double (&values)[3], std::string& error);

    static std::string header(const Units& units);
    // "2026-01-31T12:00:00.250Z"
    static std::string timeStamp(std::chrono::system_clock::time_point when);

private:
    ProcessValueLog(std::FILE* file, std::string path) : file_(file), path_(std::move(path)) {}
    bool write(const std::string& text, std::string& error);

    std::FILE* file_;
    std::string path_;
};
