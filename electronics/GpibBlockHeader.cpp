/*
 * Reads the digit count after '#', then that many ASCII digits as the block length, giving up on a
 * short buffer or any non-digit.
 */
#include "electronics/GpibBlockHeader.h"

namespace gpib {

int parseBlockHeader(const std::uint8_t* bytes, int count, int& length, int& headerSize) {
    if (bytes == nullptr || count < 3 || bytes[0] != '#' || bytes[1] < '1' || bytes[1] > '9') {
        return 0;
    }
    const int digits = bytes[1] - '0';
    // E.g. "#3512": digits 3, length 512, header size 5; fewer than five bytes fail here.
    if (digits + 2 > count) {
        return 0;
    }
    int value = 0; // nine digits at most: always fits
    for (int i = 0; i < digits; ++i) {
        const std::uint8_t c = bytes[2 + i];
        if (c < '0' || c > '9') {
            return 0;
        }
        value = value * 10 + (c - '0');
    }
    length = value;
    headerSize = digits + 2;
    return 1;
}

} // namespace gpib
