#pragma once
// Number text in the C locale, whatever locale the program runs in: "1.5" must
// stay "1.5" in every instrument command, file and SQL value, also under a
// German desktop. A number in text is its leading decimal number: leading
// blanks, a sign, digits with at most one point, an optional exponent;
// trailing text is ignored and 0 stands for no number. "nan", "inf" and hex
// forms are not numbers here; a value too large for a double gives the
// largest finite one.
#include <cstdarg>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

double parseLeadingDouble(std::string_view text);
// The leading number as parseLeadingDouble reads it, or nothing when the text
// does not start with one (after blanks): for answers where "no number" is a
// failure rather than 0.
std::optional<double> findLeadingDouble(std::string_view text);
long parseLeadingLong(std::string_view text);
int parseLeadingInt(std::string_view text);

// printf-style formatting in the C locale.
std::string formatC(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string vformatC(const char* format, va_list args);

} // namespace platform
