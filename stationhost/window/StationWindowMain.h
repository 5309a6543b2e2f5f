#pragma once
// Opens the station host's window: the Qt application, the station session
// behind the window, the event loop, and the station shut down in order when
// the window closes. Returns the program's exit status.
namespace stationhost {

int runStationWindow(int argc, char** argv);

} // namespace stationhost
