// devicecheck as a technician runs it: a passing case, a wrong event named
// by its first difference, an answer nobody asked for, exit codes, and the
// same bytes under a German locale.
#include "support/ChildProcess.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

using ::testing::HasSubstr;

namespace {

// Each test gets its own temporary directory named after the process id, and TearDown removes it
// with everything in it.
class DevicecheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / ("devicecheck-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Wraps comma-separated case objects in {"cases":[...]} and writes them into dir_; the
    // temporary ofstream is flushed and closed at the end of the statement, before the path is
    // returned.
    std::string caseFile(const std::string& name, const std::string& cases) {
        const std::string path = (dir_ / name).string();
        std::ofstream(path) << R"({"cases":[)" << cases << "]}";
        return path;
    }
    // Runs devicecheck; its exit status, its standard output in `output`.
    static int run(const std::vector<std::string>& args, std::string& output,
                   const std::map<std::string, std::string>& environment = {}) {
        // DEVICECHECK_PATH is supplied by the build; the entries in environment are passed to the
        // child process.
        ChildProcess check(DEVICECHECK_PATH, args, environment);
        const int status = check.wait(120000);
        // The output is collected after the wait, so it holds everything the child printed.
        output = check.output();
        return status;
    }

    std::filesystem::path dir_;
};

// One E364x case; `events` are the step's expected events, `answers` the GPIB answers.
std::string supplyCase(const std::string& name, const std::string& events, const std::string& answers = "") {
    // Builds a case for the supply at GPIB address 5 (PAD 5), with scripted answers for that
    // address and a single step that sends command 7 with text "250", must return 1 and must
    // produce exactly the listed events.
    return R"({"name":")" + name + R"(","class":"AgilentE364XPowerSupply","config":{"PAD":5},
      "gpib":{"5":{)" +
           answers + R"(}},"init":{"ok":1},
      "steps":[{"command":7,"text":"250","result":1,"events":[)" +
           events + "]}]}";
}

// An exact match passes; expecting "CURR 0.25" against the real "CURR 0.250" fails at event 1; an
// extra expected event fails at event 2; a scripted answer that was never asked for fails even
// though the events match.
TEST_F(DevicecheckTest, OneLinePerCaseAndTheFirstDifference) {
    const std::string file = caseFile(
        "mixed.json", supplyCase("right", R"("CURR 0.250")") + "," + supplyCase("wrong", R"("CURR 0.25")") +
                          "," + supplyCase("extra", R"("CURR 0.250","OUTP:STAT 1")") + "," +
                          supplyCase("unused", R"("CURR 0.250")", R"("OUTP:STAT?":"1\n")"));
    std::string output;
    // Any failing case makes the exit status 1; the output has one line per case and a summary
    // line.
    EXPECT_EQ(run({file}, output), 1);
    EXPECT_EQ(output,
              "PASS right\n"
              "FAIL wrong: step 1 (command 7 '250'): event 1: expected 'CURR 0.25', got 'CURR 0.250'\n"
              "FAIL extra: step 1 (command 7 '250'): event 2: expected 'OUTP:STAT 1', nothing more came\n"
              "FAIL unused: the answer to 'OUTP:STAT?' at GPIB address 5 was never asked for\n"
              "1 passed, 3 failed\n");
}

// The exit status is 0 when all cases pass, 2 for a usage or input problem (no arguments, an
// unknown option, truncated JSON, a missing file), and 1 when a case fails.
TEST_F(DevicecheckTest, ExitCodes) {
    std::string output;
    EXPECT_EQ(run({caseFile("good.json", supplyCase("right", R"("CURR 0.250")"))}, output), 0);
    EXPECT_THAT(output, HasSubstr("1 passed, 0 failed"));
    EXPECT_EQ(run({}, output), 2) << "no case file";
    EXPECT_EQ(run({"--bogus", "x.json"}, output), 2);
    const std::string broken = (dir_ / "broken.json").string();
    std::ofstream(broken) << R"({"cases":)";
    EXPECT_EQ(run({broken}, output), 2) << "not a case file";
    EXPECT_EQ(run({(dir_ / "missing.json").string()}, output), 2);
    // An unknown class counts as a failed case rather than bad input, so the status is 1.
    EXPECT_EQ(run({caseFile("unknown.json", R"({"name":"nobody","class":"NoSuchSupply","init":{"ok":1}})")},
                  output),
              1);
    EXPECT_THAT(output, HasSubstr("FAIL nobody: the brick makes no component named 'NoSuchSupply'"));
}

// The same verbose run, once with the inherited environment and once under de_DE.UTF-8, must print
// identical bytes, so numbers must not pick up the locale's formatting.
TEST_F(DevicecheckTest, AGermanLocaleWritesTheSameBytes) {
    std::string output;
    const std::string cases = std::string(CASES_DIR) + "/Agilent6700PowerSupply.json";
    // The output is appended to the message, so a failure shows what devicecheck printed.
    ASSERT_EQ(run({"--verbose", cases}, output), 0) << output;
    std::string german;
    EXPECT_EQ(run({"--verbose", cases}, german, {{"LC_ALL", "de_DE.UTF-8"}, {"LANG", "de_DE.UTF-8"}}), 0)
        << german;
    EXPECT_EQ(german, output);
}

// One probe case on the probe brick's vendor library: `library` is the
// case's "library" member, `events` the expected events of one read.
std::string probeCase(const std::string& name, const std::string& library, const std::string& events) {
    // The case's "library" member maps a vendor library name to its script object; the single step
    // sends command 0 with no text.
    return R"({"name":")" + name + R"(","class":"LibraryProbe","library":)" + library +
           R"(,"init":{"ok":1},"steps":[{"command":0,"result":1,"events":[)" + events + "]}]}";
}

TEST_F(DevicecheckTest, VendorLibraryCallsAreEventsAndUnusedRepliesFail) {
    const std::string file = caseFile(
        "probe.json",
        probeCase("right", R"({"PROBE32.DLL":{}})", R"j("Probe_Read(100)")j") + "," +
            probeCase("wrong", R"({"PROBE32.DLL":{}})", R"j("Probe_Read(101)")j") + "," +
            probeCase("missing", R"({"PROBE32.DLL":{}})", R"j("Probe_Read(100)","Probe_Read(100)")j") + "," +
            probeCase("unused", R"({"PROBE32.DLL":{"Probe_Close":0,"Probe_Read":{"value":1}}})",
                      R"j("Probe_Read(100)")j") +
            "," + probeCase("not a script", R"({"PROBE32.DLL":[1]})", "") + "," +
            probeCase("no stand-in", R"({"NOSUCH.DLL":{}})", ""));
    std::string output;
    // --brick makes devicecheck load the probe brick's directory.
    EXPECT_EQ(run({"--brick", PROBE_BRICK_DIR, file}, output), 1);
    EXPECT_EQ(
        output,
        "PASS right\n"
        "FAIL wrong: step 1 (command 0 ''): event 1: expected 'Probe_Read(101)', got 'Probe_Read(100)'\n"
        "FAIL missing: step 1 (command 0 ''): event 2: expected 'Probe_Read(100)', nothing more came\n"
        "FAIL unused: the answer of PROBE32.DLL to 'Probe_Close' was never asked for\n"
        "FAIL not a script: the script for PROBE32.DLL is refused: the script is not a JSON object\n"
        "FAIL no stand-in: no stand-in libostrelnosuch.so for NOSUCH.DLL on the brick path "
        "(or set OSTREL_NOSUCH_LIBRARY)\n"
        "1 passed, 5 failed\n");
}

// OSTREL_PROBE32_LIBRARY chooses the object loaded for PROBE32.DLL. Pointing it at the real object
// passes; pointing it at a file that is not a shared object fails the case with status 1, not as
// an input error.
TEST_F(DevicecheckTest, TheLibraryVariableChoosesTheObject) {
    const std::string file =
        caseFile("probe.json", probeCase("right", R"({"PROBE32.DLL":{}})", R"j("Probe_Read(100)")j"));
    std::string output;
    EXPECT_EQ(run({"--brick", PROBE_BRICK_DIR, file}, output,
                  {{"OSTREL_PROBE32_LIBRARY", std::string(PROBE_BRICK_DIR) + "/libostrelprobe32.so"}}),
              0)
        << output;
    // The file carries the expected name, so only its contents keep it from loading.
    const std::string notElf = (dir_ / "libostrelprobe32.so").string();
    std::ofstream(notElf) << "not a shared object";
    EXPECT_EQ(run({"--brick", PROBE_BRICK_DIR, file}, output, {{"OSTREL_PROBE32_LIBRARY", notElf}}), 1);
    EXPECT_THAT(output, HasSubstr("FAIL right: the stand-in for PROBE32.DLL does not load: "));
}

} // namespace
