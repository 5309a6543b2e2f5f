// GPIB instruments of the device brick on the stand-in driver where a case
// file cannot reach: a reset failing after a good start-up, an oscilloscope
// reopened at its second address (seen in the driver's journal), and the
// text rules of delays, set-up files and binary blocks.
#include "core/Registry.h"
#include "core/TempHive.h"
#include "devices/BaseOscilloscope.h"
#include "devices/StanfordCounter.h"
#include "devices/StanfordPulseGenerator.h"
#include "devices/TektronixTDSOscilloscope.h"
#include "electronics/GpibFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The journal's calls for one address (or the board's ibonl), in order, as
// "call" or "call data".
std::vector<std::string> calls(const GpibStandIn& standIn) {
    // The journal lines are filtered to those holding a "call" field, so each output entry is one
    // driver call, in journal order.
    std::vector<std::string> out;
    for (const std::string& line : standIn.lines({R"("call":")"})) {
        // Adding 8 skips the eight characters of "call":" and lands on the call name, which runs
        // up to the next quote.
        const std::size_t start = line.find(R"("call":")") + 8;
        std::string call = line.substr(start, line.find('"', start) - start);
        // Adding 6 skips "pad": and the address runs up to the next comma or closing brace. For
        // example, a line with "call":"ibonl","pad":1, turns into "ibonl pad 1".
        if (const std::size_t pad = line.find(R"("pad":)"); pad != std::string::npos) {
            call += " pad " + line.substr(pad + 6, line.find_first_of(",}", pad) - pad - 6);
        }
        // A line that takes board 0 online or offline is tagged " board", which gives the "ibonl
        // board" entry the tests count.
        if (line.find(R"("board":0,"online")") != std::string::npos) {
            call += " board";
        }
        // Write data is appended only to ibwrt calls, taken between "data":" and the next
        // quote-comma. A write of *RST to address 2 therefore reads "ibwrt pad 2 *RST", so the
        // data field must be followed by another field.
        if (const std::size_t data = line.find(R"("data":")");
            data != std::string::npos && call.rfind("ibwrt", 0) == 0) {
            call += " " + line.substr(data + 8, line.find(R"(",)", data + 8) - data - 8);
        }
        out.push_back(call);
    }
    return out;
}

// Returns list.size() when `wanted` is absent. Callers compare against size() to tell found from
// missing.
std::size_t indexOf(const std::vector<std::string>& list, const std::string& wanted) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i] == wanted) {
            return i;
        }
    }
    return list.size();
}

// Sets the inherited enabled flag to 1 in the constructor, before any test calls init. messages()
// copies the component's message list into standard strings for comparison.
template <class Instrument> class Enabled : public Instrument {
public:
    Enabled() { this->enabled = 1; }
    std::vector<std::string> messages() {
        CStringArray out;
        this->getMessages(&out);
        return std::vector<std::string>(out.begin(), out.end());
    }
};

class GpibInstruments : public TempHive {
protected:
    // Configures `scope` from a component key with its address and SecondaryPAD.
    void configure(BaseGPIBComponent& scope, int pad, int secondaryPad) {
        // The "dword:0000000" prefix plus one decimal digit makes a valid eight-digit value only
        // for addresses 0 to 9. For example, pad 1 gives dword:00000001 and Timeout is always 9.
        writeHive("[Component2]\n\"Enabled\"=dword:00000001\n\"ClassName\"=\"TektronixTDSOscilloscope\"\n"
                  "\"BrickName\"=\"stationdevices\"\n\"PAD\"=dword:0000000" +
                  std::to_string(pad) + "\n\"SecondaryPAD\"=dword:0000000" + std::to_string(secondaryPad) +
                  "\n\"Timeout\"=dword:00000009\n");
        // A failing ASSERT_EQ here returns from configure only, not from the test. Component index
        // 2 matches the [Component2] section written above.
        Registry key;
        ASSERT_EQ(key.openComponentKey(2, 0), 1);
        scope.readConfig(&key);
    }

    ScopedEnv library{"OSTREL_GPIB_LIBRARY", GPIB_SIM_LIBRARY};
    ScopedEnv noBoardTable{"OSTREL_GPIBCONF", "/nonexistent/gpib.conf"};
    ScopedEnv board0{"OSTREL_GPIB0", nullptr};
    GpibStandIn standIn;
};

