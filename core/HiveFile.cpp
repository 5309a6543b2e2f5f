/*
 * Reads and writes registry export text, in the "5.00" and "REGEDIT4" forms, as a HiveDocument
 * made of key sections and their values. Comment and blank lines are kept, and so is the wording
 * of each line, so a document read and written back without changes keeps its layout.
 * parseHiveText deals with the byte-order mark, then a Parser walks the lines once. Comment and
 * blank lines collect in a pending buffer, which the next key or value takes as its leading text;
 * whatever is left at the end becomes the document's trailing text. serialiseHiveKey writes a
 * section back, reusing a line's source text where there is one and formatting the value where
 * there is none. hiveFileHeader and hiveFileFooter frame the file with marker lines that the
 * parser recognises and drops on reading.
 */
#include "core/HiveFile.h"

#include <algorithm>
#include <cstdio>
#include <unordered_set>
#include <utility>

namespace {

// The two header forms accepted on reading; only header5 is ever written (see hiveFileHeader).
const char* const header5 = "Windows Registry Editor Version 5.00";
const char* const header4 = "REGEDIT4";
// When a file's first line after the header is this marker, the parser requires its last non-blank
// line to be endMarker, which catches a file that was cut short.
const char* const startMarker =
    "; station configuration: ends with the line \"; end of station configuration\"";
const char* const endMarker = "; end of station configuration";
constexpr int hexLineLimit = 77; // regedit wraps hex data before column 80

// Picks 1 to 4 UTF-8 bytes by the code point's range; for example 0xE9 gives C3 A9 (0xC0 | 0x03,
// then 0x80 | 0x29).
void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// UTF-16LE to UTF-8; a lone surrogate becomes U+FFFD. An odd trailing byte is dropped.
std::string utf16ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() / 2);
    // Reads one little-endian 16-bit unit; for example the bytes 41 00 give 0x0041.
    auto unit = [&](std::size_t i) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i]) |
                                          (static_cast<unsigned char>(bytes[i + 1]) << 8));
    };
    // The condition i + 1 < size stops before a lone last byte, which is how an odd trailing byte
    // gets dropped.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        std::uint32_t cp = unit(i);
        // A high surrogate is joined with the next unit only when four bytes remain; for example
        // D800 followed by DC00 gives 0x10000.
        if (cp >= 0xD800 && cp < 0xDC00 && i + 3 < bytes.size()) {
            std::uint32_t low = unit(i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            } else {
                cp = 0xFFFD;
            }
        } else if (cp >= 0xD800 && cp < 0xE000) {
            // A low surrogate on its own, or a high surrogate in the last two bytes, ends up here.
            cp = 0xFFFD;
        }
        appendUtf8(out, cp);
    }
    return out;
}

// Single-byte text as a Windows text kind holds it (UTF-16LE): UTF-8 when it
// is valid UTF-8, otherwise each byte as the character of the same number.
std::vector<std::uint8_t> singleByteToUtf16(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::uint32_t> points;
    bool valid = true;
    // First pass: decodes the whole input as UTF-8 and stops at the first sequence that is not
    // valid.
    for (std::size_t i = 0; i < bytes.size() && valid;) {
        const std::uint8_t c = bytes[i];
        // The lead byte gives the sequence length; a continuation byte (10xxxxxx) or a byte from
        // F8 up in lead position gives 0 and ends the attempt.
        std::size_t len = c < 0x80             ? 1
                          : (c & 0xE0) == 0xC0 ? 2
                          : (c & 0xF0) == 0xE0 ? 3
                          : (c & 0xF8) == 0xF0 ? 4
                                               : 0;
        if (len == 0 || i + len > bytes.size()) {
            valid = false;
            break;
        }
        // Keeps the payload bits of the lead byte: 0x7F >> len is 0x1F, 0x0F or 0x07 for lengths
        // 2, 3 and 4.
        std::uint32_t cp = len == 1 ? c : static_cast<std::uint32_t>(c & (0x7F >> len));
        for (std::size_t k = 1; k < len; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            cp = (cp << 6) | (bytes[i + k] & 0x3Fu);
        }
        // Rejects overlong forms (C0 80 decodes to 0, which is below 0x80 for two bytes), values
        // above U+10FFFF, and surrogate code points.
        static const std::uint32_t leastCodePoint[] = {0, 0, 0x80, 0x800, 0x10000};
        if (!valid || cp < leastCodePoint[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) {
            valid = false;
            break;
        }
        points.push_back(cp);
        i += len;
    }
    // Fallback of one code point per byte: a lone E9 becomes the unit 0x00E9, just as the valid
    // pair C3 A9 does.
    if (!valid) {
        points.assign(bytes.begin(), bytes.end());
    }
    std::vector<std::uint8_t> out;
    out.reserve(points.size() * 2);
    auto unit = [&out](std::uint32_t u) {
        out.push_back(static_cast<std::uint8_t>(u & 0xFF));
        out.push_back(static_cast<std::uint8_t>(u >> 8));
    };
    for (std::uint32_t cp : points) {
        // A code point above 16 bits becomes a surrogate pair, and each unit is stored low byte
        // first.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            unit(0xD800 + (cp >> 10));
            unit(0xDC00 + (cp & 0x3FF));
        } else {
            unit(cp);
        }
    }
    return out;
}

