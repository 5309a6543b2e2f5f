// device-sim's bench supplies over loopback TCP: they keep what they are set
// to and answer the read-backs of both command sets, a script answers first,
// and a bad setting stops the start.
#include "sim/DeviceSimProcess.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

namespace {

struct Exchange {
    const char* request; // CR LF is added
    const char* answer;  // nullptr: the supply stays silent
};

// Starts device-sim with the given arguments, connects to its loopback TCP port and plays the
// exchanges in order; a line is read only where an answer is expected.
void expectExchanges(const std::vector<std::string>& args, std::initializer_list<Exchange> exchanges) {
    DeviceSimProcess sim(args);
    // A port of 0 or less means the process did not come up; its announce text goes into the
    // failure message.
    ASSERT_GT(sim.tcpPort(), 0) << sim.announce();
    LoopbackClient client(sim.tcpPort());
    for (const Exchange& e : exchanges) {
        ASSERT_TRUE(client.send(std::string(e.request) + "\r\n"));
        if (e.answer != nullptr) {
            EXPECT_EQ(client.readLine(), std::string(e.answer) + "\r\n") << e.request;
        }
    }
    // Nothing answered that should not have been: the next answer is the identification.
    ASSERT_TRUE(client.send("*IDN?\r\n"));
    EXPECT_THAT(client.readLine(), ::testing::StartsWith("SIM,"));
    // Stopping the process must end it with status 0.
    EXPECT_EQ(sim.stop(), 0);
}

TEST(PowerSupplySim, PssKeepsItsSettingsAndMeasuresTheLoad) {
    expectExchanges({"--kind", "psu-pss", "--port", "tcp", "--set", "load=50"},
                    {{":CHAN2:VOLT 12.5", nullptr},
                     {":CHAN2:CURR 0.100", nullptr},
                     {":CHAN2:VOLT?", "12.500"},
                     {":CHAN2:CURR?", "0.100"},
                     {":CHAN1:VOLT?", "0.000"},
                     {":CHAN2:MEAS:CURR?", "0.0000"},
                     {"OUTP:STAT 1", nullptr},
                     {"OUTP:STAT?", "1"},
                     {":CHAN2:MEAS:CURR?", "0.1000"}, // 12.5 V / 50 ohms held to the 0.1 A limit
                     {":CHAN2:VOLT 2.5", nullptr},
                     {":CHAN2:MEAS:CURR?", "0.0500"},
                     {"*RST", nullptr},
                     {"OUTP:STAT?", "0"},
                     {":CHAN2:VOLT?", "0.000"}});
}

// This command set answers with its letter and a fixed-width number. U starts at 40 and acts as
// the voltage limit, so SV 25.00 after SU 20 reads back 20.00. F is a six-digit status whose first
// digit follows the output, 1 after KOE and 0 after KOD, and A reads 0.000 until the output is on.
// KF and EEP give no answer.
TEST(PowerSupplySim, PspAnswersInItsFixedFields) {
    expectExchanges({"--kind", "psu-psp", "--port", "tcp"}, {{"U", "U40"},
                                                             {"SU 20", nullptr},
                                                             {"U", "U20"},
                                                             {"SV 25.00", nullptr},
                                                             {"V", "V20.00"}, // held to the voltage limit
                                                             {"SV 12.00", nullptr},
                                                             {"SI 0.50", nullptr},
                                                             {"I", "I0.50"},
                                                             {"F", "F000000"},
                                                             {"A", "A0.000"},
                                                             {"KOE", nullptr},
                                                             {"F", "F100000"},
                                                             {"A", "A0.120"},
                                                             {"KF", nullptr},
                                                             {"EEP", nullptr},
                                                             {"KOD", nullptr},
                                                             {"F", "F000000"}});
}

// Named with the process id so runs in parallel do not share one script.
TEST(PowerSupplySim, AScriptAnswersFirstAndASettingMustBeKnown) {
    const std::string script =
        (std::filesystem::temp_directory_path() / ("psu-script-" + std::to_string(::getpid()) + ".json"))
            .string();
    // The script's list answers ":CHAN1:VOLT?" in turn, so the set 12 V is not what comes back.
    // Answers already ending in CR LF arrive as one line with no second line end, or the next read
    // would get an empty line. ":CHAN1:CURR?", which no rule covers, still reaches the built-in
    // supply.
    std::ofstream(script) << R"({"devices":[{"pad":0,"rules":[
        {"match":":CHAN1:VOLT?","answer":["11.98\r\n","12.005\r\n"]},{"match":"*RST"}]}]})";
    expectExchanges({"--kind", "psu-pss", "--port", "tcp", "--script", script}, {{":CHAN1:VOLT 12", nullptr},
                                                                                 {":CHAN1:VOLT?", "11.98"},
                                                                                 {":CHAN1:VOLT?", "12.005"},
                                                                                 {":CHAN1:CURR?", "0.000"}});
    std::filesystem::remove(script);

    // A setting value that cannot be parsed stops the start: exit status 1 within 10 s, with the
    // setting named in the error output.
    ChildProcess bad(DEVICE_SIM_PATH, {"--kind", "psu-pss", "--port", "tcp", "--set", "load=lots"});
    EXPECT_EQ(bad.wait(10000), 1);
    EXPECT_THAT(bad.errors(), ::testing::HasSubstr("load=lots"));
}

} // namespace
