#pragma once
// Runs one command/answer case of a station device class: the class made by
// the brick's ClassFactory, configured from a temporary hive, its instrument
// simulated (the stand-in GPIB driver, device-sim on a pseudo-terminal),
// readConfig, init and the steps under a fake clock, and everything the
// device was sent compared with what the case expects.
#include <nlohmann/json.hpp>

#include <string>

namespace devicecheck {

struct Setup {
    std::string brickDir;       // where stationdevices.BRK is
    std::string gpibLibrary;    // the stand-in GPIB driver
    std::string deviceSim;      // the device-sim program
    std::string instrumentsDir; // sim/gpib/instruments: default answers per class
    bool verbose = false;
};

struct CaseOutcome {
    bool passed = false;
    std::string difference; // the first difference when not passed
    std::string details;    // what was seen, for --verbose
};

// Prepares the process once: environment of the stand-ins, the fake clock.
bool prepare(const Setup& setup, std::string& error);

CaseOutcome runCase(const Setup& setup, const nlohmann::json& testCase);

// `bytes` as a case file writes them: C escapes for control bytes, '\\' and
// bytes above 0x7E.
std::string escaped(const std::string& bytes);

} // namespace devicecheck
