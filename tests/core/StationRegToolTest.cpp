// Runs the built stationreg program against a private hive.
#include "TempHive.h"
#include "support/ChildProcess.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

// Result of one tool run: the exit status plus everything the child wrote to stdout and stderr.
// The tests compare these byte for byte, or search stderr for a substring.
struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Fixture that drives the built stationreg binary as a child process. TempHive's SetUp points
// OSTREL_REGISTRY at the private hive before any run. The tests rely on the child finding its hive
// through that variable, which is why ExportImportsBackUnchanged resets it to aim a later import
// at a second hive.
class StationReg : public TempHive {
protected:
    // Waits for the child to exit before reading its streams, so out and err hold everything the
    // finished process wrote.
    ToolRun run(const std::vector<std::string>& args) {
        ChildProcess tool(STATIONREG_PATH, args);
        ToolRun r;
        r.status = tool.wait();
        r.out = tool.output();
        r.err = tool.errors();
        return r;
    }

    // Binary mode keeps CRLF line ends and raw bytes, such as a UTF-16 byte order mark, exactly as
    // given. The temporary stream is flushed and closed at the end of the statement, before the
    // returned path is passed to an import.
    std::string writeImport(const std::string& name, const std::string& text) {
        std::string file = dir_ + "/" + name;
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }

    // Fills the empty hive with the example station export, and fails the test with the tool's
    // stderr if the import exits nonzero.
    void importExample() {
        ToolRun r = run({"import", EXAMPLE_STATION_REG});
        ASSERT_EQ(r.status, 0) << r.err;
    }
};

