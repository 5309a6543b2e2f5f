/*
 * Converts HART field values to and from wire bytes: floats as four IEEE bytes, most significant
 * first, and packed ASCII, where each character keeps its low six bits and four characters fill
 * three bytes. The append functions grow a caller's vector. The read functions take a bare pointer
 * that must hold four bytes for `floatAt` and three bytes per four characters for `unpackAscii`.
 * `isPackedAscii` lets a caller reject text that `appendPackedAscii` would otherwise store with
 * '?' in place of characters.
 */
#include "sim/transmitter/HartBytes.h"

#include <bit>
#include <cctype>
#include <cmath>

namespace hartbytes {

void appendFloat(std::vector<std::uint8_t>& bytes, float value) {
    // HART sends "no value" as the one NaN pattern 7F A0 00 00.
    const std::uint32_t bits = std::isnan(value) ? 0x7FA00000u : std::bit_cast<std::uint32_t>(value);
    // Shifts 24, 16, 8 and 0 emit the bytes most significant first, so 1.0f (bits 3F800000) gives
    // 3F 80 00 00.
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes.push_back(static_cast<std::uint8_t>((bits >> shift) & 0xFF));
    }
}

float floatAt(const std::uint8_t* bytes) {
    const std::uint32_t bits = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
                               (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
    return std::bit_cast<float>(bits);
}

namespace {
// The packed set is 0x20 to 0x5F, space through underscore. Lowercase letters enter it by
// upper-casing, and anything else, such as '{' or a byte above 0x7F, becomes '?'.
char packable(char c) {
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper >= 0x20 && upper <= 0x5F ? upper : '?';
}
} // namespace

// A `characters` count that is not a multiple of 4 rounds up: 6 packs two groups, that is 8
// characters in 6 bytes. Longer text is cut off. "AB" packs codes 01, 02, 20 and 20 into bits
// 0x042820, which gives bytes 04 28 20.
void appendPackedAscii(std::vector<std::uint8_t>& bytes, const std::string& text, std::size_t characters) {
    for (std::size_t group = 0; group < characters; group += 4) {
        std::uint32_t bits = 0;
        for (std::size_t i = group; i < group + 4; ++i) {
            const char c = i < text.size() ? packable(text[i]) : ' ';
            bits = (bits << 6) | (static_cast<std::uint32_t>(c) & 0x3F);
        }
        bytes.push_back(static_cast<std::uint8_t>(bits >> 16));
        bytes.push_back(static_cast<std::uint8_t>((bits >> 8) & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(bits & 0xFF));
    }
}

// Only whole groups are read (`characters` / 4), so a remainder is dropped. Code 0x01 gives 'A'
// and code 0x20 stays ' ', and trailing blanks are kept.
std::string unpackAscii(const std::uint8_t* bytes, std::size_t characters) {
    std::string text;
    for (std::size_t group = 0; group < characters / 4; ++group) {
        const std::uint32_t bits = (std::uint32_t{bytes[3 * group]} << 16) |
                                   (std::uint32_t{bytes[3 * group + 1]} << 8) | bytes[3 * group + 2];
        for (int shift = 18; shift >= 0; shift -= 6) {
            const auto code = static_cast<char>((bits >> shift) & 0x3F);
            // Codes 0x00-0x1F stand for '@'..'_', 0x20-0x3F for ' '..'?'.
            text.push_back(static_cast<char>(code < 0x20 ? code + 0x40 : code));
        }
    }
    return text;
}

// A literal '?' passes because it maps to itself. Only characters that `packable` would replace
// fail.
bool isPackedAscii(const std::string& text) {
    for (char c : text) {
        if (packable(c) == '?' && c != '?') {
            return false;
        }
    }
    return true;
}

} // namespace hartbytes
