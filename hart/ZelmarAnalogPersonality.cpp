/*
 * Implements the transmitter's commands on top of a bound link component and its HARTData record.
 * Every operation starts with begin, which clears the record and sets the command number. It then
 * appends the request bytes and has the link read or write, and on success decodes the answer by
 * absolute byte position with byteAt and floatAt. attach must run first: without a link or record,
 * begin returns false and the operation returns 0. cacheAssignments stores the variable codes that
 * readDynamicValues later uses to pick each value.
 */
#include "hart/ZelmarAnalogPersonality.h"

#include "core/BaseComponent.h"
#include "hart/HARTDLL_2013Component.h"
#include "hart/HARTData.h"
#include "platform/Report.h"

#include <cmath>

namespace {

// Command numbers of the transmitter.
constexpr std::uint8_t cmdReadDynamicVariables = 3;
constexpr std::uint8_t cmdReadAssignments = 50;
constexpr std::uint8_t cmdWriteAssignments = 51;
constexpr std::uint8_t cmdWriteVariableUnits = 53;
// The EEPROM read and write commands carry the field's address and size from EepromFields, so only
// fields listed there get those bytes.
constexpr std::uint8_t cmdWriteEepromField = 125;
constexpr std::uint8_t cmdReadEepromField = 126;
constexpr std::uint8_t cmdWriteSystemConfiguration = 128;
constexpr std::uint8_t cmdReadSystemConfiguration = 129;
constexpr std::uint8_t cmdWriteLevelOffset = 130;
constexpr std::uint8_t cmdReadLevelOffset = 131;
constexpr std::uint8_t cmdWriteRangeValues = 134;
constexpr std::uint8_t cmdReadRangeValues = 135;

// Positions in the answer to command 3: units byte, then the float value.
constexpr std::uint8_t pvUnitsAt = 4, pvValueAt = 5;
// Each variable takes five answer bytes, a units byte followed by a four-byte float, so the SV and
// TV pairs sit 5 and 10 bytes after PV's.
constexpr std::uint8_t svUnitsAt = 9, svValueAt = 10;
constexpr std::uint8_t tvUnitsAt = 14, tvValueAt = 15;

// The transmitter keeps the gradient in millionths of what the pages show.
constexpr float gradientScale = 1000000.0f;

// 255 is also the starting value of the assignments cache; readDynamicValues falls to its default
// case for it and stores 0.0.
constexpr std::uint8_t noDynamicVariable = 255;

} // namespace

// Only runs the link commands while a component is bound; the command 3 reset goes out before the
// disconnect.
ZelmarAnalogPersonality::~ZelmarAnalogPersonality() {
    if (component != nullptr) {
        component->executeCommand(3, "0");
        component->executeCommand(HARTDLL_2013Component::commandConnect, "0");
    }
}

void ZelmarAnalogPersonality::attach(BaseComponent* link) {
    if (link != nullptr) {
        link->init();
    }
    BaseSerialPersonality::init(link);
    // The record is the link's own request and answer buffer, so every later operation reads and
    // writes the bytes the link sends and receives.
    record = link != nullptr ? static_cast<HARTData*>(link->getGenericPointer()) : nullptr;
}

bool ZelmarAnalogPersonality::begin(std::uint8_t command) {
    if (component == nullptr || record == nullptr) {
        return false;
    }
    // Clearing first keeps bytes of the previous request or answer out of the new request.
    record->clear();
    record->command = command;
    return true;
}

void ZelmarAnalogPersonality::reportFailure(const char* text) const {
    const auto* link = dynamic_cast<const HARTDLL_2013Component*>(component);
    const std::string reason = link != nullptr ? link->getLastRefusal() : std::string();
    // The refusal, when there is one, goes on its own line after the text, for example "Error
    // reading Units" followed by the transmitter's reason.
    platform::report(reason.empty() ? std::string(text) : text + ("\n" + reason));
}

int ZelmarAnalogPersonality::run(int linkCommand) {
    return component->executeCommand(linkCommand, "");
}

// The cursor is set absolutely on every call, so the reads may come in any order.
std::uint8_t ZelmarAnalogPersonality::byteAt(std::uint8_t position) const {
    std::uint8_t value = 0;
    record->setCursor(position);
    record->takeByte(&value);
    return value;
}

float ZelmarAnalogPersonality::floatAt(std::uint8_t position) const {
    float value = 0.0f;
    record->setCursor(position);
    record->takeFloat(&value);
    return value;
}

int ZelmarAnalogPersonality::connectDevice() {
    if (component == nullptr) {
        return 0;
    }
    // The argument "1" asks to connect; the destructor sends "0" with the same command.
    return component->executeCommand(HARTDLL_2013Component::commandConnect, "1");
}

