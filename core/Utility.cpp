/*
 * Small stand-alone helpers: rounding and unit conversion, hexadecimal parsing, fixed-width
 * padding, freeing arrays of owned objects, naming temporary files, and a wait that keeps UI
 * events flowing. None of them keep state between calls. getTempFileName gets its folder from
 * getTempFilePath. delayProcessWinMsgs relies on the platform clock and message pump.
 */
#include "core/Utility.h"

#include "platform/Clock.h"
#include "platform/MessagePump.h"
#include "platform/Paths.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <fcntl.h>
#include <random>
#include <thread>
#include <unistd.h>

// Exact linear conversion with no rounding: 212 gives 100, 32 gives 0 and -40 gives -40.
double Utility::FahrenheitToCelsius(double fahrenheit) {
    return (fahrenheit - 32.0) * 5.0 / 9.0;
}

int Utility::roundToInteger(double value) {
    // NaN has no integer meaning, so it maps to 0 and never reaches the cast to int.
    if (std::isnan(value)) {
        return 0;
    }
    double integerPart = 0.0;
    // modf gives a whole part and a fraction of the same sign. 2.5 gives 2 and 0.5, which rounds
    // to 3. -2.5 gives -2 and -0.5, which rounds to -3. -0.4 gives -0.0 and -0.4; -0.0 passes the
    // non-negative test, but its fraction never reaches 0.5, so the result is 0.
    double fraction = std::modf(value, &integerPart);
    if (integerPart >= 0.0) {
        if (fraction >= 0.5) {
            integerPart += 1.0;
        }
    } else if (fraction <= -0.5) {
        integerPart -= 1.0;
    }
    // Out-of-range values saturate instead of overflowing the conversion.
    if (integerPart >= static_cast<double>(INT_MAX)) {
        return INT_MAX;
    }
    if (integerPart <= static_cast<double>(INT_MIN)) {
        return INT_MIN;
    }
    return static_cast<int>(integerPart);
}

// Scales up by ten once per place, truncates, then scales back. 3.14159 with 2 places becomes
// 314.159, then 314, then 3.14. With zero or negative places both loops are skipped and the value
// is only truncated to a whole number.
double Utility::roundToPlaces(double value, int places) {
    for (int i = 0; i < places; ++i) {
        value *= 10.0;
    }
    value = std::trunc(value);
    for (int i = 0; i < places; ++i) {
        value /= 10.0;
    }
    return value;
}

int Utility::hexToInt(const std::string& text) {
    // Unsigned arithmetic: a long run of digits wraps like a 32-bit register.
    std::uint32_t result = 0;
    std::uint32_t weight = 1;
    // Walks backwards from the last character, so the first non-hex character met ends the run.
    // For "0x1A", A adds 10 at weight 1, 1 adds 16 at weight 16, and the walk stops at 'x', giving
    // 26.
    for (auto it = text.rbegin(); it != text.rend(); ++it) {
        unsigned char c = static_cast<unsigned char>(*it);
        if (!std::isxdigit(c)) {
            break;
        }
        // Letters are upper-cased first, so 'a' and 'A' both give 10.
        std::uint32_t digit =
            std::isdigit(c) ? c - '0' : static_cast<std::uint32_t>(std::toupper(c) - 'A' + 10);
        result += digit * weight;
        weight *= 16;
    }
    return static_cast<int>(result);
}

// Linear search: 1 on the first match, 0 for a null array, an empty array or no match.
int Utility::isNumberInCDWordArray(std::uint32_t number, const CDWordArray* array) {
    if (array == nullptr) {
        return 0;
    }
    for (std::uint32_t v : *array) {
        if (v == number) {
            return 1;
        }
    }
    return 0;
}

// A negative length counts as zero, so the text ends up empty.
void Utility::ensureStringLength(std::string& text, int length, char pad) {
    if (length < 0) {
        length = 0;
    }
    auto wanted = static_cast<std::size_t>(length);
    if (text.size() > wanted) {
        // Keeps the last `length` characters, so "12345" with length 3 becomes "345". Padding goes
        // in front, so "7" with length 3 and pad '0' becomes "007".
        text.erase(0, text.size() - wanted);
    } else if (text.size() < wanted) {
        text.insert(0, wanted - text.size(), pad);
    }
}

void Utility::freeCObArray(CObArray* array) {
    if (array == nullptr) {
        return;
    }
    // Deletes each element once, then empties the vector so it holds no pointers to deleted
    // objects; the vector itself is not freed.
    for (CObject* object : *array) {
        delete object;
    }
    array->clear();
}

void Utility::getTempFilePath(std::string& out) {
    out = platform::tempDir();
}

void Utility::getTempFileName(std::string& out, const std::string& extension) {
    // The generated part is upper case already, so the name the caller gets is
    // the name of the file on disk (only the folder keeps its own case).
    static const char alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::random_device seed;
    std::mt19937 random(seed());
    std::uniform_int_distribution<int> pick(0, 35);

    std::string dir;
    getTempFilePath(dir);
    std::string path;
    // Tries up to 1000 random names. O_EXCL makes creation fail with EEXIST when the name is
    // already taken, so a successful open means this call created the file.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::string name = "OSL";
        for (int i = 0; i < 6; ++i) {
            name += alphabet[pick(random)];
        }
        // The folder text is joined directly to the generated name and the ".TMP" suffix.
        path = dir + name + ".TMP";
        int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            break;
        }
        // Any failure other than a taken name ends the search at once with an empty result.
        if (errno != EEXIST) {
            out.clear();
            return;
        }
        path.clear();
    }
    if (path.empty()) {
        out.clear();
        return;
    }
    // With an extension, the created file is removed and only its name is kept. The last four
    // characters ".TMP" are replaced, so "OSLAB12CD.TMP" with "csv" or ".csv" becomes
    // "OSLAB12CD.csv".
    if (!extension.empty()) {
        ::unlink(path.c_str());
        std::string ext = extension[0] == '.' ? extension : "." + extension;
        path.replace(path.size() - 4, 4, ext);
    }
    out = path;
}

void Utility::delayProcessWinMsgs(std::uint32_t milliseconds) {
    platform::Clock& clock = platform::clock();
    const std::uint64_t start = clock.nowMs();
    if (!platform::hasMessagePump()) {
        // Nothing to process on this thread: just let the time pass.
        clock.sleepMs(milliseconds);
        return;
    }
    // Pumps and yields in a loop instead of sleeping, so events are handled as they arrive during
    // the wait; 0 ms returns without pumping.
    while (clock.nowMs() - start < milliseconds) {
        platform::pumpPendingMessages();
        std::this_thread::yield();
    }
}
