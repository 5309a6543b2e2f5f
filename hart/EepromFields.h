#pragma once
// The transmitter's EEPROM fields that the program reads and writes with the
// device-specific commands 125 and 126. A field's code is its byte address in
// the EEPROM; integers are stored least significant byte first, floats most
// significant byte first.
#include <cstdint>
#include <span>

enum class EepromValueKind {
    unsignedByte, // 1 byte
    signed16,     // 2 bytes, sign-extended when read
    unsigned24,   // 3 bytes
    floating      // 4 bytes, the record's float value
};

struct EepromFieldInfo {
    std::uint8_t address;
    const char* name;
    std::uint8_t size;
    EepromValueKind kind;
};

// One field's value as the pages exchange it: integer fields use intValue,
// float fields floatValue.
struct EepromFieldRecord {
    std::uint8_t field = 0;
    int intValue = 0;
    float floatValue = 0.0f;
};

class EepromFields {
public:
    // In the order the EEPROM tab lists them.
    static std::span<const EepromFieldInfo> all();
    // nullptr for a code that is not a known field.
    static const EepromFieldInfo* find(int address);
};
