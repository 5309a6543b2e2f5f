// What a technician does in the field with hartctl, against the transmitter-sim
// program: find the devices on a loop, back a transmitter up, restore it, compare it.
#include "hart/HartctlProcessFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

class HartctlField : public HartctlProcessFixture {
protected:
    void SetUp() override {
        HartctlProcessFixture::SetUp();
        state_ = dir_ + "/transmitter.state";
        backup_ = dir_ + "/backup.json";
    }

    // Ends the simulator, which saves its state file, and returns the file
    // without the drift clock (the one line that moves by itself).
    std::string stopAndReadState() {
        // An answered command shows it is serving, so its signal handler is in place.
        EXPECT_EQ(hartctl({"identify"}).status, 0);
        sim_->signal(SIGTERM);
        EXPECT_EQ(sim_->wait(), 0) << sim_->errors();
        std::ifstream in(state_);
        std::string kept;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("elapsed_seconds", 0) != 0) {
                kept += line + "\n";
            }
        }
        return kept;
    }

    static std::string readFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Settings away from the defaults, all of them values the transmitter's
    // units carry exactly (so a restored file must give the same bytes back).
    void writeCustomState() {
        std::ofstream(state_) << "gradient = 1.125e-05\nlength = 80\nhead_adder = 0.5\nconfig_flags = 0x84\n"
                                 "pv_variable = 2\nsv_variable = 0\nlevel2_units = 48\n"
                                 "level2_upper_mm = 2540\nlevel1_offset_mm = 12.7\n"
                                 "temperature_lower_c = -40\n";
    }

    std::string state_;
    std::string backup_;
};

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Three transmitters on one loop: a scan lists each at its address with its own
// unique id, finds nothing else, and sends nothing but command 0.
TEST_F(HartctlField, ScanFindsEveryDeviceOnTheLoopAndWritesNothing) {
    startSimulator({"--poll-address", "3", "--also-at", "9", "--also-at", "20"});
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> expected; // one JSON line per device, in address order
    };
    const std::string identity = "\"manufacturer\":250,\"deviceType\":129,\"universalRevision\":5,"
                                 "\"deviceRevision\":1,\"softwareRevision\":2,\"hardwareRevision\":1,";
    const std::vector<std::string> all = {
        "{\"pollAddress\":3," + identity + "\"uniqueId\":\"3A8100A1B2\"}",
        "{\"pollAddress\":9," + identity + "\"uniqueId\":\"3A8100A1B3\"}",
        "{\"pollAddress\":20," + identity + "\"uniqueId\":\"3A8100A1B4\"}",
    };
    const std::vector<Case> cases = {
        {{"--json", "scan"}, {all[0], all[1]}}, // 20 is beyond the default 0 to 15
        {{"--json", "scan", "--to", "20"}, all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        simulatorCommands(100);
        const CommandRun run = hartctl(c.args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(linesOf(run.out), c.expected) << run.out;
        const std::vector<std::string> heard = simulatorCommands();
        EXPECT_EQ(heard, std::vector<std::string>(c.expected.size(), "cmd 0"));
    }
}

TEST_F(HartctlField, ScanOfAnEmptyRangeFailsAndPlainTextNamesTheRows) {
    startSimulator({"--poll-address", "5"});
    const CommandRun none = hartctl({"scan", "--to", "4"});
    EXPECT_EQ(none.status, 1);
    EXPECT_TRUE(none.out.empty()) << none.out;
    EXPECT_NE(none.err.find("no device answered at polling addresses 0 to 4"), std::string::npos) << none.err;

    const CommandRun one = hartctl({"scan", "--to", "5"});
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.out, "Polling Address: 5\nManufacturer ID Code: 250\nDevice Code: 129\n"
                       "Universal Revision: 5\nDevice Service Number: 1\nSoftware Revision: 2\n"
                       "Hardware Revision: 1\nUnique ID: 3A8100A1B2\n");
}

