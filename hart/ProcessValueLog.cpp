/*
 * Writes readings as CSV rows. create opens the file for writing, which empties any existing file,
 * and then writes the header. Both the header and every row from append go through write, which
 * flushes after each piece. The FILE stays open for the object's lifetime and is closed by the
 * destructor.
 */
#include "hart/ProcessValueLog.h"

#include "platform/Numbers.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>

std::unique_ptr<ProcessValueLog> ProcessValueLog::create(const std::string& path, const Units& units,
                                                         std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        error = path + ": cannot be written: " + std::strerror(errno);
        return nullptr;
    }
    std::unique_ptr<ProcessValueLog> log(new ProcessValueLog(file, path));
    // If the header fails, the returned null destroys the object and closes the file; the emptied
    // file stays on disk.
    if (!log->write(header(units), error)) {
        return nullptr;
    }
    return log;
}

ProcessValueLog::~ProcessValueLog() {
    std::fclose(file_);
}

std::string ProcessValueLog::header(const Units& units) {
    // Unit names {"m", "m", "degC"} give "time,PV (m),SV (m),TV (degC)".
    return "time,PV (" + units[0] + "),SV (" + units[1] + "),TV (" + units[2] + ")\n";
}

std::string ProcessValueLog::timeStamp(std::chrono::system_clock::time_point when) {
    const auto sinceEpoch = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch());
    // The value is split into whole seconds and leftover milliseconds: 1500250 ms gives 1500 s and
    // 250 ms.
    const std::time_t seconds = static_cast<std::time_t>(sinceEpoch.count() / 1000);
    const long milliseconds = static_cast<long>(sinceEpoch.count() % 1000);
    std::tm parts{};
    // gmtime_r breaks the time down in UTC, matching the trailing "Z".
    gmtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
    // "%03ld" pads the milliseconds, so 5 ms gives ".005" rather than ".5".
    return platform::formatC("%s.%03ldZ", text, milliseconds);
}

bool ProcessValueLog::append(const double (&values)[3], std::string& error) {
    return append(std::chrono::system_clock::now(), values, error);
}

bool ProcessValueLog::append(std::chrono::system_clock::time_point when, const double (&values)[3],
                             std::string& error) {
    std::string row = timeStamp(when);
    for (double value : values) {
        // The comma is written even for a missing value, so columns stay aligned: {1.5, NaN, 2}
        // gives ",1.5,,2".
        row += ',';
        if (std::isfinite(value)) {
            // "%.7g" gives at most seven significant digits.
            row += platform::formatC("%.7g", value);
        }
    }
    return write(row + "\n", error);
}

bool ProcessValueLog::write(const std::string& text, std::string& error) {
    // Checking the byte count catches short writes, and the flush after every piece is what keeps
    // earlier rows when the program stops.
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size() || std::fflush(file_) != 0) {
        error = path_ + ": cannot be written: " + std::strerror(errno);
        return false;
    }
    return true;
}
