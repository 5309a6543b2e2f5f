// The EtherNet/IP component through the real loader and our scanner library,
// against device-sim's eip-sensor on loopback: the DHCP assignment, connect,
// each command, keywords, pending gating, refusals, lost answers and the
// position poll; the session's frames as scapy reads them.
#include "core/Registry.h"
#include "core/TempHive.h"
#include "devices/EtherNetIPInterfaceComponent.h"
#include "support/ChildProcess.h"
#include "support/FakeClock.h"
#include "support/ReportCapture.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t loopback = 0x7F000001;
// Matches the [Component27] key that makeComponent writes and that openComponentKey opens.
constexpr int slot = 27;

// The whole file as text; a missing file gives an empty string.
std::string readAll(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A sensor asking for its address: a DHCP request from a loopback socket.
void requestAddress(std::uint16_t serverPort) {
    // A DHCP request (type 3) from MAC 02:4F:52:00:00:01, so the acknowledgement reaches the
    // component at once; the socket is closed straight away, since the replies go to the discard
    // port.
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    std::vector<std::uint8_t> d(236, 0);
    d[0] = 1;
    d[1] = 1;
    d[2] = 6;
    const std::uint8_t mac[] = {0x02, 0x4F, 0x52, 0, 0, 1};
    std::copy(std::begin(mac), std::end(mac), d.begin() + 28);
    d.insert(d.end(), {99, 130, 83, 99, 53, 1, 3, 255});
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(serverPort);
    to.sin_addr.s_addr = htonl(loopback);
    ::sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ::close(fd);
}

class EtherNetIP : public TempHive {
protected:
    // The component goes before the simulator, and both before the hive.
    void TearDown() override {
        component.reset();
        sim.reset();
        TempHive::TearDown();
    }

    // device-sim's sensor at 127.0.0.2 (the address the component's DHCP
    // server gives the first sensor of base 127.0.0.1), with `settings`.
    void startSensor(const std::vector<std::string>& settings = {}) {
        journal = dir_ + "/journal.jsonl";
        std::vector<std::string> args{"--kind",          "eip-sensor", "--port",
                                      "tcp:127.0.0.2:0", "--journal",  journal};
        for (const std::string& s : settings) {
            args.push_back("--set");
            args.push_back(s);
        }
        sim = std::make_unique<ChildProcess>(DEVICE_SIM_PATH, args);
        std::string line = sim->readLine();
        ASSERT_EQ(line.rfind("TCP 127.0.0.2:", 0), 0u) << line;
        // The port, taken after the last ":" of that line, is handed to the scanner library
        // through OSTREL_EIPC_PORT.
        port = std::make_unique<ScopedEnv>("OSTREL_EIPC_PORT", line.substr(line.rfind(':') + 1).c_str());
    }

    // The component from its configuration key, initialised, its DHCP server
    // on loopback with injected ports.
    void makeComponent(const std::string& extraValues = "", const char* library = EIPC_LIBRARY) {
        // The previous override is dropped before the next one is made, so the two never overlap.
        libraryEnv.reset();
        libraryEnv = std::make_unique<ScopedEnv>("OSTREL_EIPC_LIBRARY", library);
        writeHive("[Component27]\n\"ClassName\"=\"EtherNetIPInterfaceComponent\"\n\"BrickName\"="
                  "\"stationdevices\"\n"
                  "\"Enabled\"=dword:00000001\n\"IPAddress\"=\"127.0.0.1\"\n" +
                  extraValues);
        component = std::make_unique<EtherNetIPInterfaceComponent>();
        Registry key;
        // openComponentKey returns 1 when the key was found.
        ASSERT_EQ(key.openComponentKey(slot, 0), 1);
        component->readConfig(&key);
        dhcp::ServerSettings server;
        server.serverPort = 0;
        server.clientPort = 9; // discard: the replies' content is the DHCP tests' business
        server.findInterface = [](std::uint32_t, const std::string&) {
            return std::optional<dhcp::LocalInterface>(dhcp::LocalInterface{"lo", loopback});
        };
        component->setDhcpServerSettings(server, loopback);
        // init comes last, so the configuration and the injected server settings are in place when
        // it runs.
        component->init();
    }

    // The sensor gets its address from the component, then "connect" (the
    // clock is fake, so its waits of 10 s and more pass at once).
    void connect() {
        ASSERT_NE(component->dhcpServer(), nullptr);
        requestAddress(component->dhcpServer()->boundPort());
        // Waits up to 5 s of real time for the assignment to travel through the DHCP thread to the
        // component.
        for (int i = 0; i < 500 && component->sensorAddressText() != "127.0.0.2"; ++i) {
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_EQ(component->sensorAddressText(), "127.0.0.2");
        // Command 33 with the keyword "Connect" returns 1 once a session is established.
        ASSERT_EQ(component->executeCommand(33, "Connect"), 1);
        ASSERT_TRUE(component->isConnected());
    }

    std::string read() {
        char buffer[32] = {};
        // serialRead returns 1 when an answer is waiting; the zeroed buffer makes the text end at
        // its first zero byte.
        if (component->serialRead(reinterpret_cast<std::uint8_t*>(buffer), sizeof buffer) != 1) {
            return "no answer";
        }
        return buffer;
    }

    // The sensor's journal events of one kind, without their time stamps.
    std::vector<std::string> events(const std::string& kind) {
        // For each journal line naming the event kind, keeps the text from `"event":"<kind>"` to
        // the end, minus the last character, giving strings like `"event":"read","parameter":1`.
        std::vector<std::string> out;
        std::string all = readAll(journal);
        std::size_t start = 0;
        while (start < all.size()) {
            std::size_t end = all.find('\n', start);
            std::string line = all.substr(start, end - start);
            // Handles a last line without a trailing newline.
            start = end == std::string::npos ? all.size() : end + 1;
            std::size_t at = line.find("\"event\":\"" + kind + "\"");
            if (at != std::string::npos) {
                out.push_back(line.substr(at, line.size() - at - 1));
            }
        }
        return out;
    }

    // Waits for the journal to settle after a request (the sensor writes it
    // after answering).
    std::vector<std::string> eventsAfter(std::size_t count, const std::string& kind) {
        // Polls up to 3 s in real time for at least `count` events.
        for (int i = 0; i < 300 && events(kind).size() < count; ++i) {
            std::this_thread::sleep_for(10ms);
        }
        return events(kind);
    }

    std::vector<std::string> messages() {
        CStringArray out;
        // Reading the messages empties them, so each call returns only what came after the
        // previous one.
        component->getMessages(&out);
        return std::vector<std::string>(out.begin(), out.end());
    }

    // The fake clock replaces the component's clock for the fixture's lifetime; reports captures
    // the messages shown to the user.
    platform::FakeClock clock;
    platform::ScopedClock useClock{clock};
    platform::ReportCapture reports;
    std::string journal;
    std::unique_ptr<ChildProcess> sim;
    std::unique_ptr<ScopedEnv> port;
    std::unique_ptr<ScopedEnv> libraryEnv;
    std::unique_ptr<EtherNetIPInterfaceComponent> component;
};

TEST_F(EtherNetIP, EachCommandReadsOrWritesItsParameter) {
    startSensor({"readonly=1,20,29"});
    makeComponent();
    connect();
    const std::int32_t unlock = eipcomponent::defaultUnlockValue;
    struct Case {
        int command;
        const char* text;
        int result;
        std::string event;  // the sensor's journal entry, "" for none
        const char* answer; // serialRead after a read
    };
    const std::vector<Case> cases{
        {6, "", 1, "\"event\":\"read\",\"parameter\":1", "515"},
        {8, "", 1, "\"event\":\"read\",\"parameter\":7", "4711"},
        {8, "4712", 1, "\"event\":\"write\",\"parameter\":7,\"value\":4712", nullptr},
        {8, "", 1, "\"event\":\"read\",\"parameter\":7", "4712"},
        {7, "abc", 1, "\"event\":\"write\",\"parameter\":8,\"value\":0", nullptr},
        {37, " 250.9 units", 1, "\"event\":\"write\",\"parameter\":72,\"value\":250", nullptr},
        {37, "", 1, "\"event\":\"read\",\"parameter\":72", "250"},
        {36, "", 1, "\"event\":\"read\",\"parameter\":71", "16"},
        {19, "any text", 1, "\"event\":\"write\",\"parameter\":56,\"value\":" + std::to_string(unlock),
         nullptr},
        {38, "7", 1, "\"event\":\"write\",\"parameter\":40,\"value\":7", nullptr},
        {9, "5", 0, "\"event\":\"write\",\"parameter\":29,\"value\":5", nullptr}, // the sensor refuses it
        {5, "", 0, "", nullptr},                                                  // no parameter at all
        {38, "", 0, "", nullptr},                                                 // write-only
        {10, "3", 0, "", nullptr},                                                // read-only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.command) + " '" + c.text + "'");
        // The total of read and write events before the command, for telling whether anything was
        // sent.
        const std::size_t before = events("read").size() + events("write").size();
        EXPECT_EQ(component->executeCommand(c.command, c.text), c.result);
        if (c.answer != nullptr) {
            EXPECT_EQ(read(), c.answer);
        }
        if (c.event.empty()) {
            // Where no event is expected, a short pause lets a stray request arrive before the
            // count is checked.
            std::this_thread::sleep_for(50ms);
            EXPECT_EQ(events("read").size() + events("write").size(), before) << "nothing may be sent";
        } else {
            for (int i = 0; i < 300 && events("read").size() + events("write").size() == before; ++i) {
                std::this_thread::sleep_for(10ms);
            }
            // The newest event of the expected kind must be exactly the case's event.
            std::string newest =
                c.event.find("write") != std::string::npos ? events("write").back() : events("read").back();
            EXPECT_EQ(newest, c.event);
        }
    }
    // The unlock value may not appear in any message, whether in decimal or in uppercase hex.
    for (const std::string& m : messages()) {
        EXPECT_EQ(m.find(std::to_string(unlock)), std::string::npos) << m;
        char hex[16];
        std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(unlock));
        EXPECT_EQ(m.find(hex), std::string::npos) << m;
    }
}

TEST_F(EtherNetIP, KeywordsInAnyCase) {
    startSensor();
    makeComponent();
    connect();
    // Drains the connect messages, so only the keyword commands' messages are compared.
    messages();
    EXPECT_EQ(component->executeCommand(33, "DISCONNECT"), 1);
    EXPECT_FALSE(component->isConnected());
    EXPECT_EQ(component->executeCommand(33, "ResetDhcp"), 1);
    // Command 40 with "MAKEROUTE" returns 1 and adds no message.
    EXPECT_EQ(component->executeCommand(40, "MAKEROUTE"), 1);
    EXPECT_EQ(messages(), (std::vector<std::string>{"EtherNetIP: Disconnect from adapter",
                                                    "Reset DHCP counter back to 1"}));
    EXPECT_EQ(component->dhcpServer()->responder().counter(), 1);
    // Disconnecting unregisters the session on the sensor, which journals it once.
    EXPECT_EQ(eventsAfter(1, "unregister-session").size(), 1u);
}

TEST_F(EtherNetIP, ConnectWithoutAssignmentGivesZeroButTriesTheConfiguredAddress) {
    startSensor();
    makeComponent();
    // Nobody asks for an address: 20 s pass on the fake clock; the
    // configured 127.0.0.1 has no sensor, so the connection fails too.
    const std::uint64_t start = clock.nowMs();
    EXPECT_EQ(component->executeCommand(33, "connect"), 0);
    EXPECT_GE(clock.nowMs() - start, 20000u);
    EXPECT_FALSE(component->isConnected());
    EXPECT_EQ(reports.messages(), std::vector<std::string>{"EtherNetIP: Connection to the Adapter Failed"});
    std::vector<std::string> m = messages();
    ASSERT_FALSE(m.empty());
    // The message gives the address as text and as the hex of its host-order value.
    EXPECT_EQ(m.back(), "EtherNetIP: Adapter Address = 127.0.0.1,  tmpIp = 7F000001");
    EXPECT_EQ(component->isOK(), 0);
}

// "refuse=1" and "broken=7" make the simulated sensor answer parameter 1 with a CIP error status
// and parameter 7 with an encapsulation error, as the cases' names say.
TEST_F(EtherNetIP, ReadsWhileNotConnectedOrRefusedGiveZero) {
    startSensor({"refuse=1", "broken=7"});
    makeComponent();
    // Not connected: the library refuses, the pending flag does not stick.
    EXPECT_EQ(component->executeCommand(6, ""), 0);
    EXPECT_EQ(read(), "no answer");
    EXPECT_EQ(messages().back(), "Read: sendUcmmRequest() returned --> 1");
    EXPECT_EQ(component->executeCommand(8, "5"), 0);
    EXPECT_EQ(messages().back(), "Write: SendUCMMRequest() returned --> 1");

    connect();
    struct Case {
        int command;
        const char* why;
    };
    // Once connected, the command returns 1 but leaves no answer; the next request is not held
    // back, so the failed one left nothing pending.
    for (Case c : {Case{6, "CIP error status"}, Case{8, "encapsulation error"}}) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(component->executeCommand(c.command, ""), 1);
        EXPECT_EQ(read(), "no answer");
        EXPECT_EQ(component->executeCommand(36, ""), 1) << "an answered request leaves nothing pending";
        EXPECT_EQ(read(), "16");
    }
}

