#pragma once
// The text form of the configuration store: a regedit export file.
// Reading takes what regedit writes (version 5.00 in UTF-16LE with a byte-order
// mark, or single-byte; the older "REGEDIT4"; CRLF or LF line ends); writing
// always gives the 5.00 header, single-byte text and CRLF line ends.
// Kinds the framework does not use ("hex(2):", "hex(7):", ...) are kept as read.
// A file we write opens with a promise line and closes with an end line (both
// `;` comments, which regedit skips); a file that makes the promise and lacks
// the end line was cut short and is damaged, not merely smaller.
// A file's other `;` comment lines and blank lines are part of the model: each
// key and value keeps the lines that stood before it, and every line read is
// written back unchanged until its value changes, so a technician's notes
// survive every write. The two frame lines are the writer's own and are not kept.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class HiveValueKind {
    String, // "text", REG_SZ
    Dword,  // dword:0000002a, REG_DWORD
    Hex,    // hex:..., REG_BINARY; hex(n):... any other type, kept as raw bytes
};

struct HiveValue {
    std::string name; // empty for the default value, written "@"
    HiveValueKind kind = HiveValueKind::String;
    std::string text;
    std::uint32_t dword = 0;
    int hexType = -1; // -1 for "hex:", otherwise the n of "hex(n):"
    std::vector<std::uint8_t> bytes;
    bool remove = false; // "Name"=- in an import file
    int line = 0;        // where it was read; not part of the value
    // Layout, not part of the value: the comment and blank lines that stood
    // before it (each with its CRLF: one string, so that a file of blank
    // lines costs no more than its size), and its own line(s) as read (CRLF
    // between continuation lines), written as they were while it is unchanged.
    std::string leading;
    std::string source;

    // The registry type: 1 string, 3 binary, 4 dword, or the n of hex(n).
    std::uint32_t registryType() const;
    // The bytes a registry query hands back for this value (strings with their
    // terminating zero, UTF-16 kinds converted to single-byte text).
    std::string queryBytes() const;

    static HiveValue makeString(std::string name, std::string text);
    static HiveValue makeDword(std::string name, std::uint32_t value);
    static HiveValue makeBinary(std::string name, std::vector<std::uint8_t> bytes);

    bool operator==(const HiveValue& other) const;
};

struct HiveKey {
    std::string path;    // full path as spelled, without a trailing backslash
    bool remove = false; // "[-KEY]" in an import file
    int line = 0;
    std::vector<HiveValue> values; // in file order
    // Layout: read from a file, the comment and blank lines before the
    // section and its "[...]" line as read; a section made in memory has
    // neither and is written with one blank line before it.
    bool laidOut = false;
    std::string leading; // each line with its CRLF
    std::string source;

    const HiveValue* findValue(std::string_view name) const;
    // Replaces a value of the same name where it stands, or appends it. The
    // comment lines before the old value stay unless the new one brings its
    // own; an unchanged value keeps its line as read.
    void setValue(HiveValue value);
    bool removeValue(std::string_view name);
};

// What one file may hold; anything beyond is refused with a clear error, so a
// hostile file costs bounded time and memory.
inline constexpr std::size_t hiveMaxFileBytes = 32u << 20;
inline constexpr std::size_t hiveMaxKeyDepth = 512;     // names in a key path
inline constexpr std::size_t hiveMaxKeyNameBytes = 255; // one name in a key path
inline constexpr std::size_t hiveMaxValueNameBytes = 16383;
inline constexpr std::size_t hiveMaxValueBytes = 1u << 20; // text or bytes of one value

// The comment lines that frame a file we write.
std::string_view hiveStartMarker();
std::string_view hiveEndMarker();

struct HiveParseError {
    int line = 0;
    std::string message;
};

// A file as written: its sections in order, removals included.
struct HiveDocument {
    std::vector<HiveKey> sections;
    // Comment and blank lines after the last value of the file (the end
    // line of a file we wrote excluded), each with its CRLF.
    std::string trailing;
};

// Parses a whole file. On failure returns false with the first fault and its
// line (1-based, counted after decoding).
bool parseHiveText(std::string_view bytes, HiveDocument& out, HiveParseError& error);

// Registry key and value names compare without regard to ASCII case.
bool hiveNamesEqual(std::string_view a, std::string_view b);
std::string hiveLowerCase(std::string_view text);

// Writing: the header with the start marker, then each key with the lines
// before it and its values (each with the lines before it), then the file's
// last lines and the footer (the end marker).
std::string hiveFileHeader();
std::string hiveFileFooter();
// One key as its lines, ending after its last value. `first`: the key comes
// right after the header, so a key made in memory needs no blank line before it.
std::string serialiseHiveKey(const HiveKey& key, bool first = false);
// One value as its line(s) in the file, without the line end.
std::string serialiseHiveValue(const HiveValue& value);
