// libFuzzer target: the GPIB block header parser against a plain reading of
// the header, on any bytes and any count up to the input's size.
#include "electronics/GpibBlockHeader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first byte shortens the count, so headers cut short are tried too.
    const int count = static_cast<int>(size - 1) - (data[0] % 4);
    const std::vector<std::uint8_t> bytes(data + 1, data + size); // exactly the bytes the parser may read
    int length = -1;
    int headerSize = -1;
    const int result = gpib::parseBlockHeader(bytes.empty() ? nullptr : bytes.data(), count < 0 ? 0 : count,
                                              length, headerSize);

    bool expected = count >= 3 && bytes[0] == '#' && bytes[1] >= '1' && bytes[1] <= '9';
    int digits = expected ? bytes[1] - '0' : 0;
    expected = expected && digits + 2 <= count;
    std::string text;
    for (int i = 0; expected && i < digits; ++i) {
        const char c = static_cast<char>(bytes[2 + i]);
        expected = c >= '0' && c <= '9';
        text += c;
    }
    if (result != (expected ? 1 : 0)) {
        std::abort();
    }
    if (result == 1 && (headerSize != digits + 2 || length != std::stoi(text) || length < 0)) {
        std::abort();
    }
    if (result == 0 && (length != -1 || headerSize != -1)) {
        std::abort(); // a refused header leaves the outputs alone
    }
    return 0;
}