TEST_F(StationReg, ExampleStationImportsAndShowsTheHartLink) {
    importExample();
    // Listing a key prints its values in the order and .reg notation of the example file, with
    // dwords in eight-digit hex.
    ToolRun list = run({"list", "Component17"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.out, "\"Enabled\"=dword:00000001\n"
                        "\"ClassName\"=\"HARTDLL_2013Component\"\n"
                        "\"BrickName\"=\"\"\n"
                        "\"COMPort\"=dword:00000001\n"
                        "\"Retries\"=dword:00000003\n");
    // get prints a dword in decimal: the dword:00000001 shown by list becomes "1".
    ToolRun get = run({"get", "Component17", "COMPort"});
    EXPECT_EQ(get.status, 0);
    EXPECT_EQ(get.out, "1\n");

    // Without a key argument, list covers the station root: each subkey as a bracketed name, plus
    // the root's own values.
    ToolRun root = run({"list"});
    EXPECT_EQ(root.status, 0);
    EXPECT_NE(root.out.find("[Component34]\n"), std::string::npos);
    EXPECT_NE(root.out.find("[TestProfiles]\n"), std::string::npos);
    EXPECT_NE(root.out.find("\"MaximumStroke\"=\"50.0\"\n"), std::string::npos);
    // An empty key argument addresses the root key itself, where MaximumStroke lives.
    EXPECT_EQ(run({"get", "", "MaximumStroke"}).out, "50.0\n");
    // Key paths may be several levels deep, separated by backslashes.
    EXPECT_EQ(run({"get", "TestProfiles\\TestProfile0\\Results\\DUT0\\Result0", "Unit"}).status, 0);
}

TEST_F(StationReg, GetPrintsEachKindAsTheFrameworkReadsIt) {
    // writeHive wraps this body via hiveText; "@" is the default value of the key.
    writeHive("[Component2]\n"
              "@=\"the default\"\n"
              "\"Negative\"=dword:fffffffe\n"
              "\"Bytes\"=hex:00,7f,ff\n"
              "\"Quad\"=hex(b):01,00,00,00,00,00,00,00\n"
              "\"Text\"=\"C:\\\\x\"\n");
    struct Case {
        const char* value;
        const char* out;
    };
    const Case cases[] = {{"Negative", "-2\n"},
                          {"Bytes", "00 7f ff\n"},
                          {"Quad", "01 00 00 00 00 00 00 00\n"},
                          {"Text", "C:\\x\n"},
                          {"@", "the default\n"}};
    for (const Case& c : cases) {
        ToolRun r = run({"get", "Component2", c.value});
        // The value name goes into the failure message so a failing row can be told apart.
        EXPECT_EQ(r.status, 0) << c.value << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << c.value;
    }
}

TEST_F(StationReg, SetChangesValuesOnlyInKeysThatExist) {
    importExample();
    EXPECT_EQ(run({"set", "Component17", "COMPort", "dword:4"}).status, 0);
    // Key and value names match regardless of case.
    EXPECT_EQ(run({"get", "component17", "comport"}).out, "4\n");
    // Quotes and backslashes in sz: text are stored as given and read back unchanged.
    EXPECT_EQ(run({"set", "Component17", "Note", "sz:a \"quoted\" \\ text"}).status, 0);
    EXPECT_EQ(run({"get", "Component17", "Note"}).out, "a \"quoted\" \\ text\n");
    // 0xffffffff is accepted as an unsigned 32-bit value, and get prints it signed as -1.
    EXPECT_EQ(run({"set", "Component17", "Big", "dword:0xffffffff"}).status, 0);
    EXPECT_EQ(run({"get", "Component17", "Big"}).out, "-1\n");
    // The zero-padded form of the hive file is decimal, never octal.
    EXPECT_EQ(run({"set", "\\Component17\\", "COMPort", "dword:00000010"}).status, 0);
    EXPECT_EQ(run({"get", "Component17", "COMPort"}).out, "10\n");
    // A 0x prefix selects hex, so 0x10 stores 16.
    EXPECT_EQ(run({"set", "Component17", "COMPort", "dword:0x10"}).status, 0);
    EXPECT_EQ(run({"get", "Component17", "COMPort"}).out, "16\n");
    // Negative decimals are accepted down to -2147483648; the next number below is refused further
    // down.
    EXPECT_EQ(run({"set", "Component17", "Big", "dword:-5"}).status, 0);
    EXPECT_EQ(run({"get", "Component17", "Big"}).out, "-5\n");

    // Snapshot of the hive, so the last check shows that no refused command wrote to it.
    std::string before = readRaw();
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    // Status 1 means a missing key, value or file; status 2 means bad arguments or a bad value.
    // 4294967296 is one past the largest 32-bit unsigned value, and -2147483649 is one below the
    // smallest signed one. A sign or a space is refused after dword: as well as after 0x, and so
    // are empty digits.
    const Case cases[] = {
        {{"set", "Component99", "COMPort", "dword:1"}, 1, "no key 'Component99'"},
        {{"set", "Component17", "COMPort", "dword:12x"}, 2, "bad number"},
        {{"set", "Component17", "COMPort", "dword:4294967296"}, 2, "bad number"},
        {{"set", "Component17", "COMPort", "dword:-2147483649"}, 2, "bad number"},
        {{"set", "Component17", "COMPort", "dword:0x-5"}, 2, "bad number"},
        {{"set", "Component17", "COMPort", "dword:0x+5"}, 2, "bad number"},
        {{"set", "Component17", "COMPort", "dword:0x 5"}, 2, "bad number"},
        {{"set", "Component17", "COMPort", "dword:0x"}, 2, "bad number"},
        {{"set", "Component17", "COMPort", "dword: 5"}, 2, "bad number"},
        {{"set", "Component17", "COMPort", "dword:+5"}, 2, "bad number"},
        {{"set", "Component17", "COMPort", "dword:-"}, 2, "bad number"},
        {{"set", "Component17", "COMPort", "dword:"}, 2, "bad number"},
        {{"set", "Component17", "COMPort", "7"}, 2, "dword:N or sz:TEXT"},
        {{"set", "Component17", "Text", "sz:two\nlines"}, 2, "line breaks"},
        {{"get", "Component17", "Missing"}, 1, "no value 'Missing'"},
        {{"get", "Component99", "COMPort"}, 1, "no key 'Component99'"},
        {{"list", "Component99"}, 1, "no key 'Component99'"},
        {{"export", "Component99"}, 1, "no key 'Component99'"},
        {{"import", dir_ + "/absent.reg"}, 1, "cannot read"},
        {{}, 2, "usage:"},
        {{"frobnicate"}, 2, "usage:"},
        {{"get", "Component17"}, 2, "usage:"},
    };
    for (const Case& c : cases) {
        ToolRun r = run(c.args);
        // Labels each failure with the command and its first argument, or with a note when there
        // are none.
        std::string what =
            c.args.empty() ? "(no arguments)" : c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : "");
        EXPECT_EQ(r.status, c.status) << what;
        // Only a substring of stderr is checked, so the rest of the message may change freely.
        EXPECT_NE(r.err.find(c.message), std::string::npos) << what << ": " << r.err;
    }
    EXPECT_EQ(readRaw(), before);
}

