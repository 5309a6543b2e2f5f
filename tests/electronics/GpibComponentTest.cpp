// BaseGPIBComponent on the real loader with the stand-in driver library:
// every operation, the host messages with their arguments, missing and empty
// libraries, online counts per board, two threads.
#include "GpibFixture.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <thread>

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

namespace {

// Board 0 has pads 5, 6 and an absent 7, and board 1 has its own pad 5. REJECT makes the write
// fail with the named error, CONF-prefixed writes get no answer, and HANG? answers only after 5000
// ms.
const char* const bench = R"({"devices":[
  {"board":0,"pad":5,"rules":[
    {"match":"*IDN?","answer":"SIM,DMM,1,0.1\n"},
    {"prefix":"MEAS","answer":["1.0","2.0"]},
    {"match":"BIN?","answer":{"hex":"2331350041420d0a"}},
    {"match":"LONG?","answer":"0123456789ABCDEFGHIJ"},
    {"match":"REJECT","fail":"nolisten"},
    {"prefix":"CONF"},
    {"match":"CURVE","answer":"curve data"}]},
  {"board":0,"pad":6,"rules":[{"match":"*IDN?","answer":"SIM,COUNTER,2"},{"match":"HANG?","answer":"x","delay_ms":5000}]},
  {"board":0,"pad":7,"absent":true},
  {"board":1,"pad":5,"rules":[{"match":"*IDN?","answer":"SIM,SUPPLY,3"}]}]})";

class GpibComponentTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / ("gpib-component-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        standIn.load(bench);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Written in binary so CRLF line ends reach sendCommandFile as written.
    std::string file(const std::string& name, const std::string& text) {
        const std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // EXPECT rather than ASSERT lets a failed query return its, possibly empty, answer and the
    // test go on.
    static std::string query(TestGpibComponent& c, const std::string& command) {
        std::string answer;
        EXPECT_EQ(c.gpibWrite(command), 1) << command;
        EXPECT_EQ(c.gpibRead(answer), 1) << command;
        return answer;
    }

    ScopedEnv library{"OSTREL_GPIB_LIBRARY", GPIB_SIM_LIBRARY};
    ScopedEnv noBoardTable{"OSTREL_GPIBCONF", "/nonexistent/gpib.conf"};
    ScopedEnv board0{"OSTREL_GPIB0", nullptr};
    ScopedEnv board1{"OSTREL_GPIB1", nullptr};
    GpibStandIn standIn;
    std::filesystem::path dir_;
};

TEST_F(GpibComponentTest, EachOperationReachesTheInstrument) {
    auto meter = gpibComponent(0, 5, 11, 0, 260);
    meter->init();
    ASSERT_EQ(meter->isOK(), 1) << ::testing::PrintToString(meter->messages());
    // messages() hands back what was reported since the last call and clears it; later checks rely
    // on this to see only new messages.
    EXPECT_THAT(meter->messages(), ElementsAre("GPIB device Meter at primary address 5 is online"));
    EXPECT_THAT(standIn.lines({R"("call":"ibdev")", R"("pad":5)", R"("timeout":11)"}), SizeIs(1));
    EXPECT_THAT(standIn.lines({R"("call":"ibclr")", R"("pad":5)"}), SizeIs(1)) << "init clears the device";

    EXPECT_EQ(query(*meter, "*IDN?"), "SIM,DMM,1,0.1\n");
    EXPECT_EQ(query(*meter, "BIN?"), std::string("#15\0AB\r\n", 8)) << "a zero byte does not end the text";

    // gpibReadBuffer takes the buffer size in length and returns the count read in it. LONG? is 20
    // bytes, so 3 are read here and the 16-byte buffer then takes 16 of the remaining 17.
    std::uint8_t buffer[16] = {};
    int length = 3;
    ASSERT_EQ(meter->gpibWrite("LONG?"), 1);
    ASSERT_EQ(meter->gpibReadBuffer(buffer, length), 1);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 3), "012")
        << "a short read leaves the rest queued";
    length = sizeof buffer;
    ASSERT_EQ(meter->gpibReadBuffer(buffer, length), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), static_cast<std::size_t>(length)),
              "3456789ABCDEFGHI");

    EXPECT_EQ(meter->gpibClear(), 1);
    EXPECT_EQ(meter->gpibTrigger(), 1);
    EXPECT_THAT(standIn.lines({R"("call":"ibtrg")", R"("pad":5)"}), SizeIs(1));

    // readFile stores the next answer in the named file, and writeFile sends a file's contents as
    // one write. Both appear in the journal as ibrdfA and ibwrtfA with the path and the data.
    const std::string curve = (dir_ / "curve.bin").string();
    ASSERT_EQ(meter->gpibWrite("CURVE"), 1);
    ASSERT_EQ(meter->readFile(curve), 1);
    std::ifstream in(curve, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "curve data");
    ASSERT_EQ(meter->writeFile(file("setup.txt", "CONF:SETUP")), 1);
    // Nothing has used the MEAS list yet in this test, so the first element comes back.
    EXPECT_EQ(query(*meter, "MEAS?"), "1.0");
    EXPECT_THAT(standIn.lines({R"("call":"ibrdfA")", curve}), SizeIs(1));
    EXPECT_THAT(standIn.lines({R"("call":"ibwrtfA")", "setup.txt", R"("data":"CONF:SETUP")"}), SizeIs(1));

    // The text has CRLF lines, "//" comments, a blank line, a commented-out query and a last line
    // without a newline. Only *RST, CONF:VOLT 10 and *CLS may be written, and in that order.
    const std::string commands = file("commands.txt", "// set-up\r\n*RST\r\n\r\n//MEAS?\nCONF:VOLT 10\n*CLS");
    EXPECT_EQ(meter->sendCommandFile(commands), 1);
    std::vector<std::string> written;
    for (const std::string& line : standIn.lines({R"("call":"ibwrt")"})) {
        // Cut from "data": on, which drops the call fields in front of it, so the matchers see the
        // written text.
        written.push_back(line.substr(line.find(R"("data":)")));
    }
    EXPECT_THAT(std::vector<std::string>(written.end() - 3, written.end()),
                ElementsAre(HasSubstr(R"("data":"*RST",)"), HasSubstr(R"("data":"CONF:VOLT 10",)"),
                            HasSubstr(R"("data":"*CLS",)")))
        << "CR of CRLF lines stripped, comments and blank lines skipped";
    // A file of nothing but comments still returns 1 and reports nothing.
    EXPECT_EQ(meter->sendCommandFile(file("comments.txt", "// one\n//two\n")), 1);
    EXPECT_THAT(meter->messages(), IsEmpty());
}