// "silent=7" makes the sensor ignore parameter 7, so that read stays pending with no answer.
TEST_F(EtherNetIP, LostAnswerGatesRequestsUntilItExpires) {
    startSensor({"silent=7"});
    makeComponent();
    connect();
    EXPECT_EQ(component->executeCommand(8, ""), 1);
    EXPECT_EQ(read(), "no answer");
    const std::size_t reads = eventsAfter(1, "read").size();
    // While a request is pending, further requests and "resetdhcp" are refused with 0.
    EXPECT_EQ(component->executeCommand(6, ""), 0) << "a request is pending";
    EXPECT_EQ(component->executeCommand(12, "3"), 0);
    EXPECT_EQ(component->executeCommand(33, "resetdhcp"), 0);
    // The position commands return 1 but send nothing, which the unchanged read count confirms
    // after a pause.
    EXPECT_EQ(component->executeCommand(4, ""), 1) << "the position commands pass, sending nothing";
    EXPECT_EQ(component->executeCommand(28, ""), 1);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(events("read").size(), reads);

    // Advancing the fake clock by the expiry ends the pending request, and the next read goes
    // through.
    clock.advance(eipcomponent::pendingExpiryMs);
    EXPECT_EQ(component->executeCommand(6, ""), 1);
    EXPECT_EQ(read(), "515");

    // "disconnect" is never refused, and ends the pending request.
    EXPECT_EQ(component->executeCommand(8, ""), 1);
    EXPECT_EQ(component->executeCommand(33, "disconnect"), 1);
    EXPECT_FALSE(component->isConnected());
}

