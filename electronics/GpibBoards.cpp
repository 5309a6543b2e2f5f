/*
 * Turns a GPIB board number into a parsed entry: the OSTREL_GPIB<n> variable when set and
 * non-empty, else the GPIB entry numbered n in the board table file, and that text is then parsed,
 * an empty one meaning the driver library. Parsing starts from a fresh GpibBoardEntry, keeps the
 * configured text for messages and explains any text that fits none of the four forms.
 */
#include "electronics/GpibBoards.h"

#include "platform/DeviceTable.h"
#include "platform/Paths.h"

#include <cctype>
#include <cstdlib>

namespace {

std::string boardTableFile() {
    const char* named = std::getenv("OSTREL_GPIBCONF");
    if (named != nullptr && *named != '\0') {
        return named;
    }
    return platform::userConfigDir() + "/ostrel/gpib.conf";
}

// Case-insensitive prefix test: "Serial:com3" starts with "serial:"; a text shorter than the
// prefix fails at its end instead of reading past it.
bool startsWithNoCase(const std::string& text, const char* prefix) {
    std::size_t i = 0;
    for (; prefix[i] != '\0'; ++i) {
        if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) !=
                                    std::tolower(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
    }
    return true;
}

// At most six digits keeps std::stoi within int range, so a port like 99999999999 is rejected here
// instead of throwing.
bool allDigits(const std::string& text) {
    return !text.empty() && text.size() <= 6 && text.find_first_not_of("0123456789") == std::string::npos;
}

} // namespace

bool parseGpibBoardEntry(const std::string& text, GpibBoardEntry& entry, std::string& error) {
    entry = GpibBoardEntry{};
    entry.text = text;
    // Empty text and a bare "library" in any case keep the default Library kind; "libraryX" falls
    // through to the error.
    if (text.empty() || (startsWithNoCase(text, "library") && text.size() == 7)) {
        return true;
    }
    if (startsWithNoCase(text, "serial:")) {
        const std::string device = text.substr(7);
        entry.kind = GpibBoardEntry::Kind::Serial;
        if (startsWithNoCase(device, "COM") && allDigits(device.substr(3)) &&
            std::stoi(device.substr(3)) >= 1) {
            entry.comNumber = std::stoi(device.substr(3));
            return true;
        }
        if (!device.empty() && device[0] == '/') {
            entry.device = device;
            return true;
        }
        error = "\"" + text + "\": serial: needs a device path or COMn";
        return false;
    }
    if (startsWithNoCase(text, "tcp:")) {
        const std::string rest = text.substr(4);
        // The last colon splits host from port, so a bracketed IPv6 host keeps its own colons:
        // "tcp:[::1]:1234" gives host ::1 and port 1234.
        const std::size_t colon = rest.rfind(':');
        entry.kind = GpibBoardEntry::Kind::Tcp;
        if (colon != std::string::npos && colon > 0 && allDigits(rest.substr(colon + 1)) &&
            std::stoi(rest.substr(colon + 1)) >= 1 && std::stoi(rest.substr(colon + 1)) <= 65535) {
            entry.host = rest.substr(0, colon);
            if (entry.host.size() > 2 && entry.host.front() == '[' && entry.host.back() == ']') {
                entry.host = entry.host.substr(1, entry.host.size() - 2);
            }
            entry.port = rest.substr(colon + 1);
            return true;
        }
        error = "\"" + text + "\": tcp: needs HOST:PORT with a port 1 to 65535";
        return false;
    }
    error = "\"" + text + "\" is not library, serial:DEVICE, serial:COMn or tcp:HOST:PORT";
    return false;
}

bool gpibBoardEntry(int board, GpibBoardEntry& entry, std::string& error) {
    const std::string variable = "OSTREL_GPIB" + std::to_string(board);
    std::string text;
    if (const char* value = std::getenv(variable.c_str()); value != nullptr && *value != '\0') {
        text = value;
    } else {
        text = platform::numberedTableEntry(boardTableFile(), "GPIB", board);
    }
    if (!parseGpibBoardEntry(text, entry, error)) {
        error = "GPIB board " + std::to_string(board) + ": " + error;
        return false;
    }
    return true;
}
