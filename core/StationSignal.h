#pragma once
// What the station's named signals (analog and digital inputs, outputs, the
// light stack) share: each reads its own registry key and maps itself onto a
// command and a value of the component that owns the hardware.
#include <string>

class BaseComponent;
class Registry;

namespace stationsignal {

// Opens "<keyPattern with number>" silently for reading; false when missing.
bool openKey(Registry& key, const char* keyPattern, int number);
// The component of `slot` in the test manager's table, none outside 0 to 34.
BaseComponent* lookUpComponent(int slot);
// "%d:%d": the line (or bit) number and its new level.
std::string lineArgument(int line, int level);
// A component value as an integer: truncated toward zero, saturated at the
// int range, 0 for a value that is not a number.
int truncateToInt(double value);

} // namespace stationsignal