// Address 1 matches *IDN? but has no answer, so it stays silent, while address 2 identifies. The
// scope is expected to give up on 1 and settle on its SecondaryPAD.
TEST_F(GpibInstruments, ASilentScopeIsTakenOfflineBeforeItsSecondAddressOpens) {
    standIn.load(R"({"devices":[{"pad":1,"rules":[{"match":"*IDN?"}]},
        {"pad":2,"rules":[{"match":"*IDN?","answer":"SIM,TDS3034,0,1.0\n"}]}]})");
    Enabled<TektronixTDSOscilloscope> scope;
    configure(scope, 1, 2);
    scope.init();
    ASSERT_EQ(scope.isOK(), 1);
    EXPECT_EQ(scope.getPrimaryAddress(), 2);
    // Moving to the second address must not leave the first connection counted, so the total is
    // one.
    EXPECT_EQ(BaseGPIBComponent::totalGPIB(), 1) << "one connection per component";
    EXPECT_EQ(BaseGPIBComponent::onlineOnBoard(0), 1);

    const std::vector<std::string> opened = calls(standIn);
    // The journal proves the order: address 1 is taken offline before address 2 is opened.
    const std::size_t firstOffline = indexOf(opened, "ibonl pad 1");
    const std::size_t secondOpen = indexOf(opened, "ibdev pad 2");
    ASSERT_LT(firstOffline, opened.size());
    ASSERT_LT(secondOpen, opened.size());
    EXPECT_LT(firstOffline, secondOpen);
    // indexOf returning size() means no board-level ibonl call appears anywhere during init.
    EXPECT_EQ(indexOf(opened, "ibonl board"), opened.size())
        << "the board stays online while the scope moves";
    // After it identifies at address 2, the last thing init sends is a reset to that address.
    EXPECT_EQ(opened.back(), "ibwrt pad 2 *RST");
    const std::vector<std::string> messages = scope.messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "Oscilloscope identified: SIM,TDS3034,0,1.0 (GPIB address 2)");

    // shutDown is called twice. The counts below show the second call issues no more offline
    // calls, with the board and address 2 each taken offline exactly once.
    scope.shutDown();
    scope.shutDown();
    const std::vector<std::string> all = calls(standIn);
    EXPECT_EQ(std::count(all.begin(), all.end(), "ibonl board"), 1);
    EXPECT_EQ(std::count(all.begin(), all.end(), "ibonl pad 2"), 1);
    EXPECT_EQ(BaseGPIBComponent::totalGPIB(), 0);
}

// Both addresses are silent, so identification fails. Even so, the device opened at the second
// address stays counted until shutDown releases it.
TEST_F(GpibInstruments, AScopeSilentAtBothAddressesHoldsNoConnection) {
    standIn.load(
        R"({"devices":[{"pad":1,"rules":[{"match":"*IDN?"}]},{"pad":2,"rules":[{"match":"*IDN?"}]}]})");
    Enabled<TektronixTDSOscilloscope> scope;
    configure(scope, 1, 2);
    scope.init();
    EXPECT_EQ(scope.isOK(), 0);
    EXPECT_EQ(BaseGPIBComponent::totalGPIB(), 1) << "the second device stays open until shutDown";
    scope.shutDown();
    EXPECT_EQ(BaseGPIBComponent::totalGPIB(), 0);
    const std::vector<std::string> all = calls(standIn);
    EXPECT_EQ(std::count(all.begin(), all.end(), "ibonl board"), 1);
}

// Each case is a command that starts with a reset. The counter takes commands 5 and 6 with *RST,
// and the generator takes 13 and 14 with CL.
TEST_F(GpibInstruments, ACommandWhoseResetFailsSendsNothingMoreAndFails) {
    struct Case {
        const char* name;
        int command;
        const char* reset;
    };
    const Case cases[] = {{"counter time interval", 5, "*RST"},
                          {"counter second set-up", 6, "*RST"},
                          {"generator pulse pair", 13, "CL"},
                          {"generator start pulses", 14, "CL"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        standIn.reset();
        standIn.load(R"({"devices":[{"pad":4,"rules":[{"match":"*IDN?","answer":"SIM,SR620\n"},
            {"match":"IS","answer":"0\n"}]}]})");
        std::unique_ptr<BaseGPIBComponent> device;
        // Commands up to 6 belong to the counter, and the rest to the pulse generator.
        if (c.command <= 6) {
            device = std::make_unique<Enabled<StanfordCounter>>();
        } else {
            device = std::make_unique<Enabled<StanfordPulseGenerator>>();
        }
        // Places the device at address 4, where the rules loaded above answer *IDN? and IS.
        device->setGpibConfig(0, 4, 9, 0, 260);
        device->init();
        ASSERT_EQ(device->isOK(), 1);
        // The instrument stops listening to its reset after the start-up.
        standIn.load(R"({"devices":[{"pad":4,"rules":[{"match":")" + std::string(c.reset) +
                     R"(","fail":"nolisten"}]}]})");
        // The call count taken before the command lets the test check that exactly one more call,
        // the failing reset write, reaches the driver.
        const std::size_t before = calls(standIn).size();
        EXPECT_EQ(device->executeCommand(c.command, ""), 0);
        const std::vector<std::string> after = calls(standIn);
        ASSERT_EQ(after.size(), before + 1) << "only the reset is tried";
        EXPECT_EQ(after.back(), "ibwrt pad 4 " + std::string(c.reset));
        device->shutDown();
    }
}

