/*
 * Looks up numbered entries in small "<prefix>n=value" text tables. Each call reads the whole file
 * again and keeps the value of the last matching line. Lines that are not comments and do not fit
 * the form are traced with their line number and skipped.
 */
#include "platform/DeviceTable.h"

#include "platform/Trace.h"

#include <cctype>
#include <fstream>

namespace platform {

namespace {

// Returns empty for a line of nothing but blanks, which the caller then skips like a blank line.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// The number of a "<prefix>n" key (prefix in any letter case), -1 when it is not one.
int numberOfKey(const std::string& key, const std::string& prefix) {
    // A key that is only the prefix, such as "COM", has no number and is rejected.
    if (key.size() <= prefix.size()) {
        return -1;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(key[i])) !=
            std::toupper(static_cast<unsigned char>(prefix[i]))) {
            return -1;
        }
    }
    int number = 0;
    for (std::size_t i = prefix.size(); i < key.size(); ++i) {
        // The 100000 check comes before the multiply, so the value never exceeds 1000009 and
        // cannot overflow; longer digit strings give -1, while leading zeros are accepted
        // ("COM007" is 7).
        if (!std::isdigit(static_cast<unsigned char>(key[i])) || number > 100000) {
            return -1;
        }
        number = number * 10 + (key[i] - '0');
    }
    return number;
}

} // namespace

std::string numberedTableEntry(const std::string& file, const std::string& prefix, int number) {
    // A missing or unreadable file gives the same empty result as a missing entry.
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
        // A line without '=' gets key -1, so it is traced and skipped like any other malformed
        // line.
        const int key =
            equals == std::string::npos ? -1 : numberOfKey(trimmed(text.substr(0, equals)), prefix);
        const std::string value =
            equals == std::string::npos ? std::string() : trimmed(text.substr(equals + 1));
        if (key < 0 || value.empty()) {
            trace("Table " + file + " line " + std::to_string(lineNumber) + " is not \"" + prefix +
                  "n=value\" and was skipped: " + text);
            continue;
        }
        // Scanning goes on after a match, which is why a later duplicate overrides an earlier one.
        if (key == number) {
            found = value; // the last entry wins, as in a file edited by hand
        }
    }
    return found;
}

} // namespace platform
