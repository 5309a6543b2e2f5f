#pragma once
// The transmitter simulator on a pseudo-terminal, served from a thread of the
// test for the lifetime of the object, and a COM number that reaches a device
// path: the one fixture for in-process tests that talk to the simulator.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "sim/transmitter/SlaveSession.h"
#include "sim/transmitter/TransmitterModel.h"

namespace stationtest {

// Maps a fresh COM number to `path` through the serial layer's environment override.
inline int comNumberFor(const std::string& path) {
    static int next = 200;
    const int number = next++;
    ::setenv(("OSTREL_COM" + std::to_string(number)).c_str(), path.c_str(), 1);
    return number;
}

// The transmitter simulator, served on its own thread for the lifetime of the object.
class SimulatorOnPty {
    TransmitterModel model_; // before the session that serves it; reached through model()

public:
    explicit SimulatorOnPty(SlaveOptions options = {},
                            const std::function<void(TransmitterModel&)>& setup = {})
        : session(model_, std::move(options)) {
        if (setup)
            setup(model_);
        std::string error;
        ready = session.openPseudoTerminal(path, error);
        EXPECT_TRUE(ready) << error;
        if (ready)
            thread = std::thread([this] { session.run(); });
    }
    ~SimulatorOnPty() {
        session.stop();
        if (thread.joinable())
            thread.join();
    }
    int comNumber() { return comNumberFor(path); }

    // A copy of the transmitter as it stands, taken while the serving thread
    // leaves it alone (reading the live model from the test's thread would race).
    TransmitterModel model() {
        return session.withModel([](const TransmitterModel& m) { return m; });
    }

    SlaveSession session;
    std::string path;
    bool ready = false;

private:
    std::thread thread;
};

} // namespace stationtest
