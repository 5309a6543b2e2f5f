#pragma once
// hartctl as a technician's script runs it: the transmitter-sim program on a
// pseudo-terminal, the station configuration in a private hive naming it as
// the HART link's port, and hartctl started as a process for every command.
#include "core/TempHive.h"
#include "platform/Numbers.h"
#include "support/ChildProcess.h"
#include "support/SimulatorOnPty.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

struct CommandRun {
    int status = -1;
    std::string out;
    std::string err;
};

class HartctlProcessFixture : public TempHive {
protected:
    // A simulator with these options besides --log, configured as the HART link's port.
    void startSimulator(const std::vector<std::string>& options) {
        sim_.reset();
        std::vector<std::string> args = {"--log"};
        args.insert(args.end(), options.begin(), options.end());
        sim_ = std::make_unique<ChildProcess>(TRANSMITTER_SIM_PATH, args);
        const std::string line = sim_->readLine();
        ASSERT_EQ(line.rfind("PTY /dev/", 0), 0u) << line;
        ptyPath_ = line.substr(4);
        comPort_ = stationtest::comNumberFor(ptyPath_);
        configureLink(comPort_);
    }

    void TearDown() override {
        sim_.reset();
        TempHive::TearDown();
    }

    void configureLink(int comPort) {
        writeHive(platform::formatC("[Component17]\n"
                                    "\"Enabled\"=dword:00000001\n"
                                    "\"ClassName\"=\"HARTDLL_2013Component\"\n"
                                    "\"BrickName\"=\"\"\n"
                                    "\"COMPort\"=dword:%08x\n"
                                    "\"Retries\"=dword:00000001",
                                    comPort));
    }

    static CommandRun hartctl(const std::vector<std::string>& args) {
        ChildProcess child(HARTCTL_PATH, args);
        CommandRun run;
        run.status = child.wait();
        run.out = child.output();
        run.err = child.errors();
        return run;
    }

    // Commands the simulator has logged since the last call ("cmd 3" lines).
    std::vector<std::string> simulatorCommands(int quietMs = 300) {
        std::vector<std::string> lines;
        for (std::string line = sim_->readErrorLine(quietMs); !line.empty();
             line = sim_->readErrorLine(quietMs)) {
            lines.push_back(line);
        }
        return lines;
    }

    std::unique_ptr<ChildProcess> sim_;
    std::string ptyPath_;
    int comPort_ = 0;
};
