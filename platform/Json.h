#pragma once
// A small JSON reader for the documents our headless programs keep (backups
// of a transmitter's configuration): the whole text is checked, numbers are
// read in the C locale, nesting is bounded, and an error says where it is.
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct JsonMember;

struct JsonValue {
    enum class Kind { null, boolean, number, string, array, object };

    Kind kind = Kind::null;
    bool boolean = false;
    double number = 0.0;
    std::string text;                // a string's contents (UTF-8)
    std::vector<JsonValue> items;    // an array's elements
    std::vector<JsonMember> members; // an object's members, in order

    // The member named `key`, or nullptr (also when this is no object).
    const JsonValue* find(std::string_view key) const;
};

// One member of an object. A named struct rather than a pair, because a pair
// may not hold the still incomplete JsonValue.
struct JsonMember {
    std::string name;
    JsonValue value;
};

// Parses one JSON document; false with `error` ("line 3, column 7: ...") when
// the text is not one complete document (trailing text, a cut-off end,
// duplicate keys and nesting deeper than 64 levels are errors too).
bool parseJson(std::string_view text, JsonValue& out, std::string& error);

} // namespace platform