// For each sequence, every write is made to fail in turn, so a sequence of N writes runs N cases.
// The counter time interval, for example, has twelve writes and runs twelve cases.
TEST_F(GpibInstruments, EverySequenceStopsAtWhicheverWriteFails) {
    struct Sequence {
        const char* name;
        bool counter;
        int command;
        std::vector<std::string> writes; // after the reset, when the command resets
        std::vector<std::string> reset;
    };
    // Commands that reset send these writes first. Command 15 has an empty reset list, so its
    // expected output starts directly with its own writes.
    const std::vector<std::string> counterReset = {"*RST", "GENA 0"};
    const std::vector<std::string> generatorReset = {"CL"};
    const Sequence sequences[] = {
        {"counter time interval",
         true,
         5,
         {"MODE 0", "SRCE 0", "TCPL 1,0", "LEVL 1,2.5", "TSLP 1,1", "TCPL 2,0", "LEVL 2,2.5", "ARMM 7",
          "LEVL 0,2.5", "TSLP 0,0", "SIZE 1", "AUTM 0"},
         counterReset},
        {"counter second set-up",
         true,
         6,
         {"MODE 1", "SRCE 0", "TCPL 1,0", "LEVL 1,2.5", "TSLP 1,0", "ARMM 7", "LEVL 0,2.5", "TSLP 0,0",
          "SIZE 1"},
         counterReset},
        {"generator pulse pair",
         false,
         13,
         {"DT 2,1,0.000000100", "DT 3,2,0.0000015", "DT 5,2,0.000000", "DT 6,5,0.0000015"},
         generatorReset},
        {"generator start pulses", false, 14, {"DT 2,1,0.0000001", "DT 3,2,0.0000015"}, generatorReset},
        {"generator external pair",
         false,
         15,
         {"DT 5,1,0.000000100", "DT 6,5,0.000000", "TM 1", "TL 2.5"},
         {}},
    };
    for (const Sequence& sequence : sequences) {
        for (std::size_t failing = 0; failing < sequence.writes.size(); ++failing) {
            SCOPED_TRACE(std::string(sequence.name) + ", failing at " + sequence.writes[failing]);
            standIn.reset();
            // The failing write's rule comes first, followed by the identification and IS answers
            // that init needs.
            standIn.load(
                R"({"devices":[{"pad":4,"rules":[{"match":")" + sequence.writes[failing] +
                R"(","fail":"nolisten"},{"match":"*IDN?","answer":"SIM\n"},{"match":"IS","answer":"0\n"}]}]})");
            std::unique_ptr<BaseGPIBComponent> device;
            if (sequence.counter) {
                device = std::make_unique<Enabled<StanfordCounter>>();
            } else {
                device = std::make_unique<Enabled<StanfordPulseGenerator>>();
            }
            device->setGpibConfig(0, 4, 9, 0, 260);
            device->init();
            ASSERT_EQ(device->isOK(), 1);
            const std::size_t before = calls(standIn).size();
            EXPECT_EQ(device->executeCommand(sequence.command, ""), 0);
            const std::vector<std::string> all = calls(standIn);
            // Drops every call journaled before the command, leaving only what the command itself
            // sent.
            std::vector<std::string> sent(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
            std::vector<std::string> expected;
            for (const std::string& w : sequence.reset) {
                expected.push_back("ibwrt pad 4 " + w);
            }
            // The bound is <= so the failing write is included as the last expected one. With
            // failing = 2 on the generator pulse pair, the expected list is CL, then DT 2, DT 3
            // and DT 5, and nothing after it.
            for (std::size_t i = 0; i <= failing; ++i) {
                expected.push_back("ibwrt pad 4 " + sequence.writes[i]);
            }
            EXPECT_EQ(sent, expected);
            device->shutDown();
        }
    }
}