int ZelmarAnalogPersonality::readAssignments(std::uint8_t* pv, std::uint8_t* sv, std::uint8_t* tv) {
    if (!begin(cmdReadAssignments)) {
        return 0;
    }
    const int result = run(HARTDLL_2013Component::commandRead);
    // On failure the outputs are left as they were and the link's result is passed on unchanged.
    if (result != 1) {
        return result;
    }
    *pv = byteAt(0);
    *sv = byteAt(1);
    *tv = byteAt(2);
    return 1;
}

int ZelmarAnalogPersonality::cacheAssignments() {
    // Fills the member cache in place; if the read fails, the cache keeps its earlier codes, which
    // are 255 before any success.
    return readAssignments(&assignments[0], &assignments[1], &assignments[2]);
}

int ZelmarAnalogPersonality::writeAssignments(std::uint8_t pv, std::uint8_t sv, std::uint8_t tv) {
    if (!begin(cmdWriteAssignments)) {
        return 0;
    }
    record->appendByte(pv);
    record->appendByte(sv);
    record->appendByte(tv);
    record->appendByte(noDynamicVariable); // the fourth variable, which the transmitter does not have
    return run(HARTDLL_2013Component::commandWrite);
}

int ZelmarAnalogPersonality::writeVariableUnits(std::uint8_t variable, std::uint8_t units) {
    if (!begin(cmdWriteVariableUnits)) {
        return 0;
    }
    record->appendByte(variable);
    record->appendByte(units);
    return run(HARTDLL_2013Component::commandWrite);
}

int ZelmarAnalogPersonality::readUnits(std::uint8_t* pvUnits, std::uint8_t* svUnits, std::uint8_t* tvUnits) {
    // Unlike readDynamicValues, this failure also shows a message box.
    const int result = begin(cmdReadDynamicVariables) ? run(HARTDLL_2013Component::commandRead) : 0;
    if (result != 1) {
        reportFailure("Error reading Units");
        return result;
    }
    *pvUnits = byteAt(pvUnitsAt);
    *svUnits = byteAt(svUnitsAt);
    *tvUnits = byteAt(tvUnitsAt);
    return 1;
}

int ZelmarAnalogPersonality::readDynamicValues() {
    if (!begin(cmdReadDynamicVariables)) {
        return 0;
    }
    const int result = run(HARTDLL_2013Component::commandRead);
    if (result != 1) {
        return result;
    }
    // The value of each dynamic variable is picked by the variable code it
    // carries: level 1 from the PV field, level 2 from the SV field and the
    // temperature from the TV field.
    for (std::size_t i = 0; i < assignments.size(); ++i) {
        // An unknown code, such as 255 before cacheAssignments succeeds, leaves the value 0.0.
        float value = 0.0f;
        switch (assignments[i]) {
        case 0:
            value = floatAt(pvValueAt);
            break;
        case 1:
            value = floatAt(tvValueAt);
            break;
        case 2:
            value = floatAt(svValueAt);
            break;
        default:
            break;
        }
        // A NaN from the transmitter is stored as 0.0, so callers never see NaN here.
        dynamicValues[i] = std::isnan(value) ? 0.0 : static_cast<double>(value);
    }
    return 1;
}

double ZelmarAnalogPersonality::cachedValue(unsigned index) const {
    // Any index of 3 or more gives 0.0 rather than reading out of range.
    return index < dynamicValues.size() ? dynamicValues[index] : 0.0;
}

int ZelmarAnalogPersonality::readConfiguration(std::uint8_t* flags, float* gradient, float* length,
                                               float* headAdder, std::uint8_t* lengthUnits) {
    const int result = begin(cmdReadSystemConfiguration) ? run(HARTDLL_2013Component::commandRead) : 0;
    if (result != 1) {
        reportFailure("Error reading SystemConfig from HART sensor");
        return result;
    }
    *flags = byteAt(0);
    *gradient = floatAt(2);
    *lengthUnits = byteAt(6);
    *length = floatAt(7);
    *headAdder = floatAt(11);
    return 1;
}

int ZelmarAnalogPersonality::writeConfiguration(std::uint8_t flags, float gradient, float length,
                                                float headAdder, std::uint8_t lengthUnits) {
    // For example, a page gradient of 2.5 is sent as 0.0000025.
    return writeTransmitterConfiguration(flags, gradient / gradientScale, length, headAdder, lengthUnits);
}

int ZelmarAnalogPersonality::writeTransmitterConfiguration(std::uint8_t flags, float transmitterGradient,
                                                           float length, float headAdder,
                                                           std::uint8_t lengthUnits) {
    if (!begin(cmdWriteSystemConfiguration)) {
        return 0;
    }
    record->appendByte(flags);
    // A zero fills byte 1, so the request has the same 15-byte layout that readConfiguration
    // decodes.
    record->appendByte(0);
    record->appendFloat(transmitterGradient);
    record->appendByte(lengthUnits);
    record->appendFloat(length);
    record->appendFloat(headAdder);
    return run(HARTDLL_2013Component::commandWrite);
}

