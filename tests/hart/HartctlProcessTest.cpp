// hartctl as a technician's script runs it: the transmitter-sim program on a
// pseudo-terminal, the station configuration in a private hive, and hartctl
// started as a process for every command.
#include "hart/HartctlProcessFixture.h"
#include "platform/SerialPort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Every test starts with a plain simulator already set in the hive as the link's port. A test
// needing other options calls startSimulator again, which ends this one and points the hive at the
// new pseudo-terminal.
class HartctlTest : public HartctlProcessFixture {
protected:
    void SetUp() override {
        HartctlProcessFixture::SetUp();
        startSimulator({});
    }
};

// Each write prints the transmitter's values read back; a separate read must
// then show the written values.
TEST_F(HartctlTest, WriteThenReadReturnsTheWrittenValues) {
    // The read's output is checked for pieces rather than as a whole line, so the order of fields
    // and any other fields do not matter.
    struct Case {
        std::vector<std::string> write;
        std::vector<std::string> read;
        std::vector<std::string> expected; // pieces of the read's JSON line
    };
    // Names and numbers select the same things. "Level Float 2" is read back as "2" and "level1"
    // as "0". Each EEPROM row writes with one spelling and reads with the other, so a match shows
    // that the name and the number reach the same field. "alarm" is not named in the set-config
    // write, so it checks that unnamed settings stay Enabled. "keep" leaves TV's units at 47.
    const std::vector<Case> cases = {
        {{"set-range", "Level Float 2", "1.5", "90", "Inches"},
         {"range", "2"},
         {"\"lower\":1.5", "\"upper\":90", "\"units\":47"}},
        {{"set-offset", "level1", "in", "2.5"}, {"offset", "0"}, {"\"offset\":2.5", "\"units\":47"}},
        {{"set-config", "Head Adder=1.5", "Display=Disabled", "length=12.5", "LengthUnits=Meters",
          "Gradient=11.2"},
         {"config"},
         {"\"gradient\":11.2", "\"length\":12.5", "\"headAdder\":1.5", "\"lengthUnits\":\"Meters\"",
          "\"display\":\"Disabled\"", "\"alarm\":\"Enabled\""}},
        {{"set-assignments", "level2", "temperature", "level1", "cm", "degf", "keep"},
         {"assignments"},
         {"\"pv\":2", "\"sv\":1", "\"tv\":0", "\"pvUnits\":48", "\"svUnits\":33", "\"tvUnits\":47"}},
        {{"eeprom-write", "Loop 1 DAC Zero Endpoint", "-1000"}, {"eeprom-read", "64"}, {"\"value\":-1000"}},
        {{"eeprom-write", "ID", "197121"}, {"eeprom-read", "92"}, {"\"value\":197121"}},
        {{"eeprom-write", "0x3A", "1.25"}, {"eeprom-read", "RTD Conductor"}, {"\"value\":1.25"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.write[0] + " " + c.write[1]);
        // --json goes before the command name, as global options do.
        std::vector<std::string> write = {"--json"};
        write.insert(write.end(), c.write.begin(), c.write.end());
        const CommandRun written = hartctl(write);
        ASSERT_EQ(written.status, 0) << written.err;

        std::vector<std::string> read = {"--json"};
        read.insert(read.end(), c.read.begin(), c.read.end());
        const CommandRun shown = hartctl(read);
        ASSERT_EQ(shown.status, 0) << shown.err;
        // One JSON object on one line.
        ASSERT_FALSE(shown.out.empty());
        // A leading '{' and a single newline that is the last character together mean exactly one
        // JSON object on one line.
        EXPECT_EQ(shown.out.front(), '{');
        EXPECT_EQ(shown.out.find('\n'), shown.out.size() - 1) << shown.out;
        for (const std::string& piece : c.expected) {
            EXPECT_NE(shown.out.find(piece), std::string::npos) << piece << " in " << shown.out;
        }
    }
}

TEST_F(HartctlTest, PlainTextShowsTheGeneralParametersNames) {
    const CommandRun identity = hartctl({"identify"});
    ASSERT_EQ(identity.status, 0) << identity.err;
    // Without --json, identify prints just these three lines. The JSON form shown by the --port
    // test carries the same three numbers.
    EXPECT_EQ(identity.out, "Manufacturer ID Code: 250\nDevice Code: 129\nDevice Service Number: 1\n");

    const CommandRun config = hartctl({"config"});
    ASSERT_EQ(config.status, 0) << config.err;
    // Plain text gives five decimals and spells out the units, unlike the JSON form.
    EXPECT_NE(config.out.find("Gradient: 9.00000 uSec / inch\n"), std::string::npos) << config.out;
    EXPECT_NE(config.out.find("Length: 120.00000 Inches\n"), std::string::npos) << config.out;
    EXPECT_NE(config.out.find("Float 2: Enabled\n"), std::string::npos) << config.out;
    EXPECT_NE(config.out.find("Display: Enabled\n"), std::string::npos) << config.out;
}

// Refused arguments are caught before the port is opened: the simulator hears nothing.
TEST_F(HartctlTest, RefusedValuesSendNothing) {
    // Every row must exit with status 2, name the problem on standard error and print nothing on
    // standard output.
    struct Case {
        std::vector<std::string> args;
        const char* mentions;
    };
    // The bounds follow the field widths: 0 to 255 for a byte, -32768 to 32767 for a signed 16-bit
    // field, and 16777215 (2^24 − 1) for a 24-bit one. 1e39 is beyond single precision, and "12,5"
    // shows that a decimal comma is not taken as a number.
    const std::vector<Case> cases = {
        {{"eeprom-write", "Alarm Threshold", "256"}, "outside 0 to 255"},
        {{"eeprom-write", "64", "40000"}, "outside -32768 to 32767"},
        {{"eeprom-write", "ID", "16777216"}, "outside 0 to 16777215"},
        {{"eeprom-write", "ID", "1.5"}, "not a whole number"},
        {{"eeprom-write", "RTD Position", "nan"}, "out of range"},
        {{"eeprom-write", "Serial Number", "1"}, "not an EEPROM field"},
        {{"eeprom-write", "93", "1"}, "not an EEPROM field"},
        {{"set-range", "0", "1x", "10", "in"}, "not a number"},
        {{"set-range", "0", "0", "1e39", "in"}, "too large"},
        {{"set-range", "temperature", "0", "100", "in"}, "not units of Temperature"},
        {{"set-offset", "temperature", "degc", "1"}, "have an offset"},
        {{"set-config", "Gradient=12,5"}, "not a number"},
        {{"set-config", "Display Units=Kelvin"}, "Normal, mA, Percent or None"},
        {{"set-config", "Manufacturer ID Code=5"}, "cannot be written"},
        {{"set-config", "Colour=Blue"}, "not a setting"},
        {{"set-assignments", "level1", "level2"}, "needs PV SV TV"},
        {{"set-assignments", "level1", "level2", "temperature", "in", "in", "in"},
         "not units of Temperature"},
        {{"values", "--interval", "5"}, "--interval needs --watch"},
        {{"values", "--watch", "--interval", "-1"}, "outside 0 to 3600000"},
        {{"values", "--csv"}, "values takes --watch, --interval MS and --csv FILE"},
        {{"scan", "--to", "64"}, "outside 0 to 63"},
        {{"scan", "--to"}, "scan takes only --to N"},
        {{"scan", "7"}, "scan takes only --to N"},
        {{"frobnicate"}, "unknown command"},
    };
    // Empties the simulator's log first so the final check sees only what these runs sent.
    simulatorCommands(); // nothing yet, but keeps the log aligned
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const CommandRun run = hartctl(c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.mentions), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty()) << run.out;
    }
    // An empty log means no command of any row reached the transmitter.
    EXPECT_TRUE(simulatorCommands().empty());
}