TEST_F(GpibComponentTest, HostMessagesCarryTheirArguments) {
    // Open failures: an empty bus (no board), a device nobody answers at.
    standIn.reset();
    auto noBoard = gpibComponent(0, 5);
    noBoard->init();
    EXPECT_EQ(noBoard->isOK(), 0);
    EXPECT_THAT(
        noBoard->messages(),
        ElementsAre("GPIB device Meter at primary address 5 could not be opened: status 0x8100, error 7"));
    standIn.load(bench);
    auto absent = gpibComponent(0, 7, 11, 0, 260, "Supply");
    absent->init();
    EXPECT_EQ(absent->isOK(), 0);
    EXPECT_THAT(
        absent->messages(),
        ElementsAre("GPIB device Supply at primary address 7 could not be opened: status 0x8100, error 2"));
    // A device that failed to open does not count toward its board.
    EXPECT_EQ(BaseGPIBComponent::onlineOnBoard(0), 0);
    EXPECT_EQ(absent->gpibWrite("*IDN?"), 0) << "a component that did not open keeps failing";
    EXPECT_THAT(absent->messages(),
                ElementsAre("GPIB write to primary address 7 failed: status 0x8000, error 0"));

    auto meter = gpibComponent(0, 6, 10); // 300 ms
    meter->init();
    // Drains the online message so that only the failures below are compared.
    meter->messages();
    std::string answer;
    EXPECT_EQ(meter->gpibRead(answer), 0) << "nothing asked";
    ASSERT_EQ(meter->gpibWrite("HANG?"), 1);
    // HANG? answers after 5000 ms, far past this device's time-out, so the read fails with the
    // same message as the read with nothing asked.
    EXPECT_EQ(meter->gpibRead(answer), 0) << "answers after 5 s";
    // A timed-out read does not keep the device from triggering, and the trigger adds no message.
    EXPECT_EQ(meter->gpibTrigger(), 1);
    // A missing command file is reported with the system's text for the open error, and no write
    // is attempted.
    EXPECT_EQ(meter->sendCommandFile((dir_ / "missing.txt").string()), 0);
    EXPECT_THAT(meter->messages(),
                ElementsAre("GPIB read from primary address 6 failed: status 0xC100, error 6",
                            "GPIB read from primary address 6 failed: status 0xC100, error 6",
                            "Cannot open the command file '" + (dir_ / "missing.txt").string() +
                                "': No such file or directory"));
    auto dmm = gpibComponent(0, 5);
    dmm->init();
    dmm->messages();
    EXPECT_EQ(dmm->gpibWrite("REJECT"), 0);
    // The file stops at the REJECT line and reports the same write failure as the direct write
    // above. The line after it is never sent.
    EXPECT_EQ(dmm->sendCommandFile(file("stops.txt", "*RST\nREJECT\n*IDN?\n")), 0);
    // The read result cannot be stored in a folder that does not exist, and this is reported as a
    // read failure with its own error number.
    EXPECT_EQ(dmm->readFile((dir_ / "no-such-folder" / "x.bin").string()), 0);
    EXPECT_THAT(dmm->messages(),
                ElementsAre("GPIB write to primary address 5 failed: status 0x8100, error 2",
                            "GPIB write to primary address 5 failed: status 0x8100, error 2",
                            "GPIB read from primary address 5 failed: status 0x8100, error 12"));
    EXPECT_THAT(standIn.lines({R"("data":"*IDN?")", R"("pad":5)"}), IsEmpty())
        << "the failed line stops the file";
}

