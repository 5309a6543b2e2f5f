/*
 * The fixed table of known EEPROM fields, kept in the EEPROM tab's order rather than by address,
 * and a lookup by address over it. Both functions read the same static table, so a returned
 * pointer stays valid for the whole run.
 */
#include "hart/EepromFields.h"

namespace {

// Each size matches its kind: 1 unsignedByte, 2 signed16, 3 unsigned24, 4 floating. A field covers
// address to address+size-1; for example, 26 to 29 is followed by 30.
constexpr EepromFieldInfo fields[] = {
    {92, "ID", 3, EepromValueKind::unsigned24},
    {26, "Auto Trim Ratio", 4, EepromValueKind::floating},
    {30, "Alarm Threshold", 1, EepromValueKind::unsignedByte},
    {31, "Drive Pulse Width", 1, EepromValueKind::unsignedByte},
    {58, "RTD Conductor", 4, EepromValueKind::floating},
    {83, "RTD Position", 4, EepromValueKind::floating},
    {87, "Hardware Revision Code", 1, EepromValueKind::unsignedByte},
    {88, "Amplifier Gain", 1, EepromValueKind::unsignedByte},
    {89, "LCD Contrast", 1, EepromValueKind::unsignedByte},
    {62, "SARA HNR Window", 2, EepromValueKind::signed16},
    {64, "Loop 1 DAC Zero Endpoint", 2, EepromValueKind::signed16},
    {66, "Loop 1 DAC Span Endpoint", 2, EepromValueKind::signed16},
    {68, "Loop 2 DAC Zero Endpoint", 2, EepromValueKind::signed16},
    {70, "Loop 2 DAC Span Endpoint", 2, EepromValueKind::signed16},
};

} // namespace

std::span<const EepromFieldInfo> EepromFields::all() {
    return fields;
}

// A linear scan of the 14 entries that returns the first match. An int outside 0–255 never equals
// a uint8 address and gives nullptr.
const EepromFieldInfo* EepromFields::find(int address) {
    for (const EepromFieldInfo& field : fields) {
        if (field.address == address) {
            return &field;
        }
    }
    return nullptr;
}
