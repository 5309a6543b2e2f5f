// The JSON reader: what it accepts, what it builds, and that a damaged or
// hostile document is refused with a place instead of read halfway.
#include "platform/Json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::JsonValue;
using platform::parseJson;

TEST(Json, ReadsAWholeDocument) {
    JsonValue doc;
    std::string error;
    ASSERT_TRUE(parseJson(R"( {"a": [1, -2.5e3, 0.125], "b": {"c": "x\"y\u00e9\n"}, "d": true, "e": null} )",
                          doc, error))
        << error;
    ASSERT_EQ(doc.kind, JsonValue::Kind::object);
    const JsonValue* a = doc.find("a");
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->items.size(), 3u);
    EXPECT_EQ(a->items[0].number, 1.0);
    // -2.5e3 is the mantissa -2.5 times 10^3, giving -2500.
    EXPECT_EQ(a->items[1].number, -2500.0);
    EXPECT_EQ(a->items[2].number, 0.125);
    const JsonValue* c = doc.find("b")->find("c");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->text, "x\"y\xC3\xA9\n");
    EXPECT_TRUE(doc.find("d")->boolean);
    EXPECT_EQ(doc.find("e")->kind, JsonValue::Kind::null);
    EXPECT_EQ(doc.find("missing"), nullptr);
    // A float written with nine significant digits comes back to the same bits.
    ASSERT_TRUE(parseJson("9.00000032e-06", doc, error));
    // The parsed double is narrowed to float and compared with the compiler's own float literal,
    // so the digits must round to the same float both ways.
    EXPECT_EQ(static_cast<float>(doc.number), 9.00000032e-06f);
}

TEST(Json, DamagedDocumentsAreRefusedWithTheirPlace) {
    struct Case {
        std::string text;
        const char* mentions;
    };
    // Each case pairs a refused document with a phrase its error must contain. The place is
    // counted from 1: in {\n  "a": tru\n} the second line has two spaces, "a", the colon and a
    // space, so tru starts at column 8. 100 opening brackets must exceed the reader's depth limit.
    const std::vector<Case> cases = {
        {"", "ends too early"},
        {R"({"a": 1)", "ends too early"},
        {R"({"a": "abc)", "ends inside a string"},
        {R"({"a": 1} x)", "text after the end"},
        {R"({"a": 1, "a": 2})", "repeated"},
        {R"({"a": 01})", "',' or '}'"},
        {R"([1.])", "after the point"},
        {R"([1e])", "exponent"},
        {R"([1e999])", "out of range"},
        {R"([NaN])", "not a JSON value"},
        {R"([+1])", "not a JSON value"},
        {R"(["\x"])", "unknown escape"},
        {R"(["\ud800"])", "unpaired surrogate"},
        {"[\"a\tb\"]", "control character"},
        {"{\n  \"a\": tru\n}", "line 2, column 8"},
        {std::string(100, '[') + std::string(100, ']'), "nested too deeply"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        JsonValue doc;
        // A kind the parser would never leave on failure, so the last check proves a refused
        // document did not overwrite doc.
        doc.kind = JsonValue::Kind::string;
        std::string error;
        EXPECT_FALSE(parseJson(c.text, doc, error));
        EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
        EXPECT_EQ(doc.kind, JsonValue::Kind::string) << "a refused document leaves the output alone";
    }
}

} // namespace
