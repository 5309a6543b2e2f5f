// The serial relay board's port failures on pseudo-terminals (the board's
// exchanges with device-sim run as devicecheck cases), and its relay text
// table.
#include "SerialFixture.h"
#include "devices/SerialRelayDLPI0R4.h"

#include <gtest/gtest.h>

namespace {

using devicestest::contains;
using devicestest::messagesOf;

// Takes the private hive, the port mapping and the report capture from SerialStation unchanged.
class RelayBoardPorts : public devicestest::SerialStation {};

TEST_F(RelayBoardPorts, AMissingDeviceIsReportedAsNotExisting) {
    mapPort(3, "/nonexistent/ttyRelay");
    SerialRelayDLPI0R4 board;
    configure(board, "\"COMPort\"=" + devicestest::dword(3) + "\n");
    board.init();
    EXPECT_EQ(board.isOK(), 0);
    EXPECT_TRUE(contains(messagesOf(board), "COM3 specified for the Relay Device does not exist."));
}

TEST_F(RelayBoardPorts, APortHeldByAnotherOpenerIsAlreadyInUse) {
    devicestest::PtyFarEnd farEnd;
    ASSERT_FALSE(farEnd.slavePath().empty());
    mapPort(3, farEnd.slavePath());
    // The lock stops a second opener even when it runs as root.
    platform::SerialPort holder;
    ASSERT_TRUE(holder.open(3)) << holder.lastError();
    SerialRelayDLPI0R4 board;
    configure(board, "\"COMPort\"=" + devicestest::dword(3) + "\n");
    board.init();
    EXPECT_EQ(board.isOK(), 0);
    const CStringArray messages = messagesOf(board);
    EXPECT_TRUE(contains(messages, "COM3 specified for the Relay Device is already in use."))
        << messages.size();
    // Waits up to 300 ms and stops after 100 ms without a byte; any byte here would mean the board
    // wrote to the held port.
    EXPECT_TRUE(farEnd.receive(100, 300).empty()) << "nothing may reach a port another program holds";
}

// SpecialInit 1 makes the first init report OK even though the device path does not exist; only
// the second init tries the port and fails.
TEST_F(RelayBoardPorts, SpecialInitSkipsOnlyTheFirstStartUp) {
    mapPort(3, "/nonexistent/ttyRelay");
    SerialRelayDLPI0R4 board;
    configure(board,
              "\"COMPort\"=" + devicestest::dword(3) + "\n\"SpecialInit\"=" + devicestest::dword(1) + "\n");
    board.init();
    EXPECT_EQ(board.isOK(), 1);
    board.init();
    EXPECT_EQ(board.isOK(), 0);
    EXPECT_TRUE(contains(messagesOf(board), "COM3 specified for the Relay Device does not exist."));
}

TEST(RelayBoardTexts, RelayTextsSelectTheBoardsBytes) {
    struct Case {
        const char* text;
        int byte; // -1: no relay byte
    };
    // Only three-character texts of relay 1 to 3, a colon and state 0 or 1 give a byte. Relay 0 or
    // 4, state 2, a missing part, no colon, a trailing space, a two-digit relay and the empty text
    // all give none.
    const Case cases[] = {
        {"1:1", 'E'}, {"1:0", '3'}, {"2:1", 'W'}, {"2:0", '2'}, {"3:1", 'Q'},
        {"3:0", '1'}, {"0:1", -1},  {"4:1", -1},  {"2:2", -1},  {"2:", -1},
        {":1", -1},   {"21", -1},   {"2:1 ", -1}, {"12:1", -1}, {"", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto byte = SerialRelayDLPI0R4::relayByte(c.text);
        if (c.byte < 0) {
            EXPECT_FALSE(byte.has_value());
        } else {
            // ASSERT rather than EXPECT, so `*byte` is never read from an empty optional.
            ASSERT_TRUE(byte.has_value());
            EXPECT_EQ(*byte, c.byte);
        }
    }
}

} // namespace
