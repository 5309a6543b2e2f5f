#pragma once
// The one table of HART response codes (the first status byte of an answer):
// whether a code means the device refused the command (error) or did it with a
// remark (warning), and the code's meaning. Shared by the link component, the
// command set, hartctl and the transmitter simulator.
#include <cstdint>
#include <string>

namespace hartkit {

enum class ResponseClass { success, warning, error };

struct ResponseCodeInfo {
    ResponseClass kind;
    const char* meaning;
};

// Class and meaning of a response code. Bit 7 set is a communication error
// the device saw in our request (an error).
ResponseCodeInfo responseCodeInfo(std::uint8_t code);

inline bool isRefusal(std::uint8_t code) {
    return responseCodeInfo(code).kind == ResponseClass::error;
}

// "response code 32 (Busy)".
std::string describeResponseCode(std::uint8_t code);

} // namespace hartkit