// Whatever path is loaded, the messages name 'GPIB-32.DLL'. An empty library reports every entry
// point it lacks in a fixed order. After a failed load a read fails with status 0x8000 and error
// 0, and shutDown is called before the next case.
TEST_F(GpibComponentTest, MissingOrEmptyLibraries) {
    const struct {
        const char* library;
        std::vector<std::string> messages;
    } cases[] = {
        {"/nonexistent/libgpib.so", {"Error loading library 'GPIB-32.DLL'. Error = 126"}},
        {EMPTY_LIBRARY,
         {"Error finding entry point 'ibdev' in library 'GPIB-32.DLL'. Error = 127",
          "Error finding entry point 'ThreadIbsta' in library 'GPIB-32.DLL'. Error = 127",
          "Error finding entry point 'ThreadIberr' in library 'GPIB-32.DLL'. Error = 127",
          "Error finding entry point 'ThreadIbcntl' in library 'GPIB-32.DLL'. Error = 127",
          "Error finding entry point 'ibclr' in library 'GPIB-32.DLL'. Error = 127",
          "Error finding entry point 'ibwrt' in library 'GPIB-32.DLL'. Error = 127",
          "Error finding entry point 'ibrd' in library 'GPIB-32.DLL'. Error = 127",
          "Error finding entry point 'ibtrg' in library 'GPIB-32.DLL'. Error = 127",
          "Error finding entry point 'ibrdfA' in library 'GPIB-32.DLL'. Error = 127",
          "Error finding entry point 'ibwrtfA' in library 'GPIB-32.DLL'. Error = 127",
          "Error finding entry point 'ibonl' in library 'GPIB-32.DLL'. Error = 127"}},
    };
    for (const auto& c : cases) {
        ScopedEnv chosen("OSTREL_GPIB_LIBRARY", c.library);
        auto meter = gpibComponent(0, 5);
        meter->init();
        EXPECT_EQ(meter->isOK(), 0) << c.library;
        EXPECT_EQ(meter->messages(), c.messages) << c.library;
        std::string answer;
        EXPECT_EQ(meter->gpibRead(answer), 0);
        EXPECT_THAT(meter->messages(),
                    ElementsAre("GPIB read from primary address 5 failed: status 0x8000, error 0"));
        meter->shutDown();
    }
    // A file that loads but is no shared object is reported with a load error number different
    // from the missing file's.
    const std::string notElf = file("garbage.so", "MZ this is no ELF file");
    ScopedEnv chosen("OSTREL_GPIB_LIBRARY", notElf);
    auto meter = gpibComponent(0, 5);
    meter->init();
    EXPECT_THAT(meter->messages(), ElementsAre("Error loading library 'GPIB-32.DLL'. Error = 193"));
}

