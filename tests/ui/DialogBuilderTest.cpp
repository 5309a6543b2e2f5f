/*
 * Tests the dialog layer: mulDiv rounding, DialogUnits conversion from dialog units to pixels,
 * font-family mapping, and DialogBuilder turning a parsed JSON template into Qt widgets. The
 * BuiltDialog fixture parses sampleTemplate, builds it into a fresh QDialog with an empty
 * ControlBinder and reads back the units the result uses. Its tests look up controls by template
 * id and check their widget class, geometry, styles, radio grouping, button behaviour and text
 * access. The last two tests cover building a child page inside a host, and placing widgets
 * supplied through a binder.
 */
#include "platform/ui/DialogBuilder.h"
#include "platform/ui/DialogUnits.h"

#include "ui/UiTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace platform::ui;

namespace {

// The cases round half away from zero: 17*6/4 = 25.5 gives 26 and -25.5 gives -26, while 1/3 gives
// 0 and 2/3 gives 1. A zero divisor yields 0. 2000000000*8 exceeds int, so the expected 1000000000
// holds only if the product is not kept in int.
TEST(DialogUnits, MulDivRoundsHalvesAwayFromZero) {
    const struct {
        int a, b, c, expected;
    } cases[] = {
        {17, 6, 4, 26},                  // 25.5
        {15, 13, 8, 24},                 // 24.375
        {35, 13, 8, 57},                 // 56.875
        {10, 6, 4, 15},                  // exact
        {-17, 6, 4, -26},                // -25.5
        {1, 1, 3, 0},                    // 0.33
        {2, 1, 3, 1},                    // 0.67
        {5, 7, 0, 0},                    // no divisor
        {2000000000, 8, 16, 1000000000}, // no overflow in the product
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mulDiv(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
    }
}

// With base units 6 x 13, x maps as x*6/4 and y as y*13/8. Corners are mapped, not sizes: 17 maps
// to 26 and the right edge 216 maps to 324, so the width is 298; 15 maps to 24 (24.375) and the
// bottom 35 maps to 57, so the height is 33.
TEST(DialogUnits, MapsCornersSoNeighboursStayAdjacent) {
    const DialogUnits units{6, 13};
    // The static of the COM port dialog: 17, 15 (199 x 20).
    EXPECT_EQ(units.toPixels(17, 15, 199, 20), QRect(26, 24, 298, 33));
    // Two buttons side by side share their edge exactly.
    const QRect left = units.toPixels(7, 7, 51, 14);
    // The left button ends at 58 dialog units, which maps to 87, the same pixel where the right
    // one starts. Converting x and width separately would give 11 + 77 = 88 and leave a one-pixel
    // overlap.
    const QRect right = units.toPixels(58, 7, 51, 14);
    EXPECT_EQ(left.x() + left.width(), right.x());
    // 4 horizontal and 8 vertical dialog units are exactly one base unit, that is 6 and 13 pixels.
    EXPECT_EQ(units.toPixels(0, 0, 4, 8), QRect(0, 0, 6, 13));
}

TEST(DialogUnits, DialogFacesMapToTheMetricCompatibleFamily) {
    // Matching is case-insensitive ("ms sans serif"). A face outside the list is returned
    // unchanged.
    for (const char* face : {"MS Shell Dlg", "MS Shell Dlg 2", "ms sans serif", "Arial"}) {
        EXPECT_EQ(mapFontFamily(face), "Liberation Sans") << face;
    }
    EXPECT_EQ(mapFontFamily("Courier New"), "Courier New");

    const QFont font = dialogFont("MS Shell Dlg", 8);
    // The font only resolves to this family if it is installed on the test machine, which is what
    // the message hints at.
    EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("Liberation Sans")) << "fonts-liberation installed?";
    const DialogUnits units = DialogUnits::fromFont(font);
    // An 8 point sans-serif at screen resolution: characters a few pixels wide,
    // a line a little over a dozen pixels high.
    EXPECT_GE(units.baseX, 4);
    EXPECT_LE(units.baseX, 8);
    EXPECT_GE(units.baseY, 10);
    EXPECT_LE(units.baseY, 16);
    // Base units follow the font size, so a larger font gives a taller unit.
    EXPECT_GT(DialogUnits::fromFont(dialogFont("Arial", 18)).baseY, units.baseY);
}

// Exercises each control kind the builder maps. It has two radio groups, each started by WS_GROUP,
// a static with id -1, a hidden progress bar through "NOT WS_VISIBLE", and a combo whose height
// includes its drop-down list. The dialog has no "font" key, so the default dialog font applies.
const char* const sampleTemplate = R"({
    "name": "SAMPLE", "size": [200, 150], "caption": "Sample",
    "style": ["WS_POPUP", "WS_CAPTION", "WS_SYSMENU"],
    "controls": [
        {"id": 10, "kind": "groupbox", "rect": [4, 4, 100, 60], "text": "Group"},
        {"id": -1, "kind": "static", "rect": [8, 14, 40, 8], "text": "Name:"},
        {"id": 11, "kind": "edit", "rect": [50, 12, 50, 12], "text": "abc"},
        {"id": 12, "kind": "edit", "rect": [8, 28, 90, 30], "style": ["ES_MULTILINE", "ES_READONLY"]},
        {"id": 20, "kind": "radio", "rect": [110, 4, 40, 10], "text": "A1", "style": ["WS_GROUP"]},
        {"id": 21, "kind": "radio", "rect": [110, 16, 40, 10], "text": "A2"},
        {"id": 22, "kind": "radio", "rect": [110, 28, 40, 10], "text": "B1", "style": ["WS_GROUP"]},
        {"id": 23, "kind": "radio", "rect": [110, 40, 40, 10], "text": "B2"},
        {"id": 30, "kind": "checkbox", "rect": [110, 52, 60, 10], "text": "Check", "style": ["WS_DISABLED"]},
        {"id": 40, "kind": "combobox", "rect": [4, 70, 80, 60], "style": ["CBS_DROPDOWNLIST", "CBS_SORT"]},
        {"id": 41, "kind": "listbox", "rect": [90, 70, 50, 30]},
        {"id": 42, "kind": "listview", "rect": [4, 100, 80, 20], "style": ["LVS_REPORT", "LVS_NOCOLUMNHEADER"]},
        {"id": 43, "kind": "tab", "rect": [90, 100, 50, 20]},
        {"id": 44, "kind": "progress", "rect": [4, 122, 80, 8], "style": ["NOT WS_VISIBLE"]},
        {"id": 1, "kind": "defbutton", "rect": [100, 132, 40, 14], "text": "OK"},
        {"id": 2, "kind": "button", "rect": [150, 132, 40, 14], "text": "Cancel"}
    ]})";