// Text of one or more lines as read, with CRLF between lines and no line end
// at the end, as the writer puts it out.
std::string asWrittenLines(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    std::size_t start = 0;
    // Each '\n' ends a line, and a '\r' before it is replaced by a CRLF; for example "a\nb\r\n"
    // gives "a\r\nb\r\n", so a text that ends in a newline keeps a CRLF at its end.
    while (true) {
        std::size_t nl = text.find('\n', start);
        std::string_view line =
            text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        out += line;
        if (nl == std::string_view::npos) {
            return out;
        }
        out += "\r\n";
        start = nl + 1;
    }
}

// Hex values whose hex(n) type is 1, 2 or 7, the same types that queryBytes treats as text.
bool isSingleByteTextKind(const HiveValue& value) {
    return value.kind == HiveValueKind::Hex &&
           (value.hexType == 1 || value.hexType == 2 || value.hexType == 7);
}

std::string_view trimLeft(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    return s;
}

std::string_view trimRight(std::string_view s) {
    // Also strips '\r', so the line bodies of a CRLF file compare equal to the header and marker
    // texts.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && hiveNamesEqual(s.substr(0, prefix.size()), prefix);
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Parses 1..8 hex digits; false on anything else.
bool parseHexNumber(std::string_view s, std::uint32_t& out) {
    // Accepts at most 8 digits, so the result always fits in 32 bits; for example "1f" gives 31.
    if (s.empty() || s.size() > 8) {
        return false;
    }
    out = 0;
    for (char c : s) {
        int d = hexDigit(c);
        if (d < 0) {
            return false;
        }
        out = (out << 4) | static_cast<std::uint32_t>(d);
    }
    return true;
}

// Escapes only backslash and double quote; every other byte, line breaks included, is written as
// it is.
std::string escapeQuoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') {
            out += '\\';
        }
        out += c;
    }
    out += '"';
    return out;
}

// Reads a quoted text starting at s[0] == '"'; leaves `rest` after the closing quote.
bool readQuoted(std::string_view s, std::string& out, std::string_view& rest) {
    out.clear();
    for (std::size_t i = 1; i < s.size(); ++i) {
        char c = s[i];
        if (c == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"')) {
            out += s[++i];
        } else if (c == '"') {
            rest = s.substr(i + 1);
            return true;
        } else {
            out += c;
        }
    }
    return false;
}

// Makes a single pass over the decoded text and fills doc_; at the first problem it stores the
// line number and message in error_ and returns false.
class Parser {
public:
    Parser(std::string_view text, HiveDocument& doc, HiveParseError& error)
        : text_(text), doc_(doc), error_(error) {}

