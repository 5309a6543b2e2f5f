/*
 * Checks HiveTree and parseHiveText, which read and write registry export text. Input may be
 * regedit 5.00 text, UTF-16LE with a byte-order mark, or REGEDIT4 with LF ends, and parse errors
 * carry their line. Keys and value names match without case but keep their first spelling. Parents
 * of a key exist without a section of their own, and merges create, replace and delete as regedit
 * does. Comments and blank lines keep their places when values change. Written text uses CRLF, at
 * most 80 columns, and start and end marker lines; a file missing its end line counts as cut
 * short.
 */
#include "core/HiveTree.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Every key in the tests sits at or below this path.
const std::string rootKeyPath = "HKEY_CURRENT_USER\\Software\\OSTREL RAZEZAV\\OSTREL Test";

// EXPECT rather than ASSERT, so a failed parse is recorded with its line and message and the test
// goes on with whatever tree fromText left.
HiveTree parseOk(const std::string& text) {
    HiveTree tree;
    HiveParseError error;
    EXPECT_TRUE(HiveTree::fromText(text, tree, error)) << "line " << error.line << ": " << error.message;
    return tree;
}

// Returns the error so callers can check its line and message.
HiveParseError parseFails(const std::string& text) {
    HiveTree tree;
    HiveParseError error;
    EXPECT_FALSE(HiveTree::fromText(text, tree, error)) << text;
    return error;
}

// UTF-16LE with a byte-order mark, as regedit 5.00 writes its exports.
std::string toUtf16Le(const std::string& utf8) {
    // Byte-order mark first, in little-endian order.
    std::string out = "\xFF\xFE";
    // Expects well-formed UTF-8. The lead byte's high bits give the sequence length and keep its
    // payload bits, and each continuation byte adds six more; e.g. C3 BC gives (0x03 << 6) | 0x3C
    // = 0xFC.
    for (std::size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        std::uint32_t cp = c;
        std::size_t len = 1;
        if (c >= 0xF0) {
            cp = c & 0x07, len = 4;
        } else if (c >= 0xE0) {
            cp = c & 0x0F, len = 3;
        } else if (c >= 0xC0) {
            cp = c & 0x1F, len = 2;
        }
        for (std::size_t k = 1; k < len; ++k) {
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        }
        i += len;
        // Each 16-bit unit goes out low byte first.
        auto unit = [&](std::uint32_t u) {
            out += static_cast<char>(u & 0xFF);
            out += static_cast<char>(u >> 8);
        };
        // Code points from 0x10000 up become a surrogate pair. After subtracting 0x10000, the high
        // ten bits go on 0xD800 and the low ten on 0xDC00, so 0x10000 itself becomes D800 DC00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            unit(0xD800 + (cp >> 10));
            unit(0xDC00 + (cp & 0x3FF));
        } else {
            unit(cp);
        }
    }
    return out;
}

// One key with ten values, one per form the parser knows: the default "@", an escaped string, an
// empty string, two dwords, plain hex over three lines, empty hex, hex(2), hex(7) and hex(b). The
// Blob lines hold 22, 25 and 3 bytes, so byte 22 is the first on the second line and byte 49 the
// last.
const std::string everyKind =
    "Windows Registry Editor Version 5.00\r\n"
    "\r\n"
    "[" +
    rootKeyPath +
    "\\Component3]\r\n"
    "@=\"default\"\r\n"
    "\"Path\"=\"C:\\\\Station\\\\\\\"quoted\\\"\"\r\n"
    "\"Empty\"=\"\"\r\n"
    "\"Enabled\"=dword:0000002a\r\n"
    "\"Max\"=dword:ffffffff\r\n"
    "\"Blob\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,\\\r\n"
    "  16,17,18,19,1a,1b,1c,1d,1e,1f,20,21,22,23,24,25,26,27,28,29,2a,2b,2c,2d,2e,\\\r\n"
    "  2f,30,ff\r\n"
    "\"NoBytes\"=hex:\r\n"
    "\"Expand\"=hex(2):25,00,41,00,00,00\r\n"
    "\"Multi\"=hex(7):61,00,00,00,62,00,00,00,00,00\r\n"
    "\"Qword\"=hex(b):01,00,00,00,00,00,00,00\r\n"
    "\r\n";