// A technician's hive: notes, blank lines and hand-typed forms survive a set;
// only the line of the value set changes (and the frame lines come in).
TEST_F(StationReg, SetRewritesOnlyTheLineOfTheValue) {
    // The full registry path of the station root, as the hive file spells it. Tool commands name
    // keys relative to it.
    const std::string root = "[HKEY_CURRENT_USER\\Software\\OSTREL RAZEZAV\\OSTREL Test";
    // A hand-typed body with CRLF line ends, semicolon notes, blank lines and the short dword:1
    // and dword:2 forms. Only Retries is in padded form.
    const std::string notes = "; Bench 3, written by hand\r\n" + root +
                              "]\r\n"
                              "\"StationID\"=\"ZLT-3\"\r\n"
                              "\r\n"
                              "; grey modem on the front panel\r\n" +
                              root +
                              "\\Component17]\r\n"
                              "\"Enabled\"=dword:1\r\n"
                              "\r\n"
                              "; port B\r\n"
                              "\"COMPort\"=dword:2\r\n"
                              "\"Retries\"=dword:00000003\r\n"
                              "\r\n"
                              "; last line of notes\r\n";
    // writeRaw bypasses hiveText, so the file holds exactly this header and body, without frame
    // lines.
    writeRaw("Windows Registry Editor Version 5.00\r\n\r\n" + notes);
    ToolRun r = run({"set", "Component17", "COMPort", "dword:4"});
    ASSERT_EQ(r.status, 0) << r.err;
    // After a set, a frame comment replaces the blank line after the header, and an end marker
    // follows the last line. Everything else is kept byte for byte.
    std::string expected =
        "Windows Registry Editor Version 5.00\r\n"
        "; station configuration: ends with the line \"; end of station configuration\"\r\n" +
        notes + "; end of station configuration\r\n";
    const std::string line = "\"COMPort\"=dword:2\r\n";
    // Only the set value's line changes, and it is written zero-padded: dword:4 becomes
    // dword:00000004.
    expected.replace(expected.find(line), line.size(), "\"COMPort\"=dword:00000004\r\n");
    EXPECT_EQ(readRaw(), expected);

    // Enabled already holds 1 (typed as dword:1), so the file stays as it was, short form
    // included.
    ASSERT_EQ(run({"set", "Component17", "Enabled", "dword:1"}).status, 0);
    EXPECT_EQ(readRaw(), expected) << "setting the value it holds changes nothing";
    // Retries already holds 3, and no second pair of frame lines appears.
    ASSERT_EQ(run({"set", "Component17", "Retries", "dword:3"}).status, 0);
    EXPECT_EQ(readRaw(), expected) << "a second write keeps the frame lines single";
    EXPECT_EQ(run({"get", "Component17", "COMPort"}).out, "4\n");
}

