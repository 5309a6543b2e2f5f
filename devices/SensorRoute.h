#pragma once
// "makeroute": the station's route to the sensors' network 192.168.100.0/24
// replaced by one through a gateway, with the system's `ip` started directly
// (no shell) through a runner that tests replace.
#include <functional>
#include <string>
#include <vector>

namespace sensorroute {

inline constexpr const char* sensorNetwork = "192.168.100.0/24";

// Runs argv[0] found on PATH with `argv`; the exit status (-1 when it could
// not be started, with errno in `startError`) and what it wrote on stderr.
struct RunResult {
    int status = -1;
    int startError = 0;
    std::string errorText;
};
using Runner = std::function<RunResult(const std::vector<std::string>& argv)>;

// posix_spawnp, stdout to /dev/null, stderr collected, waited for.
RunResult runProgram(const std::vector<std::string>& argv);

// Deletes the route (a missing one is normal), then adds it through
// `gateway` when that is a dotted IPv4 address. Operator messages go to
// `message`; the result is 1 when the route through the gateway is in place.
int replaceRoute(const std::string& gateway, const Runner& run,
                 const std::function<void(const std::string&)>& message);

} // namespace sensorroute