// A backup brings everything back: after changing every kind of setting,
// restoring leaves the transmitter's stored configuration as it was, byte for byte.
TEST_F(HartctlField, RestoreBringsBackTheStoredConfigurationExactly) {
    writeCustomState();
    startSimulator({"--state", state_});
    const std::string original = stopAndReadState();
    ASSERT_NE(original.find("config_flags"), std::string::npos) << original;

    startSimulator({"--state", state_});
    const CommandRun backup = hartctl({"backup", backup_, "--factory"});
    ASSERT_EQ(backup.status, 0) << backup.err;
    EXPECT_NE(backup.out.find("Saved: " + backup_), std::string::npos) << backup.out;

    const std::vector<std::vector<std::string>> changes = {
        {"set-config", "Gradient=12.5", "Length=3", "Length Units=Meters", "Alarm=Enabled",
         "Float 2=Enabled"},
        {"set-assignments", "level1", "level2", "temperature", "ft", "mm", "degf"},
        {"set-range", "temperature", "0", "150", "degf"},
        {"set-range", "level2", "10", "20", "in"},
        {"set-offset", "level1", "cm", "-3"},
        {"eeprom-write", "LCD Contrast", "40"},
        {"eeprom-write", "RTD Conductor", "0.03"},
    };
    for (const auto& change : changes) {
        const CommandRun run = hartctl(change);
        ASSERT_EQ(run.status, 0) << change[0] << ": " << run.err;
    }

    const CommandRun restore = hartctl({"restore", backup_});
    EXPECT_EQ(restore.status, 0) << restore.err;
    EXPECT_NE(restore.out.find("Restored: " + backup_), std::string::npos) << restore.out;
    EXPECT_EQ(stopAndReadState(), original);
}

// A write the transmitter refuses stops the restore: what was written, what
// failed and why, and what was not written are told, and the status is 1.
TEST_F(HartctlField, RefusedWriteStopsTheRestoreWithAReport) {
    startSimulator({});
    ASSERT_EQ(hartctl({"backup", backup_}).status, 0);
    startSimulator({"--refuse", "134=7"});
    simulatorCommands();
    const CommandRun run = hartctl({"restore", backup_});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.out.empty()) << run.out;
    const std::string expected = "Written:\n  System configuration\n  Units of Level Float 1\n"
                                 "  Units of Temperature\n  Units of Level Float 2\n  Variable assignments\n"
                                 "Failed:\n  Range of Level Float 1: ";
    EXPECT_NE(run.err.find(expected), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("response code 7 (In Write Protect Mode)"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Not written:\n  Range of Temperature\n  Range of Level Float 2\n"
                           "  Offset of Level Float 1\n  Offset of Level Float 2\n"),
              std::string::npos)
        << run.err;
    // Nothing after the refused write was sent.
    const std::vector<std::string> heard = simulatorCommands();
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back(), "cmd 134");
    EXPECT_EQ(std::count(heard.begin(), heard.end(), "cmd 134"), 1);
}

// Dry run and diff name exactly the settings that differ and send no write.
TEST_F(HartctlField, DryRunAndDiffShowTheChangesAndWriteNothing) {
    startSimulator({});
    ASSERT_EQ(hartctl({"backup", backup_}).status, 0);
    ASSERT_EQ(hartctl({"set-config", "Alarm=Disabled"}).status, 0);
    ASSERT_EQ(hartctl({"set-range", "level1", "0", "100", "in"}).status, 0);
    simulatorCommands();

    const std::string expectedJson =
        "{\"setting\":\"Alarm\",\"transmitter\":\"Disabled\",\"file\":\"Enabled\"}\n"
        "{\"setting\":\"Level Float 1 Upper Range Value\",\"transmitter\":\"100 Inches\",\"file\":\"120 "
        "Inches\"}\n";
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--json", "restore", backup_, "--dry-run"}, {"--json", "diff", backup_}}) {
        SCOPED_TRACE(args[1]);
        const CommandRun run = hartctl(args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, expectedJson);
    }
    const CommandRun plain = hartctl({"diff", backup_});
    EXPECT_EQ(plain.out,
              "Alarm: Disabled -> Enabled\nLevel Float 1 Upper Range Value: 100 Inches -> 120 Inches\n");

    const std::vector<std::string> reads = {"cmd 0", "cmd 13",  "cmd 129", "cmd 50",
                                            "cmd 3", "cmd 135", "cmd 131"};
    for (const std::string& heard : simulatorCommands()) {
        EXPECT_NE(std::find(reads.begin(), reads.end(), heard), reads.end()) << heard;
    }
    // A transmitter that matches shows no differences.
    ASSERT_EQ(hartctl({"restore", backup_}).status, 0);
    EXPECT_EQ(hartctl({"diff", backup_}).out, "");
}

