// The POWERLINK and PROFINET components on their simulated libraries through
// the real loader, and "makeroute"'s commands.
#include "core/HostStrings.h"
#include "core/Registry.h"
#include "core/TempHive.h"
#include "devices/EtherNetIPInterfaceComponent.h"
#include "devices/PowerlinkInterfaceComponent.h"
#include "devices/ProfiNetInterfaceComponent.h"
#include "devices/SensorRoute.h"
#include "support/FakeClock.h"
#include "support/ReportCapture.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Splits on "\n". A trailing newline adds no empty last element, and empty text gives an empty
// vector.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        out.push_back(line);
    }
    return out;
}

// The stand-in library opened by the test, for its test interface; the
// component's loader opens the same object.
class StandIn {
public:
    // A failed dlopen leaves handle_ null, which loaded() reports; the fixtures assert on it
    // before any get.
    explicit StandIn(const char* path) : handle_(::dlopen(path, RTLD_NOW)) {}
    ~StandIn() {
        if (handle_ != nullptr) {
            ::dlclose(handle_);
        }
    }
    // Casts the dlsym result without checking it, so asking for an entry the library lacks yields
    // a null function that crashes when called.
    template <typename F> F get(const char* name) const {
        return reinterpret_cast<F>(::dlsym(handle_, name));
    }
    bool loaded() const { return handle_ != nullptr; }

private:
    void* handle_;
};

// MakeRouteReplacesTheRoute calls this once and ignores the result to drop init's messages, then
// expects only the route's, so the tests rely on each call taking the messages away.
std::vector<std::string> messagesOf(BaseComponent& c) {
    CStringArray out;
    c.getMessages(&out);
    return std::vector<std::string>(out.begin(), out.end());
}

class FieldbusStation : public TempHive {
protected:
    // Same hive layout as the dialog fixture: a Component25 section with fixed keys plus the
    // caller's "\n"-terminated values.
    template <typename Component> std::unique_ptr<Component> make(const std::string& values) {
        writeHive("[Component25]\n\"ClassName\"=\"X\"\n\"BrickName\"=\"stationdevices\"\n\"Enabled\"=dword:"
                  "00000001\n" +
                  values);
        auto c = std::make_unique<Component>();
        Registry key;
        EXPECT_EQ(key.openComponentKey(25, 0), 1);
        c->readConfig(&key);
        return c;
    }

    platform::FakeClock clock;
    platform::ScopedClock useClock{clock};
    platform::ReportCapture reports;
};

// ---- POWERLINK ----

class Powerlink : public FieldbusStation {
protected:
    void SetUp() override {
        FieldbusStation::SetUp();
        ASSERT_TRUE(sim.loaded());
        sim.get<void (*)()>("OstrelPlservSim_Reset")();
    }
    void TearDown() override {
        // Destroys the component before the base fixture tears down.
        component.reset();
        FieldbusStation::TearDown();
    }
    // Node 5 with the given gateway. The closing journal() call marks init's calls as seen, so the
    // later checks list only what the command under test did.
    void start(const std::string& gateway = "192.0.2.254") {
        component = make<PowerlinkInterfaceComponent>("\"nodeID\"=dword:00000005\n\"IPAddress\"=\"" +
                                                      gateway + "\"\n");
        component->init();
        ASSERT_EQ(component->isOK(), 1);
        journal(); // what init did is the business of its own test
    }
    void script(const char* what, unsigned index, unsigned sub, long long value) {
        sim.get<void (*)(const char*, unsigned, unsigned, long long)>("OstrelPlservSim_Script")(what, index,
                                                                                                sub, value);
    }
    // The stand-in's calls since the last look, waits and checks left out.
    std::vector<std::string> journal(bool all = false) {
        // A first call with a null buffer returns the length. The string gets one byte more for
        // the terminator, which is trimmed after the second call.
        auto read = sim.get<long (*)(char*, long)>("OstrelPlservSim_Journal");
        std::string text(static_cast<std::size_t>(read(nullptr, 0)) + 1, '\0');
        read(text.data(), static_cast<long>(text.size()));
        text.resize(text.size() - 1);
        std::vector<std::string> out;
        std::vector<std::string> every = lines(text);
        // Only lines after seen_ are returned, and waitFor/checkFor lines are dropped unless all
        // is set. seen_ then advances past every line, dropped ones included.
        for (std::size_t i = seen_; i < every.size(); ++i) {
            if (all || (every[i].rfind("waitFor", 0) != 0 && every[i].rfind("checkFor", 0) != 0)) {
                out.push_back(every[i]);
            }
        }
        seen_ = every.size();
        return out;
    }
    // A zeroed 32-byte buffer keeps the result terminated. Any serialRead result other than 1
    // becomes "no value", so a cleared reading is told apart from an empty one.
    std::string read() {
        char buffer[32] = {};
        return component->serialRead(reinterpret_cast<std::uint8_t*>(buffer), sizeof buffer) == 1
                   ? buffer
                   : "no value";
    }

