#pragma once
// A program's string table: texts by number, read from a JSON resource of the
// form {"strings": {"133": "Initializing HART Hardware...", ...}}.
#include <QString>

#include <map>
#include <optional>
#include <string>

namespace platform::ui {

class StringTable {
public:
    // Reads a table file or Qt resource (":/..."). On failure the table keeps
    // its previous contents and `error` says what is wrong.
    bool load(const QString& path, std::string& error);
    bool loadFromJson(const QByteArray& json, const std::string& origin, std::string& error);

    // The text of string `id`, or nothing when the table has no such string.
    std::optional<std::string> find(unsigned id) const;
    // Like find, in the framework's style: true and `out` set when found,
    // false and `out` untouched otherwise.
    bool load(unsigned id, std::string& out) const;

    std::size_t size() const { return strings_.size(); }

private:
    std::map<unsigned, std::string> strings_;
};

} // namespace platform::ui
