// Local time formatted in the C locale.
#include "platform/TimeText.h"

#include <clocale>
#include <ctime>
#include <locale.h>

namespace platform {

namespace {

locale_t cLocale() {
    static const locale_t locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

} // namespace

std::string formatLocalTime(std::int64_t secondsSince1970, const char* format) {
    const auto seconds = static_cast<std::time_t>(secondsSince1970);
    // localtime_r need not look at TZ again; a changed time zone counts.
    ::tzset();
    std::tm local{};
    if (::localtime_r(&seconds, &local) == nullptr) {
        return {};
    }
    char text[256];
    const std::size_t length = ::strftime_l(text, sizeof text, format, &local, cLocale());
    return std::string(text, length);
}

std::int64_t secondsSince1970() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

} // namespace platform
