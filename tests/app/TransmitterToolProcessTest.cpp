// transmittertool as a technician runs it, on the offscreen platform against
// the transmitter simulator on a pseudo-terminal: it connects, and a
// termination signal closes it like the close box.
#include "ChildProcess.h"

#include "app/BasePage.h"
#include "hart/FoundationHARTCommunicator.h"

#include <memory>

#include <gtest/gtest.h>

using namespace apptest;

namespace {

// The General Parameters page reads the system configuration when it is
// shown, once the communicator hands one out.
bool communicatorMakesGeneralPage() {
    FoundationHARTCommunicator communicator;
    const std::unique_ptr<BasePage> page(communicator.createPage(0, 0));
    return page != nullptr;
}

TEST(TransmitterToolProcessTest, ConnectsToSimulatorAndEndsCleanlyOnSigterm) {
    ChildProcess sim(TRANSMITTER_SIM_PATH, {"--log"});
    const std::string line = sim.firstLine();
    ASSERT_EQ(line.rfind("PTY /dev/", 0), 0U) << line;
    const std::string pty = line.substr(4);

    ScratchStation station;
    ChildProcess tool(TRANSMITTERTOOL_PATH, {},
                      {
                          {"QT_QPA_PLATFORM", "offscreen"},
                          {"OSTREL_REGISTRY", station.hivePath()},
                          {"OSTREL_COM1", pty},
                          {"XDG_CONFIG_HOME", station.configHome()},
                      });

    ASSERT_TRUE(sim.waitForStderr("cmd 13", 20000)) << "simulator log:\n"
                                                    << sim.stderrText() << "\ntool:\n"
                                                    << tool.stderrText();
    const std::string log = sim.stderrText();
    EXPECT_LT(log.find("cmd 0"), log.find("cmd 13")) << log;
    if (communicatorMakesGeneralPage()) {
        EXPECT_TRUE(sim.waitForStderr("cmd 129", 10000)) << sim.stderrText();
    }
    ASSERT_TRUE(tool.running()) << tool.stderrText();

    tool.signal(SIGTERM);
    EXPECT_EQ(tool.waitForExit(15000), 0) << tool.stderrText();
    EXPECT_EQ(sim.waitForExit(0), -1) << "the simulator is still serving";
}

} // namespace
