// stationhost: the window by default, the console for --headless and the
// subcommands.
#include "stationhost/console/ConsoleHost.h"

#ifdef STATIONHOST_WITH_WINDOW
#include "stationhost/window/StationWindowMain.h"
#endif

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // The window takes Qt's own arguments (-platform ...); everything else is
    // the console's.
    const bool window =
        args.empty() || (args[0].size() > 1 && args[0][0] == '-' && args[0][1] != '-' && args[0] != "-h");
    if (!window) {
        return stationhost::consoleMain(args);
    }
#ifdef STATIONHOST_WITH_WINDOW
    return stationhost::runStationWindow(argc, argv);
#else
    std::cerr << "stationhost: this build has no window; use one of the console commands.\n"
              << stationhost::consoleUsage();
    return stationhost::exitStationError;
#endif
}
