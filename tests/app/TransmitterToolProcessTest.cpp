// transmittertool as a technician runs it, on the offscreen platform against
// the transmitter simulator on a pseudo-terminal: it connects, and a
// termination signal closes it like the close box.
#include "ChildProcess.h"

#include <gtest/gtest.h>

using namespace apptest;

namespace {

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
    // The General Parameters page reads the system configuration when shown.
    EXPECT_TRUE(sim.waitForStderr("cmd 129", 10000)) << sim.stderrText();
    ASSERT_TRUE(tool.running()) << tool.stderrText();

    tool.signal(SIGTERM);
    EXPECT_EQ(tool.waitForExit(15000), 0) << tool.stderrText();
    EXPECT_TRUE(sim.running()) << "the simulator is still serving";
}

} // namespace
