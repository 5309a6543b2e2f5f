/*
 * Tests the host text layer. formatHostText renders a printf-like text against typed HostArg
 * values. It puts <?> in place of any conversion that has no argument, has one of the wrong kind,
 * or is refused. A global string table resolves numbered texts from registered entries first, then
 * an installed provider, then built-in defaults. formatHostMessage combines the table with the
 * formatter, and componentSlotDisplayName takes slot names from the same table.
 */
#include "core/HostStrings.h"
#include "core/ComponentSlots.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

// One row of the formatting table: the format text, the arguments in order, and the exact output
// expected.
struct FormatCase {
    const char* text;
    std::vector<HostArg> args;
    const char* expected;
};

// Lets gtest name a failing parameter by its format text instead of dumping the struct's bytes.
void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class HostFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(HostFormat, RendersEachConversionOrAMarker) {
    const FormatCase& c = GetParam();
    EXPECT_EQ(formatHostText(c.text, std::span<const HostArg>(c.args)), c.expected) << "text: " << c.text;
}

// A named std::string, so one row checks that an owned string formats the same as a literal and a
// string_view.
const std::string ownedText = "owned";

// An argument's own width counts: -1 read by %u is 4294967295 as an int but 18446744073709551615
// as a long long. A mismatched or refused conversion still takes one argument, so in "%*d|%d" the
// 3 goes to the marker and the 4 prints. %n, %p, unknown letters, star widths and precisions,
// positional forms, a width of 99999, a precision of 600 and a dangling % all become <?>. Surplus
// arguments are ignored.
INSTANTIATE_TEST_SUITE_P(
    Table, HostFormat,
    ::testing::Values(
        // Matching arguments, with flags, widths and precisions.
        FormatCase{"Value %d of %i", {42, -7}, "Value 42 of -7"},
        FormatCase{"%5.2f|%-4d|%s|", {3.14159, 7, "ab"}, " 3.14|7   |ab|"},
        FormatCase{"%+d %05d % d", {3, -42, 9}, "+3 -0042  9"},
        FormatCase{"%x %X %#o %u", {255, 255, 8, 4000000000u}, "ff FF 010 4000000000"},
        FormatCase{"%u %x", {-1, -1}, "4294967295 ffffffff"},
        FormatCase{"%u", {static_cast<long long>(-1)}, "18446744073709551615"},
        FormatCase{"%ld %lu %hd",
                   {LLONG_MIN, std::uint64_t{UINT64_MAX}, short{-3}},
                   "-9223372036854775808 18446744073709551615 -3"},
        FormatCase{"%e %g %G %.3f", {1234.5, 1e-5, 2.5e20, 2.0f}, "1.234500e+03 1e-05 2.5E+20 2.000"},
        FormatCase{"%.3s|%-6s|%6s", {"abcdef", ownedText, std::string_view("xy")}, "abc|owned |    xy"},
        FormatCase{"%c%c", {'O', 75}, "OK"}, FormatCase{"100%% sure, %d%%", {5}, "100% sure, 5%"},
        FormatCase{"no conversions", {1, 2.0, "x"}, "no conversions"},
        // Wrong kinds: the argument is consumed, the rest stay in place.
        FormatCase{"%d", {"text"}, "<?>"}, FormatCase{"%s", {3}, "<?>"}, FormatCase{"%f", {1}, "<?>"},
        FormatCase{"%d", {1.0}, "<?>"}, FormatCase{"%c", {"A"}, "<?>"},
        FormatCase{"%s and %d", {2.0, 5}, "<?> and 5"},
        // Missing arguments.
        FormatCase{"%d %s", {1}, "1 <?>"}, FormatCase{"Error = %d", {}, "Error = <?>"},
        // Conversions that never reach the C library.
        FormatCase{"%n|%p|%k", {1, 2, 3}, "<?>|<?>|<?>"}, FormatCase{"%*d|%d", {3, 4}, "<?>|4"},
        FormatCase{"%.*f|%d", {3, 4}, "<?>|4"}, FormatCase{"%1$d|%d", {3, 4}, "<?>|4"},
        FormatCase{"[%99999d]", {1}, "[<?>]"}, FormatCase{"[%.600f]", {1.0}, "[<?>]"},
        FormatCase{"trailing %", {1}, "trailing <?>"}, FormatCase{"trailing %-5", {}, "trailing <?>"}));

// The string table is global, so it is cleared both before and after each test to keep
// registrations and providers from leaking into other tests.
class HostStringsTable : public ::testing::Test {
protected:
    void SetUp() override { resetHostStrings(); }
    void TearDown() override { resetHostStrings(); }
};

// A registered text beats the provider, and the provider beats the built-in default. Ids the
// provider declines, such as 13, fall through to the default. After the reset the provider is gone
// and findHostString has nothing for 30.
TEST_F(HostStringsTable, RegisteredTextWinsOverProviderWhichWinsOverDefault) {
    EXPECT_EQ(hostString(29), "Motion Controller");
    setHostStringProvider([](unsigned id) -> std::optional<std::string> {
        if (id == 29 || id == 30) {
            return "provided " + std::to_string(id);
        }
        return std::nullopt;
    });
    EXPECT_EQ(hostString(29), "provided 29");
    EXPECT_EQ(hostString(30), "provided 30");
    EXPECT_EQ(hostString(13), "Power Supply") << "the provider's gaps fall back to the defaults";
    setHostString(29, "Achssteuerung");
    EXPECT_EQ(hostString(29), "Achssteuerung");
    resetHostStrings();
    EXPECT_EQ(hostString(29), "Motion Controller");
    EXPECT_FALSE(findHostString(30).has_value());
}