    bool run() {
        std::string_view line;
        bool headerSeen = false;
        while (nextLine(line)) {
            std::string_view body = trimRight(trimLeft(line));
            // Blank lines before the header are skipped and not kept.
            if (!headerSeen) {
                if (body.empty()) {
                    continue;
                }
                if (body != header5 && body != header4) {
                    return fail(lineNo_, std::string("not a registry file: the first line must be \"") +
                                             header5 + "\" or \"" + header4 + "\"");
                }
                headerSeen = true;
                // Remembers which form was read, so that text-kind hex values can be converted to
                // UTF-16LE later.
                regedit4_ = body == header4;
                rightAfterHeader_ = true;
                continue;
            }
            // The one blank line after the header, and the frame lines, are
            // the writer's own: written every time, never kept.
            const bool writersOwn =
                (body.empty() && rightAfterHeader_) || body == startMarker || body == endMarker;
            rightAfterHeader_ = false;
            // Only the first non-blank line after the header is tested for the start marker; a
            // marker found further down is dropped as the writer's own line but triggers no check.
            if (!afterHeader_ && !body.empty()) {
                afterHeader_ = true;
                if (body == startMarker) {
                    // Checked first: in a cut file the last line is often broken too,
                    // and "cut short" is what the user needs to hear.
                    std::size_t offset = 0;
                    if (lastTextLine(offset) != endMarker) {
                        // The reported line number is the count of newlines before the last text
                        // line's offset, plus one.
                        int line = 1 + static_cast<int>(std::count(
                                           text_.begin(), text_.begin() + static_cast<std::ptrdiff_t>(offset),
                                           '\n'));
                        return fail(line, std::string("the file is cut short: its last line is not \"") +
                                              endMarker + "\"");
                    }
                    continue;
                }
            }
            // Comment and blank lines wait in pending_ until the next key or value takes them as
            // leading text; any left at the end become the document's trailing text.
            if (body.empty() || body.front() == ';') {
                if (!writersOwn) {
                    pending_ += asWrittenLines(line); // layout for what follows
                    pending_ += "\r\n";
                }
                continue;
            }
            if (body.front() == '[') {
                if (!keyLine(body)) {
                    return false;
                }
            } else if (body.front() == '"' || body.front() == '@') {
                if (!valueLine(body)) {
                    return false;
                }
            } else {
                return fail(lineNo_, "unexpected text; expected a [key] or a \"value\"=data line");
            }
        }
        if (!headerSeen) {
            return fail(lineNo_ == 0 ? 1 : lineNo_, "not a registry file: no header line");
        }
        // Whatever layout follows the last key or value becomes the document's trailing text.
        doc_.trailing = std::move(pending_);
        return true;
    }

private:
    // Hands out the next line without its '\n' (a '\r' stays) and records its offsets; a text that
    // ends in '\n' yields no empty last line.
    bool nextLine(std::string_view& line) {
        if (pos_ >= text_.size()) {
            return false;
        }
        std::size_t end = text_.find('\n', pos_);
        if (end == std::string_view::npos) {
            end = text_.size();
        }
        line = text_.substr(pos_, end - pos_);
        lineStart_ = pos_;
        lineEnd_ = end;
        pos_ = end + 1;
        ++lineNo_;
        return true;
    }

    // The last line of the text that is not blank, and where it starts.
    std::string_view lastTextLine(std::size_t& offset) const {
        std::size_t end = text_.size();
        while (end > 0) {
            // Walks back one line at a time from the end and skips blank lines; end = start - 1
            // steps over the '\n' of the line before.
            std::size_t start = text_.rfind('\n', end - 1);
            start = start == std::string_view::npos ? 0 : start + 1;
            std::string_view line = trimRight(trimLeft(text_.substr(start, end - start)));
            if (!line.empty()) {
                offset = start;
                return line;
            }
            if (start == 0) {
                break;
            }
            end = start - 1;
        }
        offset = 0;
        return {};
    }

    // Always returns false, so each check can simply return fail(...).
    bool fail(int line, std::string message) {
        error_.line = line;
        error_.message = std::move(message);
        return false;
    }

