#pragma once
// The container kinds that appear in the framework's operation signatures.
#include <cstdint>
#include <string>
#include <vector>

class CObject;

using CStringArray = std::vector<std::string>;
using CDWordArray = std::vector<std::uint32_t>;
using CByteArray = std::vector<std::uint8_t>;
// Holds objects by pointer; Utility::freeCObArray deletes them.
using CObArray = std::vector<CObject*>;
