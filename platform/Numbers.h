#pragma once
// Number text in the C locale, whatever locale the program runs in: "1.5" must
// stay "1.5" in every instrument command, file and SQL value, also under a
// German desktop. Parsing follows the C library's rules: leading blanks, a
// sign, an exponent, trailing text ignored, 0 when there is no number.
#include <cstdarg>
#include <string>
#include <string_view>

namespace platform {

double parseLeadingDouble(std::string_view text);
long parseLeadingLong(std::string_view text);
int parseLeadingInt(std::string_view text);

// printf-style formatting in the C locale.
std::string formatC(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string vformatC(const char* format, va_list args);

} // namespace platform