    // Member order matters: the variable is set before sim opens the library and before any
    // component's loader looks for it.
    ScopedEnv library{"OSTREL_PLSERV_LIBRARY", PLSERV_LIBRARY};
    StandIn sim{PLSERV_LIBRARY};
    std::unique_ptr<PowerlinkInterfaceComponent> component;
    std::size_t seen_ = 0;
};

TEST_F(Powerlink, InitStartsTheLibrary) {
    // Made without an IPAddress entry, unlike start().
    component = make<PowerlinkInterfaceComponent>("\"nodeID\"=dword:00000005\n");
    component->init();
    EXPECT_EQ(component->isOK(), 1);
    EXPECT_EQ(journal(),
              (std::vector<std::string>{"plservInit()", "plSetNetwork(0xC0A86400)", "plSetSdoTout(5, 5000)",
                                        "plSetSdoCloseTout(100)", "plRegConFunc(1, set)",
                                        "plRegConFunc(2, set)", "plRegConFunc(3, set)"}));
    component.reset();
    // Destruction unregisters the same three callbacks that init registered.
    EXPECT_EQ(journal(), (std::vector<std::string>{"plRegConFunc(1, null)", "plRegConFunc(2, null)",
                                                   "plRegConFunc(3, null)"}))
        << "nothing calls back into a component that is gone";
}

TEST_F(Powerlink, CommandsAsSdoTransfers) {
    start();
    // The unlock value as the journal prints it: "0x" and eight upper-case hex digits.
    const std::string unlock = [] {
        char text[16];
        std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(eipcomponent::defaultUnlockValue));
        return std::string(text);
    }();
    struct Case {
        int command;
        const char* text;
        int result;
        std::vector<std::string> calls;
        const char* value; // serialRead afterwards, nullptr: not looked at
    };
    // Sequence numbers rise across the cases from 1 to 8. Refused commands send nothing, so they
    // consume none. Reads are preceded by plSetSdoCloseTout(0), and command 12 reads 0x2006/0
    // twice. Command 14 writes 0x2101/0 when given text (4712 is 0x1268) and reads it when empty.
    // Command 26 writes the unlock value whatever the text is.
    const std::vector<Case> cases{
        {12,
         "",
         1,
         {"plSetSdoCloseTout(0)", "plSdoRead(5, 0x2006/0, 4) seq=1", "plSetSdoCloseTout(0)",
          "plSdoRead(5, 0x2006/0, 4) seq=2"},
         "258"},
        {4, "", 1, {"plSetSdoCloseTout(0)", "plSdoRead(5, 0x6020/1, 4) seq=3"}, "123456"},
        {14, "4712", 1, {"plSdoWrite(5, 0x2101/0, 4, 0x00001268) seq=4"}, nullptr},
        {14,
         "",
         1,
         {"plSetSdoCloseTout(0)", "plSdoRead(5, 0x2101/0, 4) seq=5", "plSetSdoCloseTout(0)",
          "plSdoRead(5, 0x2101/0, 4) seq=6"},
         "4712"},
        {26, "whatever", 1, {"plSdoWrite(5, 0x2114/0, 4, " + unlock + ") seq=7"}, nullptr},
        {38,
         "1",
         1,
         {"plSetSdoCloseTout(0)", "plSetSdoTout(5, 12000)", "plSdoWrite(5, 0x1010/4, 4, 0x65766173) seq=8"},
         nullptr},
        {26, "", 0, {}, nullptr},  // write-only
        {12, "5", 0, {}, nullptr}, // read-only
        {18, "", 0, {}, nullptr},  // not in the map
        {25,
         "reset",
         1,
         {"plSetSdoTout(5, 0)", "plSetSdoTout(5, 10000)", "plSetSdoCloseTout(0)", "plSetSdoCloseTout(100)"},
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.command) + " '" + c.text + "'");
        EXPECT_EQ(component->executeCommand(c.command, c.text), c.result);
        EXPECT_EQ(journal(), c.calls);
        if (c.value != nullptr) {
            EXPECT_EQ(read(), c.value);
        }
    }
    for (const std::string& m : messagesOf(*component)) {
        // substr(2) strips "0x", so no message may contain the unlock value's digits in any form.
        EXPECT_EQ(m.find(unlock.substr(2)), std::string::npos) << m;
    }
}