// Unless OSTREL_GPIB_LIBRARY is set, the loader searches the folder in OSTREL_BRICK_PATH. A system
// libgpib.so.0 would be found first, so the test is skipped where that library loads.
TEST_F(GpibComponentTest, WithoutTheVariableTheStandInIsFoundOnTheBrickPath) {
    if (void* system = ::dlopen("libgpib.so.0", RTLD_NOW | RTLD_LOCAL); system != nullptr) {
        ::dlclose(system);
        GTEST_SKIP() << "this machine has the Linux GPIB driver, which comes first";
    }
    ScopedEnv unset("OSTREL_GPIB_LIBRARY", nullptr);
    ScopedEnv path("OSTREL_BRICK_PATH", std::filesystem::path(GPIB_SIM_LIBRARY).parent_path().string());
    auto meter = gpibComponent(0, 5);
    meter->init();
    EXPECT_EQ(meter->isOK(), 1) << ::testing::PrintToString(meter->messages());
    EXPECT_EQ(query(*meter, "*IDN?"), "SIM,DMM,1,0.1\n");
}

TEST_F(GpibComponentTest, BoardsGoOfflineWithTheirLastDevice) {
    auto dmm = gpibComponent(0, 5);
    auto counter = gpibComponent(0, 6);
    auto supply = gpibComponent(1, 5);
    for (auto* c : {dmm.get(), counter.get(), supply.get()}) {
        c->init();
        ASSERT_EQ(c->isOK(), 1);
    }
    EXPECT_EQ(BaseGPIBComponent::totalGPIB(), 3);
    EXPECT_EQ(BaseGPIBComponent::onlineOnBoard(0), 2);
    EXPECT_EQ(query(*supply, "*IDN?"), "SIM,SUPPLY,3") << "the same address on another board";

    // Counts the ibonl lines that take the given board offline as a whole, as opposed to one
    // device.
    const auto boardOffline = [&](int board) {
        return standIn.lines({R"("call":"ibonl")", "\"board\":" + std::to_string(board) + ",\"online\":0"})
            .size();
    };
    dmm->shutDown();
    EXPECT_EQ(boardOffline(0), 0U) << "the counter still uses board 0";
    // Closing one device makes a single device-level ibonl for pad 5, and board 0 stays online for
    // the counter.
    EXPECT_THAT(standIn.lines({R"("call":"ibonl")", R"("pad":5)"}), SizeIs(1));
    dmm->shutDown();
    // A repeated shutDown neither lowers the count again nor takes the board offline.
    EXPECT_EQ(BaseGPIBComponent::onlineOnBoard(0), 1) << "a second shutDown does nothing";
    EXPECT_EQ(query(*counter, "*IDN?"), "SIM,COUNTER,2");
    counter->shutDown();
    EXPECT_EQ(boardOffline(0), 1U);
    EXPECT_EQ(boardOffline(1), 0U);
    // Destroying supply without shutDown must still close it and, as board 1's last device, take
    // board 1 offline.
    supply.reset(); // the destructor closes what shutDown was not called for
    EXPECT_EQ(boardOffline(1), 1U);
    EXPECT_EQ(BaseGPIBComponent::totalGPIB(), 0);
}

