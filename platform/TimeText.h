#pragma once
// Times as text: local time under the C locale, so "AM"/"PM" and the digits
// come out the same whatever language the station's user runs.
#include <cstdint>
#include <string>

namespace platform {

// `secondsSince1970` in local time, formatted with strftime's `format`.
std::string formatLocalTime(std::int64_t secondsSince1970, const char* format);

// Seconds since 1970 now (the wall clock, not platform::clock()).
std::int64_t secondsSince1970();

} // namespace platform
