// The GPIB board table (variable, file, default) and the "++" controller's
// data escaping.
#include "electronics/GpibBoards.h"
#include "electronics/GpibControllerBackend.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

// Each row is one entry text, whether parseGpibBoardEntry accepts it and, when it does, the fields
// it must fill. The keyword and the "COM" name match in any letter case ("LIBRARY",
// "Serial:com12"), and an empty text counts as library.
TEST(GpibBoardTable, EntriesAndTheirForms) {
    using Kind = GpibBoardEntry::Kind;
    // com is the number after COM and stays 0 when the serial device is a path; host loses the
    // brackets of an IPv6 literal, so "tcp:[::1]:1234" gives host "::1" and port "1234".
    const struct {
        const char* text;
        bool ok;
        Kind kind;
        const char* device;
        int com;
        const char* host;
        const char* port;
    } cases[] = {
        {"", true, Kind::Library, "", 0, "", ""},
        {"library", true, Kind::Library, "", 0, "", ""},
        {"LIBRARY", true, Kind::Library, "", 0, "", ""},
        {"serial:/dev/ttyUSB0", true, Kind::Serial, "/dev/ttyUSB0", 0, "", ""},
        {"serial:COM3", true, Kind::Serial, "", 3, "", ""},
        {"Serial:com12", true, Kind::Serial, "", 12, "", ""},
        {"tcp:192.168.1.20:1234", true, Kind::Tcp, "", 0, "192.168.1.20", "1234"},
        {"tcp:gpib-bench.local:1234", true, Kind::Tcp, "", 0, "gpib-bench.local", "1234"},
        {"tcp:[::1]:1234", true, Kind::Tcp, "", 0, "::1", "1234"},
        {"serial:COM0", false, Kind::Library, "", 0, "", ""},
        {"serial:ttyUSB0", false, Kind::Library, "", 0, "", ""},
        {"serial:", false, Kind::Library, "", 0, "", ""},
        {"tcp:host", false, Kind::Library, "", 0, "", ""},
        {"tcp::1234", false, Kind::Library, "", 0, "", ""},
        {"tcp:host:0", false, Kind::Library, "", 0, "", ""},
        {"tcp:host:65536", false, Kind::Library, "", 0, "", ""},
        {"tcp:host:12ab", false, Kind::Library, "", 0, "", ""},
        {"librarian", false, Kind::Library, "", 0, "", ""},
        {"usb", false, Kind::Library, "", 0, "", ""},
    };
    // Rejected rows list only the ok flag; their other fields are never compared, because of the
    // continue below.
    for (const auto& c : cases) {
        GpibBoardEntry entry;
        std::string error;
        ASSERT_EQ(parseGpibBoardEntry(c.text, entry, error), c.ok) << c.text << ": " << error;
        if (!c.ok) {
            // Each refused entry must be quoted verbatim in the error, e.g. "tcp:host:65536" must
            // appear in the text that explains the out-of-range port.
            EXPECT_NE(error.find(c.text), std::string::npos) << "the message quotes the entry: " << error;
            continue;
        }
        EXPECT_EQ(entry.kind, c.kind) << c.text;
        EXPECT_EQ(entry.device, c.device) << c.text;
        EXPECT_EQ(entry.comNumber, c.com) << c.text;
        EXPECT_EQ(entry.host, c.host) << c.text;
        EXPECT_EQ(entry.port, c.port) << c.text;
    }
}

// A board's entry is looked up in the OSTREL_GPIBn variable first, then in the file named by
// OSTREL_GPIBCONF, and otherwise defaults to the library.
TEST(GpibBoardTable, VariableThenFileThenLibrary) {
    const auto file =
        std::filesystem::temp_directory_path() / ("gpib-" + std::to_string(::getpid()) + ".conf");
    // The file mixes CRLF and LF endings, comment lines starting with '#' and ';', a lower-case
    // key with blanks around it, two GPIB1 lines, an unusable entry and a line without '='. Only
    // the GPIB2 lookup is expected to fail.
    std::ofstream(file) << "# bench 2\r\n"
                           "GPIB0=serial:/dev/ttyACM0\r\n"
                           "  gpib1 = tcp:10.0.0.5:1234  \n"
                           "; old controller\n"
                           "GPIB1=tcp:10.0.0.6:1234\n"
                           "GPIB2=usb\n"
                           "nonsense\n";
    ScopedEnv table("OSTREL_GPIBCONF", file.string());
    ScopedEnv variable("OSTREL_GPIB0", "tcp:127.0.0.1:5000");
    // A null value unsets the variable for the test, so an OSTREL_GPIB1..3 in the caller's
    // environment cannot hide the file's lines.
    ScopedEnv none1("OSTREL_GPIB1", nullptr);
    ScopedEnv none2("OSTREL_GPIB2", nullptr);
    ScopedEnv none3("OSTREL_GPIB3", nullptr);
    GpibBoardEntry entry;
    std::string error;
    ASSERT_TRUE(gpibBoardEntry(0, entry, error));
    EXPECT_EQ(entry.port, "5000") << "the variable wins over the file";
    ASSERT_TRUE(gpibBoardEntry(1, entry, error));
    EXPECT_EQ(entry.host, "10.0.0.6") << "letter case and blanks do not matter; the later line wins";
    EXPECT_FALSE(gpibBoardEntry(2, entry, error));
    EXPECT_EQ(error, "GPIB board 2: \"usb\" is not library, serial:DEVICE, serial:COMn or tcp:HOST:PORT");
    ASSERT_TRUE(gpibBoardEntry(3, entry, error));
    EXPECT_EQ(entry.kind, GpibBoardEntry::Kind::Library) << "a board nobody listed uses the library";
    std::filesystem::remove(file);
}

// Each '+', CR, LF and ESC gets an ESC in front, and ESC itself is doubled. The literal is split
// before "a" because "\x1ba" would otherwise be read as one hex escape.
TEST(GpibController, EscapesTheBytesItWouldTakeForItsOwn) {
    EXPECT_EQ(escapeControllerData("++addr 5\r\n\x1b"
                                   "a"),
              "\x1b+\x1b+addr 5\x1b\r\x1b\n\x1b\x1b"
              "a");
    // The (pointer, length) constructor keeps the NUL byte. NUL and 0xff must pass through
    // unchanged.
    EXPECT_EQ(escapeControllerData(std::string("\0\xff", 2)), std::string("\0\xff", 2));
}

} // namespace
