#pragma once
// What hartctl prints: one record per answer, as "Label: value" lines for a
// person or as one JSON object per line for a script.
#include <string>
#include <vector>

namespace hartctl {

class Record {
public:
    // `text` is what a person reads, `json` the JSON value (already encoded).
    void addInt(const std::string& key, const std::string& label, long value);
    // Single-precision values are printed with 7 significant digits in JSON;
    // `textFormat` is the printf format of the plain form. NaN and infinity
    // become JSON null.
    void addFloat(const std::string& key, const std::string& label, double value,
                  const char* textFormat = "%0.5f", const std::string& unit = "");
    void addText(const std::string& key, const std::string& label, const std::string& value);
    // A line for a person only; the JSON form leaves it out.
    void addPlain(const std::string& label, const std::string& text);
    // A code with its name: "Inches (47)" for a person; the code under `key`
    // and the name under `key`+"Name" in JSON.
    void addCode(const std::string& key, const std::string& label, int code, const std::string& name);

    std::string toJson() const;
    std::string toText() const;

private:
    struct Field {
        std::string key;
        std::string label;
        std::string text;
        std::string json;
    };
    std::vector<Field> fields_;
};

std::string jsonString(const std::string& text);

class Output {
public:
    explicit Output(bool json) : json_(json) {}
    // Prints and flushes standard output, so a watching script sees each record
    // at once; false when the output failed (full disk, the reader went away).
    bool print(const Record& record) const;

private:
    bool json_;
};

} // namespace hartctl
