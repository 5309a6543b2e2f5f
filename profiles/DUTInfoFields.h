#pragma once
// The device record's fields by name, in declaration order, as text: for the
// tools and tests that print or compare a whole record.
#include <string>
#include <vector>

class DUTInfo;

struct DUTInfoField {
    enum class Kind { Text, Integer, Real };
    const char* name; // the member's name
    Kind kind;
    std::string text;  // numbers in the C locale, reals with "%.10g"
    double real = 0.0; // the value itself when kind is Real
};

std::vector<DUTInfoField> dutInfoFields(const DUTInfo& dut);