// A file that is not ours, cut short, from a newer format or with a value the
// transmitter cannot hold is refused before the port is opened.
TEST_F(HartctlField, BadFilesAreRefusedBeforeAnythingIsSent) {
    startSimulator({});
    ASSERT_EQ(hartctl({"backup", backup_, "--factory"}).status, 0);
    const std::string good = readFile(backup_);
    const auto replaced = [&good](const std::string& from, const std::string& to) {
        std::string text = good;
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    struct Case {
        const char* what;
        std::string text;
        const char* mentions;
    };
    const std::vector<Case> cases = {
        {"another program's JSON", "{\"name\": \"pump\", \"version\": 1}",
         "not a transmitter configuration file"},
        {"not JSON", "PV=Level Float 1\n", "not a complete JSON document"},
        {"truncated", good.substr(0, good.size() / 2), "not a complete JSON document"},
        {"newer format", replaced("\"version\": 1", "\"version\": 2"), "newer program (format 2"},
        {"units of the wrong kind", replaced("\"units\": 32", "\"units\": 47"), "not units of Temperature"},
        {"gradient beyond single precision", replaced("\"gradient\": ", "\"gradient\": 9e39, \"was\": "),
         "\"gradient\" is outside"},
        {"EEPROM value too large",
         replaced("\"name\": \"LCD Contrast\", \"value\": 18", "\"name\": \"LCD Contrast\", \"value\": 300"),
         "\"value\" must be a whole number 0 to 255"},
        {"zero span", replaced("\"lower\": 0, \"upper\": 120", "\"lower\": 120, \"upper\": 120"),
         "are equal"},
        {"missing part", replaced("\"assignments\"", "\"assignment\""), "\"assignments\" is missing"},
    };
    const std::string bad = dir_ + "/bad.json";
    simulatorCommands();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        { std::ofstream(bad, std::ios::trunc) << c.text; }
        for (const char* command : {"restore", "diff"}) {
            const CommandRun run = hartctl({command, bad});
            EXPECT_EQ(run.status, 2) << command;
            EXPECT_NE(run.err.find("hartctl: " + bad + ": "), std::string::npos) << run.err;
            EXPECT_NE(run.err.find(c.mentions), std::string::npos) << run.err;
        }
    }
    EXPECT_EQ(hartctl({"restore", dir_ + "/absent.json"}).status, 2);
    EXPECT_TRUE(simulatorCommands().empty());
}

// A file from another device type is not written unless forced.
TEST_F(HartctlField, AnotherDeviceTypeNeedsForce) {
    startSimulator({});
    ASSERT_EQ(hartctl({"backup", backup_}).status, 0);
    std::string text = readFile(backup_);
    text.replace(text.find("\"deviceType\": 129"), 17, "\"deviceType\": 130");
    { std::ofstream(backup_, std::ios::trunc) << text; }
    simulatorCommands();
    const CommandRun refused = hartctl({"restore", backup_});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(
        refused.err.find("from another device type (manufacturer 250, device type 130; this transmitter: "
                         "250, 129); nothing written"),
        std::string::npos)
        << refused.err;
    for (const std::string& heard : simulatorCommands()) {
        EXPECT_TRUE(heard != "cmd 128" && heard != "cmd 134" && heard != "cmd 51" && heard != "cmd 53")
            << heard;
    }
    const CommandRun forced = hartctl({"restore", backup_, "--force"});
    EXPECT_EQ(forced.status, 0) << forced.err;
}

// The CSV log holds what was printed, reading for reading; back to back
// readings need no pause between them.
TEST_F(HartctlField, CsvLogHoldsEveryReadingPrinted) {
    startSimulator({});
    const std::string csv = dir_ + "/values.csv";
    ChildProcess watch(HARTCTL_PATH,
                       {"--port", ptyPath_, "--json", "values", "--watch", "--interval", "0", "--csv", csv});
    std::vector<std::string> printed;
    for (int i = 0; i < 4; ++i) {
        printed.push_back(watch.readLine());
        ASSERT_EQ(printed.back().rfind("{\"pv\":", 0), 0u) << watch.errors();
    }
    watch.signal(SIGINT);
    ASSERT_EQ(watch.wait(), 0) << watch.errors();
    for (std::string line = watch.readLine(100); !line.empty(); line = watch.readLine(100)) {
        printed.push_back(line);
    }
    const std::vector<std::string> rows = linesOf(readFile(csv));
    ASSERT_EQ(rows.size(), printed.size() + 1) << readFile(csv);
    EXPECT_EQ(rows[0], "time,PV (Inches),SV (Inches),TV (Celsius)");
    for (std::size_t i = 0; i < printed.size(); ++i) {
        // The same three numbers: "...Z,60.00783,20.00261,21.5013" and {"pv":60.00783,"sv":...}.
        const std::string& row = rows[i + 1];
        const std::string numbers = row.substr(row.find(',') + 1);
        std::string json = numbers;
        json.insert(0, "{\"pv\":");
        json.insert(json.find(',') + 1, "\"sv\":");
        json.insert(json.rfind(',') + 1, "\"tv\":");
        EXPECT_EQ(json + "}", printed[i]) << row;
        EXPECT_EQ(row.find('Z'), 23u) << row;
    }

    const CommandRun unwritable = hartctl({"values", "--csv", dir_ + "/no-such-folder/values.csv"});
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_NE(unwritable.err.find("no-such-folder/values.csv: cannot be written"), std::string::npos)
        << unwritable.err;
}

} // namespace
