/*
 * Builds each answer as an ordered list of fields that carry both a person's text and an already
 * encoded JSON value, then prints the record in one of the two forms, chosen once per Output.
 * Fields with an empty key reach only the text form, and fields with an empty label reach only the
 * JSON form.
 */
#include "tools/hartctl/HartctlOutput.h"

#include "platform/Numbers.h"
#include "platform/ToolOutput.h"

#include <cmath>
#include <cstdio>

namespace hartctl {

void Record::addInt(const std::string& key, const std::string& label, long value) {
    const std::string text = platform::formatC("%ld", value);
    fields_.push_back({key, label, text, text});
}

void Record::addFloat(const std::string& key, const std::string& label, double value, const char* textFormat,
                      const std::string& unit) {
    std::string text = platform::formatC(textFormat, value);
    if (!unit.empty()) {
        text += " " + unit;
    }
    // With value 3.14159265, "%0.5f" and unit "in", the text is "3.14159 in" and the JSON is
    // 3.141593.
    const std::string json = std::isfinite(value) ? platform::formatC("%.7g", value) : "null";
    fields_.push_back({key, label, text, json});
}

void Record::addText(const std::string& key, const std::string& label, const std::string& value) {
    fields_.push_back({key, label, value, jsonString(value)});
}

void Record::addPlain(const std::string& label, const std::string& text) {
    fields_.push_back({"", label, text, ""});
}

void Record::addCode(const std::string& key, const std::string& label, int code, const std::string& name) {
    fields_.push_back({key, label, name + " (" + std::to_string(code) + ")", std::to_string(code)});
    // JSON only: no label, so the plain form shows the line above alone.
    fields_.push_back({key + "Name", "", "", jsonString(name)});
}

std::string Record::toJson() const {
    std::string out = "{";
    bool first = true;
    for (const Field& field : fields_) {
        if (field.key.empty()) {
            continue; // a line for a person only
        }
        // The flag puts a comma before every pair but the first, so skipped keyless fields never
        // leave a stray comma.
        out += (first ? "" : ",") + jsonString(field.key) + ":" + field.json;
        first = false;
    }
    return out + "}";
}

std::string Record::toText() const {
    std::string out;
    for (const Field& field : fields_) {
        if (field.label.empty()) {
            continue;
        }
        out += field.label + ": " + field.text + "\n";
    }
    return out;
}

std::string jsonString(const std::string& text) {
    return platform::jsonString(text);
}

bool Output::print(const Record& record) const {
    // The JSON form gets its line end here because toJson returns none; text lines already end in
    // one.
    const std::string text = json_ ? record.toJson() + "\n" : record.toText();
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
}

} // namespace hartctl