TEST_F(EtherNetIP, DataPumpPollsThePosition) {
    // "p20=-1500" sets the sensor's position parameter 20; the pump delivers it in data value 0
    // scaled to -1.5.
    startSensor({"p20=-1500"});
    makeComponent();
    connect();
    EXPECT_EQ(component->executeCommand(4, "starttimer"), 1);
    EXPECT_EQ(component->executeCommand(4, "startdatapump"), 1);
    // An exact comparison is fine: -1.5 is exact in binary floating point.
    for (int i = 0; i < 500 && component->getDataDouble(0) != -1.5; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(component->getDataDouble(0), -1.5);
    std::this_thread::sleep_for(200ms); // the poll goes on: at least a few more reads
    EXPECT_EQ(component->executeCommand(4, "stopdatapump"), 1);
    EXPECT_EQ(component->executeCommand(4, "stoptimer"), 1);
    // Lets a poll that is still in flight reach the journal before the count is taken.
    std::this_thread::sleep_for(100ms);
    const std::size_t polls = events("read").size();
    // The journal is printed if too few polls were seen.
    EXPECT_GE(polls, 2u) << readAll(journal);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(events("read").size(), polls) << "the poll stopped";
    // A position read by command answers in data value 0, and serialRead
    // gives the raw value.
    EXPECT_EQ(component->executeCommand(28, ""), 1);
    EXPECT_EQ(read(), "-1500");
}

// With a library path that cannot be loaded, the component is not OK and its first message names
// EIPC_DLL.DLL. Every command tried returns 0, with or without text, yet the DHCP server still
// assigns 127.0.0.2.
TEST_F(EtherNetIP, MissingLibraryRefusesEveryCommandButDhcpRuns) {
    startSensor();
    makeComponent("", "/nonexistent/libostreleipc.so");
    EXPECT_EQ(component->isOK(), 0);
    std::vector<std::string> m = messages();
    ASSERT_FALSE(m.empty());
    EXPECT_NE(m.front().find("EIPC_DLL.DLL"), std::string::npos) << m.front();
    for (int command : {4, 6, 8, 19}) {
        EXPECT_EQ(component->executeCommand(command, ""), 0);
        EXPECT_EQ(component->executeCommand(command, "connect"), 0);
    }
    ASSERT_NE(component->dhcpServer(), nullptr);
    requestAddress(component->dhcpServer()->boundPort());
    for (int i = 0; i < 500 && component->sensorAddressText() != "127.0.0.2"; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(component->sensorAddressText(), "127.0.0.2");
}

TEST_F(EtherNetIP, DhcpServerSwitchedOffOrWithoutInterface) {
    startSensor();
    // DHCPServer = 0: no server and a single message saying so.
    makeComponent("\"DHCPServer\"=dword:00000000\n");
    EXPECT_EQ(component->dhcpServer(), nullptr);
    EXPECT_EQ(messages(), std::vector<std::string>{"DHCP: the DHCP server is switched off (DHCPServer = 0)"});
    // The first component goes before the second is made.
    component.reset();

    // A two-byte prefix fails to parse, so no server runs and the message quotes the configured
    // text.
    makeComponent("\"SensorMacPrefix\"=\"02:4F\"\n");
    EXPECT_EQ(component->dhcpServer(), nullptr);
    EXPECT_EQ(messages(),
              std::vector<std::string>{
                  "DHCP: SensorMacPrefix '02:4F' is not three bytes; the DHCP server does not run"});
}

// instance() follows the one live component and is cleared when it is destroyed, even while
// connected and polling; the second round shows that a new component then works again in the same
// process.
TEST_F(EtherNetIP, ComponentCanBeRemadeInOneProcess) {
    startSensor();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        makeComponent();
        EXPECT_EQ(EtherNetIPInterfaceComponent::instance(), component.get());
        connect();
        EXPECT_EQ(component->executeCommand(6, ""), 1);
        EXPECT_EQ(read(), "515");
        EXPECT_EQ(component->executeCommand(4, "starttimer"), 1);
        EXPECT_EQ(component->executeCommand(4, "startdatapump"), 1);
        component.reset(); // while polling and connected
        EXPECT_EQ(EtherNetIPInterfaceComponent::instance(), nullptr);
    }
}

TEST_F(EtherNetIP, SessionFramesAsScapyReadsThem) {
    startSensor();
    makeComponent();
    connect();
    EXPECT_EQ(component->executeCommand(6, ""), 1);
    EXPECT_EQ(read(), "515");
    EXPECT_EQ(component->executeCommand(8, "4713"), 1);
    EXPECT_EQ(component->executeCommand(33, "disconnect"), 1);
    eventsAfter(1, "unregister-session");

    std::string frames = dir_ + "/frames.hex";
    {
        std::ofstream out(frames);
        // Each "frame" event carries the bytes of one frame as hex; the value starts after the
        // seven characters of `"hex":"` and ends at the next quote.
        for (const std::string& e : events("frame")) {
            std::size_t at = e.find("\"hex\":\"");
            out << e.substr(at + 7, e.find('"', at + 7) - at - 7) << "\n";
        }
    }
    std::string command = std::string("/usr/bin/python3 " SCAPY_DIR "/dissect_enip.py ") + frames;
    FILE* p = ::popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::vector<std::string> lines;
    char buffer[1024];
    while (std::fgets(buffer, sizeof buffer, p) != nullptr) {
        std::string line(buffer);
        // Drops the newline that fgets keeps.
        line.pop_back();
        lines.push_back(line);
    }
    int status = ::pclose(p);
    // The script exits with 77 when scapy is missing, and the test is skipped.
    if (WEXITSTATUS(status) == 77) {
        GTEST_SKIP() << "scapy is not installed (python3-scapy)";
    }
    ASSERT_EQ(WEXITSTATUS(status), 0);
    // A session register request without a session handle, and its reply with one set; then the
    // read and the write of parameter 7, each with its reply; and finally the unregistration from
    // "disconnect".
    const std::vector<std::string> expected{
        "RegisterSession length=ok session=none status=0 version=1 extra=0",
        "RegisterSession length=ok session=set status=0 version=1 extra=0",
        // Get_Attribute_Single class 0x64 instance 1 attribute 1, and its answer 515
        "SendRRData length=ok session=set status=0 items=0x0:,0xb2:0e03206424013001 extra=0",
        "SendRRData length=ok session=set status=0 items=0x0:,0xb2:8e00000003020000 extra=0",
        // Set_Attribute_Single of parameter 7 to 4713 (0x1269)
        "SendRRData length=ok session=set status=0 items=0x0:,0xb2:100320642407300169120000 extra=0",
        "SendRRData length=ok session=set status=0 items=0x0:,0xb2:90000000 extra=0",
        "UnregisterSession length=ok session=set status=0 extra=0",
    };
    EXPECT_EQ(lines, expected);
}

} // namespace