// "@" is stored under the empty name; in Path each doubled backslash becomes one backslash and
// each escaped quote a quote.
TEST(HiveFile, ReadsEveryValueKind) {
    HiveTree tree = parseOk(everyKind);
    const HiveKey* key = tree.findKey(rootKeyPath + "\\Component3");
    ASSERT_NE(key, nullptr);
    ASSERT_EQ(key->values.size(), 10u);

    EXPECT_EQ(key->findValue("")->text, "default");
    EXPECT_EQ(key->findValue("Path")->text, "C:\\Station\\\"quoted\"");
    EXPECT_EQ(key->findValue("Empty")->text, "");
    EXPECT_EQ(key->findValue("Enabled")->dword, 42u);
    EXPECT_EQ(key->findValue("Max")->dword, 0xFFFFFFFFu);

    const HiveValue* blob = key->findValue("Blob");
    ASSERT_EQ(blob->bytes.size(), 50u);
    // Plain hex reports registry type 3 and hex(n) reports n, so hex(b) gives 11.
    EXPECT_EQ(blob->registryType(), 3u);
    EXPECT_EQ(blob->bytes[22], 0x16);
    EXPECT_EQ(blob->bytes[49], 0xFF);
    EXPECT_TRUE(key->findValue("NoBytes")->bytes.empty());

    EXPECT_EQ(key->findValue("Expand")->registryType(), 2u);
    EXPECT_EQ(key->findValue("Qword")->registryType(), 11u);
    // Text kinds held as UTF-16 come out of a query as narrow text.
    EXPECT_EQ(key->findValue("Expand")->queryBytes(), std::string("%A\0", 3));
}

TEST(HiveFile, EveryKindRoundTripsThroughTheWrittenText) {
    HiveTree first = parseOk(everyKind);
    std::string written = first.serialise();
    // Our start line takes the place of the blank line after the header, and
    // our end line closes the file.
    const std::string keys = everyKind.substr(everyKind.find("\r\n\r\n") + 4);
    EXPECT_EQ(written, "Windows Registry Editor Version 5.00\r\n" + std::string(hiveStartMarker()) + "\r\n" +
                           keys + std::string(hiveEndMarker()) + "\r\n")
        << "regedit's own layout is kept, long hex lines included";

    // Reading the written text back gives equal values and the same text again, so writing is
    // stable.
    HiveTree second = parseOk(written);
    ASSERT_EQ(second.keys().size(), 1u);
    EXPECT_EQ(second.keys()[0].values, first.keys()[0].values);
    EXPECT_EQ(second.serialise(), written);
}

// 260 bytes force the hex value over several lines. The loop checks that every LF follows a CR and
// that each line, CR excluded, has at most 80 characters; the bytes are then read back.
TEST(HiveFile, WrittenLinesUseCrLfAndStayWithinEightyColumns) {
    HiveTree tree;
    HiveKey& key = tree.ensureKey(rootKeyPath + "\\Component0");
    key.setValue(HiveValue::makeBinary("Calibration", std::vector<std::uint8_t>(260, 0xAB)));
    key.setValue(HiveValue::makeString("Text", "x"));
    std::string text = tree.serialise();
    std::size_t start = 0;
    for (std::size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', start)) {
        ASSERT_GT(nl, 0u);
        EXPECT_EQ(text[nl - 1], '\r') << "bare LF at " << nl;
        // nl - start - 1 is the line's length without its CR.
        EXPECT_LE(nl - start - 1, 80u) << text.substr(start, nl - start);
        start = nl + 1;
    }
    EXPECT_EQ(parseOk(text).findKey(rootKeyPath + "\\Component0")->findValue("Calibration")->bytes.size(),
              260u);
}