// Each thread checks the status and error of its own calls right after them. Those values must not
// be overwritten by the other thread's calls, which end with a different status and error.
TEST_F(GpibComponentTest, TwoThreadsKeepTheirOwnStatus) {
    auto good = gpibComponent(0, 5);
    // Timeout code 9 means every read here waits its 100 ms and fails, so this thread runs at
    // least 200 × 100 ms = 20 s.
    auto failing = gpibComponent(0, 6, 9); // 100 ms: every read times out
    good->init();
    failing->init();
    ASSERT_EQ(good->isOK() + failing->isOK(), 2);
    good->messages();
    failing->messages();
    constexpr int rounds = 200;
    int goodRight = 0;
    int failingRight = 0;
    std::thread a([&] {
        for (int i = 0; i < rounds; ++i) {
            std::string answer;
            if (good->gpibWrite("*IDN?") == 1 && good->gpibRead(answer) == 1 && answer == "SIM,DMM,1,0.1\n" &&
                good->getLastStatus() == 0x2100 && good->getLastError() == 0) {
                ++goodRight;
            }
        }
    });
    std::thread b([&] {
        for (int i = 0; i < rounds; ++i) {
            std::string answer;
            if (failing->gpibRead(answer) == 0 && failing->getLastStatus() == 0xC100 &&
                failing->getLastError() == 6) {
                ++failingRight;
            }
        }
    });
    a.join();
    b.join();
    EXPECT_EQ(goodRight, rounds);
    EXPECT_EQ(failingRight, rounds);
    EXPECT_THAT(good->messages(), IsEmpty());
    // Each failed read adds one message, so 200 rounds leave exactly 200; the good device reported
    // none.
    EXPECT_THAT(failing->messages(), SizeIs(rounds));
}

TEST_F(GpibComponentTest, ReadLengthBoundsTheAnswerAndKeepsQueriesInStep) {
    // A ReadLength of 0 is refused in init before any device is opened, as the absence of any
    // ibdev line below shows.
    auto none = gpibComponent(0, 5, 11, 0, 0);
    none->init();
    EXPECT_EQ(none->isOK(), 0);
    EXPECT_THAT(none->messages(), ElementsAre(HasSubstr("ReadLength 0 is not usable")));
    EXPECT_EQ(standIn.lines({R"("call":"ibdev")"}).size(), 0U) << "nothing is opened";

    auto small = gpibComponent(0, 5, 11, 0, 8);
    small->init();
    small->messages();
    // ReadLength 8 returns the first 8 of LONG?'s 20 bytes. The other 20 − 8 = 12 are read off and
    // discarded, and the message states that count.
    EXPECT_EQ(query(*small, "LONG?"), "01234567");
    EXPECT_THAT(
        small->messages(),
        ElementsAre("Meter at address 5: the answer was longer than ReadLength (8 bytes); 12 more bytes "
                    "were discarded"));
    // *IDN? is also cut to 8 bytes and its rest discarded, so MEAS? then gets its own "1.0" and
    // not leftovers of earlier answers.
    EXPECT_EQ(query(*small, "*IDN?"), "SIM,DMM,") << "the next answer is its own";
    EXPECT_EQ(query(*small, "MEAS?"), "1.0");
}

// A header is '#', one digit n from 1 to 9, then n length digits. "#3012…" gives length 12 and
// headerSize 2 + 3 = 5, and "#15" gives length 5 and headerSize 3. Only the header must fit in the
// bytes given, as "#15" shows. The n = 0 form, a non-digit, too few digits, a wrong first byte and
// an empty buffer return 0.
TEST(GpibDataBlockHeader, DefiniteLengthHeadersOnly) {
    const struct {
        std::string bytes;
        int result;
        int length;
        int headerSize;
    } cases[] = {
        {"#3012abcdefghijkl", 1, 12, 5},
        {"#15", 1, 5, 3},
        {"#9123456789", 1, 123456789, 11},
        {"#9999999999", 1, 999999999, 11},
        {"#A12", 0, 0, 0},
        {"#0", 0, 0, 0},         // too short anyway
        {"#0\x01\x02", 0, 0, 0}, // indefinite length: no length to give
        {"#3", 0, 0, 0},
        {"#301", 0, 0, 0}, // fewer digits than announced
        {"#31x2", 0, 0, 0},
        {"$3012", 0, 0, 0},
        {"", 0, 0, 0},
    };
    for (const auto& c : cases) {
        // Preset to 0 because the failing rows expect both outputs to be 0 afterwards.
        int length = 0;
        int headerSize = 0;
        EXPECT_EQ(
            TestGpibComponent::parseDataBlockHeader(reinterpret_cast<const std::uint8_t*>(c.bytes.data()),
                                                    static_cast<int>(c.bytes.size()), length, headerSize),
            c.result)
            << c.bytes;
        EXPECT_EQ(length, c.length) << c.bytes;
        EXPECT_EQ(headerSize, c.headerSize) << c.bytes;
    }
}

} // namespace
