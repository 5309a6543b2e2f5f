// Which device a "COMn" number means on this machine: an environment variable
// for one port, a small table file for a station, /dev/ttyS<n-1> otherwise.
#include "platform/Paths.h"
#include "platform/SerialPort.h"
#include "platform/Trace.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <string>

namespace platform {

namespace {

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

std::string portTableFile() {
    const char* named = std::getenv("OSTREL_COMPORTS");
    if (named != nullptr && *named != '\0') {
        return named;
    }
    return userConfigDir() + "/ostrel/comports.conf";
}

// The port number of a "COMn" key (any letter case), 0 when it is not one.
int comNumberOfKey(const std::string& key) {
    if (key.size() < 4 || std::toupper(static_cast<unsigned char>(key[0])) != 'C' ||
        std::toupper(static_cast<unsigned char>(key[1])) != 'O' ||
        std::toupper(static_cast<unsigned char>(key[2])) != 'M') {
        return 0;
    }
    int number = 0;
    for (std::size_t i = 3; i < key.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(key[i])) || number > 100000) {
            return 0;
        }
        number = number * 10 + (key[i] - '0');
    }
    return number;
}

// The table's entry for `number`; empty when the file or the entry is missing.
// A line that is neither blank, a comment nor "COMn=path" is traced and skipped.
std::string tableEntry(int number) {
    const std::string file = portTableFile();
    std::ifstream in(file);
    if (!in) {
        return {};
    }
    std::string line;
    std::string found;
    int lineNumber = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        const std::string text = trimmed(line);
        if (text.empty() || text[0] == '#' || text[0] == ';') {
            continue;
        }
        const auto equals = text.find('=');
        const int key = equals == std::string::npos ? 0 : comNumberOfKey(trimmed(text.substr(0, equals)));
        const std::string path =
            equals == std::string::npos ? std::string() : trimmed(text.substr(equals + 1));
        if (key <= 0 || path.empty()) {
            trace("COM port table " + file + " line " + std::to_string(lineNumber) +
                  " is not \"COMn=device\" and was skipped: " + text);
            continue;
        }
        if (key == number) {
            found = path; // the last entry for a port wins, as in an INI file edited by hand
        }
    }
    return found;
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
    std::string fromTable = tableEntry(number);
    if (!fromTable.empty()) {
        return fromTable;
    }
    return "/dev/ttyS" + std::to_string(number - 1);
}

} // namespace platform