// The provider registers a text from inside the lookup, so the table must allow that re-entry. The
// second lookup for 4711 then finds the registered entry, which wins over the provider's "first".
TEST_F(HostStringsTable, ProviderMayRegisterTextsWhileBeingAsked) {
    setHostStringProvider([](unsigned id) -> std::optional<std::string> {
        setHostString(id, "cached");
        return "first";
    });
    EXPECT_EQ(hostString(4711), "first");
    EXPECT_EQ(hostString(4711), "cached");
}

// Arguments are matched to conversions in order. With (20, "34901"), %s gets an int, %d gets a
// string and %.1f has no argument left, so all three become <?>. Id 9 has a built-in text, and an
// id with no text anywhere renders as <host message N>.
TEST_F(HostStringsTable, FormatsByNumberAndShowsUnknownNumbers) {
    setHostString(500, "Board %s has %d channels (%.1f V)");
    EXPECT_EQ(formatHostMessage(500, std::string("34901"), 20, 10.0), "Board 34901 has 20 channels (10.0 V)");
    EXPECT_EQ(formatHostMessage(500, 20, "34901"), "Board <?> has <?> channels (<?> V)");
    EXPECT_EQ(formatHostMessage(9, "ClassFactory", "x.BRK", 2),
              "Error finding entry point 'ClassFactory' in library 'x.BRK'. Error = 2");
    EXPECT_EQ(formatHostMessage(98765, 1), "<host message 98765>");
}

// Numbers must keep the C locale's decimal point whatever the process locale is. The old locale is
// restored before the comparison, so a failing check cannot leave German formatting for later
// tests.
TEST_F(HostStringsTable, NumbersStayInTheCLocaleUnderAGermanLocale) {
    // Copied into a std::string because the next setlocale call may overwrite the buffer that
    // setlocale returns.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    // Installed by scripts/setup-deps.sh: missing, the test fails rather than passing unproven.
    ASSERT_TRUE(std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr ||
                std::setlocale(LC_ALL, "de_DE") != nullptr)
        << "German locale de_DE.UTF-8 missing: run scripts/setup-deps.sh";
    const std::string text = formatHostText("%.3f %g", {1.5, 0.25});
    std::setlocale(LC_ALL, previous.c_str());
    EXPECT_EQ(text, "1.500 0.25");
}

// A component slot number and the display name expected for it.
struct SlotCase {
    int slot;
    const char* name;
};

void PrintTo(const SlotCase& c, std::ostream* os) {
    *os << "slot " << c.slot;
}

class SlotNames : public HostStringsTable, public ::testing::WithParamInterface<SlotCase> {};

TEST_P(SlotNames, NameComesFromTheSlotTable) {
    EXPECT_EQ(componentSlotDisplayName(GetParam().slot), GetParam().name);
}

// With no provider these come from the built-in defaults. Slots 26, 30, 35 and -1 all yield the
// same not-available text, while 28 is a fixed name outside the table.
INSTANTIATE_TEST_SUITE_P(Table, SlotNames,
                         ::testing::Values(SlotCase{0, "Power Supply"}, SlotCase{2, "Motion Controller"},
                                           SlotCase{16, "Digital Input Card"}, SlotCase{17, "HART Link"},
                                           SlotCase{23, "Component Slot 23"}, SlotCase{26, "Not Available"},
                                           SlotCase{28, "Serial Relay Component"},
                                           SlotCase{29, "Agilent 34410A USB Multimeter"},
                                           SlotCase{30, "Not Available"}, SlotCase{31, "US Digital USB4-D"},
                                           SlotCase{32, "Disto Laser Distometer"}, SlotCase{33, "ProfiNet"},
                                           SlotCase{34, "Pelix"}, SlotCase{35, "Not Available"},
                                           SlotCase{-1, "Not Available"}));

// A provider that echoes every id shows that each slot name is looked up through the table by its
// resource number rather than held as a copy. Slots 26, 30 and 99 share resource 15, the
// not-available text.
TEST_F(HostStringsTable, SlotNamesFollowTheApplicationsTexts) {
    // Slot -> resource pairs; the application's text must show for each.
    const std::vector<std::pair<int, unsigned>> slots = {
        {0, 13},   {1, 14},   {2, 29},   {3, 44},   {4, 45},   {5, 70},   {6, 71},   {7, 72},
        {8, 73},   {9, 74},   {10, 75},  {11, 76},  {12, 77},  {13, 78},  {14, 111}, {15, 112},
        {16, 116}, {17, 170}, {18, 171}, {19, 190}, {20, 222}, {21, 244}, {22, 270}, {23, 155},
        {24, 325}, {25, 326}, {26, 15},  {27, 350}, {30, 15},  {99, 15}};
    setHostStringProvider(
        [](unsigned id) -> std::optional<std::string> { return "resource " + std::to_string(id); });
    for (const auto& [slot, resource] : slots) {
        EXPECT_EQ(componentSlotDisplayName(slot), "resource " + std::to_string(resource)) << "slot " << slot;
    }
    EXPECT_EQ(componentSlotDisplayName(28), "Serial Relay Component") << "fixed names are not resources";
}

} // namespace
