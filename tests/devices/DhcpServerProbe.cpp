// Runs the sensor DHCP server alone until stdin closes, for the network
// namespace test: arguments base address, MAC prefix; every log line and
// every assignment on standard output.
#include "devices/DhcpServer.h"

#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: dhcp_server_probe BASE PREFIX\n");
        return 2;
    }
    auto base = dhcp::parseAddress(argv[1]);
    auto prefix = dhcp::parseMacPrefix(argv[2]);
    if (!base || !prefix) {
        std::fprintf(stderr, "bad base address or prefix\n");
        return 2;
    }
    std::mutex out;
    auto print = [&](const std::string& line) {
        std::lock_guard lock(out);
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    };
    dhcp::DhcpSettings settings;
    settings.baseAddress = *base;
    settings.macPrefix = *prefix;
    settings.hostName = "station";
    dhcp::DhcpServer server(settings, print,
                            [&](std::uint32_t a) { print("assigned " + dhcp::addressText(a)); });
    if (!server.start(dhcp::defaultServerSettings())) {
        return 1;
    }
    print("serving on " + server.interface().name);
    std::string ignored;
    while (std::getline(std::cin, ignored)) {
    }
    return 0;
}