    bool keyLine(std::string_view body) {
        // rfind takes the last ']', so a ']' inside the key name is kept as part of the name.
        std::size_t close = body.rfind(']');
        if (close == std::string_view::npos) {
            return fail(lineNo_, "key name without a closing ']'");
        }
        if (!trimLeft(body.substr(close + 1)).empty()) {
            return fail(lineNo_, "unexpected text after the key name");
        }
        std::string_view path = body.substr(1, close - 1);
        HiveKey key;
        // A leading '-' marks a key to delete; trailing backslashes are then stripped, so [A\B\]
        // names A\B.
        if (!path.empty() && path.front() == '-') {
            key.remove = true;
            path.remove_prefix(1);
        }
        while (!path.empty() && path.back() == '\\') {
            path.remove_suffix(1);
        }
        if (path.empty()) {
            return fail(lineNo_, "empty key name");
        }
        std::size_t depth = 0;
        // Counts levels while checking each name: A\B\C gives depths 0, 1 and 2, and the check
        // fails only when a name would make level hiveMaxKeyDepth + 1.
        for (std::size_t start = 0; start <= path.size(); ++depth) {
            std::size_t slash = path.find('\\', start);
            std::size_t end = slash == std::string_view::npos ? path.size() : slash;
            if (end == start) {
                return fail(lineNo_, "empty name between backslashes in the key name");
            }
            if (end - start > hiveMaxKeyNameBytes) {
                return fail(lineNo_, "a name in the key path is longer than " +
                                         std::to_string(hiveMaxKeyNameBytes) + " bytes");
            }
            if (depth == hiveMaxKeyDepth) {
                return fail(lineNo_,
                            "the key path has more than " + std::to_string(hiveMaxKeyDepth) + " levels");
            }
            start = end + 1;
        }
        key.path = std::string(path);
        key.line = lineNo_;
        // laidOut and source let serialiseHiveKey write the key line exactly as it was read, after
        // its leading comments.
        key.laidOut = true;
        key.leading = std::move(pending_);
        pending_.clear();
        key.source = asWrittenLines(text_.substr(lineStart_, lineEnd_ - lineStart_));
        doc_.sections.push_back(std::move(key));
        return true;
    }

    bool valueLine(std::string_view body) {
        if (doc_.sections.empty()) {
            return fail(lineNo_, "value line before any [key] line");
        }
        HiveKey& key = doc_.sections.back();
        if (key.remove) {
            return fail(lineNo_, "value line inside a key that is being deleted");
        }
        HiveValue value;
        value.line = lineNo_;
        // Saved before hexValue can read continuation lines, so the value's source covers every
        // line it spans.
        const std::size_t firstLine = lineStart_;
        std::string_view rest;
        // '@' is the default value: its name stays empty, and serialiseHiveValue writes an empty
        // name as '@' again.
        if (body.front() == '@') {
            rest = body.substr(1);
        } else if (!readQuoted(body, value.name, rest)) {
            return fail(lineNo_, "value name without a closing '\"'");
        }
        if (value.name.size() > hiveMaxValueNameBytes) {
            return fail(lineNo_,
                        "value name longer than " + std::to_string(hiveMaxValueNameBytes) + " bytes");
        }
        rest = trimLeft(rest);
        if (rest.empty() || rest.front() != '=') {
            return fail(lineNo_, "missing '=' after the value name");
        }
        rest = trimLeft(rest.substr(1));
        if (rest == "-") {
            value.remove = true;
        } else if (!rest.empty() && rest.front() == '"') {
            std::string_view after;
            if (!readQuoted(rest, value.text, after)) {
                return fail(lineNo_, "string without a closing '\"'");
            }
            if (!trimLeft(after).empty()) {
                return fail(lineNo_, "unexpected text after the string");
            }
            if (value.text.size() > hiveMaxValueBytes) {
                return fail(lineNo_, tooLong());
            }
        } else if (startsWithNoCase(rest, "dword:")) {
            // The prefix is matched ignoring case, so DWORD:0000001F reads as 31.
            value.kind = HiveValueKind::Dword;
            if (!parseHexNumber(rest.substr(6), value.dword)) {
                return fail(lineNo_, "bad dword: expected 1 to 8 hex digits");
            }
        } else if (startsWithNoCase(rest, "hex")) {
            if (!hexValue(rest.substr(3), value)) {
                return false;
            }
        } else {
            return fail(lineNo_, "unknown value type; expected \"text\", dword:, hex: or hex(n):");
        }
        value.leading = std::move(pending_);
        pending_.clear();
        if (regedit4_ && isSingleByteTextKind(value)) {
            // REGEDIT4 holds the text kinds as single-byte text; in memory
            // and in the 5.00 form they are UTF-16LE, so the line is rewritten.
            value.bytes = singleByteToUtf16(value.bytes);
        } else {
            // Every other value keeps its lines as they were read, so an unchanged value is
            // written back word for word.
            value.source = asWrittenLines(text_.substr(firstLine, lineEnd_ - firstLine));
        }
        // A name seen before in this section replaces the earlier value; keys
        // with many values must not cost a scan per line.
        if (doc_.sections.size() != namesSection_) {
            namesSection_ = doc_.sections.size();
            names_.clear();
        }
        // Names are tracked in lower case, as hiveNamesEqual compares them, so "Mode" and "mode"
        // in one section count as one value and the later line replaces the earlier through
        // setValue.
        if (names_.insert(hiveLowerCase(value.name)).second) {
            key.values.push_back(std::move(value));
        } else {
            key.setValue(std::move(value));
        }
        return true;
    }