// Delays always get at least six decimals and gain more only when smaller digits would be lost.
// For example, 1.5e-7 needs eight decimals ("0.00000015"), 0.00002 keeps six ("0.000020"), and NaN
// prints as zero.
TEST(PulseGeneratorDelay, SixDecimalsUnlessTheValueNeedsMore) {
    struct Case {
        double seconds;
        const char* text;
    };
    const Case cases[] = {
        {0.00002, "0.000020"},  {0.0, "0.000000"},          {2.5, "2.500000"},
        {1.5e-7, "0.00000015"}, {1e-9, "0.000000001"},      {0.0000125, "0.0000125"},
        {-3e-7, "-0.0000003"},  {123.456789, "123.456789"}, {NAN, "0.000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(StanfordPulseGenerator::formatDelay(c.seconds), c.text);
    }
}

// The separator comes from the folder: a folder with "/" gets "/", and one with "\" or no
// separator at all ("Setups") gets "\". A trailing separator is not doubled. A name that is
// already a path ("D:\x.scp", "other/panel.scp") is returned unchanged, and an empty folder yields
// the bare name.
TEST(OscilloscopeSetupFiles, NamesJoinTheFolderWithItsOwnSeparator) {
    struct Case {
        const char* folder;
        const char* name;
        const char* path;
    };
    const Case cases[] = {
        {"C:\\Setups", "panel.scp", "C:\\Setups\\panel.scp"},
        {"C:\\Setups\\", "panel.scp", "C:\\Setups\\panel.scp"},
        {"C:\\Setups", "D:\\x.scp", "D:\\x.scp"},
        {"/srv/setups", "panel.scp", "/srv/setups/panel.scp"},
        {"/srv/setups/", "panel.scp", "/srv/setups/panel.scp"},
        {"/srv/setups", "other/panel.scp", "other/panel.scp"},
        {"", "panel.scp", "panel.scp"},
        {"Setups", "panel.scp", "Setups\\panel.scp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + " + " + c.name);
        EXPECT_EQ(BaseOscilloscope::setupFile(c.folder, c.name), c.path);
    }
}

TEST(OscilloscopeBlocks, EveryCountOfLengthDigitsFromOneToNine) {
    // For digits = 4 the text is "#40003abc\n": '#' at 0, the digit count at 1 and the length at 2
    // to 5. The samples therefore start at digits + 2 = 6, and the count is 3 with the line end
    // excluded.
    for (int digits = 1; digits <= 9; ++digits) {
        SCOPED_TRACE(digits);
        // "#<digits>" then the length 3 in that many digits, then three samples and a line end.
        std::string text =
            "#" + std::to_string(digits) + std::string(static_cast<std::size_t>(digits - 1), '0') + "3";
        text += "abc\n";
        const std::vector<std::uint8_t> answer(text.begin(), text.end());
        std::size_t first = 0;
        std::size_t count = 0;
        std::string why;
        ASSERT_TRUE(BaseOscilloscope::blockSamples(answer, 0, first, count, why)) << why;
        EXPECT_EQ(first, static_cast<std::size_t>(digits) + 2);
        EXPECT_EQ(count, 3u);
    }
}

// The count is the smaller of the header's length and the bytes actually present. "#3100ab" claims
// 100 but holds 2, while "#12abcd" claims 2 of 4, so both give 2. Failing cases must explain
// themselves through `why`.
TEST(OscilloscopeBlocks, SamplesAreCappedByWhatWasRead) {
    struct Case {
        const char* name;
        std::string answer;
        bool ok;
        std::size_t first;
        std::size_t count;
    };
    const Case cases[] = {
        {"one length digit", "#14abcd", true, 3, 4},
        {"nine length digits", "#9000000003xyz", true, 11, 3},
        {"a header claiming more than was read", "#3100ab", true, 5, 2},
        {"a header claiming fewer than were read", "#12abcd", true, 3, 2},
        {"an empty block", "#10", true, 3, 0},
        {"a non-digit length", "#2a4abcd", false, 0, 0},
        {"a length digit of 0", "#0abcd", false, 0, 0},
        {"no '#'", "14abcd", false, 0, 0},
        {"a header cut short", "#5123", false, 0, 0},
        {"nothing", "", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> answer(c.answer.begin(), c.answer.end());
        std::size_t first = 0;
        std::size_t count = 0;
        std::string why;
        // ASSERT_EQ inside the loop stops the whole test at the first case whose success flag
        // differs, so later cases are not reported.
        ASSERT_EQ(BaseOscilloscope::blockSamples(answer, 0, first, count, why), c.ok) << why;
        if (c.ok) {
            EXPECT_EQ(first, c.first);
            EXPECT_EQ(count, c.count);
        } else {
            EXPECT_FALSE(why.empty());
        }
    }
}

} // namespace