class BuiltDialog : public testing::Test {
protected:
    // The ASSERTs end the test at once if parsing or building fails. The parsed template is kept
    // so that expectedRect can look up each control's template rect.
    void SetUp() override {
        std::string error;
        auto parsed = parseDialogTemplate(sampleTemplate, "sample", error);
        ASSERT_TRUE(parsed) << error;
        dialogTemplate = *parsed;
        ASSERT_TRUE(DialogBuilder::build(dialogTemplate, *dialog, ControlBinder(), error)) << error;
        // Units are read from the built dialog, so the expected pixels follow whatever font the
        // builder actually applied.
        units = dialogUnitsOf(*dialog);
    }

    // Dereferences control(id) unchecked, so callers pass only ids present in sampleTemplate.
    QRect expectedRect(int id) const {
        const ControlTemplate* c = dialogTemplate.control(id);
        return units.toPixels(c->x, c->y, c->width, c->height);
    }

    DialogTemplate dialogTemplate;
    std::unique_ptr<QDialog> dialog = std::make_unique<QDialog>();
    DialogUnits units;
};

TEST_F(BuiltDialog, EveryControlHasItsKindAndConvertedPlace) {
    // The template without a "font" key must end up with the same units as an explicit "MS Shell
    // Dlg" 8.
    EXPECT_EQ(units.baseX, DialogUnits::fromFont(dialogFont("MS Shell Dlg", 8)).baseX);
    EXPECT_GT(units.baseX, 0);
    // The dialog's 200 x 150 size is converted per axis with the same units as its controls.
    EXPECT_EQ(dialog->size(), QSize(units.toPixelsX(200), units.toPixelsY(150)));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Sample"));

    // The combo (40) is checked separately below, because its height differs from the template's.
    // The static with id -1 and the radios 21–23 are left out.
    const struct {
        int id;
        const char* className;
    } controls[] = {
        {10, "QGroupBox"},    {11, "QLineEdit"},   {12, "QPlainTextEdit"}, {20, "QRadioButton"},
        {30, "QCheckBox"},    {41, "QListWidget"}, {42, "QTreeWidget"},    {43, "QTabWidget"},
        {44, "QProgressBar"}, {1, "QPushButton"},  {2, "QPushButton"},
    };
    for (const auto& c : controls) {
        QWidget* widget = findControl(*dialog, c.id);
        ASSERT_NE(widget, nullptr) << c.id;
        EXPECT_STREQ(widget->metaObject()->className(), c.className) << c.id;
        EXPECT_EQ(widget->geometry(), expectedRect(c.id)) << c.id;
        // controlId reads the template id back from the widget, so the id survives the build.
        EXPECT_EQ(controlId(*widget), c.id);
    }
    // The combo's template height includes its list; the field keeps its own.
    auto* combo = findControlAs<QComboBox>(*dialog, 40);
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->geometry().topLeft(), expectedRect(40).topLeft());
    EXPECT_EQ(combo->width(), expectedRect(40).width());
    EXPECT_LT(combo->height(), expectedRect(40).height());
    // An id absent from the template finds nothing.
    EXPECT_EQ(findControl(*dialog, 4711), nullptr);
}

