// Any datagram as a DHCP request from any source: no crash, overrun or hang;
// a reply only for the maker's prefix, always of the fixed length, for an
// address in the base's /24 that is never the base itself nor above 250.
#include "devices/DhcpResponder.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first four bytes choose the source address, the rest is the datagram.
    std::uint32_t source = 0;
    if (size >= 4) {
        std::memcpy(&source, data, 4);
        data += 4;
        size -= 4;
    }
    dhcp::DhcpSettings settings;
    settings.baseAddress = 0xC0A80A01; // 192.168.10.1
    settings.macPrefix = {0x02, 0x4F, 0x52};
    settings.hostName = "station";
    settings.serverAddress = 0xC0A80AFD;
    std::size_t lines = 0;
    dhcp::DhcpResponder responder(settings, [&](const std::string& line) {
        for (char c : line) {
            if (static_cast<unsigned char>(c) < 0x20) {
                std::abort();
            }
        }
        ++lines;
    });
    // Twice, so the counter moves and the second request sees it moved.
    for (int round = 0; round < 2; ++round) {
        auto reply = responder.respond({data, size}, source);
        if (!reply) {
            continue;
        }
        std::uint32_t host = reply->assigned & 0xFF;
        if (reply->bytes.size() != 292 || (reply->assigned & 0xFFFFFF00u) != 0xC0A80A00u || host == 1 ||
            host == 0 || host > 250 || data[28] != 0x02 || data[29] != 0x4F || data[30] != 0x52) {
            std::abort();
        }
    }
    return 0;
}
