// device-sim's journal file: JSON lines, written as events happen so a test or
// a technician can follow it while the simulator runs.
#include "sim/device/DevicePersonality.h"

#include <chrono>
#include <cstring>

namespace devicesim {

namespace {

long long msSinceStart() {
    static const auto start = std::chrono::steady_clock::now();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
        .count();
}

} // namespace

DeviceJournal::~DeviceJournal() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

bool DeviceJournal::open(const std::string& path, std::string& error) {
    msSinceStart(); // the clock starts with the journal
    file_ = std::fopen(path.c_str(), "a");
    if (file_ == nullptr) {
        error = "cannot write the journal " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void DeviceJournal::record(const std::string& event, const gpibsim::JsonLine& fields) {
    if (file_ == nullptr) {
        return;
    }
    std::string line =
        gpibsim::JsonLine().add("ms", msSinceStart()).add("event", event).append(fields).text() + "\n";
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fflush(file_);
}

} // namespace devicesim
