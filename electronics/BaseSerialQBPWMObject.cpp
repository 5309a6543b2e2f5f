// The PWM electronics' EEPROM image and its fields, converted by one layout table.
#include "electronics/BaseSerialQBPWMObject.h"

#include <cstring>
#include <type_traits>

namespace {

using Object = BaseSerialQBPWMObject;

} // namespace

struct BaseSerialQBPWMObject::Field {
    std::size_t offset;
    std::size_t size;
    Order order; // highFirst only for two-byte registers
    bool text;   // the model number: bytes, not a number
    std::uint32_t (*get)(const Object&);
    void (*set)(Object&, std::uint32_t);
};

namespace {

// Reads and writes one numeric member through the layout table; the value is
// narrowed to the member's type, which the field's size never exceeds.
template <auto member> std::uint32_t getField(const Object& object) {
    return object.*member;
}
template <auto member> void setField(Object& object, std::uint32_t value) {
    using T = std::remove_reference_t<decltype(object.*member)>;
    object.*member = static_cast<T>(value);
}

} // namespace

#define PWM_FIELD(offset, size, order, member)                                                               \
    Field {                                                                                                  \
        offset, size, Order::order, false, &getField<&Object::member>, &setField<&Object::member>            \
    }

const BaseSerialQBPWMObject::Field BaseSerialQBPWMObject::layout[] = {
    PWM_FIELD(0, 1, lowFirst, hardwareRevision),
    PWM_FIELD(1, 1, lowFirst, revision),
    PWM_FIELD(2, 3, lowFirst, dateFirstTested),
    PWM_FIELD(5, 3, lowFirst, dateLastTested),
    PWM_FIELD(8, 4, lowFirst, serialNumber),
    Field{12, modelNumberLength, Order::lowFirst, true, nullptr, nullptr},
    // 48..50 are not used: not in the table, so encoding leaves them alone.
    PWM_FIELD(51, 2, lowFirst, cycleTime),
    PWM_FIELD(53, 1, lowFirst, pulseWidth),
    PWM_FIELD(54, 1, lowFirst, blanking),
    PWM_FIELD(55, 1, lowFirst, skip),
    PWM_FIELD(56, 1, lowFirst, vtFactor),
    PWM_FIELD(57, 1, lowFirst, vtLimit),
    PWM_FIELD(58, 1, lowFirst, shift),
    PWM_FIELD(59, 2, lowFirst, scale),
    PWM_FIELD(61, 3, lowFirst, offset),
    PWM_FIELD(64, 1, lowFirst, inversion),
    PWM_FIELD(65, 2, lowFirst, minimum),
    PWM_FIELD(67, 2, lowFirst, maximum),
    PWM_FIELD(69, 1, lowFirst, tccr1a),
    PWM_FIELD(70, 1, lowFirst, tccr1b),
    PWM_FIELD(71, 2, highFirst, icr1),
    PWM_FIELD(73, 2, highFirst, ocr1),
    PWM_FIELD(75, 1, lowFirst, ftccr1a),
    PWM_FIELD(76, 1, lowFirst, ftccr1b),
    PWM_FIELD(77, 2, highFirst, ficr1),
    PWM_FIELD(79, 2, highFirst, focr1a),
    PWM_FIELD(81, 2, highFirst, focr1b),
};

#undef PWM_FIELD

int BaseSerialQBPWMObject::readInternalVoltages(int /*count*/, CDWordArray& /*values*/) {
    return 0;
}

int BaseSerialQBPWMObject::writeModelNumber(std::uint8_t /*value*/) {
    return 0;
}

void BaseSerialQBPWMObject::swapBytes(std::uint16_t& value) {
    value = static_cast<std::uint16_t>((value >> 8) | (value << 8));
}

void BaseSerialQBPWMObject::setModelNumber(const char* text) {
    std::memset(modelNumber, 0, sizeof modelNumber);
    if (text != nullptr)
        std::strncpy(modelNumber, text, modelNumberLength);
}

int BaseSerialQBPWMObject::decodeEEPROM(std::span<const std::uint8_t> image) {
    if (image.size() != imageSize)
        return 0;
    for (const Field& field : layout) {
        const std::uint8_t* bytes = image.data() + field.offset;
        if (field.text) {
            std::memset(modelNumber, 0, sizeof modelNumber);
            std::memcpy(modelNumber, bytes, field.size);
            continue;
        }
        std::uint32_t value = 0;
        for (std::size_t i = field.size; i-- > 0;)
            value = (value << 8) | bytes[i];
        if (field.order == Order::highFirst) {
            // Read as stored, then turned.
            auto word = static_cast<std::uint16_t>(value);
            swapBytes(word);
            value = word;
        }
        field.set(*this, value);
    }
    return 1;
}

int BaseSerialQBPWMObject::encodeEEPROM(std::span<std::uint8_t> image) {
    if (image.size() != imageSize)
        return 0;
    for (const Field& field : layout) {
        std::uint8_t* bytes = image.data() + field.offset;
        if (field.text) {
            // strncpy zero-fills behind the terminator: no stale bytes of an
            // older, longer model number stay in the image.
            std::strncpy(reinterpret_cast<char*>(bytes), modelNumber, field.size);
            continue;
        }
        std::uint32_t value = field.get(*this);
        if (field.order == Order::highFirst) {
            auto word = static_cast<std::uint16_t>(value);
            swapBytes(word);
            value = word;
        }
        for (std::size_t i = 0; i < field.size; ++i, value >>= 8)
            bytes[i] = static_cast<std::uint8_t>(value & 0xFF);
    }
    return 1;
}