TEST_F(Powerlink, PositionIsUnsignedThousandths) {
    start();
    // The raw value is taken as unsigned: 0xFFFFFF38 is 4294967096, and 4294967096 / 1000 =
    // 4294967.096, not -0.2.
    script("value", 0x6020, 1, 0xFFFFFF38);
    EXPECT_EQ(component->executeCommand(4, ""), 1);
    EXPECT_DOUBLE_EQ(component->getDataDouble(0), 4294967.096);
}

TEST_F(Powerlink, FailedAnswersLeaveNoStaleValue) {
    struct Case {
        const char* fault;
        long long value;
        int writeResult; // a write confirmation carries no sequence number
    };
    for (Case c : {Case{"error", 0x06090011, 0}, Case{"wrongseq", 0, 1}, Case{"silent", 0, 0}}) {
        SCOPED_TRACE(c.fault);
        sim.get<void (*)()>("OstrelPlservSim_Reset")();
        seen_ = 0;
        start();
        script("timeout", 0, 0, 20); // a silent node is answered after 20 ms instead of 5 s
        EXPECT_EQ(component->executeCommand(12, ""), 1);
        // 258 is now held as the last reading; the faulty read below must clear it, not leave it
        // in place.
        EXPECT_EQ(read(), "258");
        script(c.fault, 0x2101, 0, c.value);
        EXPECT_EQ(component->executeCommand(14, ""), 1) << "returns, even from a silent node";
        EXPECT_EQ(read(), "no value");
        EXPECT_EQ(component->executeCommand(14, "1"), c.writeResult);
        component.reset();
    }
}

TEST_F(Powerlink, AnswersFromTheLibrarysOwnThread) {
    start();
    script("threaded", 0, 0, 1);
    EXPECT_EQ(component->executeCommand(12, ""), 1);
    EXPECT_EQ(read(), "258");
    EXPECT_EQ(component->executeCommand(14, "99"), 1);
    EXPECT_EQ(component->executeCommand(14, ""), 1);
    EXPECT_EQ(read(), "99");
}