// The parser must spot the byte-order mark and return the text as UTF-8. The four-byte character
// passes through a surrogate pair on the way, and the hex continuation must work in UTF-16 too.
TEST(HiveFile, ImportsUtf16LeWithByteOrderMark) {
    std::string utf8 = "Windows Registry Editor Version 5.00\r\n\r\n"
                       "[" +
                       rootKeyPath +
                       "\\Users]\r\n"
                       "\"User0\"=\"M\xC3\xBCller\"\r\n"
                       "\"User1\"=\"\xF0\x9F\x98\x80\"\r\n"
                       "\"Count\"=dword:00000002\r\n"
                       "\"Raw\"=hex:de,ad,\\\r\n"
                       "  be,ef\r\n\r\n";
    HiveTree tree = parseOk(toUtf16Le(utf8));
    const HiveKey* key = tree.findKey(rootKeyPath + "\\Users");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->findValue("User0")->text, "M\xC3\xBCller");
    EXPECT_EQ(key->findValue("User1")->text, "\xF0\x9F\x98\x80");
    EXPECT_EQ(key->findValue("Count")->dword, 2u);
    EXPECT_EQ(key->findValue("Raw")->bytes, (std::vector<std::uint8_t>{0xDE, 0xAD, 0xBE, 0xEF}));
}

// REGEDIT4 with bare LF and a comment line parses and is written back under the 5.00 header; rfind
// at 0 is a prefix test.
TEST(HiveFile, ImportsRegedit4WithUnixLineEnds) {
    HiveTree tree = parseOk("REGEDIT4\n\n"
                            "; exported from an old station\n"
                            "[" +
                            rootKeyPath +
                            "]\n"
                            "\"StationID\"=\"Line 3\"\n"
                            "\"MaximumStroke\"=\"50.0\"\n"
                            "\"Bytes\"=hex:01,02\n");
    const HiveKey* key = tree.findKey(rootKeyPath);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->findValue("StationID")->text, "Line 3");
    EXPECT_EQ(key->findValue("Bytes")->bytes.size(), 2u);
    EXPECT_EQ(tree.serialise().rfind("Windows Registry Editor Version 5.00\r\n", 0), 0u);
}

TEST(HiveFile, DamageIsReportedWithItsLine) {
    struct Case {
        std::string text;
        int line;
        std::string message;
    };
    const std::string h = "Windows Registry Editor Version 5.00\r\n\r\n";
    const std::string k = "[" + rootKeyPath + "]\r\n";
    const Case cases[] = {
        {"Windows Registry Editor Version 4.00\r\n", 1, "not a registry file"},
        {"\r\n[" + rootKeyPath + "]\r\n", 2, "not a registry file"},
        {"", 1, "no header"},
        {h + "\"Orphan\"=dword:00000001\r\n", 3, "before any [key]"},
        {h + k + "\"Name\"=\"no end\r\n", 4, "string without a closing"},
        {h + k + "\"Name=\"x\"\r\n", 4, "missing '='"},
        {h + k + "\"Name\"=dword:123456789\r\n", 4, "bad dword"},
        {h + k + "\"Name\"=dword:\r\n", 4, "bad dword"},
        {h + k + "\"Name\"=hex:01,zz\r\n", 4, "bad hex byte 'zz'"},
        {h + k + "\"Name\"=hex:01,,02\r\n", 4, "bad hex byte ''"},
        {h + k + "\"Name\"=hex:01,02,\\\r\n  03,4g5\r\n", 5, "bad hex byte '4g5'"},
        {h + k + "\"Name\"=hex:01,\\\r\n", 4, "past the end"},
        {h + k + "\"Name\"=hex(zz):01\r\n", 4, "bad hex(n)"},
        {h + k + "\"Name\"=qword:1\r\n", 4, "unknown value type"},
        {h + k + "\"Name\"=\"a\"junk\r\n", 4, "after the string"},
        {h + "[" + rootKeyPath + "\r\n", 3, "closing ']'"},
        {h + "[]\r\n", 3, "empty key name"},
        {h + k + "garbage\r\n", 4, "unexpected text"},
        {h + "[-" + rootKeyPath + "]\r\n\"x\"=\"y\"\r\n", 4, "being deleted"},
    };
    for (const Case& c : cases) {
        HiveParseError error = parseFails(c.text);
        EXPECT_EQ(error.line, c.line) << c.text;
        EXPECT_NE(error.message.find(c.message), std::string::npos) << c.text << " -> " << error.message;
    }
}

