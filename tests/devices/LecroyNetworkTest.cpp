// The LeCroy oscilloscope over its network protocol against device-sim's
// lecroy-vicp on a loopback port: packet headers as sent, answers split over
// packets, a scope hanging up mid-answer, the panel-file transfers.
#include "core/Registry.h"
#include "core/TempHive.h"
#include "devices/LecroyOscilloscope.h"
#include "sim/DeviceSimProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace {

// Sets the enabled flag in the constructor. messages() copies the component's message list into
// standard strings.
class Enabled : public LecroyOscilloscope {
public:
    Enabled() { enabled = 1; }
    std::vector<std::string> messages() {
        CStringArray out;
        getMessages(&out);
        return std::vector<std::string>(out.begin(), out.end());
    }
};

const char* const scopeRules = R"({"devices":[{"pad":1,"rules":[
  {"match":"*IDN?","answer":"LECROY,WAVERUNNER,SIM,1.0\n"},
  {"match":"C1:INSP? 'VERTICAL_OFFSET'","answer":"\"VERTICAL_OFFSET : 1.0e-01 \"\n"},
  {"match":"C1:INSP? 'VERTICAL_GAIN'","answer":"\"VERTICAL_GAIN : 2.0e-03 \"\n"},
  {"match":"C1:INSP? 'PNTS_PER_SCREEN'","answer":"\"PNTS_PER_SCREEN : 4 \"\n"},
  {"match":"C1:WF? DAT1","answer":{"hex":"44 41 54 31 2c 23 31 34 00 7f 80 ff 0a"}},
  {"match":"CHDR SHORT;PNSU?","answer":"PANEL SETUP BYTES"}]}]})";

class LecroyOnTheNetwork : public TempHive {
protected:
    // Starts the simulated scope with `settings` ("split=3", ...).
    void startScope(const std::vector<std::string>& settings = {}) {
        // The rules and journal files live in the temporary directory. The rules are written out
        // before the simulator starts, because it reads them through --script.
        rules = dir_ + "/scope.json";
        journal = dir_ + "/scope.jsonl";
        std::ofstream(rules) << scopeRules;
        std::vector<std::string> args = {"--kind",   "lecroy-vicp", "--port",    "tcp",
                                         "--script", rules,         "--journal", journal};
        for (const std::string& s : settings) {
            args.push_back("--set");
            args.push_back(s);
        }
        // A port above zero means the simulator came up listening. Otherwise its announcement is
        // printed with the failure.
        sim = std::make_unique<DeviceSimProcess>(args);
        ASSERT_GT(sim->tcpPort(), 0) << sim->announce();
    }

    // Writes component 3 with UseActiveDSO set and the scope's host:port as DSOIpAddress, then
    // reads it back through the registry key.
    void configure(LecroyOscilloscope& scope, const std::string& address) {
        writeHive(
            "[Component3]\n\"Enabled\"=dword:00000001\n\"ClassName\"=\"LecroyOscilloscope\"\n"
            "\"BrickName\"=\"stationdevices\"\n\"UseActiveDSO\"=dword:00000001\n\"Timeout\"=dword:0000000d\n"
            "\"DSOIpAddress\"=\"" +
            address + "\"\n");
        Registry key;
        ASSERT_EQ(key.openComponentKey(3, 0), 1);
        scope.readConfig(&key);
    }

    std::string address() const { return "127.0.0.1:" + std::to_string(sim->tcpPort()); }

    // Rereads the whole journal on each call and keeps lines whose event field equals `event`
    // exactly.
    std::vector<std::string> journalLines(const std::string& event) const {
        std::vector<std::string> found;
        std::ifstream in(journal);
        for (std::string line; std::getline(in, line);) {
            if (line.find("\"event\":\"" + event + "\"") != std::string::npos) {
                found.push_back(line);
            }
        }
        return found;
    }

    // The journal's `event` lines once there are at least `count` (a request
    // without an answer is journaled while the component goes on).
    std::vector<std::string> awaitLines(const std::string& event, std::size_t count) const {
        // Polls every 10 ms for up to 20 seconds. When time runs out it returns whatever it found,
        // leaving the caller's size check to fail.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::vector<std::string> lines = journalLines(event);
        while (lines.size() < count && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            lines = journalLines(event);
        }
        return lines;
    }

    std::string rules;
    std::string journal;
    std::unique_ptr<DeviceSimProcess> sim;
};

TEST_F(LecroyOnTheNetwork, EveryRequestIsOnePacketWithDataAndEndFlagsAndASequenceNumber) {
    startScope();
    Enabled scope;
    configure(scope, address());
    scope.init();
    ASSERT_EQ(scope.isOK(), 1);
    const std::vector<std::string> messages = scope.messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front(), "Oscilloscope 'LecroyOscilloscope' open at IP Address " + address());

    // "*RST", "CHDR OFF", "ACAL OFF", "*IDN?": flags 0x81, version 1, sequence 1.., spare 0, length
    // big-endian.
    const char* const headers[] = {"81 01 01 00 00 00 00 04", "81 01 02 00 00 00 00 08",
                                   "81 01 03 00 00 00 00 08", "81 01 04 00 00 00 00 05"};
    const std::vector<std::string> packets = journalLines("packet");
    // init sends exactly these four requests, each in one packet.
    ASSERT_EQ(packets.size(), std::size(headers));
    for (std::size_t i = 0; i < packets.size(); ++i) {
        EXPECT_NE(packets[i].find(std::string("\"header\":\"") + headers[i] + "\""), std::string::npos)
            << packets[i];
    }
    scope.shutDown();
}

