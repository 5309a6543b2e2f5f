/*
 * Parses JSON text into a `JsonValue` tree by recursive descent over a single position, `pos_`.
 * Each production advances past what it read, or stores a message through `fail()` and returns
 * false. `document()` then puts the line and column of `pos_` in front of that message. Duplicate
 * member names and containers nested more than 64 deep are rejected, and numbers become finite
 * doubles. `parseJson()` builds into a local value and moves it into the caller's only on success,
 * so a failed parse leaves the output untouched.
 */
#include "platform/Json.h"

#include <charconv>
#include <cmath>
#include <utility>

namespace platform {
namespace {

// Counts containers, not values: a top-level array is depth 1, so 65 nested arrays still parse and
// the 66th is refused.
constexpr int maxDepth = 64;

class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    // Blanks may surround the single top-level value; anything else after it is an error.
    bool document(JsonValue& out, std::string& error) {
        skipBlanks();
        if (!value(out, 0)) {
            error = where() + message_;
            return false;
        }
        skipBlanks();
        if (pos_ != text_.size()) {
            error = where() + "text after the end of the document";
            return false;
        }
        return true;
    }

private:
    // Always returns false, so a production can end with `return fail(...)`.
    bool fail(const char* text) {
        message_ = text;
        return false;
    }

    std::string where() const {
        int line = 1;
        int column = 1;
        for (std::size_t i = 0; i < pos_ && i < text_.size(); ++i) {
            if (text_[i] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": ";
    }

    // Accepts only JSON's four blank characters; '\f' or '\v' then reaches `value()` and fails.
    void skipBlanks() {
        while (pos_ < text_.size() &&
               (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r')) {
            ++pos_;
        }
    }

    bool literal(std::string_view word) {
        // A word cut off by the end of the text, such as "tru", gives a shorter substring and so
        // fails here.
        if (text_.substr(pos_, word.size()) != word) {
            return fail("not a JSON value");
        }
        pos_ += word.size();
        return true;
    }

    // Chooses the production by the first character; any character that starts no other value
    // falls to `number()`, which reports "not a JSON value".
    bool value(JsonValue& out, int depth) {
        if (pos_ >= text_.size()) {
            return fail("the document ends too early");
        }
        switch (text_[pos_]) {
        case '{':
            // The container gets the incremented depth and passes that same depth to its members,
            // so only nested containers add to it.
            return object(out, depth + 1);
        case '[':
            return array(out, depth + 1);
        case '"':
            out.kind = JsonValue::Kind::string;
            return string(out.text);
        case 't':
            out.kind = JsonValue::Kind::boolean;
            out.boolean = true;
            return literal("true");
        case 'f':
            out.kind = JsonValue::Kind::boolean;
            return literal("false");
        case 'n':
            out.kind = JsonValue::Kind::null;
            return literal("null");
        default:
            return number(out);
        }
    }

    // Keeps members in document order. Each new name is checked against all earlier ones with a
    // linear scan, so `{"a":1,"a":2}` fails.
    bool object(JsonValue& out, int depth) {
        if (depth > maxDepth) {
            return fail("nested too deeply");
        }
        out.kind = JsonValue::Kind::object;
        ++pos_;
        skipBlanks();
        // Only an immediately closed object is empty; with a trailing comma, as in `{"a":1,}`, the
        // loop expects a name and fails.
        if (pos_ < text_.size() && text_[pos_] == '}') {
            ++pos_;
            return true;
        }
        for (;;) {
            skipBlanks();
            if (pos_ >= text_.size() || text_[pos_] != '"') {
                return fail(pos_ >= text_.size() ? "the document ends too early"
                                                 : "a member name is expected");
            }
            std::string key;
            if (!string(key)) {
                return false;
            }
            if (out.find(key) != nullptr) {
                return fail("a member name is repeated");
            }
            skipBlanks();
            if (pos_ >= text_.size() || text_[pos_] != ':') {
                return fail(pos_ >= text_.size() ? "the document ends too early" : "':' is expected");
            }
            ++pos_;
            skipBlanks();
            JsonValue member;
            if (!value(member, depth)) {
                return false;
            }
            out.members.push_back({std::move(key), std::move(member)});
            skipBlanks();
            if (pos_ >= text_.size()) {
                return fail("the document ends too early");
            }
            if (text_[pos_] == '}') {
                ++pos_;
                return true;
            }
            if (text_[pos_] != ',') {
                return fail("',' or '}' is expected");
            }
            ++pos_;
        }
    }

    // A trailing comma, as in `[1,]`, sends ']' to `value()`, which fails in `number()` as not a
    // JSON value.
    bool array(JsonValue& out, int depth) {
        if (depth > maxDepth) {
            return fail("nested too deeply");
        }
        out.kind = JsonValue::Kind::array;
        ++pos_;
        skipBlanks();
        if (pos_ < text_.size() && text_[pos_] == ']') {
            ++pos_;
            return true;
        }
        for (;;) {
            skipBlanks();
            JsonValue item;
            if (!value(item, depth)) {
                return false;
            }
            out.items.push_back(std::move(item));
            skipBlanks();
            if (pos_ >= text_.size()) {
                return fail("the document ends too early");
            }
            if (text_[pos_] == ']') {
                ++pos_;
                return true;
            }
            if (text_[pos_] != ',') {
                return fail("',' or ']' is expected");
            }
            ++pos_;
        }
    }

    // Writes the code point as 1 to 4 UTF-8 bytes, for example U+00E9 as C3 A9. Surrogate joining
    // below caps the input at U+10FFFF, so four bytes always suffice.
    static void appendUtf8(std::string& out, unsigned code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // Reads exactly four hex digits, in either letter case, with the most significant first.
    bool hex4(unsigned& code) {
        if (pos_ + 4 > text_.size()) {
            return fail("the document ends too early");
        }
        code = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[pos_++];
            code <<= 4;
            if (c >= '0' && c <= '9') {
                code |= static_cast<unsigned>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                code |= static_cast<unsigned>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                code |= static_cast<unsigned>(c - 'A' + 10);
            } else {
                return fail("\\u needs four hex digits");
            }
        }
        return true;
    }

    // Copies bytes other than escapes and control characters unchanged; the text is not checked
    // for valid UTF-8.
    bool string(std::string& out) {
        ++pos_; // the opening quote
        for (;;) {
            if (pos_ >= text_.size()) {
                return fail("the document ends inside a string");
            }
            const char c = text_[pos_++];
            if (c == '"') {
                return true;
            }
            if (static_cast<unsigned char>(c) < 0x20) {
                return fail("a control character inside a string");
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos_ >= text_.size()) {
                return fail("the document ends inside a string");
            }
            const char escape = text_[pos_++];
            switch (escape) {
            case '"':
            case '\\':
            case '/':
                out += escape;
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                unsigned code = 0;
                if (!hex4(code)) {
                    return false;
                }
                if (code >= 0xD800 && code < 0xDC00) {
                    unsigned low = 0;
                    if (text_.substr(pos_, 2) != "\\u") {
                        return fail("an unpaired surrogate");
                    }
                    pos_ += 2;
                    if (!hex4(low)) {
                        return false;
                    }
                    if (low < 0xDC00 || low > 0xDFFF) {
                        return fail("an unpaired surrogate");
                    }
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                } else if (code >= 0xDC00 && code <= 0xDFFF) {
                    return fail("an unpaired surrogate");
                }
                appendUtf8(out, code);
                break;
            }
            default:
                return fail("an unknown escape in a string");
            }
        }
    }

    // Checks the grammar by hand before converting, so `from_chars` sees only JSON syntax. "01"
    // reads as 0 and leaves '1' for the caller, which then fails; a lone "-" is not a JSON value.
    bool number(JsonValue& out) {
        // JSON's grammar: -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
        const std::size_t start = pos_;
        const auto digits = [this] {
            const std::size_t from = pos_;
            while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
                ++pos_;
            }
            return pos_ - from;
        };
        if (pos_ < text_.size() && text_[pos_] == '-') {
            ++pos_;
        }
        if (pos_ < text_.size() && text_[pos_] == '0') {
            ++pos_;
        } else if (digits() == 0) {
            // Resetting to the start makes the error position point at the value rather than past
            // the sign.
            pos_ = start;
            return fail("not a JSON value");
        }
        if (pos_ < text_.size() && text_[pos_] == '.') {
            ++pos_;
            if (digits() == 0) {
                return fail("a digit is expected after the point");
            }
        }
        if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
            ++pos_;
            if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) {
                ++pos_;
            }
            if (digits() == 0) {
                return fail("a digit is expected in the exponent");
            }
        }
        double parsed = 0.0;
        const auto [end, ec] = std::from_chars(text_.data() + start, text_.data() + pos_, parsed);
        // A value too large for a double, such as 1e400, is refused here instead of becoming
        // infinity.
        if (ec != std::errc() || end != text_.data() + pos_ || !std::isfinite(parsed)) {
            pos_ = start;
            return fail("a number out of range");
        }
        out.kind = JsonValue::Kind::number;
        out.number = parsed;
        return true;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::string message_;
};

} // namespace

// Returns the first member with that name; the parser refuses duplicates, so there is at most one.
const JsonValue* JsonValue::find(std::string_view key) const {
    for (const auto& [name, value] : members) {
        if (name == key) {
            return &value;
        }
    }
    return nullptr;
}

bool parseJson(std::string_view text, JsonValue& out, std::string& error) {
    JsonValue parsed;
    if (!Parser(text).document(parsed, error)) {
        return false;
    }
    // The caller's value is replaced only after a complete, successful parse.
    out = std::move(parsed);
    return true;
}

} // namespace platform
