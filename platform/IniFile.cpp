// Windows-style INI profile reading (see IniFile.h for the rules).
#include "platform/IniFile.h"

#include "platform/Numbers.h"

#include <algorithm>
#include <cstdio>

namespace platform {
namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Lower-cases ASCII letters only and leaves every other byte, UTF-8 included, as it is; the result
// does not depend on the C locale.
std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return out;
}

// Strips only a matching pair: `"x"` gives x and `""` gives an empty value, while a lone `"` or
// `"x'` stays as written.
std::string_view unquoted(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

} // namespace

// Reads the whole file in 4096-byte chunks before parsing; a read error discards what was read,
// and the result then reports `exists()` as false.
IniFile IniFile::load(const std::string& path) {
    // Plain C reads: a folder or an unreadable file is no profile, never an exception.
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr)
        return IniFile();
    std::string text;
    char chunk[4096];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0)
        text.append(chunk, got);
    const bool failed = std::ferror(in) != 0;
    std::fclose(in);
    if (failed)
        return IniFile();
    IniFile file = parse(text);
    file.exists_ = true;
    return file;
}

IniFile IniFile::parse(std::string_view text) {
    IniFile file;
    file.exists_ = true;
    // A UTF-8 byte order mark, as some Windows editors write, is not part of the first name.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);

    // Lines before any header go to the unnamed section, which exists even in an empty profile.
    Section* current = &file.sections_[""];
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        // Trimming removes a trailing '\r', which is how CRLF lines read the same as LF lines.
        std::string_view line = trimmed(text.substr(0, end));
        // The last line may lack '\n'; then all remaining text is consumed and the loop ends.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == ';' || line.front() == '#')
            continue;
        if (line.front() == '[') {
            // A header with no ']' takes the rest of the line as its name; "[ Port ]" becomes
            // "port".
            const std::size_t close = line.find(']');
            const std::string name =
                lowered(trimmed(line.substr(1, close == std::string_view::npos ? line.npos : close - 1)));
            // A repeated section is read past: its first occurrence holds the values.
            const bool repeated = file.sections_.count(name) != 0 && name != "";
            current = repeated ? nullptr : &file.sections_[name];
            continue;
        }
        const std::size_t equals = line.find('=');
        // A null section means the parser is inside a repeated section, and its lines are dropped.
        if (current == nullptr || equals == std::string_view::npos)
            continue;
        const std::string_view key = trimmed(line.substr(0, equals));
        if (key.empty())
            continue;
        // `emplace` never overwrites an existing key, so the first value wins. The key order keeps
        // the key's original spelling, trimmed but not lower-cased, in the order keys were first
        // seen.
        const auto [it, added] =
            current->values.emplace(lowered(key), std::string(unquoted(trimmed(line.substr(equals + 1)))));
        if (added)
            current->keyOrder.emplace_back(key);
    }
    return file;
}

// Trims and lower-cases the name the same way `parse()` stored it, so " PORT " finds the section
// "[port]".
const IniFile::Section* IniFile::find(std::string_view section) const {
    const auto it = sections_.find(lowered(trimmed(section)));
    return it == sections_.end() ? nullptr : &it->second;
}

std::optional<std::string> IniFile::value(std::string_view section, std::string_view key) const {
    const Section* s = find(section);
    if (s == nullptr)
        return std::nullopt;
    const auto it = s->values.find(lowered(trimmed(key)));
    if (it == s->values.end())
        return std::nullopt;
    return it->second;
}

std::string IniFile::getString(std::string_view section, std::string_view key,
                               const std::string& fallback) const {
    return value(section, key).value_or(fallback);
}

// Once the key is present its text is parsed, and the fallback is not used even when that text
// holds no number.
int IniFile::getInt(std::string_view section, std::string_view key, int fallback) const {
    const std::optional<std::string> text = value(section, key);
    return text ? parseLeadingInt(*text) : fallback;
}

// Returns a copy; an unknown section gives an empty list.
std::vector<std::string> IniFile::keys(std::string_view section) const {
    const Section* s = find(section);
    return s == nullptr ? std::vector<std::string>() : s->keyOrder;
}

// Loads and parses the whole file on every call, so several look-ups in the same file are better
// done through one `IniFile`.
std::string iniString(const std::string& path, std::string_view section, std::string_view key,
                      const std::string& fallback) {
    return IniFile::load(path).getString(section, key, fallback);
}

int iniInt(const std::string& path, std::string_view section, std::string_view key, int fallback) {
    return IniFile::load(path).getInt(section, key, fallback);
}

} // namespace platform
