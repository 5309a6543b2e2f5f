/*
 * Fills a StringTable from JSON, either read from a file or resource by load(path) or given as
 * bytes to loadFromJson. Lookups by number go through find and the bool-returning load(id, out).
 */
#include "platform/ui/StringTable.h"

#include "platform/ui/QtText.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace platform::ui {

bool StringTable::load(const QString& path, std::string& error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = "String table " + fromQString(path) + " cannot be read: " + fromQString(file.errorString());
        return false;
    }
    return loadFromJson(file.readAll(), fromQString(path), error);
}

bool StringTable::loadFromJson(const QByteArray& json, const std::string& origin, std::string& error) {
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (document.isNull()) {
        error = "String table " + origin + ": not valid JSON at offset " + std::to_string(parseError.offset) +
                ": " + fromQString(parseError.errorString());
        return false;
    }
    // object() of a non-object document is empty, so `strings` is then undefined and the check
    // below fails with the same message.
    const QJsonValue strings = document.object().value("strings");
    if (!document.isObject() || !strings.isObject()) {
        error = "String table " + origin + ": needs an object \"strings\" of number -> text";
        return false;
    }
    // Entries go into a local map first and replace strings_ only after every entry has passed, so
    // a bad entry anywhere leaves the old table whole.
    std::map<unsigned, std::string> parsed;
    const QJsonObject table = strings.toObject();
    for (auto it = table.begin(); it != table.end(); ++it) {
        bool numeric = false;
        // Keys must parse as unsigned decimal, so "-1" and "12a" fail; "7" and "07" both give 7,
        // and whichever is visited later overwrites the other.
        const unsigned id = it.key().toUInt(&numeric, 10);
        if (!numeric || !it.value().isString()) {
            error = "String table " + origin + ": entry \"" + fromQString(it.key()) +
                    "\" must map a decimal number to a text";
            return false;
        }
        parsed[id] = fromQString(it.value().toString());
    }
    strings_ = std::move(parsed);
    return true;
}

std::optional<std::string> StringTable::find(unsigned id) const {
    const auto it = strings_.find(id);
    if (it == strings_.end()) {
        return std::nullopt;
    }
    return it->second;
}

bool StringTable::load(unsigned id, std::string& out) const {
    const auto text = find(id);
    if (!text) {
        return false;
    }
    out = *text;
    return true;
}

} // namespace platform::ui