    // `s` follows "hex": either ":" or "(n):", then bytes, continued over lines ending in '\'.
    bool hexValue(std::string_view s, HiveValue& value) {
        value.kind = HiveValueKind::Hex;
        if (!s.empty() && s.front() == '(') {
            std::size_t close = s.find(')');
            std::uint32_t type = 0;
            // n is read as hex and capped at 0x7FFFFFFF so that it fits hexType, which is an int;
            // a plain hex: leaves hexType at its default.
            if (close == std::string_view::npos || !parseHexNumber(s.substr(1, close - 1), type) ||
                type > 0x7FFFFFFF) {
                return fail(lineNo_, "bad hex(n): type number");
            }
            value.hexType = static_cast<int>(type);
            s.remove_prefix(close + 1);
        }
        if (s.empty() || s.front() != ':') {
            return fail(lineNo_, "missing ':' after hex");
        }
        s.remove_prefix(1);
        while (true) {
            std::string_view segment = trimRight(trimLeft(s));
            // A trailing backslash continues the bytes on the next line; the loop keeps reading
            // lines until one ends without it.
            bool continues = !segment.empty() && segment.back() == '\\';
            if (continues) {
                segment.remove_suffix(1);
            }
            if (!hexBytes(segment, continues, value.bytes)) {
                return false;
            }
            if (!continues) {
                return true;
            }
            std::string_view next;
            if (!nextLine(next)) {
                return fail(lineNo_, "hex data continues past the end of the file");
            }
            s = next;
        }
    }

    bool hexBytes(std::string_view segment, bool continues, std::vector<std::uint8_t>& out) {
        segment = trimRight(segment);
        if (segment.empty()) {
            return true;
        }
        // A comma before the end is dropped so the split below sees no empty last item; an empty
        // item elsewhere, as in "01,,02", still fails as a bad byte.
        if (segment.back() == ',') {
            segment.remove_suffix(1);
        } else if (continues) {
            // "xx\" without a comma is what some writers emit; accept it.
        }
        std::size_t start = 0;
        while (start <= segment.size()) {
            std::size_t comma = segment.find(',', start);
            std::size_t end = comma == std::string_view::npos ? segment.size() : comma;
            std::string_view item = trimRight(trimLeft(segment.substr(start, end - start)));
            std::uint32_t byte = 0;
            // Each item must be one or two hex digits: "0a" gives 10, while "100" is refused.
            if (item.size() > 2 || !parseHexNumber(item, byte)) {
                return fail(lineNo_, "bad hex byte '" + std::string(item) + "'");
            }
            // Checked before each append, so no more than hiveMaxValueBytes bytes are ever stored.
            if (out.size() == hiveMaxValueBytes) {
                return fail(lineNo_, tooLong());
            }
            out.push_back(static_cast<std::uint8_t>(byte));
            if (comma == std::string_view::npos) {
                break;
            }
            start = comma + 1;
        }
        return true;
    }

    static std::string tooLong() {
        return "value longer than " + std::to_string(hiveMaxValueBytes) + " bytes";
    }

    std::string_view text_;
    HiveDocument& doc_;
    HiveParseError& error_;
    std::size_t pos_ = 0;
    int lineNo_ = 0;
    bool afterHeader_ = false;  // the first line after the header has been seen
    std::size_t lineStart_ = 0; // offsets of the line read last
    std::size_t lineEnd_ = 0;
    bool regedit4_ = false;
    bool rightAfterHeader_ = false;
    std::string pending_; // comment and blank lines not yet placed
    // Holds the section count at the time names_ was filled; a new section changes the count,
    // which resets the set.
    std::size_t namesSection_ = 0;
    std::unordered_set<std::string> names_;
};

} // namespace

