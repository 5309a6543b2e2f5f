// Start-up with the real HART communicator against a simulator that never
// answers: the connect sequence gives up after its five attempts and the main
// window opens all the same.
#include "ScratchStation.h"
#include "support/ChildProcess.h"
#include "support/ScopedEnv.h"

#include "app/ZelmarFieldSetupApp.h"
#include "app/ZelmarFieldSetupMainWindow.h"
#include "core/HiveStore.h"
#include "hart/BaseCommunicator.h"

#include <gtest/gtest.h>

using namespace apptest;

namespace {

std::size_t countOf(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

TEST(HartStartUpTest, MainWindowOpensAfterFiveUnansweredAttempts) {
    // --answer-from: the simulated transmitter ignores every command 0 before the 1000th.
    ChildProcess sim(TRANSMITTER_SIM_PATH, {"--log", "--answer-from", "1000"});
    const std::string line = sim.readLine(5000);
    ASSERT_EQ(line.rfind("PTY /dev/", 0), 0U) << line;

    ScratchStation station;
    const ScopedEnv registry("OSTREL_REGISTRY", station.hivePath());
    const ScopedEnv port("OSTREL_COM1", line.substr(4));
    const ScopedEnv configHome("XDG_CONFIG_HOME", station.configHome());
    HiveStore::forgetAll();

    {
        ZelmarFieldSetupApp app;
        ASSERT_EQ(app.initInstance({"transmittertool"}), 1);
        ASSERT_NE(app.mainWindow(), nullptr);
        EXPECT_TRUE(app.mainWindow()->isVisible());
        std::string manufacturer = "unset";
        app.communicator()->getItemString(0, manufacturer);
        EXPECT_EQ(manufacturer, "") << "no identity without an answer";
        app.exitInstance();
    }
    sim.wait(200); // collects the log; the simulator keeps running
    const std::string log = sim.errors();
    // Five connect attempts, each sent once and retried 3 times by the kit.
    EXPECT_EQ(countOf(log, "cmd 0"), 5U * (1 + 3)) << log;
    EXPECT_EQ(countOf(log, "cmd 13"), 0U) << log;

    HiveStore::forgetAll();
}

} // namespace