TEST_F(LecroyOnTheNetwork, AnswersSplitOverSeveralPacketsAreJoined) {
    // split=3 makes the simulator break its answers over several packets, and the component must
    // join them back together.
    startScope({"split=3"});
    Enabled scope;
    configure(scope, address());
    scope.init();
    ASSERT_EQ(scope.isOK(), 1) << ::testing::PrintToString(scope.messages());
    ASSERT_EQ(scope.executeCommand(14, "1"), 1) << ::testing::PrintToString(scope.messages());
    int count = 0;
    const double* block = scope.getDataDoubleArray(count);
    // Four points match the PNTS_PER_SCREEN answer of 4 in the rules.
    ASSERT_EQ(count, 4);
    const double expected[] = {-0.1, 0.154, -0.356, -0.102};
    for (int i = 0; i < count; ++i) {
        EXPECT_NEAR(block[i], expected[i], 1e-12) << i;
    }
    const std::vector<std::string> requests = journalLines("request");
    ASSERT_FALSE(requests.empty());
    // The waveform query of command 14 is the last request the scope received.
    EXPECT_NE(requests.back().find(R"("data":"C1:WF? DAT1")"), std::string::npos) << requests.back();
    scope.shutDown();
}

TEST_F(LecroyOnTheNetwork, AScopeHangingUpMidAnswerFailsWithAMessage) {
    // cut=12 makes the simulator hang up partway through an answer, so init fails with the
    // connection message and the journal records one hang-up.
    startScope({"cut=12"});
    Enabled scope;
    configure(scope, address());
    scope.init();
    EXPECT_EQ(scope.isOK(), 0);
    const std::vector<std::string> messages = scope.messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "Oscilloscope at 127.0.0.1:" + std::to_string(sim->tcpPort()) +
                                   ": the scope closed the connection in the middle of an answer");
    EXPECT_EQ(journalLines("hang-up").size(), 1u);
}

TEST_F(LecroyOnTheNetwork, PanelFilesTravelAsDefiniteLengthBlocksAndPanelAnswers) {
    startScope();
    Enabled scope;
    configure(scope, address());
    scope.init();
    ASSERT_EQ(scope.isOK(), 1);
    // Command 5 uploads this five-byte file, and command 6 fetches the panel into another file.
    const std::string panel = dir_ + "/panel.lss";
    std::ofstream(panel) << "PANEL";
    ASSERT_EQ(scope.executeCommand(5, panel), 1);
    ASSERT_EQ(scope.executeCommand(6, dir_ + "/fetched.lss"), 1);
    std::ifstream fetched(dir_ + "/fetched.lss");
    const std::string content((std::istreambuf_iterator<char>(fetched)), std::istreambuf_iterator<char>());
    // The fetched file holds exactly the answer the rules give to the panel query.
    EXPECT_EQ(content, "PANEL SETUP BYTES");

    // init's four requests, then the transfer, the panel query and "CHDR OFF".
    const std::vector<std::string> requests = awaitLines("request", 7);
    // Seven requests are init's four plus the three checked below. awaitLines is used because the
    // last one may be journaled after executeCommand has already returned.
    ASSERT_EQ(requests.size(), 7u);
    const std::size_t n = requests.size();
    // The five bytes of "PANEL" are sent as a definite-length block with nine length digits:
    // #9000000005.
    EXPECT_NE(
        requests[n - 3].find(R"("data":"TRFL DISK,HDD,FILE,'d:\\setups\\currentpnl.lss',#9000000005PANEL")"),
        std::string::npos)
        << requests[n - 3];
    EXPECT_NE(requests[n - 2].find(R"("data":"CHDR SHORT;PNSU?")"), std::string::npos) << requests[n - 2];
    EXPECT_NE(requests[n - 1].find(R"("data":"CHDR OFF")"), std::string::npos) << requests[n - 1];
    scope.shutDown();
}

TEST_F(LecroyOnTheNetwork, NoScopeAtTheAddressLeavesItNotOK) {
    startScope();
    // The address is captured before the simulator stops, so the scope aims at a port where
    // nothing listens any more.
    const std::string closed = "127.0.0.1:" + std::to_string(sim->tcpPort());
    sim->stop();
    Enabled scope;
    configure(scope, closed);
    scope.init();
    EXPECT_EQ(scope.isOK(), 0);
    const std::vector<std::string> messages = scope.messages();
    // Exactly one message is left, and only its prefix is fixed because the reason text that
    // follows may vary.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("Oscilloscope at " + closed + " cannot be reached: ", 0), 0u) << messages[0];
}

} // namespace
