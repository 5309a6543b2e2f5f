// A transmitter that answers with a response code: errors fail the link's read
// or write with the code and its meaning, warnings still count as done, and the
// status bytes stay available to the caller. Real link, kit and simulator.
#include "LinkFixture.h"

#include <gmock/gmock.h>

namespace {

using linktest::Bytes;
using linktest::LinkOverSimulator;
using ::testing::ElementsAre;

using LinkRefusalTest = LinkOverSimulator;

// One row per transmitter answer: the command to send and its request bytes, whether it goes as a
// write, the response code the simulator answers with, and whether executeCommand should still
// report success. refusalText is read only when done is false, so the warning rows leave it null.
struct RefusalCase {
    const char* what;
    std::uint8_t command;
    Bytes request;
    bool write;
    std::uint8_t code;
    bool done;               // the link reports success
    const char* refusalText; // the link's message, when refused
};

TEST_F(LinkRefusalTest, ErrorsFailWithTheirMeaningAndWarningsSucceed) {
    const RefusalCase cases[] = {
        {"range read, invalid selection",
         135,
         {0},
         false,
         2,
         false,
         "The transmitter refused command 135: response code 2 (Invalid Selection)."},
        {"configuration read, busy",
         129,
         {},
         false,
         32,
         false,
         "The transmitter refused command 129: response code 32 (Busy)."},
        {"assignments read, not implemented",
         50,
         {},
         false,
         64,
         false,
         "The transmitter refused command 50: response code 64 (Command Not Implemented)."},
        {"units write, write protected",
         53,
         {0, 45},
         true,
         7,
         false,
         "The transmitter refused command 53: response code 7 (In Write Protect Mode)."},
        {"EEPROM write, access restricted",
         125,
         {0, 0, 30, 1, 99},
         true,
         16,
         false,
         "The transmitter refused command 125: response code 16 (Access Restricted)."},
        {"range write, parameter too large",
         134,
         {0, 47, 0x42, 0xC8, 0, 0, 0, 0, 0, 0},
         true,
         3,
         false,
         "The transmitter refused command 134: response code 3 (Passed Parameter Too Large)."},
        {"units write, set to nearest value", 53, {0, 45}, true, 8, true, nullptr},
        {"values read, span too small", 3, {}, false, 14, true, nullptr},
    };
    // Each case connects afresh, with a simulator that refuses only c.command with c.code. Its
    // third field is false here; the once-only refusal in the next test sets it to true.
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.what);
        SlaveOptions options;
        options.refusals.push_back({c.command, c.code, false});
        connectToSimulator(options);
        // Captured before the command so a refused case can show that variable 0's units were left
        // as they were.
        const std::uint8_t unitsBefore = simulator->model().variableUnits(0);

        // The request is built by hand in the link's record (clear, command, then the raw request
        // bytes), so the link itself is exercised without a personality method in between.
        HARTData& r = record();
        r.clear();
        r.command = c.command;
        for (std::uint8_t b : c.request) {
            r.appendByte(b);
        }
        // Read and write share one path through the link. The choice only changes which generic
        // failure line is expected.
        const int command =
            c.write ? HARTDLL_2013Component::commandWrite : HARTDLL_2013Component::commandRead;
        // onlyExchange uses this count to check that exactly one exchange, for c.command, happened
        // after this point.
        const std::size_t before = tap->count();
        // Codes 8 and 14 are warnings and return 1. The error codes 2, 3, 7, 16, 32 and 64 return
        // 0.
        EXPECT_EQ(link->executeCommand(command, ""), c.done ? 1 : 0);
        const auto exchange = onlyExchange(c.command, before);
        EXPECT_EQ(exchange.responseCode, c.code);
        // The status bytes of the answer are the caller's to look at, either way.
        EXPECT_EQ(link->getLastResponseCode(), c.code);
        EXPECT_EQ(link->getLastDeviceStatus(), exchange.deviceStatus);
        if (c.done) {
            EXPECT_TRUE(drainMessages().empty());
            EXPECT_TRUE(link->getLastRefusal().empty());
            // The warning row for 53 still applies its request {0, 45}, so variable 0's units
            // become 45.
            if (c.command == 53) {
                EXPECT_EQ(simulator->model().variableUnits(0), 45) << "a warning still does the write";
            }
        } else {
            const std::string failure =
                platform::formatC(c.write ? "Failure writing HART Device command = %d"
                                          : "Failure reading HART Device command = %d",
                                  c.command);
            // Two messages, in this order: the transmitter's code and meaning, then the link's
            // generic read or write failure.
            EXPECT_THAT(drainMessages(), ElementsAre(c.refusalText, failure));
            EXPECT_EQ(link->getLastRefusal(), c.refusalText);
            EXPECT_EQ(simulator->model().variableUnits(0), unitsBefore) << "a refused write changes nothing";
        }
        // The next answer that is no refusal clears it.
        r.clear();
        r.command = 13;
        EXPECT_EQ(link->executeCommand(HARTDLL_2013Component::commandRead, ""), 1);
        EXPECT_TRUE(link->getLastRefusal().empty());
        drainMessages();
    }
}

// The outputs start as values a successful read would overwrite, so any write into them on the
// refused call would show.
TEST_F(LinkRefusalTest, ARefusedReadLeavesTheCommandSetsOutputs) {
    SlaveOptions options;
    options.refusals.push_back({135, 32, true});
    connectToSimulator(options);
    float lower = -1.0f;
    float upper = -2.0f;
    std::uint8_t units = 99;
    EXPECT_EQ(personality->readRangeValues(0, &lower, &upper, &units), 0);
    EXPECT_EQ(lower, -1.0f);
    EXPECT_EQ(upper, -2.0f);
    EXPECT_EQ(units, 99);
    // The refusal was for once: the same read now succeeds with the transmitter's values.
    EXPECT_EQ(personality->readRangeValues(0, &lower, &upper, &units), 1) << messagesText();
    EXPECT_EQ(units, 47);
    EXPECT_FLOAT_EQ(upper, 120.0f);
}

} // namespace
