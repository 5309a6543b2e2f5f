/*
 * Maps a HART response code byte to a class (success, warning or error) and a name for messages. A
 * code with bit 7 set is a communication error and skips the table. Any other code is matched
 * against a table of inclusive ranges that is searched in order. describeResponseCode wraps the
 * number and its name in text.
 */
#include "hartkit/HartResponseCodes.h"

#include <array>

namespace hartkit {

namespace {

using C = ResponseClass;

// An inclusive range of codes: a single code has first equal to last, and a range such as 37 to 63
// shares one class and name.
struct Row {
    std::uint8_t first;
    std::uint8_t last;
    ResponseClass kind;
    const char* meaning;
};

// From HART's common response code tables. Codes 8 to 15 and the device-specific
// ranges mean different things for different commands: the name given is the
// most common one; the class is the one every meaning of the code shares.
constexpr std::array<Row, 37> rows{{
    {0, 0, C::success, "Success"},
    {1, 1, C::error, "Undefined"},
    {2, 2, C::error, "Invalid Selection"},
    {3, 3, C::error, "Passed Parameter Too Large"},
    {4, 4, C::error, "Passed Parameter Too Small"},
    {5, 5, C::error, "Too Few Data Bytes Received"},
    {6, 6, C::error, "Device-Specific Command Error"},
    {7, 7, C::error, "In Write Protect Mode"},
    {8, 8, C::warning, "Set to Nearest Possible Value"},
    {9, 9, C::error, "Lower Range Value Too High"},
    {10, 10, C::error, "Lower Range Value Too Low"},
    {11, 11, C::error, "Upper Range Value Too High"},
    {12, 12, C::error, "Invalid Units Code"},
    {13, 13, C::error, "Upper and Lower Range Values Out of Limits"},
    {14, 14, C::warning, "Span Too Small"},
    {15, 15, C::error, "Invalid Analog Channel Code"},
    {16, 16, C::error, "Access Restricted"},
    {17, 17, C::error, "Invalid Device Variable Index"},
    {18, 18, C::error, "Invalid Units Code"},
    {19, 19, C::error, "Device Variable Index Not Allowed"},
    {20, 20, C::error, "Invalid Extended Command Number"},
    {21, 23, C::error, "Command-Specific Error"},
    {24, 27, C::warning, "Command-Specific Warning"},
    {28, 28, C::error, "Invalid Range Units Code"},
    {29, 29, C::error, "Invalid Span"},
    {30, 30, C::warning, "Command Response Truncated"},
    {31, 31, C::warning, "Command-Specific Warning"},
    {32, 32, C::error, "Busy"},
    {33, 33, C::error, "Delayed Response Initiated"},
    {34, 34, C::error, "Delayed Response Running"},
    {35, 35, C::error, "Delayed Response Dead"},
    {36, 36, C::error, "Delayed Response Conflict"},
    {37, 63, C::error, "Reserved Error"},
    {64, 64, C::error, "Command Not Implemented"},
    {65, 95, C::error, "Device-Specific Error"},
    {96, 111, C::warning, "Device-Specific Warning"},
    {112, 127, C::error, "Device-Specific Error"},
}};

} // namespace

// Linear scan, first matching row wins. For example, 25 falls in the row 24 to 27 and is a
// warning, and 0x82 returns "Communication Error" before any lookup because bit 7 is set.
ResponseCodeInfo responseCodeInfo(std::uint8_t code) {
    if ((code & 0x80) != 0)
        return {C::error, "Communication Error"};
    for (const Row& row : rows)
        if (code >= row.first && code <= row.last)
            return {row.kind, row.meaning};
    return {C::error, "Undefined"}; // not reached: the rows cover 0 to 127
}

// For example, 64 gives "response code 64 (Command Not Implemented)".
std::string describeResponseCode(std::uint8_t code) {
    return "response code " + std::to_string(code) + " (" + responseCodeInfo(code).meaning + ")";
}

} // namespace hartkit
