#pragma once
// The code lists that the communicator, the command set and the pages share:
// the transmitter's variable codes and the HART unit codes this program knows.
// Lookups walk the tables; an unknown code has no name (nullptr).
#include <cstdint>
#include <span>
#include <string_view>

struct HartCodeEntry {
    std::uint8_t code;
    const char* name;
};

enum class HartUnitKind { temperature, length };

struct HartUnitEntry {
    std::uint8_t code;
    HartUnitKind kind;
    const char* name;     // as the communicator's items and hartctl spell it
    const char* listName; // as the Output Setup tabs' unit lists spell it
};

class HartCodes {
public:
    // Transmitter variable codes.
    static constexpr std::uint8_t levelFloat1 = 0;
    static constexpr std::uint8_t temperature = 1;
    static constexpr std::uint8_t levelFloat2 = 2;
    static constexpr std::uint8_t volumeFloat1 = 3;
    static constexpr std::uint8_t volumeFloat2 = 4;
    static constexpr std::uint8_t noVariable = 255;

    // HART engineering unit codes.
    static constexpr std::uint8_t degreesCelsius = 32;
    static constexpr std::uint8_t degreesFahrenheit = 33;
    static constexpr std::uint8_t feet = 44;
    static constexpr std::uint8_t meters = 45;
    static constexpr std::uint8_t inches = 47;
    static constexpr std::uint8_t centimeters = 48;
    static constexpr std::uint8_t millimeters = 49;

    // The variables with the names the Output tab lists, in code order.
    static std::span<const HartCodeEntry> transmitterVariables();
    static const char* transmitterVariableName(int code);
    // The shorter names of the Process Data page; only the five measured
    // variables have one.
    static const char* processDataVariableName(int code);

    // The units this program knows, with the names the pages show.
    static std::span<const HartUnitEntry> units();
    static const char* unitName(int code);
    // Only the length units have a name here (a temperature code has none).
    static const char* lengthUnitName(int code);
    // The length unit code for a name, compared case-sensitively; -1 when the
    // name is not one of them.
    static int lengthUnitCode(std::string_view name);

    // `value` in units `from` expressed in units `to` (lengths among themselves,
    // temperatures among themselves); false when the two are not of one kind
    // or not known here.
    static bool convertUnits(double value, int from, int to, double& converted);

    // The display units of the system configuration: 0 "Normal", 1 "mA",
    // 2 "Percent"; every other code reads "None".
    static const char* displayUnitsName(int code);
    // The code for a name; "None" and any unknown name give 3.
    static int displayUnitsCode(std::string_view name);
};
