#pragma once
// `hartctl --port`: talks to the transmitter on another port for this run only.
// The communicator reads the link's settings from component 17 and writes the
// port back there, so the run uses a private copy of the station configuration
// (the user's component 17 with "COMPort" replaced) and leaves the user's own
// file untouched. A device path is given a COM number through OSTREL_COM<n>.
#include <string>

namespace hartctl {

class PortOverride {
public:
    // The COM number used for a device path given by name.
    static constexpr int deviceComNumber = 256;

    PortOverride() = default;
    ~PortOverride();
    PortOverride(const PortOverride&) = delete;
    PortOverride& operator=(const PortOverride&) = delete;

    // "COM<n>" (n 1 to 256) or a device path. False with `error` when the
    // port text is not usable or the private configuration cannot be made.
    bool apply(const std::string& port, std::string& error);
    // "COM3" or "/dev/ttyUSB0 (as COM256)", for messages.
    const std::string& description() const { return description_; }
    // The COM number the run uses (0 before apply succeeded).
    int comNumber() const { return comNumber_; }

    // Removes the private configuration of this process at once; safe in a
    // signal handler (a signal that ends the program must not leave it behind).
    static void removeNow();

private:
    bool writePrivateHive(int comNumber, std::string& error);

    std::string folder_;
    std::string description_;
    int comNumber_ = 0;
};

} // namespace hartctl