// The second section names the same key in other case and adds to it. The path keeps the first
// spelling, "comport" overwrites "COMPort" in place under the old name, and Retries is appended.
TEST(HiveFile, KeysAndValuesCompareWithoutCaseButKeepTheirSpelling) {
    HiveTree tree = parseOk("Windows Registry Editor Version 5.00\r\n\r\n"
                            "[" +
                            rootKeyPath +
                            "\\Component17]\r\n"
                            "\"COMPort\"=dword:00000001\r\n\r\n"
                            "[" +
                            rootKeyPath +
                            "\\COMPONENT17]\r\n"
                            "\"comport\"=dword:00000004\r\n"
                            "\"Retries\"=dword:00000003\r\n");
    ASSERT_EQ(tree.keys().size(), 1u) << "a repeated section adds to the same key";
    const HiveKey* key = tree.findKey(rootKeyPath + "\\component17");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->path, rootKeyPath + "\\Component17");
    ASSERT_EQ(key->values.size(), 2u);
    EXPECT_EQ(key->values[0].name, "COMPort");
    EXPECT_EQ(key->values[0].dword, 4u);
    EXPECT_EQ(key->values[1].name, "Retries");
}

// Keys that appear only as ancestors exist but have no section. materialiseKey gives such a key
// one, placed before its descendants, and returns null for a path that is no ancestor. subkeyNames
// lists each direct child once, in order.
TEST(HiveFile, ParentsOfAKeyExistAndGetTheirSectionBeforeTheirChildren) {
    HiveTree tree = parseOk("Windows Registry Editor Version 5.00\r\n\r\n"
                            "[" +
                            rootKeyPath +
                            "\\Component1]\r\n\r\n"
                            "[" +
                            rootKeyPath + "\\TestProfiles\\TestProfile0\\Results\\DUT0\\Result0]\r\n");
    EXPECT_TRUE(tree.keyExists(rootKeyPath + "\\TestProfiles\\TestProfile0"));
    EXPECT_TRUE(tree.keyExists(rootKeyPath));
    EXPECT_EQ(tree.findKey(rootKeyPath + "\\TestProfiles"), nullptr);
    EXPECT_FALSE(tree.keyExists(rootKeyPath + "\\TestProfiles\\TestProfile1"));
    EXPECT_FALSE(tree.keyExists(rootKeyPath + "\\TestProf"));

    HiveKey* made = tree.materialiseKey(rootKeyPath + "\\TestProfiles\\TestProfile0");
    ASSERT_NE(made, nullptr);
    made->setValue(HiveValue::makeDword("Enabled", 1));
    ASSERT_EQ(tree.keys().size(), 3u);
    EXPECT_EQ(tree.keys()[1].path, rootKeyPath + "\\TestProfiles\\TestProfile0");
    EXPECT_EQ(tree.materialiseKey(rootKeyPath + "\\Nowhere"), nullptr);
    EXPECT_EQ(tree.subkeyNames(rootKeyPath), (std::vector<std::string>{"Component1", "TestProfiles"}));
}

