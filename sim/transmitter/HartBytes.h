#pragma once
// Byte encodings of HART data fields: floats most significant byte first,
// packed ASCII (four 6-bit characters in three bytes) for tag and descriptor.
#include <cstdint>
#include <string>
#include <vector>

namespace hartbytes {

void appendFloat(std::vector<std::uint8_t>& bytes, float value); // any NaN as 7F A0 00 00
float floatAt(const std::uint8_t* bytes);

// Upper-cases the text, pads it with blanks to `characters` (a multiple of 4)
// and stores any character outside the packed ASCII set as '?'.
void appendPackedAscii(std::vector<std::uint8_t>& bytes, const std::string& text, std::size_t characters);
std::string unpackAscii(const std::uint8_t* bytes, std::size_t characters);

// True when every character of the text has a packed ASCII code once upper-cased.
bool isPackedAscii(const std::string& text);

} // namespace hartbytes
