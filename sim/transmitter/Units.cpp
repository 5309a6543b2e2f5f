/*
 * Converts between HART units codes and the transmitter's base units through a seven-row table of
 * linear rules. Each call finds its code by a linear search; isKind checks the row's kind, toBase
 * applies value × scale + shift and fromBase its inverse, and both give NaN for a code the table
 * lacks.
 */
#include "sim/transmitter/Units.h"

#include <cmath>

namespace units {

namespace {

// value in base units = value × scale + shift
struct UnitRow {
    std::uint8_t code;
    Kind kind;
    double scale;
    double shift;
};

constexpr UnitRow table[] = {
    {32, Kind::Temperature, 1.0, 0.0},                // degrees Celsius
    {33, Kind::Temperature, 5.0 / 9.0, -160.0 / 9.0}, // degrees Fahrenheit: (F - 32) × 5/9
    {44, Kind::Length, 304.8, 0.0},                   // feet
    {45, Kind::Length, 1000.0, 0.0},                  // metres
    {47, Kind::Length, 25.4, 0.0},                    // inches
    {48, Kind::Length, 10.0, 0.0},                    // centimetres
    {49, Kind::Length, 1.0, 0.0},                     // millimetres
};

const UnitRow* find(std::uint8_t code) {
    for (const UnitRow& row : table) {
        if (row.code == code) {
            return &row;
        }
    }
    return nullptr;
}

} // namespace

bool isKind(std::uint8_t code, Kind kind) {
    const UnitRow* row = find(code);
    return row != nullptr && row->kind == kind;
}

double toBase(std::uint8_t code, double value) {
    const UnitRow* row = find(code);
    // Fahrenheit example: 212 × 5/9 − 160/9 = 900/9 = 100 °C, and fromBase maps 100 back to 212.
    return row == nullptr ? std::nan("") : value * row->scale + row->shift;
}

double fromBase(std::uint8_t code, double value) {
    const UnitRow* row = find(code);
    return row == nullptr ? std::nan("") : (value - row->shift) / row->scale;
}

} // namespace units