// Value names match without case, so "a" replaces A's value in place, keeping name and position
// and taking the new type. "=-" deletes C and D is appended. "[-...]" removes Component2 with its
// subkey, and the new Component9 goes last.
TEST(HiveFile, MergeCreatesDeletesAndReplacesAsRegeditDoes) {
    HiveTree tree = parseOk("Windows Registry Editor Version 5.00\r\n\r\n"
                            "[" +
                            rootKeyPath +
                            "\\Component1]\r\n"
                            "\"A\"=dword:00000001\r\n"
                            "\"B\"=\"keep\"\r\n"
                            "\"C\"=\"drop\"\r\n\r\n"
                            "[" +
                            rootKeyPath +
                            "\\Component2]\r\n\r\n"
                            "[" +
                            rootKeyPath +
                            "\\Component2\\OverlaidDevice]\r\n\r\n"
                            "[" +
                            rootKeyPath + "\\Component3]\r\n");
    HiveDocument import;
    HiveParseError error;
    ASSERT_TRUE(parseHiveText("Windows Registry Editor Version 5.00\r\n\r\n"
                              "[" +
                                  rootKeyPath +
                                  "\\component1]\r\n"
                                  "\"a\"=\"now text\"\r\n"
                                  "\"C\"=-\r\n"
                                  "\"D\"=dword:00000004\r\n\r\n"
                                  "[-" +
                                  rootKeyPath +
                                  "\\Component2]\r\n\r\n"
                                  "[" +
                                  rootKeyPath +
                                  "\\Component9]\r\n"
                                  "\"New\"=\"yes\"\r\n",
                              import, error));
    tree.merge(import);

    const HiveKey* one = tree.findKey(rootKeyPath + "\\Component1");
    ASSERT_NE(one, nullptr);
    ASSERT_EQ(one->values.size(), 3u);
    EXPECT_EQ(one->values[0].name, "A");
    EXPECT_EQ(one->values[0].text, "now text");
    EXPECT_EQ(one->values[1].text, "keep");
    EXPECT_EQ(one->values[2].name, "D");
    EXPECT_FALSE(tree.keyExists(rootKeyPath + "\\Component2"));
    EXPECT_FALSE(tree.keyExists(rootKeyPath + "\\Component2\\OverlaidDevice"));
    ASSERT_EQ(tree.keys().size(), 3u);
    EXPECT_EQ(tree.keys()[2].path, rootKeyPath + "\\Component9");
}

// exportSubtree takes the key and its descendants by whole path segment, so Component10 stays out.
// Parsing the export and exporting again gives the same text, and merging it back changes nothing.
TEST(HiveFile, ExportOfASubtreeImportsBackUnchanged) {
    HiveTree tree = parseOk("Windows Registry Editor Version 5.00\r\n\r\n"
                            "[" +
                            rootKeyPath +
                            "\\Component1]\r\n\"A\"=dword:00000001\r\n\r\n"
                            "[" +
                            rootKeyPath +
                            "\\Component10]\r\n\"B\"=\"not below Component1\"\r\n\r\n"
                            "[" +
                            rootKeyPath + "\\Component1\\OverlaidDevice]\r\n\"C\"=hex:01\r\n");
    std::string exported = tree.exportSubtree(rootKeyPath + "\\Component1");
    EXPECT_EQ(exported.find("Component10"), std::string::npos);

    HiveTree copy = parseOk(exported);
    ASSERT_EQ(copy.keys().size(), 2u);
    EXPECT_EQ(copy.exportSubtree(rootKeyPath + "\\Component1"), exported);

    HiveDocument again;
    HiveParseError error;
    ASSERT_TRUE(parseHiveText(exported, again, error));
    std::string before = tree.serialise();
    tree.merge(again);
    EXPECT_EQ(tree.serialise(), before);
}

// A hive kept by hand: notes above keys and values, blank lines, forms our
// own writer would not use (short dword, spaces), and notes at the end.
const std::string handWritten = "Windows Registry Editor Version 5.00\r\n"
                                "\r\n"
                                "; Bench 3: modems on the front panel\r\n"
                                "\r\n"
                                "[" +
                                rootKeyPath +
                                "]\r\n"
                                "\"StationID\"=\"ZLT-3\"\r\n"
                                "\r\n"
                                "\r\n"
                                "  ; HART link: the grey modem\r\n"
                                "[" +
                                rootKeyPath +
                                "\\Component17]\r\n"
                                "\"Enabled\"=dword:1\r\n"
                                "; port 2 is the one labelled B\r\n"
                                "\"COMPort\" = dword:00000002\r\n"
                                "\"Blob\"=hex:01,\\\r\n"
                                "    02\r\n"
                                "\r\n"
                                "; end of bench 3\r\n";

