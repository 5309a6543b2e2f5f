// "makeroute" alone with the real `ip`, for the network namespace test:
// argument the gateway; messages on standard output; exit 0 when the route
// through the gateway is in place.
#include "devices/SensorRoute.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: route_probe GATEWAY\n");
        return 2;
    }
    int done = sensorroute::replaceRoute(argv[1], sensorroute::runProgram,
                                         [](const std::string& m) { std::printf("%s\n", m.c_str()); });
    return done == 1 ? 0 : 1;
}
