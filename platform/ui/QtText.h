#pragma once
// Text crossing between the framework's byte strings and Qt. Byte strings
// are UTF-8 on this platform (plain ASCII for every built-in text).
#include <QString>

#include <string>

namespace platform::ui {

inline QString toQString(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string fromQString(const QString& text) {
    return text.toUtf8().toStdString();
}

} // namespace platform::ui