// Replaces the first match only; a missing match fails the check and returns the text unchanged.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// A hand-written file as our writer puts it out: the start line in place of
// the blank line after the header, the end line last.
std::string framed(const std::string& text) {
    return replaced(text, "Version 5.00\r\n\r\n",
                    "Version 5.00\r\n" + std::string(hiveStartMarker()) + "\r\n") +
           std::string(hiveEndMarker()) + "\r\n";
}

// Resumes one past each hit, so overlapping matches count too.
std::size_t occurrences(const std::string& text, std::string_view what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

// With nothing changed, the hand-written text comes back framed and otherwise unchanged. A changed
// value rewrites only its own line, in the writer's form (no spaces, eight-digit dword) under its
// first spelling. An equal value leaves even non-standard text alone. A new value follows the
// key's last value, before the blank line and closing comment.
TEST(HiveFile, CommentsAndBlankLinesStayWhereTheyStand) {
    HiveTree tree = parseOk(handWritten);
    const std::string unchanged = framed(handWritten);
    EXPECT_EQ(tree.serialise(), unchanged) << "nothing changed, nothing moves";

    const std::string component = rootKeyPath + "\\Component17";
    struct Case {
        const char* what;
        HiveValue value;
        std::string expected;
    };
    const Case cases[] = {
        {"changed value: only its line", HiveValue::makeDword("comport", 4),
         replaced(unchanged, "\"COMPort\" = dword:00000002", "\"COMPort\"=dword:00000004")},
        {"same value again: nothing", HiveValue::makeDword("COMPort", 2), unchanged},
        {"same multi-line value again: nothing", HiveValue::makeBinary("Blob", {1, 2}), unchanged},
        {"changed multi-line value", HiveValue::makeBinary("Blob", {3}),
         replaced(unchanged, "\"Blob\"=hex:01,\\\r\n    02", "\"Blob\"=hex:03")},
        {"new value: after the key's last value", HiveValue::makeString("Retries", "3"),
         replaced(unchanged, "    02\r\n", "    02\r\n\"Retries\"=\"3\"\r\n")},
    };
    for (const Case& c : cases) {
        // Each case starts from an untouched copy of the parsed tree.
        HiveTree copy = tree;
        copy.findKey(component)->setValue(c.value);
        EXPECT_EQ(copy.serialise(), c.expected) << c.what;
        // Each result must also survive a read and write unchanged.
        EXPECT_EQ(parseOk(copy.serialise()).serialise(), c.expected) << c.what << ": read back";
    }

    HiveTree removed = tree;
    // Removal drops the value's line and the comment line directly above it, and nothing else.
    ASSERT_TRUE(removed.findKey(component)->removeValue("COMPort"));
    EXPECT_EQ(removed.serialise(),
              replaced(unchanged, "; port 2 is the one labelled B\r\n\"COMPort\" = dword:00000002\r\n", ""))
        << "a deleted value takes its note along";
}

// The frame lines are written by the writer every time; read back they are
// not notes, so a file read and written again has each exactly once, also
// when a hand-edited file carries a stray copy.
TEST(HiveFile, FrameLinesAreNeverKeptAsNotes) {
    const std::string ours = parseOk(handWritten).serialise();
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"written by us", ours},
        {"written by us twice over", parseOk(ours).serialise()},
        {"a stray end line among the notes",
         replaced(ours, "; end of bench 3\r\n",
                  "; end of bench 3\r\n" + std::string(hiveEndMarker()) + "\r\n")},
        {"a stray start line before a key",
         replaced(ours, "  ; HART link", std::string(hiveStartMarker()) + "\r\n  ; HART link")},
    };
    for (const Case& c : cases) {
        const std::string again = parseOk(c.text).serialise();
        EXPECT_EQ(again, ours) << c.what;
        EXPECT_EQ(occurrences(again, hiveStartMarker()), 1u) << c.what;
        EXPECT_EQ(occurrences(again, std::string(hiveEndMarker()) + "\r\n"), 1u) << c.what;
    }

    // Notes do not hide a cut: without its end line the file is still damaged.
    HiveDocument doc;
    HiveParseError error;
    // Drops the end marker and its CR LF, so the file ends in its last note.
    const std::string cut = ours.substr(0, ours.size() - hiveEndMarker().size() - 2);
    EXPECT_FALSE(parseHiveText(cut, doc, error));
    EXPECT_NE(error.message.find("cut short"), std::string::npos) << error.message;
}