// A write the transmitter refuses is a failure, with the transmitter's reason.
TEST_F(HartctlTest, WriteTheTransmitterRefusesIsAFailure) {
    // No --refuse option is given: the simulator itself answers the range write for volume1 with
    // code 2. Status 1 marks a transmitter refusal, apart from status 2 for bad arguments.
    const CommandRun run = hartctl({"set-range", "volume1", "0", "10", "in"});

    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("refused command 134: response code 2 (Invalid Selection)"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("hartctl: writing the range of"), std::string::npos) << run.err;
}

// Each class of response code, for reads and writes: an error fails the
// command with its code and meaning on standard error; a warning is done.
TEST_F(HartctlTest, ResponseCodesDecideTheExitStatus) {
    struct Case {
        std::vector<std::string> simulator;
        std::vector<std::string> args;
        int status;
        const char* mentions; // on standard error when it fails
    };
    // Codes 2, 32, 64, 7 and 16 fail with status 1. Code 8 is a warning and exits 0. The EEPROM
    // row refuses both 125 and 126, yet only 125 has to be named.
    const std::vector<Case> cases = {
        {{"--refuse", "135=2"},
         {"range", "0"},
         1,
         "refused command 135: response code 2 (Invalid Selection)"},
        {{"--refuse", "129=32"}, {"config"}, 1, "refused command 129: response code 32 (Busy)"},
        {{"--refuse", "50=64"}, {"values"}, 1, "response code 64 (Command Not Implemented)"},
        {{"--refuse", "125=7", "--refuse", "126=7"},
         {"eeprom-write", "LCD Contrast", "20"},
         1,
         "refused command 125: response code 7 (In Write Protect Mode)"},
        {{"--refuse", "130=16"},
         {"set-offset", "level1", "in", "1"},
         1,
         "response code 16 (Access Restricted)"},
        {{"--refuse", "134=8"}, {"set-range", "level1", "0", "100", "in"}, 0, ""},
        {{"--refuse", "131=8"}, {"offset", "level2"}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " against " + c.simulator[1]);
        // Restarting also rewrites the hive with the new simulator's COM number, so hartctl talks
        // to the refusing one.
        startSimulator(c.simulator);
        const CommandRun run = hartctl(c.args);
        EXPECT_EQ(run.status, c.status) << run.err;
        // A failure prints nothing on standard output. A warning still prints the values read
        // back.
        if (c.status != 0) {
            EXPECT_NE(run.err.find(c.mentions), std::string::npos) << run.err;
            EXPECT_TRUE(run.out.empty()) << run.out;
        } else {
            EXPECT_FALSE(run.out.empty());
        }
    }
}