// Plain hex: values, whose hexType is below 0, report type 3.
std::uint32_t HiveValue::registryType() const {
    switch (kind) {
    case HiveValueKind::String:
        return 1;
    case HiveValueKind::Dword:
        return 4;
    case HiveValueKind::Hex:
        break;
    }
    return hexType < 0 ? 3u : static_cast<std::uint32_t>(hexType);
}

// String values come back with a terminating NUL; a dword comes back as 4 little-endian bytes
// (0x12345678 gives 78 56 34 12); other hex bytes come back as stored.
std::string HiveValue::queryBytes() const {
    switch (kind) {
    case HiveValueKind::String:
        return text + '\0';
    case HiveValueKind::Dword: {
        std::string out(4, '\0');
        for (int i = 0; i < 4; ++i) {
            out[static_cast<std::size_t>(i)] = static_cast<char>((dword >> (8 * i)) & 0xFF);
        }
        return out;
    }
    case HiveValueKind::Hex:
        break;
    }
    std::string raw(bytes.begin(), bytes.end());
    std::uint32_t type = registryType();
    if (type == 1 || type == 2 || type == 7) {
        // Text kinds in hex form are UTF-16LE on disk; a narrow query converts them.
        return utf16ToUtf8(raw);
    }
    return raw;
}

// Values built this way have no source or leading text, so writing them goes through
// serialiseHiveValue.
HiveValue HiveValue::makeString(std::string name, std::string text) {
    HiveValue v;
    v.name = std::move(name);
    v.text = std::move(text);
    return v;
}

HiveValue HiveValue::makeDword(std::string name, std::uint32_t value) {
    HiveValue v;
    v.name = std::move(name);
    v.kind = HiveValueKind::Dword;
    v.dword = value;
    return v;
}

HiveValue HiveValue::makeBinary(std::string name, std::vector<std::uint8_t> data) {
    HiveValue v;
    v.name = std::move(name);
    v.kind = HiveValueKind::Hex;
    v.bytes = std::move(data);
    return v;
}

// Compares data only: line number, source and leading layout are ignored, and names are compared
// case-sensitively here.
bool HiveValue::operator==(const HiveValue& o) const {
    if (name != o.name || kind != o.kind || remove != o.remove) {
        return false;
    }
    switch (kind) {
    case HiveValueKind::String:
        return text == o.text;
    case HiveValueKind::Dword:
        return dword == o.dword;
    case HiveValueKind::Hex:
        break;
    }
    return hexType == o.hexType && bytes == o.bytes;
}

// Returns the first value whose name matches, ignoring ASCII case, or null when none does.
const HiveValue* HiveKey::findValue(std::string_view name) const {
    for (const HiveValue& v : values) {
        if (hiveNamesEqual(v.name, name)) {
            return &v;
        }
    }
    return nullptr;
}

void HiveKey::setValue(HiveValue value) {
    for (HiveValue& v : values) {
        if (hiveNamesEqual(v.name, value.name)) {
            value.name = v.name; // the first spelling stays
            // Compared after taking over the old spelling, so a change of letter case alone counts
            // as unchanged.
            const bool same = value == v;
            if (value.leading.empty()) {
                value.leading = std::move(v.leading);
            }
            // A value made in code has no source: when its data equals the old data the old line
            // is reused, otherwise the value is formatted afresh.
            if (same && value.source.empty()) {
                value.source = std::move(v.source); // unchanged: its line stays as it was
            }
            v = std::move(value);
            return;
        }
    }
    values.push_back(std::move(value));
}

// Removes only the first match and returns false when no name matches.
bool HiveKey::removeValue(std::string_view name) {
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (hiveNamesEqual(it->name, name)) {
            values.erase(it);
            return true;
        }
    }
    return false;
}