int ZelmarAnalogPersonality::readLevelOffset(std::uint8_t selector, std::uint8_t* units, float* offset) {
    if (!begin(cmdReadLevelOffset)) {
        return 0;
    }
    // The selector picks which level offset is read; the answer's byte 0 is not decoded, and the
    // units and offset follow it.
    record->appendByte(selector);
    const int result = run(HARTDLL_2013Component::commandRead);
    if (result != 1) {
        return result;
    }
    *units = byteAt(1);
    *offset = floatAt(2);
    return 1;
}

int ZelmarAnalogPersonality::writeLevelOffset(std::uint8_t selector, std::uint8_t units, float offset) {
    if (!begin(cmdWriteLevelOffset)) {
        return 0;
    }
    record->appendByte(selector);
    record->appendByte(units);
    record->appendFloat(offset);
    return run(HARTDLL_2013Component::commandWrite);
}

int ZelmarAnalogPersonality::readRangeValues(std::uint8_t variable, float* lower, float* upper,
                                             std::uint8_t* units) {
    if (!begin(cmdReadRangeValues)) {
        return 0;
    }
    record->appendByte(variable);
    const int result = run(HARTDLL_2013Component::commandRead);
    if (result != 1) {
        return result;
    }
    *units = byteAt(1);
    *upper = floatAt(2);
    *lower = floatAt(6);
    return 1;
}

int ZelmarAnalogPersonality::writeRangeValues(std::uint8_t variable, float lower, float upper,
                                              std::uint8_t units) {
    if (!begin(cmdWriteRangeValues)) {
        return 0;
    }
    record->appendByte(variable);
    record->appendByte(units);
    record->appendFloat(upper); // the transmitter takes the upper range value first
    record->appendFloat(lower);
    return run(HARTDLL_2013Component::commandWrite);
}

int ZelmarAnalogPersonality::readEeprom(EepromFieldRecord* field) {
    if (field == nullptr || !begin(cmdReadEepromField)) {
        return 0;
    }
    const EepromFieldInfo* info = EepromFields::find(field->field);
    // The two zero bytes come before the address and size; a field unknown to EepromFields is
    // requested with only those two bytes.
    record->appendByte(0);
    record->appendByte(0);
    if (info != nullptr) {
        record->appendByte(info->address);
        record->appendByte(info->size);
    }
    const int result = run(HARTDLL_2013Component::commandRead);
    if (result != 1) {
        return result;
    }
    // Both values are zeroed first, so the one the field's kind does not use reads 0.
    field->intValue = 0;
    field->floatValue = 0.0f;
    if (info == nullptr) {
        return 1;
    }
    // The field's value follows the echoed address in the answer.
    record->setCursor(1);
    switch (info->kind) {
    case EepromValueKind::unsignedByte: {
        std::uint8_t value = 0;
        record->takeByte(&value);
        field->intValue = value;
        break;
    }
    case EepromValueKind::signed16: {
        std::int16_t value = 0;
        record->takeInt16(&value);
        // A signed 16-bit value is sign-extended, so the bytes FF FF give -1.
        field->intValue = value;
        break;
    }
    case EepromValueKind::unsigned24: {
        std::uint32_t value = 0;
        record->takeInt24(&value);
        // At most 24 bits, so values up to 16777215 fit in the int.
        field->intValue = static_cast<int>(value);
        break;
    }
    case EepromValueKind::floating:
        record->takeFloat(&field->floatValue);
        break;
    }
    return 1;
}

int ZelmarAnalogPersonality::writeEeprom(EepromFieldRecord* field) {
    if (field == nullptr || !begin(cmdWriteEepromField)) {
        return 0;
    }
    record->appendByte(0);
    record->appendByte(0);
    if (const EepromFieldInfo* info = EepromFields::find(field->field)) {
        record->appendByte(info->address);
        record->appendByte(info->size);
        // Negative values are sent through their low bits: an intValue of -1 goes out as FF for a
        // byte, FFFF for 16 bits and FFFFFF for 24 bits.
        const auto bits = static_cast<std::uint32_t>(field->intValue);
        switch (info->kind) {
        case EepromValueKind::unsignedByte:
            record->appendByte(static_cast<std::uint8_t>(bits & 0xFF));
            break;
        case EepromValueKind::signed16:
            record->appendInt16(static_cast<std::uint16_t>(bits & 0xFFFF));
            break;
        case EepromValueKind::unsigned24:
            record->appendInt24(bits & 0xFFFFFF);
            break;
        case EepromValueKind::floating:
            record->appendFloat(field->floatValue);
            break;
        }
    }
    return run(HARTDLL_2013Component::commandWrite);
}
