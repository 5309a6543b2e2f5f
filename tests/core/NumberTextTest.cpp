// Numbers in configuration text and command arguments: one table of texts
// read through the parser, the registry (single values and lists) and
// component command 2, which must all agree.
#include "TempHive.h"
#include "core/BaseComponent.h"
#include "core/DoubleArray.h"
#include "core/Registry.h"
#include "platform/Numbers.h"
#include "platform/Report.h"
#include "support/ReportCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// A configuration text and the value every reader must take from it: the leading decimal number,
// or 0.0 when none begins the text.
struct NumberText {
    const char* text;
    double value;
};

// Overflowing exponents such as 1e999 give the largest finite double of that sign instead of
// infinity; underflow such as 1e-999 gives 0.0.
constexpr double largestDouble = std::numeric_limits<double>::max();

// Texts as a technician might type them, and forms the C library would read
// but a decimal number is not ("nan", "inf", hex).
const NumberText numberTexts[] = {
    {"1.5", 1.5},
    {"  -2.5e-3 mm", -0.0025},
    {"\t+.25", 0.25},
    {"7.", 7.0},
    {"0012.50", 12.5},
    {".5e1", 5.0},
    {"1e3", 1000.0},
    {"3E-2x", 0.03},
    {"2e", 2.0},
    {"2e+", 2.0},
    {"5e-1.5", 0.5},
    {"1.2.3", 1.2},
    {"1,5", 1.0},
    {"nan", 0.0},
    {"NAN(123)", 0.0},
    {"-nan", 0.0},
    {"inf", 0.0},
    {"-Infinity", 0.0},
    {"0x10", 0.0},
    {"0x1p3", 0.0},
    {"-0X1A", -0.0},
    {".", 0.0},
    {"-", 0.0},
    {"++5", 0.0},
    {"- 5", 0.0},
    {"e5", 0.0},
    {"mm 5", 0.0},
    {"1e999", largestDouble},
    {"-1e999", -largestDouble},
    {"1e-999", 0.0},
};

// NaN and infinity are checked on their own, so either one fails with its own message as well as
// the value check.
void expectSame(double got, double want, const std::string& where) {
    EXPECT_FALSE(std::isnan(got)) << where;
    EXPECT_FALSE(std::isinf(got)) << where;
    EXPECT_DOUBLE_EQ(got, want) << where;
}

class NumberTextTest : public TempHive {
protected:
    platform::ReportCapture reports_;
};

// Each text is written as its own value N<i> and also joined into one semicolon list. No text
// contains a semicolon, so the list splits into exactly one element per text. The parser, single
// reads, list reads and command 2 must then all agree on every text.
TEST_F(NumberTextTest, EveryReaderTakesTheSameLeadingDecimalNumber) {
    std::string body = "[Component3]\n";
    std::string list;
    for (std::size_t i = 0; i < std::size(numberTexts); ++i) {
        body += "\"N" + std::to_string(i) + "\"=\"" + numberTexts[i].text + "\"\n";
        list += std::string(numberTexts[i].text) + ";";
    }
    body += "\"List\"=\"" + list + "\"\n";
    writeHive(body);

    Registry reg;
    ASSERT_EQ(reg.openComponentKey(3, 0), 1);
    DoubleArray listed;
    ASSERT_EQ(reg.readDoubleList("List", &listed, 0), 1);
    ASSERT_EQ(listed.getCount(), static_cast<int>(std::size(numberTexts)));

    for (std::size_t i = 0; i < std::size(numberTexts); ++i) {
        const NumberText& c = numberTexts[i];
        const std::string text = std::string("'") + c.text + "'";
        expectSame(platform::parseLeadingDouble(c.text), c.value, "parser " + text);
        expectSame(reg.getValueDouble("N" + std::to_string(i), 99.0, 0), c.value, "registry " + text);
        // Preset to 99.0, which no row expects, so an element that getAt leaves unset shows up.
        double element = 99.0;
        listed.getAt(static_cast<int>(i), element);
        expectSame(element, c.value, "list " + text);

        // A fresh component per text with resolution preset to 99.0, so a command that ignores its
        // text shows as 99.0 and not as the previous row's value.
        BaseComponent component;
        component.setResolution(99.0);
        component.executeCommand(2, c.text);
        expectSame(component.getResolution(), c.value, "command 2 " + text);
    }
    EXPECT_TRUE(reports_.messages().empty());
}

// EXPECT_EQ cannot tell -0.0 from 0.0, so the sign of the parsed "-0.0" is checked with signbit.
TEST(NumberTextParser, EmptyTextIsZeroAndTheSignOfZeroIsKept) {
    EXPECT_EQ(platform::parseLeadingDouble(""), 0.0);
    EXPECT_TRUE(std::signbit(platform::parseLeadingDouble("-0.0")));
}

} // namespace