// REGEDIT4 holds hex(2) and hex(7) as single-byte text, as a hive or as an import.
TEST_F(StationReg, Regedit4ExpandableTextReadsAsItsText) {
    const std::string root = "[HKEY_CURRENT_USER\\Software\\OSTREL RAZEZAV\\OSTREL Test";
    // The REGEDIT4 header marks the older format, in which hex(2) data is single-byte text ending
    // in a 00 byte.
    const std::string old = "REGEDIT4\r\n\r\n" + root +
                            "\\Component4]\r\n"
                            "\"LogFolder\"=hex(2):25,48,4f,4d,45,25,2f,6c,6f,67,00\r\n"
                            "\"Enabled\"=dword:00000000\r\n";
    writeRaw(old);
    // get prints the stored text without its terminating 00.
    EXPECT_EQ(run({"get", "Component4", "LogFolder"}).out, "%HOME%/log\n");
    // Setting another value makes the tool rewrite the hive as 5.00. LogFolder must still read the
    // same afterwards.
    ASSERT_EQ(run({"set", "Component4", "Enabled", "dword:1"}).status, 0);
    EXPECT_EQ(run({"get", "Component4", "LogFolder"}).out, "%HOME%/log\n") << "after the rewrite as 5.00";

    importExample();
    // Importing the same REGEDIT4 text into a 5.00 hive gives the same value.
    ASSERT_EQ(run({"import", writeImport("old.reg", old)}).status, 0);
    EXPECT_EQ(run({"get", "Component4", "LogFolder"}).out, "%HOME%/log\n");
}

TEST_F(StationReg, ImportMergesDeletesAndRefusesKeysOutsideTheStation) {
    importExample();
    const std::string root = "[HKEY_CURRENT_USER\\Software\\OSTREL RAZEZAV\\OSTREL Test";
    // Three sections: "Retries"=- deletes one value, "[-" deletes the whole Component3 key, and
    // the third creates a nested key. root.substr(1) drops the opening bracket so that "[-" can
    // stand before the path.
    std::string update =
        writeImport("update.reg", "Windows Registry Editor Version 5.00\r\n\r\n" + root +
                                      "\\Component17]\r\n\"Retries\"=-\r\n\"COMPort\"=dword:00000002\r\n\r\n"
                                      "[-" +
                                      root.substr(1) + "\\Component3]\r\n\r\n" + root +
                                      "\\Component40\\OverlaidDevice]\r\n\"X\"=\"y\"\r\n");
    ToolRun r = run({"import", update});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(run({"get", "Component17", "COMPort"}).out, "2\n");
    EXPECT_EQ(run({"get", "Component17", "Retries"}).status, 1);
    EXPECT_EQ(run({"list", "Component3"}).status, 1);
    EXPECT_EQ(run({"get", "Component40\\OverlaidDevice", "X"}).out, "y\n");

    // Snapshot taken after the good import. The refused imports below must leave this exact file.
    std::string before = readRaw();
    std::string outside =
        writeImport("outside.reg", "Windows Registry Editor Version 5.00\r\n\r\n" + root +
                                       "\\Component5]\r\n\"Enabled\"=dword:00000001\r\n\r\n"
                                       "[HKEY_CURRENT_USER\\Software\\Other]\r\n\"A\"=\"b\"\r\n");
    r = run({"import", outside});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("line 6"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("outside the station root"), std::string::npos) << r.err;

    // " 2]" makes a key whose name only starts with the root path, and it is refused. The root
    // must match as a whole key name, not as a text prefix.
    std::string sibling = writeImport("sibling.reg", "REGEDIT4\r\n\r\n" + root + " 2]\r\n");
    EXPECT_EQ(run({"import", sibling}).status, 1);

    std::string broken = writeImport("broken.reg", "Windows Registry Editor Version 5.00\r\n\r\n" + root +
                                                       "]\r\n\"A\"=hex:0g\r\n");
    r = run({"import", broken});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("broken.reg: line 4: bad hex byte '0g'"), std::string::npos) << r.err;
    // Neither refused import changed the hive, not even the valid first section of outside.reg.
    EXPECT_EQ(readRaw(), before) << "a refused import changes nothing";
}

