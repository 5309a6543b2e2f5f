// Which device a "COMn" number means on this machine: an environment variable
// for one port, a small table file for a station, /dev/ttyS<n-1> otherwise.
#include "platform/DeviceTable.h"
#include "platform/Paths.h"
#include "platform/SerialPort.h"

#include <cstdlib>
#include <string>

namespace platform {

namespace {

std::string portTableFile() {
    const char* named = std::getenv("OSTREL_COMPORTS");
    if (named != nullptr && *named != '\0') {
        return named;
    }
    return userConfigDir() + "/ostrel/comports.conf";
}

} // namespace

std::string comDevicePath(int number) {
    if (number < 1) {
        return {};
    }
    const std::string variable = "OSTREL_COM" + std::to_string(number);
    const char* override = std::getenv(variable.c_str());
    if (override != nullptr && *override != '\0') {
        return override;
    }
    std::string fromTable = numberedTableEntry(portTableFile(), "COM", number);
    if (!fromTable.empty()) {
        return fromTable;
    }
    return "/dev/ttyS" + std::to_string(number - 1);
}

} // namespace platform