// set-config reads the configuration to change part of it: a refused read writes nothing.
TEST_F(HartctlTest, BusyConfigurationReadWritesNothing) {
    // ":once" makes only the first 129 be refused, which the later config read relies on.
    startSimulator({"--refuse", "129=32:once"});
    // Drops the simulator's startup lines so the next read holds only this run's commands.
    simulatorCommands();
    const CommandRun run = hartctl({"set-config", "Display=Disabled"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("response code 32 (Busy)"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("nothing written"), std::string::npos) << run.err;
    // 129 was heard but 128 never was, so nothing was sent after the refused read.
    const std::vector<std::string> heard = simulatorCommands();
    EXPECT_NE(std::find(heard.begin(), heard.end(), "cmd 129"), heard.end());
    EXPECT_EQ(std::find(heard.begin(), heard.end(), "cmd 128"), heard.end());

    // The refusal was for once: the configuration is as it was.
    const CommandRun config = hartctl({"--json", "config"});
    ASSERT_EQ(config.status, 0) << config.err;
    EXPECT_NE(config.out.find("\"display\":\"Enabled\""), std::string::npos) << config.out;
    EXPECT_NE(config.out.find("\"gradient\":9"), std::string::npos) << config.out;
}

// Settings set-config was not told to change keep the transmitter's bits,
// although the General Parameters text of the gradient has two decimals.
TEST_F(HartctlTest, UnnamedGradientIsKeptToTheBit) {
    // The state holds values with more digits than the two decimals of the General Parameters
    // text, so a write built from that text would change their bits.
    const std::string state = dir_ + "/transmitter.state";
    { std::ofstream(state) << "gradient = 9.123456e-06\nhead_adder = 0.3333333\n"; }
    startSimulator({"--state", state});
    const CommandRun run = hartctl({"set-config", "Display=Disabled"});
    ASSERT_EQ(run.status, 0) << run.err;
    // SIGTERM makes the simulator save its state file. A status of 0 means that save ended
    // normally.
    sim_->signal(SIGTERM); // the simulator saves its state as it ends
    ASSERT_EQ(sim_->wait(), 0);
    std::ifstream in(state);
    std::map<std::string, std::string> saved;
    // The state file is "key = value" lines. Lines without " = " are skipped.
    for (std::string line; std::getline(in, line);) {
        const std::size_t equals = line.find(" = ");
        if (equals != std::string::npos) {
            saved[line.substr(0, equals)] = line.substr(equals + 3);
        }
    }
    // Both sides are narrowed to float because the transmitter holds single precision, and the
    // saved decimal text may carry digits of its own.
    EXPECT_EQ(static_cast<float>(std::stod(saved["gradient"])), 9.123456e-06f) << saved["gradient"];
    EXPECT_EQ(static_cast<float>(std::stod(saved["head_adder"])), 0.3333333f) << saved["head_adder"];
    // config_flags is accepted in hex with "0x" or in decimal, so the check does not depend on how
    // the simulator spells it.
    EXPECT_EQ(saved["config_flags"].find("0x") == 0 ? std::stoi(saved["config_flags"], nullptr, 16)
                                                    : std::stoi(saved["config_flags"]),
              0xAC);
}

// The transmitter keeps a level's range and offset in the level's own units:
// a write in other units is verified in the units written.
TEST_F(HartctlTest, WritesInOtherUnitsAreVerifiedInTheUnitsWritten) {
    // 300 cm is written, but level1 is held in inches (about 118.11). Status 0 means the read-back
    // matched once taken into the units written.
    const CommandRun range = hartctl({"set-range", "level1", "0", "300", "cm"});
    EXPECT_EQ(range.status, 0) << range.err;
    EXPECT_NE(range.out.find("Units: Inches (47)"), std::string::npos) << range.out; // held in inches
    // 12.7 mm is exactly 0.5 inch.
    const CommandRun offset = hartctl({"set-offset", "level2", "mm", "12.7"});
    EXPECT_EQ(offset.status, 0) << offset.err;
    // 32 to 212 degF is 0 to 100 degC, so this too is verified in units other than those the
    // transmitter may report.
    const CommandRun temperature = hartctl({"set-range", "temperature", "32", "212", "degf"});
    EXPECT_EQ(temperature.status, 0) << temperature.err;
}

// An absent, busy or non-serial port is told at once with the reason; nothing is tried on it.
TEST_F(HartctlTest, UnusablePortIsToldAtOnce) {
    const std::string notSerial = dir_ + "/plain-file";
    { std::ofstream(notSerial) << "not a serial port\n"; }
    // The simulator's own port, held by another program as a modem would be.
    platform::SerialPort holder;
    // This open stays held for the whole loop, so the simulator's own port is found busy.
    ASSERT_TRUE(holder.openDevice(ptyPath_)) << holder.lastError();
    struct Case {
        std::string device;
        const char* mentions;
    };
    // Each row maps its device to a COM number and writes that into the hive, so hartctl must fail
    // on opening it.
    const std::vector<Case> cases = {
        {dir_ + "/no-such-modem", "does not exist"},
        {ptyPath_, "already in use"},
        {notSerial, "could not be opened"},
    };
    simulatorCommands();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        const int port = stationtest::comNumberFor(c.device);
        configureLink(port);
        // Timed to show that no connect attempts were made.
        const auto start = std::chrono::steady_clock::now();
        const CommandRun run = hartctl({"identify"});
        const auto took = std::chrono::steady_clock::now() - start;
        // Status 3 is kept for a port or configuration that cannot be used, apart from argument
        // errors (2) and refusals (1).
        EXPECT_EQ(run.status, 3);
        EXPECT_TRUE(run.out.empty()) << run.out;
        EXPECT_NE(run.err.find("hartctl: cannot use COM" + std::to_string(port)), std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find(c.mentions), std::string::npos) << run.err;
        // No connect attempts: those alone would take five pauses of a second.
        EXPECT_LT(took, std::chrono::seconds(3));
    }
    // Nothing reached the simulator, not even through its own port, which was busy.
    EXPECT_TRUE(simulatorCommands().empty());
}

TEST_F(HartctlTest, MissingConfigurationIsRefusedBeforeAnyAttempt) {
    struct Case {
        const char* hive;
        const char* mentions;
    };
    // The first hive has no component 17 at all. The second has one whose COMPort is 0.
    const std::vector<Case> cases = {
        {"[Component3]\n\"Enabled\"=dword:00000001", "no HART link (component 17)"},
        {"[Component17]\n\"COMPort\"=dword:00000000", "no COM port is configured"},
    };
    // writeHive replaces the hive for each row, and no case starts a connection.
    for (const Case& c : cases) {
        writeHive(c.hive);
        const CommandRun run = hartctl({"identify"});
        EXPECT_EQ(run.status, 3);
        EXPECT_NE(run.err.find(c.mentions), std::string::npos) << run.err;
    }
}

// --port talks to another device for one run; the user's configuration keeps its port.
TEST_F(HartctlTest, PortOptionLeavesTheUsersConfigurationAlone) {
    // The hive names COM4 and not the simulator. --port must override it for the run only, which
    // the raw hive text before and after proves.
    configureLink(4);
    const std::string before = readRaw();

    const CommandRun byPath = hartctl({"--port", ptyPath_, "--json", "identify"});
    ASSERT_EQ(byPath.status, 0) << byPath.err;
    EXPECT_EQ(byPath.out, "{\"manufacturer\":250,\"deviceType\":129,\"deviceRevision\":1}\n");

    // The simulator's own COM number works as --port too, as well as the device path.
    const CommandRun byNumber = hartctl({"--port", "COM" + std::to_string(comPort_), "identify"});
    EXPECT_EQ(byNumber.status, 0) << byNumber.err;

    EXPECT_EQ(readRaw(), before);
    // COM0 is outside the accepted COM1 to COM256, so it is a port error.
    EXPECT_EQ(hartctl({"--port", "COM0", "identify"}).status, 3);
}

TEST_F(HartctlTest, ComPortsAreSpelledExactly) {
    const std::string number = std::to_string(comPort_);
    // A dash, a space, a trailing letter and a missing number are each rejected. The next line
    // shows that only the letters' case may differ.
    for (const std::string& port :
         {"COM-" + number, "COM " + number, "COM" + number + "x", std::string("COM")}) {
        const CommandRun run = hartctl({"--port", port, "identify"});
        EXPECT_EQ(run.status, 3) << port;
        EXPECT_NE(run.err.find("COM ports are COM1 to COM256"), std::string::npos) << port << ": " << run.err;
    }
    EXPECT_EQ(hartctl({"--port", "com" + number, "identify"}).status, 0);
}

// The private configuration of --port lives in the temporary folder; no way
// out of the program may leave it there.
TEST_F(HartctlTest, PrivateConfigurationIsRemovedOnEverySignal) {
    // TMPDIR points at a fresh folder, so the private configuration is the only entry in it.
    const std::string temp = dir_ + "/tmp";
    std::filesystem::create_directory(temp);
    const std::map<std::string, std::string> env = {{"TMPDIR", temp}};
    auto leftovers = [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(temp)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    };
    struct Case {
        std::vector<int> signals;
        int status;
    };
    // SIGINT and SIGTERM end cleanly with 0, and SIGHUP ends with 128 + SIGHUP. -2 marks the
    // two-SIGTERM row, where any ending will do, since wait gives -1 only when the program did not
    // end.
    const Case cases[] = {{{SIGINT}, 0}, {{SIGTERM}, 0}, {{SIGHUP}, 128 + SIGHUP}, {{SIGTERM, SIGTERM}, -2}};
    for (const Case& c : cases) {
        ChildProcess watch(HARTCTL_PATH, {"--port", ptyPath_, "--json", "values", "--watch"}, env);
        // A first reading proves the watch is running and its private configuration exists.
        ASSERT_EQ(watch.readLine().rfind("{\"pv\":", 0), 0u) << watch.errors();
        ASSERT_EQ(leftovers().size(), 1u) << "the private configuration is made";
        for (int number : c.signals) {
            watch.signal(number);
        }
        const int status = watch.wait();
        if (c.status == -2) {
            EXPECT_NE(status, -1) << "a second SIGTERM did not end the program";
        } else {
            EXPECT_EQ(status, c.status) << "signal " << c.signals[0];
        }
        EXPECT_TRUE(leftovers().empty()) << "after signal " << c.signals[0];
    }

    // A reader that goes away: the watch ends instead of dying of SIGPIPE.
    const std::string script = "'" + std::string(HARTCTL_PATH) + "' --port '" + ptyPath_ +
                               "' --json values --watch | head -n 1 >/dev/null";
    // head leaves after one line, so hartctl's next write hits a closed pipe. The shell waits for
    // the whole pipeline, so the folder check below runs after hartctl has ended.
    ChildProcess piped("/bin/sh", {"-c", script}, env);
    EXPECT_EQ(piped.wait(), 0);
    EXPECT_TRUE(leftovers().empty()) << "after the reader went away";

    // Killed outright, it cannot clean up; the next run that needs a folder does.
    ChildProcess killed(HARTCTL_PATH, {"--port", ptyPath_, "--json", "values", "--watch"}, env);
    ASSERT_FALSE(killed.readLine().empty());
    // SIGKILL cannot be caught, so one entry is left behind. A later run with --port must remove
    // it while making its own folder.
    killed.signal(SIGKILL);
    killed.wait();
    ASSERT_EQ(leftovers().size(), 1u);
    ChildProcess next(HARTCTL_PATH, {"--port", ptyPath_, "identify"}, env);
    EXPECT_EQ(next.wait(), 0) << next.errors();
    EXPECT_TRUE(leftovers().empty());
}

// Without --port, these runs use the port the fixture wrote into the hive.
TEST_F(HartctlTest, ValuesOnceAndWatchedUntilInterrupted) {
    simulatorCommands();
    const CommandRun once = hartctl({"--json", "values"});
    ASSERT_EQ(once.status, 0) << once.err;
    for (const char* key : {"\"pv\":", "\"sv\":", "\"tv\":"}) {
        EXPECT_NE(once.out.find(key), std::string::npos) << once.out;
    }
    // The assignments are read once.
    const std::vector<std::string> heard = simulatorCommands();
    // A single cmd 50 shows the assignments are read once per run, not once per variable.
    EXPECT_EQ(std::count(heard.begin(), heard.end(), "cmd 50"), 1) << ::testing::PrintToString(heard);

    // The watch runs until interrupted. Two lines show it repeats, and SIGINT must end it with
    // status 0.
    ChildProcess watch(HARTCTL_PATH, {"--json", "values", "--watch"});
    const std::string first = watch.readLine();
    const std::string second = watch.readLine();
    EXPECT_EQ(first.rfind("{\"pv\":", 0), 0u) << first;
    EXPECT_EQ(second.rfind("{\"pv\":", 0), 0u) << second;
    watch.signal(SIGINT);
    EXPECT_EQ(watch.wait(), 0) << watch.errors();
}

} // namespace