// ES_MULTILINE with ES_READONLY gives a read-only plain-text edit. WS_DISABLED disables a control
// and NOT WS_VISIBLE hides it. CBS_DROPDOWNLIST gives a non-editable combo and CBS_SORT sets
// sortedItemsProperty. LVS_NOCOLUMNHEADER hides the tree header, and only the defbutton is
// default.
TEST_F(BuiltDialog, StylesTakeEffect) {
    EXPECT_TRUE(findControlAs<QPlainTextEdit>(*dialog, 12)->isReadOnly());
    EXPECT_FALSE(findControlAs<QLineEdit>(*dialog, 11)->isReadOnly());
    EXPECT_FALSE(findControl(*dialog, 30)->isEnabled());
    EXPECT_TRUE(findControl(*dialog, 11)->isEnabled());
    EXPECT_TRUE(findControl(*dialog, 44)->isHidden());
    EXPECT_FALSE(findControl(*dialog, 41)->isHidden());
    EXPECT_FALSE(findControlAs<QComboBox>(*dialog, 40)->isEditable());
    EXPECT_TRUE(findControl(*dialog, 40)->property(sortedItemsProperty).toBool());
    EXPECT_TRUE(findControlAs<QTreeWidget>(*dialog, 42)->isHeaderHidden());
    EXPECT_TRUE(findControlAs<QPushButton>(*dialog, 1)->isDefault());
    EXPECT_FALSE(findControlAs<QPushButton>(*dialog, 2)->isDefault());
}

TEST_F(BuiltDialog, RadioButtonsFormOneGroupPerWsGroup) {
    // The dialog is shown first, so that mouse clicks reach the buttons.
    dialog->show();
    auto* a1 = findControlAs<QRadioButton>(*dialog, 20);
    auto* a2 = findControlAs<QRadioButton>(*dialog, 21);
    auto* b1 = findControlAs<QRadioButton>(*dialog, 22);
    auto* b2 = findControlAs<QRadioButton>(*dialog, 23);
    QTest::mouseClick(a1, Qt::LeftButton);
    QTest::mouseClick(b2, Qt::LeftButton);
    EXPECT_TRUE(a1->isChecked());
    EXPECT_TRUE(b2->isChecked());
    // Checking A2 clears A1 but not B2, because WS_GROUP on ids 20 and 22 starts two separate
    // exclusive groups.
    QTest::mouseClick(a2, Qt::LeftButton);
    EXPECT_FALSE(a1->isChecked());
    EXPECT_TRUE(a2->isChecked());
    EXPECT_TRUE(b2->isChecked()) << "the second group is independent";
    EXPECT_FALSE(b1->isChecked());
}

TEST_F(BuiltDialog, CancelButtonEndsTheDialogAsRejected) {
    QSignalSpy finished(dialog.get(), &QDialog::finished);
    dialog->show();
    // Id 2 acts as Cancel: one click must emit finished exactly once, with Rejected.
    QTest::mouseClick(findControl(*dialog, 2), Qt::LeftButton);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toInt(), QDialog::Rejected);
}

TEST_F(BuiltDialog, EnterInAFieldTriggersTheDefaultOkButton) {
    QSignalSpy finished(dialog.get(), &QDialog::finished);
    dialog->show();
    // The window must be active and the field focused, so that the Return key reaches the field
    // and activates the default button.
    QApplication::setActiveWindow(dialog.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    QWidget* field = findControl(*dialog, 11);
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toInt(), QDialog::Accepted);
}