TEST_F(StationReg, ImportsAUtf16ExportFromWindows) {
    std::string text = "Windows Registry Editor Version 5.00\r\n\r\n"
                       "[HKEY_CURRENT_USER\\Software\\OSTREL RAZEZAV\\OSTREL Test\\Users]\r\n"
                       "\"User0\"=\"Ren\xC3\xA9\"\r\n";
    // FF FE is the UTF-16 little-endian byte order mark.
    std::string utf16 = "\xFF\xFE";
    // Converts the UTF-8 text to UTF-16LE by hand, two bytes per code point, low byte first. An
    // ASCII byte becomes itself followed by 00. A lead byte of 0xC0 or more is combined with the
    // next byte: 0xC3 then 0xA9 gives ((0xC3 & 0x1F) << 6) | (0xA9 & 0x3F) = 0xC0 | 0x29 = 0xE9,
    // written as E9 00. Only one- and two-byte sequences occur in this text.
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        std::uint32_t cp =
            c >= 0xC0 ? ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(text[++i]) & 0x3Fu) : c;
        utf16 += static_cast<char>(cp & 0xFF);
        utf16 += static_cast<char>(cp >> 8);
    }
    ASSERT_EQ(run({"import", writeImport("win.reg", utf16)}).status, 0);
    // get prints the imported text as UTF-8 again.
    EXPECT_EQ(run({"get", "Users", "User0"}).out, "Ren\xC3\xA9\n");
}

TEST_F(StationReg, ExportImportsBackUnchanged) {
    importExample();
    // After a set, the hive is in the tool's own written form, and a full export equals that file
    // byte for byte.
    ASSERT_EQ(run({"set", "Component17", "Blob", "sz:x"}).status, 0);
    ToolRun all = run({"export"});
    ASSERT_EQ(all.status, 0);
    EXPECT_EQ(all.out, readRaw());

    ToolRun part = run({"export", "TestProfiles"});
    ASSERT_EQ(part.status, 0);
    // An export of TestProfiles holds only that subtree, so no Component key appears in it.
    EXPECT_EQ(part.out.find("Component"), std::string::npos);
    EXPECT_NE(part.out.find("\\TestProfile0\\Results\\DUT0\\Result0]\r\n"), std::string::npos);

    std::string exported = writeImport("all.reg", all.out);
    // Points path_ and OSTREL_REGISTRY at a new hive file in the same folder. The import then
    // fills that file, and readRaw reads it instead of the first one.
    std::string firstHive = path_;
    path_ = dir_ + "/second.reg";
    ::setenv("OSTREL_REGISTRY", path_.c_str(), 1);
    ASSERT_EQ(run({"import", exported}).status, 0);
    // Importing the export into an empty hive rebuilds the first hive byte for byte.
    EXPECT_EQ(readRaw(), readFile(firstHive));
}

TEST_F(StationReg, DamagedHiveIsReportedWithItsLineAndLeftAlone) {
    writeHive("[Component1]\n\"Enabled\"=dword:zz\n");
    std::string before = readRaw();
    // Every command refuses a damaged hive: the read-only ones, set, and an import that would
    // otherwise rewrite it.
    const std::vector<std::vector<std::string>> commands = {{"list", "Component1"},
                                                            {"get", "Component1", "Enabled"},
                                                            {"export"},
                                                            {"set", "Component1", "Enabled", "dword:1"},
                                                            {"import", EXAMPLE_STATION_REG}};
    for (const auto& args : commands) {
        ToolRun r = run(args);
        EXPECT_EQ(r.status, 1) << args[0];
        // The message quotes the hive's path as set in OSTREL_REGISTRY.
        EXPECT_NE(r.err.find("'" + path_ + "' is damaged at line 4: bad dword"), std::string::npos)
            << args[0] << ": " << r.err;
    }
    EXPECT_EQ(readRaw(), before);
}

} // namespace
