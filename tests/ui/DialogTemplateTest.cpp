/*
 * Tests the JSON readers for dialog templates and string tables. They check which fields are read
 * and what the defaults are, and that malformed input is refused with an error naming both the
 * source label passed in and the part at fault. The string-table tests also check lookup by number
 * and that a failed load keeps the entries already loaded.
 */
#include "platform/ui/DialogTemplate.h"
#include "platform/ui/StringTable.h"

#include <gtest/gtest.h>

#include <string>

using platform::ui::ControlKind;
using platform::ui::parseDialogTemplate;

namespace {

TEST(DialogTemplate, ReadsDialogAndControls) {
    // The numeric "name" is read as the string "122", and "label" becomes ControlKind::Static just
    // as "static" does. Each "rect" is x, y, width, height.
    const char* json = R"({
        "name": 122, "size": [227, 116], "font": {"name": "Arial", "size": 10}, "caption": "Pick",
        "style": ["WS_POPUP", "WS_CAPTION"],
        "controls": [
            {"id": -1, "kind": "label", "rect": [17, 15, 199, 20], "text": "Please select"},
            {"id": -1, "kind": "static", "rect": [1, 2, 3, 4]},
            {"id": 1089, "kind": "combobox", "rect": [78, 36, 61, 73], "style": ["CBS_DROPDOWN", "CBS_SORT"]},
            {"id": 1, "kind": "defbutton", "rect": [49, 70, 50, 14], "text": "OK"}
        ]})";
    std::string error;
    const auto t = parseDialogTemplate(json, "test", error);
    ASSERT_TRUE(t) << error;
    EXPECT_EQ(t->name, "122");
    EXPECT_EQ(t->width, 227);
    EXPECT_EQ(t->height, 116);
    EXPECT_EQ(t->fontName, "Arial");
    EXPECT_EQ(t->fontPointSize, 10);
    EXPECT_EQ(t->caption, "Pick");
    EXPECT_TRUE(t->hasStyle("WS_CAPTION"));
    ASSERT_EQ(t->controls.size(), 4u);
    EXPECT_EQ(t->controls[0].kind, ControlKind::Static);
    EXPECT_EQ(t->controls[0].text, "Please select");
    // control(id) finds a control by its template id and returns nullptr for an unknown one.
    const auto* combo = t->control(1089);
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->kind, ControlKind::ComboBox);
    EXPECT_EQ(combo->x, 78);
    EXPECT_EQ(combo->y, 36);
    EXPECT_EQ(combo->width, 61);
    EXPECT_EQ(combo->height, 73);
    EXPECT_TRUE(combo->hasStyle("CBS_SORT"));
    EXPECT_FALSE(combo->hasStyle("CBS_DROPDOWNLIST"));
    EXPECT_EQ(t->control(1)->kind, ControlKind::DefaultButton);
    EXPECT_EQ(t->control(4711), nullptr);
}

// With no "font" key, the dialog gets MS Shell Dlg at 8 points; with no "controls" key, the list
// is empty.
TEST(DialogTemplate, DefaultsToTheDialogFont) {
    std::string error;
    const auto t = parseDialogTemplate(R"({"name": "X", "size": [10, 10]})", "test", error);
    ASSERT_TRUE(t) << error;
    EXPECT_EQ(t->fontName, "MS Shell Dlg");
    EXPECT_EQ(t->fontPointSize, 8);
    EXPECT_TRUE(t->controls.empty());
}

struct BadTemplate {
    const char* json;
    const char* expected; // part of the error text
};

// Each BadTemplate must be refused, with the source label "dialogs/T.json" and its expected
// fragment both present in the error.
class DialogTemplateErrors : public testing::TestWithParam<BadTemplate> {};

TEST_P(DialogTemplateErrors, AreReportedWithTheirPlace) {
    std::string error;
    const auto t = parseDialogTemplate(GetParam().json, "dialogs/T.json", error);
    EXPECT_FALSE(t);
    EXPECT_NE(error.find("dialogs/T.json"), std::string::npos) << error;
    EXPECT_NE(error.find(GetParam().expected), std::string::npos) << error;
}