// An existing key keeps its own comment and ignores the import's; only its changed value line is
// rewritten. A new key brings its comment and a blank line and goes after the last key's values,
// ahead of the file's closing comment.
TEST(HiveFile, ImportedKeysBringTheirCommentsAndExistingOnesKeepTheirs) {
    HiveTree tree = parseOk(handWritten);
    HiveDocument update;
    HiveParseError error;
    ASSERT_TRUE(parseHiveText("Windows Registry Editor Version 5.00\r\n\r\n"
                              "; replaces the grey modem\r\n"
                              "[" +
                                  rootKeyPath +
                                  "\\Component17]\r\n"
                                  "\"COMPort\"=dword:00000005\r\n\r\n"
                                  "; the new meter\r\n"
                                  "[" +
                                  rootKeyPath + "\\Component9]\r\n\"Enabled\"=dword:00000001\r\n",
                              update, error))
        << error.message;
    tree.merge(update);
    std::string expected =
        replaced(framed(handWritten), "\"COMPort\" = dword:00000002", "\"COMPort\"=dword:00000005");
    expected = replaced(expected, "    02\r\n",
                        "    02\r\n\r\n; the new meter\r\n[" + rootKeyPath +
                            "\\Component9]\r\n\"Enabled\"=dword:00000001\r\n");
    EXPECT_EQ(tree.serialise(), expected);
}

// In REGEDIT4, the text kinds given in hex are single-byte text. queryBytes returns them as UTF-8,
// taking valid UTF-8 as it is and converting other bytes one by one, while plain hex stays raw.
// Written as 5.00 they become UTF-16LE, each byte followed by 00 in the Ports line, and read back
// to the same bytes.
TEST(HiveFile, Regedit4TextKindsInHexAreSingleByteText) {
    HiveTree tree = parseOk("REGEDIT4\r\n\r\n"
                            "[" +
                            rootKeyPath +
                            "]\r\n"
                            "\"Path\"=hex(2):25,53,54,41,54,49,4f,4e,25,5c,6c,6f,67,00\r\n"
                            "\"Ports\"=hex(7):43,4f,4d,31,00,43,4f,4d,32,00,00\r\n"
                            "\"Name\"=hex(1):4d,c3,bc,00\r\n"
                            "\"Latin\"=hex(1):4d,fc,00\r\n"
                            "\"Raw\"=hex:4d,00\r\n");
    const HiveKey* key = tree.findKey(rootKeyPath);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->findValue("Path")->queryBytes(), std::string("%STATION%\\log\0", 14));
    EXPECT_EQ(key->findValue("Ports")->queryBytes(), std::string("COM1\0COM2\0\0", 11));
    EXPECT_EQ(key->findValue("Name")->queryBytes(), std::string("M\xC3\xBC\0", 4)) << "valid UTF-8";
    EXPECT_EQ(key->findValue("Latin")->queryBytes(), std::string("M\xC3\xBC\0", 4)) << "byte 0xfc is U+00FC";
    EXPECT_EQ(key->findValue("Raw")->queryBytes(), std::string("M\0", 2)) << "binary stays as it is";

    // Written as 5.00, the text kinds are UTF-16LE and read back the same.
    std::string written = tree.serialise();
    EXPECT_NE(written.find("\"Ports\"=hex(7):43,00,4f,00,4d,00,31,00,00,00,43,00"), std::string::npos)
        << written;
    HiveTree again = parseOk(written);
    for (const char* name : {"Path", "Ports", "Name", "Latin", "Raw"}) {
        EXPECT_EQ(again.findKey(rootKeyPath)->findValue(name)->queryBytes(),
                  key->findValue(name)->queryBytes())
            << name;
    }
}

} // namespace
