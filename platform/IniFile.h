#pragma once
// Reads INI profile files the way Windows profile calls read them, so a file
// written for a station on Windows gives the same values here:
// - section and key names compare without regard to letter case;
// - blanks around names and values are trimmed; lines end in LF or CRLF;
// - a value enclosed in a matching pair of '"' or '\'' loses the pair;
// - when a section or a key within it appears twice, the first one counts;
// - lines starting with ';' or '#' and lines without '=' are skipped;
// - a missing file or key gives the caller's default; integers are read as
//   C's atoi reads them (leading decimal number, 0 when there is none).
// Lines before the first section header belong to the unnamed section "",
// which plain KEY=VALUE files use.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform {

class IniFile {
public:
    // An empty profile: every look-up gives its default.
    IniFile() = default;
    // The file's contents; a file that cannot be read counts as empty
    // (exists() tells the two apart).
    static IniFile load(const std::string& path);
    static IniFile parse(std::string_view text);

    bool exists() const { return exists_; }

    std::optional<std::string> value(std::string_view section, std::string_view key) const;
    std::string getString(std::string_view section, std::string_view key, const std::string& fallback) const;
    int getInt(std::string_view section, std::string_view key, int fallback) const;
    // The keys of a section in file order, spelled as in the file (first
    // occurrence of each).
    std::vector<std::string> keys(std::string_view section) const;

private:
    struct Section {
        std::vector<std::string> keyOrder;
        std::unordered_map<std::string, std::string> values; // by lower-case key
    };
    const Section* find(std::string_view section) const;

    bool exists_ = false;
    std::unordered_map<std::string, Section> sections_; // by lower-case name
};

// One-shot look-ups that read the file each time, for a single value.
std::string iniString(const std::string& path, std::string_view section, std::string_view key,
                      const std::string& fallback);
int iniInt(const std::string& path, std::string_view section, std::string_view key, int fallback);

} // namespace platform
