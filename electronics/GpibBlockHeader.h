#pragma once
// The IEEE 488.2 definite-length block header "#<n><n digits>" that precedes
// binary answers (curves, screen images): kept apart so it can be fuzzed alone.
#include <cstdint>

namespace gpib {

// 1 with the block length and the header size (n + 2) when `bytes` starts
// with a definite-length header that fits in `count` bytes; 0 otherwise,
// including the indefinite form "#0", which announces no length.
int parseBlockHeader(const std::uint8_t* bytes, int count, int& length, int& headerSize);

} // namespace gpib
