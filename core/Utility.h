#pragma once
// Small static helpers shared across the framework: rounding, hexadecimal
// text, padding, temporary files and pumping UI events while waiting.
#include "core/CObject.h"
#include "core/Types.h"

#include <cstdint>
#include <string>

class Utility : public CObject {
public:
    static double FahrenheitToCelsius(double fahrenheit);
    // Half away from zero; values between -1 and 0 give 0.
    static int roundToInteger(double value);
    // Truncates (towards zero) to `places` decimals.
    static double roundToPlaces(double value, int places);
    // Value of the trailing run of hexadecimal digits ("0x1A" -> 26, "1G" -> 0).
    static int hexToInt(const std::string& text);
    static int isNumberInCDWordArray(std::uint32_t number, const CDWordArray* array);
    // Cuts characters from the front, or pads at the front, to `length`.
    static void ensureStringLength(std::string& text, int length, char pad);
    static void freeCObArray(CObArray* array);
    // Creates a new unique file "OSLxxxxxx.TMP" in the temporary folder and
    // returns its path; with an extension the file is removed again and the
    // name given that extension instead.
    static void getTempFileName(std::string& out, const std::string& extension);
    static void getTempFilePath(std::string& out);
    // Processes the calling thread's pending UI events until `milliseconds`
    // have passed.
    static void delayProcessWinMsgs(std::uint32_t milliseconds);
};
