// transmittertool as a technician runs it, on the offscreen platform against
// the transmitter simulator on a pseudo-terminal: it connects, and a
// termination signal closes it like the close box.
#include "ScratchStation.h"
#include "support/ChildProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

#include <unistd.h>

using namespace apptest;

namespace {

TEST(TransmitterToolProcessTest, ConnectsToSimulatorAndEndsCleanlyOnSigterm) {
    ChildProcess sim(TRANSMITTER_SIM_PATH, {"--log"});
    const std::string line = sim.readLine(5000);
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
                                                    << sim.errors() << "\ntool:\n"
                                                    << tool.errors();
    const std::string log = sim.errors();
    EXPECT_LT(log.find("cmd 0"), log.find("cmd 13")) << log;
    // The General Parameters page reads the system configuration when shown.
    EXPECT_TRUE(sim.waitForStderr("cmd 129", 10000)) << sim.errors();
    ASSERT_TRUE(tool.running()) << tool.errors();

    tool.signal(SIGTERM);
    EXPECT_EQ(tool.wait(15000), 0) << tool.errors();
    EXPECT_TRUE(sim.running()) << "the simulator is still serving";
}

} // namespace

namespace {

// A termination signal while a start-up message box waits for the operator
// ends the program; the window never opens. The station here has no HART
// link configured, so start-up stops at a box saying so.
TEST(TransmitterToolProcessTest, SigtermDuringAStartUpBoxEndsTheProgram) {
    ScratchStation station;
    const std::string emptyHive = station.configHome() + "/empty.reg";
    {
        FILE* f = std::fopen(emptyHive.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("Windows Registry Editor Version 5.00\r\n\r\n", f);
        std::fclose(f);
    }
    for (int signalNumber : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signalNumber);
        ChildProcess tool(TRANSMITTERTOOL_PATH, {},
                          {
                              {"QT_QPA_PLATFORM", "offscreen"},
                              {"OSTREL_REGISTRY", emptyHive},
                              {"XDG_CONFIG_HOME", station.configHome()},
                          });
        // Time to reach the box; the handlers are in place before start-up begins.
        ::usleep(2000 * 1000);
        ASSERT_TRUE(tool.running()) << "the box should be waiting: " << tool.errors();
        tool.signal(signalNumber);
        EXPECT_EQ(tool.wait(15000), 0) << "the program kept running: " << tool.errors();
    }
}

} // namespace