bool parseHiveText(std::string_view bytes, HiveDocument& out, HiveParseError& error) {
    // The outputs are cleared first, and again on any failure, so a failed parse never leaves part
    // of a document behind.
    out.sections.clear();
    out.trailing.clear();
    error = {};
    // The size is checked on the raw bytes; the message gives the limit in MiB (bytes >> 20).
    if (bytes.size() > hiveMaxFileBytes) {
        error = {1, "file larger than " + std::to_string(hiveMaxFileBytes >> 20) + " MiB"};
        return false;
    }
    std::string decoded;
    std::string_view text = bytes;
    // FF FE is the UTF-16LE byte-order mark, and the rest is converted to UTF-8 before parsing; a
    // UTF-8 mark (EF BB BF) is simply skipped.
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        if (bytes.size() % 2 != 0) {
            error = {1, "UTF-16 file with an odd number of bytes"};
            return false;
        }
        decoded = utf16ToUtf8(bytes.substr(2));
        text = decoded;
    } else if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
               static_cast<unsigned char>(bytes[1]) == 0xFF) {
        error = {1, "UTF-16 big-endian files are not supported"};
        return false;
    } else if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        text = bytes.substr(3);
    }
    Parser parser(text, out, error);
    if (!parser.run()) {
        out.sections.clear();
        out.trailing.clear();
        return false;
    }
    return true;
}

// Only A to Z are folded; every other byte, including those of UTF-8 letters, must match exactly.
bool hiveNamesEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x != y) {
            if (x >= 'A' && x <= 'Z') {
                x = static_cast<char>(x - 'A' + 'a');
            }
            if (y >= 'A' && y <= 'Z') {
                y = static_cast<char>(y - 'A' + 'a');
            }
            if (x != y) {
                return false;
            }
        }
    }
    return true;
}

// Folds letters exactly as hiveNamesEqual does, so names it finds equal give equal entries in the
// parser's name set.
std::string hiveLowerCase(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

std::string_view hiveStartMarker() {
    return startMarker;
}

std::string_view hiveEndMarker() {
    return endMarker;
}

std::string hiveFileHeader() {
    // The start line takes the place of the blank line regedit puts after the header.
    return std::string(header5) + "\r\n" + startMarker + "\r\n";
}

std::string hiveFileFooter() {
    return std::string(endMarker) + "\r\n";
}

std::string serialiseHiveValue(const HiveValue& value) {
    // An empty name is written as '@', the default value.
    std::string line = value.name.empty() ? std::string("@") : escapeQuoted(value.name);
    line += '=';
    switch (value.kind) {
    case HiveValueKind::String:
        return line + escapeQuoted(value.text);
    case HiveValueKind::Dword: {
        char buf[16];
        // Always 8 lowercase hex digits: 31 gives dword:0000001f.
        std::snprintf(buf, sizeof buf, "dword:%08x", static_cast<unsigned>(value.dword));
        return line + buf;
    }
    case HiveValueKind::Hex:
        break;
    }
    if (value.hexType < 0) {
        line += "hex:";
    } else {
        char buf[24];
        // The type is written in hex without padding, for example hex(7): or hex(a): for 10.
        std::snprintf(buf, sizeof buf, "hex(%x):", static_cast<unsigned>(value.hexType));
        line += buf;
    }
    std::string out;
    for (std::size_t i = 0; i < value.bytes.size(); ++i) {
        char piece[4];
        std::snprintf(piece, sizeof piece, "%02x", static_cast<unsigned>(value.bytes[i]));
        std::string item = piece;
        if (i + 1 < value.bytes.size()) {
            item += ',';
        }
        // Wraps once the line would pass 77 characters, but never before the first byte; a
        // continuation line therefore holds 25 bytes (2 + 25 × 3 = 77).
        if (line.size() + item.size() > hexLineLimit && i > 0) {
            out += line + "\\\r\n";
            line = "  ";
        }
        line += item;
    }
    // The last byte has neither a comma nor a backslash, which ends the value.
    return out + line;
}

std::string serialiseHiveKey(const HiveKey& key, bool first) {
    std::string out;
    // A parsed key brings its own leading comments and blank lines; a key made in code gets one
    // blank line before it, unless it is the first key.
    if (key.laidOut) {
        out += key.leading;
    } else if (!first) {
        out += "\r\n";
    }
    out += key.laidOut && !key.source.empty() ? key.source : "[" + key.path + "]";
    out += "\r\n";
    for (const HiveValue& v : key.values) {
        out += v.leading;
        // Every value line ends in CRLF, as the key line does; the document's trailing text is not
        // written here.
        out += v.source.empty() ? serialiseHiveValue(v) : v.source;
        out += "\r\n";
    }
    return out;
}