// The cases are: truncated JSON, a non-object root, a missing name, a size that is too short or
// not an integer, a font size of 0, and controls that are not an array. Per control: a missing id,
// an unknown kind, a short rect, a negative width, a repeated id, a style given as a string and a
// non-string text. Controls are numbered by their index from 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, DialogTemplateErrors,
    testing::Values(
        BadTemplate{R"({"name": "T", "size": [1, 2})", "not valid JSON"},
        BadTemplate{R"([1, 2])", "must be a JSON object"}, BadTemplate{R"({"size": [1, 2]})", "\"name\""},
        BadTemplate{R"({"name": "T", "size": [1]})", "\"size\""},
        BadTemplate{R"({"name": "T", "size": [1.5, 2]})", "\"size\""},
        BadTemplate{R"({"name": "T", "size": [1, 2], "font": {"name": "Arial", "size": 0}})", "\"font\""},
        BadTemplate{R"({"name": "T", "size": [1, 2], "controls": {}})", "\"controls\""},
        BadTemplate{R"({"name": "T", "size": [1, 2], "controls": [{"kind": "edit", "rect": [0, 0, 1, 1]}]})",
                    "control 0 needs a numeric \"id\""},
        BadTemplate{R"({"name": "T", "size": [1, 2], "controls": [{"id": 5, "kind": "spinner",
                       "rect": [0, 0, 1, 1]}]})",
                    "unknown \"kind\" \"spinner\""},
        BadTemplate{
            R"({"name": "T", "size": [1, 2], "controls": [{"id": 5, "kind": "edit", "rect": [0, 0, 1]}]})",
            "control 0 \"rect\""},
        BadTemplate{R"({"name": "T", "size": [1, 2], "controls": [{"id": 5, "kind": "edit",
                       "rect": [0, 0, -1, 4]}]})",
                    "negative size"},
        BadTemplate{R"({"name": "T", "size": [1, 2], "controls": [
                       {"id": 5, "kind": "edit", "rect": [0, 0, 1, 1]},
                       {"id": 5, "kind": "button", "rect": [0, 0, 1, 1]}]})",
                    "control 1 repeats id 5"},
        BadTemplate{R"({"name": "T", "size": [1, 2], "controls": [{"id": 5, "kind": "edit",
                       "rect": [0, 0, 1, 1], "style": "ES_READONLY"}]})",
                    "\"style\" of control 0"},
        BadTemplate{R"({"name": "T", "size": [1, 2], "controls": [{"id": 5, "kind": "edit",
                       "rect": [0, 0, 1, 1], "text": 12}]})",
                    "\"text\" of control 0"}));

TEST(DialogTemplate, MissingResourceIsAnError) {
    std::string error;
    // Even a missing ":/" resource path must appear in the error.
    EXPECT_FALSE(platform::ui::loadDialogTemplate(":/no/such/template.json", error));
    EXPECT_NE(error.find(":/no/such/template.json"), std::string::npos) << error;
}

TEST(StringTable, FindsTextsByNumberAndReportsMissingOnes) {
    platform::ui::StringTable table;
    std::string error;
    // Keys are decimal ids written as strings.
    ASSERT_TRUE(table.loadFromJson(R"({"strings": {"133": "Initializing HART Hardware...", "5": "Refresh"}})",
                                   "test", error))
        << error;
    EXPECT_EQ(table.size(), 2u);
    EXPECT_EQ(table.find(133), "Initializing HART Hardware...");
    EXPECT_EQ(table.find(134), std::nullopt);

    std::string out = "untouched";
    // A missing id returns false and leaves `out` as it was.
    EXPECT_FALSE(table.load(134, out));
    EXPECT_EQ(out, "untouched");
    EXPECT_TRUE(table.load(5, out));
    EXPECT_EQ(out, "Refresh");
}

// A refused table must not clear or replace the earlier entries: key "1" still finds "one" after
// each failure.
TEST(StringTable, BadTableIsRefusedAndKeepsWhatWasLoaded) {
    platform::ui::StringTable table;
    std::string error;
    ASSERT_TRUE(table.loadFromJson(R"({"strings": {"1": "one"}})", "good", error));

    const struct {
        const char* json;
        const char* expected;
    } cases[] = {
        {R"({"strings": {"1": "one")", "not valid JSON"},
        {R"({"texts": {}})", "needs an object \"strings\""},
        {R"({"strings": {"x1": "one"}})", "entry \"x1\""},
        {R"({"strings": {"-1": "one"}})", "entry \"-1\""},
        {R"({"strings": {"2": 2}})", "entry \"2\""},
    };
    for (const auto& c : cases) {
        error.clear();
        EXPECT_FALSE(table.loadFromJson(c.json, "bad.json", error)) << c.json;
        EXPECT_NE(error.find("bad.json"), std::string::npos) << error;
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
        EXPECT_EQ(table.find(1), "one");
    }
}

} // namespace