TEST_F(BuiltDialog, ControlTextWorksOnEveryTextualKind) {
    // The ids cover a static, a group box, single-line and multi-line edits, a radio button, a
    // checkbox and a push button. For each one, setting text must succeed and read back unchanged.
    for (int id : {-1, 10, 11, 12, 20, 30, 1}) {
        QWidget* widget = findControl(*dialog, id);
        ASSERT_NE(widget, nullptr) << id;
        EXPECT_TRUE(setControlText(*widget, "Text " + std::to_string(id))) << id;
        EXPECT_EQ(controlText(*widget), "Text " + std::to_string(id)) << id;
    }
    // A label keeps its template text until changed.
    EXPECT_EQ(controlText(*findControl(*dialog, 21)), "A2");
    // A drop-down list has no free text; a progress bar has no text at all.
    EXPECT_FALSE(setControlText(*findControl(*dialog, 40), "x"));
    EXPECT_FALSE(setControlText(*findControl(*dialog, 44), "x"));
}

// Builds a host from one template and then a page inside it from another. findControl must search
// only the controls built into the widget it is given.
TEST(DialogBuilder, FindsOnlyItsOwnControlsNotThoseOfEmbeddedPages) {
    std::string error;
    const auto outer = parseDialogTemplate(
        R"({"name": "O", "size": [100, 100], "controls": [{"id": 7, "kind": "tab", "rect": [0, 0, 90, 90]}]})",
        "outer", error);
    const auto inner = parseDialogTemplate(
        R"({"name": "I", "size": [50, 50], "style": ["WS_CHILD"],
            "controls": [{"id": 8, "kind": "edit", "rect": [0, 0, 40, 12]}]})",
        "inner", error);
    ASSERT_TRUE(outer && inner) << error;
    QDialog host;
    ASSERT_TRUE(DialogBuilder::build(*outer, host, ControlBinder(), error)) << error;
    // The page is parented to the host, which owns and deletes it.
    auto* page = new QWidget(&host);
    ASSERT_TRUE(DialogBuilder::build(*inner, *page, ControlBinder(), error)) << error;
    EXPECT_EQ(findControl(host, 8), nullptr);
    EXPECT_NE(findControl(*page, 8), nullptr);
    // A child page is sized, not turned into a window with a caption.
    EXPECT_FALSE(page->isWindow());
    // A WS_CHILD template's 50 x 50 size is applied with the page's own units.
    EXPECT_EQ(page->size(), QSize(dialogUnitsOf(*page).toPixelsX(50), dialogUnitsOf(*page).toPixelsY(50)));
}

TEST(DialogBuilder, PlacesBoundWidgetsAndRefusesMismatchedOnes) {
    std::string error;
    const auto t = parseDialogTemplate(
        R"({"name": "B", "size": [100, 60], "controls": [
            {"id": 5, "kind": "combobox", "rect": [10, 10, 60, 40], "style": ["CBS_DROPDOWN"]},
            {"id": 6, "kind": "edit", "rect": [10, 30, 60, 12]}]})",
        "bound", error);
    ASSERT_TRUE(t) << error;

    QDialog dialog;
    QComboBox ownCombo(&dialog);
    ControlBinder binder;
    // Id 5 is taken from the binder instead of being created. The builder must still apply its
    // style (CBS_DROPDOWN makes it editable) and its template position.
    binder.bind(5, ownCombo);
    ASSERT_TRUE(DialogBuilder::build(*t, dialog, binder, error)) << error;
    EXPECT_EQ(findControl(dialog, 5), &ownCombo);
    EXPECT_TRUE(ownCombo.isEditable());
    EXPECT_EQ(ownCombo.pos(), dialogUnitsOf(dialog).toPixels(10, 10, 60, 40).topLeft());

    QDialog other;
    QLabel wrongKind(&other);
    ControlBinder wrong;
    // Binding a QLabel to an edit control makes the build fail, with an error naming the id, the
    // kind and the widget class.
    wrong.bind(6, wrongKind);
    EXPECT_FALSE(DialogBuilder::build(*t, other, wrong, error));
    EXPECT_NE(error.find("control 6 (edit) cannot be bound to a QLabel"), std::string::npos) << error;
    EXPECT_NE(error.find("QLabel"), std::string::npos) << error;
}

} // namespace
