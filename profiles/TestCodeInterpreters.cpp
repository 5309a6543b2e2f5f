// The code tables of the test code interpreters.
#include "profiles/TestCodeInterpreters.h"

#include <algorithm>

namespace {

// Codes 0 and 5 pass; the rest, in steps of ten, fail.
constexpr TestCodeEntry sensorCodes[] = {
    {0, 117, 1},   {5, 320, 1},   {10, 118, 0},  {20, 25, 0},   {30, 119, 0},  {40, 120, 0},
    {50, 121, 0},  {60, 122, 0},  {70, 123, 0},  {80, 124, 0},  {90, 125, 0},  {100, 126, 0},
    {110, 127, 0}, {120, 101, 0}, {130, 128, 0}, {140, 129, 0}, {150, 352, 0},
};

constexpr TestCodeEntry trimCodes[] = {
    {0, 117, 1}, {10, 118, 0}, {20, 245, 0}, {30, 114, 0}, {40, 122, 0}, {50, 119, 0}, {60, 25, 0},
};

// Codes are matched whole, not bit by bit: code 3 (bits 1 and 2 together) finds no row, so it is
// marked failed and the TestCode keeps its earlier string ID.
constexpr TestCodeEntry kyCodes[] = {
    {0, 117, 1},    {1, 25, 0},      {2, 200, 0},     {4, 104, 0},     {8, 201, 0},
    {32, 202, 0},   {128, 203, 0},   {512, 204, 0},   {1024, 205, 0},  {2048, 206, 0},
    {4096, 120, 0}, {16384, 207, 0}, {32768, 118, 0}, {65536, 124, 0}, {131072, 123, 0},
};

} // namespace

void applyTestCode(TestCode* target, int code, std::span<const TestCodeEntry> table) {
    if (target == nullptr) {
        return;
    }
    // Cleared before the search, so any code missing from the table counts as failed.
    target->passed = 0;
    target->code = code;
    // Linear search; the first row with the code wins.
    const auto row =
        std::find_if(table.begin(), table.end(), [code](const TestCodeEntry& e) { return e.code == code; });
    if (row != table.end()) {
        target->stringID = row->stringID;
        target->passed = row->passed;
    }
}

std::span<const TestCodeEntry> SensorTestCode::table() {
    return sensorCodes;
}

std::span<const TestCodeEntry> KYTestCode::table() {
    return kyCodes;
}

std::span<const TestCodeEntry> TrimTestCode::table() {
    return trimCodes;
}