TEST_F(Powerlink, DataPumpPollsThePosition) {
    start();
    script("value", 0x6020, 1, 2500);
    // The timer must be started before the pump. The loop then waits in real time, up to 500 × 10
    // ms, for 2500 to show as 2.5.
    EXPECT_EQ(component->executeCommand(24, "starttimer"), 1);
    EXPECT_EQ(component->executeCommand(24, "startdatapump"), 1);
    for (int i = 0; i < 500 && component->getDataDouble(0) != 2.5; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(component->getDataDouble(0), 2.5);
    EXPECT_EQ(component->executeCommand(24, "stopdatapump"), 1);
    EXPECT_EQ(component->executeCommand(24, "stoptimer"), 1);
}

TEST_F(Powerlink, PositionReadWithoutWaiting) {
    start();
    script("threaded", 0, 0, 1);
    script("value", 0x6020, 1, 7000);
    // Command 39 returns before the answer arrives, so the 7000 → 7.0 reading is awaited.
    EXPECT_EQ(component->executeCommand(39, ""), 1);
    for (int i = 0; i < 500 && component->getDataDouble(0) != 7.0; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(component->getDataDouble(0), 7.0);
    // A node that does not answer (for a minute): the command still returns
    // at once, and no second read goes out while one is outstanding.
    script("timeout", 0, 0, 60000);
    script("silent", 0x6020, 1, 0);
    // Marks everything so far as seen, so only the two commands below are checked.
    journal();
    EXPECT_EQ(component->executeCommand(39, ""), 1);
    EXPECT_EQ(component->executeCommand(39, ""), 1);
    EXPECT_EQ(journal(), std::vector<std::string>{"plSdoRead(5, 0x6020/1, 4) seq=2"});
}

TEST_F(Powerlink, WithoutTheLibraryNoSimulation) {
    ScopedEnv none{"OSTREL_PLSERV_LIBRARY", nullptr};
    component = make<PowerlinkInterfaceComponent>("");
    component->init();
    EXPECT_EQ(component->isOK(), 0);
    // With the variable unset the loader fails with the host message built from 8, the library's
    // name and 126. isOK is then 0, and the commands give 0.
    EXPECT_EQ(messagesOf(*component), std::vector<std::string>{formatHostMessage(8, "plserv_dll.dll", 126)});
    EXPECT_EQ(component->executeCommand(12, ""), 0);
    EXPECT_EQ(component->executeCommand(24, "reset"), 0);
}

TEST_F(Powerlink, MissingEntriesAreNeverCalled) {
    // A library with none of the entries (the PROFINET stand-in): each is
    // reported, and no command reaches a missing one.
    ScopedEnv other{"OSTREL_PLSERV_LIBRARY", PNIO_LIBRARY};
    component = make<PowerlinkInterfaceComponent>("");
    component->init();
    // One message per missing entry, 12 in all. Commands 39 and 24 "reset" still return 1 without
    // reaching a missing entry, and no value is produced.
    EXPECT_EQ(messagesOf(*component).size(), 12u);
    EXPECT_EQ(component->executeCommand(12, ""), 0);
    EXPECT_EQ(component->executeCommand(14, "3"), 0);
    EXPECT_EQ(component->executeCommand(39, ""), 1);
    EXPECT_EQ(component->executeCommand(24, "reset"), 1);
    EXPECT_EQ(read(), "no value");
}

TEST_F(Powerlink, MakeRouteReplacesTheRoute) {
    struct Case {
        const char* gateway;
        int addStatus;
        std::vector<std::string> commands;
        std::vector<std::string> messages;
    };
    // The delete is always issued first, and its failure (status 2) yields no message.
    const std::string del = "ip route del 192.168.100.0/24";
    // Only a bare dotted IPv4 gateway leads to an add; a host name or trailing text such as ";
    // reboot" is refused with a message before ip runs. A failing add reports the route, the exit
    // status and the error text.
    const std::vector<Case> cases{
        {"192.0.2.254", 0, {del, "ip route add 192.168.100.0/24 via 192.0.2.254"}, {}},
        {"", 0, {del}, {"There is no IP Address assigned for the PowerLink adapter."}},
        {"gateway.local",
         0,
         {del},
         {"The PowerLink gateway address 'gateway.local' is no IPv4 address; no route added."}},
        {"192.0.2.254; reboot",
         0,
         {del},
         {"The PowerLink gateway address '192.0.2.254; reboot' is no IPv4 address; no route added."}},
        {"192.0.2.254",
         2,
         {del, "ip route add 192.168.100.0/24 via 192.0.2.254"},
         {"The route to 192.168.100.0/24 via 192.0.2.254 could not be added (ip exit 2): Error: Nexthop has "
          "invalid "
          "gateway."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gateway);
        component = make<PowerlinkInterfaceComponent>(std::string("\"IPAddress\"=\"") + c.gateway + "\"\n");
        component->init();
        messagesOf(*component);
        std::vector<std::string> commands;
        component->setRouteRunner([&](const std::vector<std::string>& argv) {
            std::string line;
            for (const std::string& a : argv) {
                line += (line.empty() ? "" : " ") + a;
            }
            commands.push_back(line);
            sensorroute::RunResult r;
            // Deleting a route that is not there fails; that is normal.
            r.status = argv[2] == "del" ? 2 : c.addStatus;
            r.errorText = argv[2] == "del" ? "RTNETLINK answers: No such process\n"
                                           : "Error: Nexthop has invalid gateway.";
            return r;
        });
        EXPECT_EQ(component->executeCommand(40, "makeroute"), 1);
        EXPECT_EQ(commands, c.commands);
        EXPECT_EQ(messagesOf(*component), c.messages);
        component.reset();
    }
}

// A program that cannot start makes replaceRoute return 0 and report errno 2 with its text.
// runProgram gives status -1 and ENOENT for a missing program, and for a shell gives the exit code
// and stderr without its trailing newline.
TEST(SensorRoute, UnstartableProgramIsAMessage) {
    std::vector<std::string> messages;
    auto failing = [](const std::vector<std::string>&) {
        sensorroute::RunResult r;
        r.startError = ENOENT;
        return r;
    };
    EXPECT_EQ(
        sensorroute::replaceRoute("192.0.2.1", failing, [&](const std::string& m) { messages.push_back(m); }),
        0);
    EXPECT_EQ(messages,
              std::vector<std::string>{"Failure to execute command ip (2): No such file or directory"});
    sensorroute::RunResult real = sensorroute::runProgram({"/nonexistent/ip", "route"});
    EXPECT_EQ(real.status, -1);
    EXPECT_EQ(real.startError, ENOENT);
    sensorroute::RunResult shell = sensorroute::runProgram({"sh", "-c", "echo oops >&2; exit 3"});
    EXPECT_EQ(shell.status, 3);
    EXPECT_EQ(shell.errorText, "oops");
}

// ---- PROFINET ----

class Profinet : public FieldbusStation {
protected:
    void SetUp() override {
        FieldbusStation::SetUp();
        ASSERT_TRUE(sim.loaded());
        sim.get<void (*)()>("OstrelPnioSim_Reset")();
    }
    void TearDown() override {
        component.reset();
        FieldbusStation::TearDown();
    }
    void start() {
        // The sensor address here is later replaced by command 9 in the tests that set it.
        component = make<ProfiNetInterfaceComponent>("\"IPAddress\"=\"192.168.100.32\"\n");
        component->init();
    }
    void script(const char* what, long long value) {
        sim.get<void (*)(const char*, long long)>("OstrelPnioSim_Script")(what, value);
    }
    std::vector<std::string> journal() {
        auto read = sim.get<long (*)(char*, long)>("OstrelPnioSim_Journal");
        // Same two-call read as the POWERLINK journal, but nothing is filtered out.
        std::string text(static_cast<std::size_t>(read(nullptr, 0)) + 1, '\0');
        read(text.data(), static_cast<long>(text.size()));
        text.resize(text.size() - 1);
        std::vector<std::string> all = lines(text);
        std::vector<std::string> out(all.begin() + static_cast<std::ptrdiff_t>(seen_), all.end());
        seen_ = all.size();
        return out;
    }

    ScopedEnv library{"OSTREL_PNIO_LIBRARY", PNIO_LIBRARY};
    StandIn sim{PNIO_LIBRARY};
    std::unique_ptr<ProfiNetInterfaceComponent> component;
    std::size_t seen_ = 0;
};

TEST_F(Profinet, ConnectConfiguresAndReadsThePosition) {
    start();
    ASSERT_EQ(component->isOK(), 1);
    // 74565 is 0x012345, which becomes the last three bytes of the sensor MAC.
    EXPECT_EQ(component->executeCommand(5, "74565"), 1);
    EXPECT_EQ(component->sensorMac(), (std::array<std::uint8_t, 6>{0x02, 0x4F, 0x52, 0x01, 0x23, 0x45}));
    EXPECT_EQ(component->executeCommand(9, "192.168.100.7"), 1);
    EXPECT_EQ(component->executeCommand(10, "0a:1B:2c:3D:4e:5F"), 1);
    const std::uint64_t before = clock.nowMs();
    // The connect waits on the fake clock for at least 5000 ms. The MAC given with command 10
    // reaches configure in upper case.
    EXPECT_EQ(component->executeCommand(6, "7"), 1);
    EXPECT_GE(clock.nowMs() - before, 5000u);
    EXPECT_TRUE(component->isConnected());
    EXPECT_EQ(journal(), (std::vector<std::string>{
                             "configure(02:4F:52:01:23:45, 0A:1B:2C:3D:4E:5F, 192.168.100.1, 192.168.100.7, "
                             "255.255.255.0, 1)",
                             "connect(7, 15) = 0", "readPosition() = 123456"}));
    EXPECT_EQ(messagesOf(*component), (std::vector<std::string>{"Connecting to PNIO interface...",
                                                                "Successfully connected to PNIO device"}));
    EXPECT_EQ(component->executeCommand(6, "7"), 1) << "already connected: nothing again";
    EXPECT_TRUE(journal().empty());

    script("position", -2500);
    EXPECT_EQ(component->executeCommand(4, ""), 1);
    EXPECT_EQ(component->getDataDouble(0), -2.5);
    char buffer[16] = {};
    EXPECT_EQ(component->serialRead(reinterpret_cast<std::uint8_t*>(buffer), sizeof buffer), 1);
    EXPECT_STREQ(buffer, "-2500");
    // With empty text, commands 5, 6, 7 and 12 return 1 without calling the library; only command
    // 4 read.
    for (int command : {5, 6, 7, 12}) {
        EXPECT_EQ(component->executeCommand(command, ""), 1) << command;
    }
    EXPECT_EQ(journal(), std::vector<std::string>{"readPosition() = -2500"}) << "empty text: only 4 reads";

    // Command 7 disconnects only when given non-empty text; the empty one leaves the connection.
    EXPECT_EQ(component->executeCommand(7, ""), 1);
    EXPECT_EQ(component->executeCommand(7, "x"), 1);
    EXPECT_FALSE(component->isConnected());
    EXPECT_EQ(journal(), std::vector<std::string>{"disconnect()"});
}

TEST_F(Profinet, FailedConnectGivesZero) {
    start();
    script("connect", 3);
    EXPECT_EQ(component->executeCommand(6, "1"), 0);
    EXPECT_FALSE(component->isConnected());
    EXPECT_EQ(messagesOf(*component),
              (std::vector<std::string>{"Connecting to PNIO interface...", "Connection error = 3"}));
}

TEST_F(Profinet, AddressTextsAreChecked) {
    start();
    struct Case {
        int command;
        const char* text;
        int result;
    };
    // Trailing text, names, three-part addresses, five-part MACs, dash separators and non-hex
    // digits are all refused. Accepted texts replace the stored address, while every command-10
    // case fails and so leaves the default MAC.
    const std::vector<Case> cases{
        {8, "192.168.100.2", 1},      {8, "255.255.255.255x", 0},   {8, "station", 0},
        {9, "192.168.100", 0},        {9, "10.0.0.9", 1},           {10, "0A:1B:2C:3D:4E", 0},
        {10, "0A-1B-2C-3D-4E-5F", 0}, {10, "0G:1B:2C:3D:4E:5F", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(component->executeCommand(c.command, c.text), c.result) << c.command << " " << c.text;
    }
    EXPECT_EQ(component->stationAddress(), (std::array<std::uint8_t, 4>{192, 168, 100, 2}));
    EXPECT_EQ(component->sensorAddress(), (std::array<std::uint8_t, 4>{10, 0, 0, 9}));
    EXPECT_EQ(component->stationMac(), pniocomponent::defaultStationMac);
}

TEST_F(Profinet, WithoutAnInterfaceObjectCommandsGiveZero) {
    struct Case {
        const char* name;
        const char* library;
        bool absent;
        std::vector<std::string> messages;
    };
    const std::vector<Case> cases{
        {"no library",
         nullptr,
         false,
         {formatHostMessage(8, "OstrelPnioCom.dll", 126), "Error loading OstrelPnioCom.dll"}},
        {"no object",
         PNIO_LIBRARY,
         true,
         {formatHostMessage(8, "OstrelPnioCom.DLL", 0), "Error loading OstrelPnioCom.dll"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv variable{"OSTREL_PNIO_LIBRARY", c.library};
        // Scripted before start so the loader sees it. The first case sets it back to 0, so the
        // earlier run's state does not carry over.
        script("absent", c.absent ? 1 : 0);
        start();
        EXPECT_EQ(component->isOK(), 0);
        EXPECT_EQ(messagesOf(*component), c.messages);
        // Without an interface object, commands 4, 6, 7 and 8 give 0 with both empty and non-empty
        // text.
        for (int command : {4, 6, 7, 8}) {
            EXPECT_EQ(component->executeCommand(command, ""), 0);
            EXPECT_EQ(component->executeCommand(command, "1"), 0);
        }
        component.reset();
    }
}

} // namespace
