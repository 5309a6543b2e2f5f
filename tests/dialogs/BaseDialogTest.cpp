// Translated dialogs and the reflecting controls, as real widgets on the
// offscreen platform, relabelled from real language libraries.
#include "core/StationFixture.h"

#include "dialogs/BaseDialog.h"
#include "dialogs/DialogControls.h"
#include "platform/ui/QtText.h"
#include "support/QueueMessageTarget.h"
#include "ui/UiTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

#include <QElapsedTimer>
#include <QFocusEvent>
#include <QLabel>
#include <QTest>

#include <vector>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Control IDs as they appear in the template below.
constexpr int voltageLabel = 1001;
constexpr int testApplyButtonId = 1002;
constexpr int untranslatedLabel = 1003;

// Every text starts with '*', so a check can tell a template text from a translated one.
const char* const dialogTemplateJson = R"({
  "name": "TEST_DLG_SUPPLY",
  "size": [200, 80],
  "caption": "*Supply",
  "controls": [
    {"id": 1001, "kind": "static", "rect": [10, 10, 120, 10], "text": "*Voltage"},
    {"id": 1002, "kind": "button", "rect": [10, 30, 60, 14], "text": "*Apply"},
    {"id": 1003, "kind": "static", "rect": [10, 50, 120, 10], "text": "*Not translated"}
  ]
})";

// A parse failure fails the test here, and an empty template is returned so the caller still gets
// a value.
platform::ui::DialogTemplate supplyTemplate() {
    std::string error;
    auto parsed = platform::ui::parseDialogTemplate(QByteArray(dialogTemplateJson), "test template", error);
    EXPECT_TRUE(parsed.has_value()) << error;
    return parsed.value_or(platform::ui::DialogTemplate{});
}

// A dialog as a brick writes one: its map, its caption string, a member
// control bound into the template, and the messages it receives.
class SupplyDialog : public BaseDialog {
public:
    explicit SupplyDialog(int captionString) : captionString_(captionString) {}

    MessageReflectButton applyButton;
    std::vector<platform::WindowMessage> received;

protected:
    void doDataExchange(platform::ui::ControlBinder& dx) override {
        BaseDialog::doDataExchange(dx);
        // Binding makes the template's control 1002 this member, which the test confirms with
        // findControl.
        dx.bind(testApplyButtonId, applyButton);
    }
    void setupTranslationMap() override {
        // Entries of three kinds: translated (3000, 3001), a string that no library has (3999) and
        // a control that the template lacks (1999); the last two must be skipped without any
        // report.
        addMap(voltageLabel, 3000);
        addMap(testApplyButtonId, 3001);
        addMap(untranslatedLabel, 3999); // no library has string 3999
        addMap(1999, 3000);              // no control 1999 in the template
        // -1 leaves the caption alone, as the CaptionLeftAlone case expects.
        captionStringID = captionString_;
    }
    std::intptr_t onMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override {
        // Records every message in order so the tests can compare the sequence.
        received.push_back({message, wParam, lParam});
        return 0;
    }

private:
    int captionString_;
};

std::string textOf(const QWidget& dialog, int id) {
    QWidget* control = platform::ui::findControl(dialog, id);
    // A missing control yields a text that fails any comparison instead of a null dereference.
    return control != nullptr ? platform::ui::controlText(*control) : "<no control>";
}

class BaseDialogTest : public StationFixture {};

struct TranslationCase {
    const char* name;
    int language;
    int captionString;
    const char* voltage;
    const char* apply;
    const char* caption;
};

// Lets gtest print a case by its name.
void PrintTo(const TranslationCase& c, std::ostream* os) {
    *os << c.name;
}

class TranslateTest : public BaseDialogTest, public ::testing::WithParamInterface<TranslationCase> {};

TEST_P(TranslateTest, RelabelsMappedControlsAndLeavesTheRest) {
    const TranslationCase& c = GetParam();
    // 0 and 1 are the languages of the English and German cases below.
    LanguageManager::instance()->setCurrentLanguage(c.language);
    // The test brick's library supplies strings 3000, 3001 and 3002 in both languages.
    ASSERT_EQ(LanguageManager::instance()->loadLanguageDLL("TestBrick"), 1);

    SupplyDialog dialog(c.captionString);
    ASSERT_TRUE(dialog.createFromTemplate(supplyTemplate()));
    ASSERT_EQ(platform::ui::findControl(dialog, testApplyButtonId), &dialog.applyButton);
    EXPECT_EQ(textOf(dialog, voltageLabel), "*Voltage") << "relabelled before translate";

    dialog.translate();
    EXPECT_EQ(textOf(dialog, voltageLabel), c.voltage);
    EXPECT_EQ(platform::ui::fromQString(dialog.applyButton.text()), c.apply);
    EXPECT_EQ(textOf(dialog, untranslatedLabel), "*Not translated");
    EXPECT_EQ(platform::ui::fromQString(dialog.windowTitle()), c.caption);
    // The missing string and the missing control produce no report.
    EXPECT_THAT(reports->messages(), IsEmpty());
}

// CaptionWithoutText maps the caption to 3999, which has no text, so the template caption stays;
// the test names come from the case names.
INSTANTIATE_TEST_SUITE_P(
    Languages, TranslateTest,
    ::testing::Values(TranslationCase{"English", 0, 3002, "Supply voltage", "Apply", "Output Setup"},
                      TranslationCase{"German", 1, 3002, "Versorgungsspannung", "Anwenden",
                                      "Ausgangseinstellung"},
                      TranslationCase{"CaptionLeftAlone", 0, -1, "Supply voltage", "Apply", "*Supply"},
                      TranslationCase{"CaptionWithoutText", 0, 3999, "Supply voltage", "Apply", "*Supply"}),
    [](const ::testing::TestParamInfo<TranslationCase>& info) { return info.param.name; });

// No language library is loaded in this test, so translate() keeps every template text, caption
// included.
TEST_F(BaseDialogTest, WithoutLanguageLibraryNothingChanges) {
    SupplyDialog dialog(3002);
    ASSERT_TRUE(dialog.createFromTemplate(supplyTemplate()));
    dialog.translate();
    EXPECT_EQ(textOf(dialog, voltageLabel), "*Voltage");
    EXPECT_EQ(textOf(dialog, testApplyButtonId), "*Apply");
    EXPECT_EQ(platform::ui::fromQString(dialog.windowTitle()), "*Supply");
}

TEST_F(BaseDialogTest, DirtyFlagFollowsMakeDirty) {
    SupplyDialog dialog(-1);
    // A new dialog starts clean; makeDirty sets and clears the flag.
    EXPECT_EQ(dialog.isDirty(), 0);
    dialog.makeDirty(1);
    EXPECT_EQ(dialog.isDirty(), 1);
    dialog.makeDirty(0);
    EXPECT_EQ(dialog.isDirty(), 0);
}

std::vector<platform::WindowMessage> drain(platform::QueueMessageTarget& target) {
    // Takes messages until the queue reports none left, leaving it empty.
    std::vector<platform::WindowMessage> messages;
    platform::WindowMessage message;
    while (target.take(message)) {
        messages.push_back(message);
    }
    return messages;
}

MATCHER_P3(IsMessage, number, wParam, lParam, "") {
    // Casts the expected numbers to the message fields' types, so plain int literals compare.
    return arg.message == static_cast<std::uint32_t>(number) &&
           arg.wParam == static_cast<std::uintptr_t>(wParam) &&
           arg.lParam == static_cast<std::intptr_t>(lParam);
}

TEST_F(BaseDialogTest, ReflectButtonPostsOncePerPressAndOncePerRelease) {
    platform::QueueMessageTarget owner;
    MessageReflectButton button;
    button.setProperty(platform::ui::controlIdProperty, 1040);
    button.setOwner(&owner);
    button.resize(60, 20);
    button.show();

    QTest::mousePress(&button, Qt::LeftButton);
    EXPECT_TRUE(button.isPressed());
    QTest::mousePress(&button, Qt::LeftButton); // a second press without release
    QTest::mousePress(&button, Qt::RightButton);
    // Only the first left press posts: the repeated press and the right press add nothing; lParam
    // carries the control ID 1040.
    EXPECT_THAT(drain(owner), ElementsAre(IsMessage(msgReflectButtonDown, 0, 1040)));

    QTest::mouseRelease(&button, Qt::LeftButton);
    QTest::mouseRelease(&button, Qt::LeftButton); // nothing pressed any more
    // Likewise a single up message, since the second release finds nothing pressed.
    EXPECT_THAT(drain(owner), ElementsAre(IsMessage(msgReflectButtonUp, 0, 1040)));
    EXPECT_FALSE(button.isPressed());
}

TEST_F(BaseDialogTest, ControlsWithoutOwnerPostToTheirDialog) {
    // Without a setOwner call the button's messages reach the dialog's onMessage; they arrive
    // through the event loop, so the test waits for two.
    SupplyDialog dialog(-1);
    ASSERT_TRUE(dialog.createFromTemplate(supplyTemplate()));
    dialog.show();
    QTest::mouseClick(&dialog.applyButton, Qt::LeftButton);
    ASSERT_TRUE(uitest::waitUntil([&] { return dialog.received.size() >= 2; }));
    EXPECT_THAT(dialog.received, ElementsAre(IsMessage(msgReflectButtonDown, 0, testApplyButtonId),
                                             IsMessage(msgReflectButtonUp, 0, testApplyButtonId)));
}

// The hover check with the cursor position under the test's control.
class ScriptedHoverControl : public MouseClickReflectControl {
public:
    bool over = false;
    mutable int checks = 0;

protected:
    // Counts each call so the timer test can see how often the check ran.
    bool mouseIsOver() const override {
        ++checks;
        return over;
    }
};

TEST_F(BaseDialogTest, HoverControlPostsOnlyWhenTheMouseEntersOrLeaves) {
    platform::QueueMessageTarget owner;
    ScriptedHoverControl control;
    control.setOwner(&owner);
    // A new control starts red for both its back and text colour.
    EXPECT_EQ(control.getBackColor(), colorRed);
    EXPECT_EQ(control.getTextColor(), colorRed);

    control.OnTimer(); // outside and red: nothing
    control.over = true;
    // Two checks with the mouse over post once, with wParam 1, and turn the back colour green.
    control.OnTimer();
    control.OnTimer();
    EXPECT_EQ(control.getBackColor(), colorGreen);
    EXPECT_EQ(control.getHoverColor(), colorGreen);
    EXPECT_EQ(control.palette().color(QPalette::Window), QColor(0, 255, 0));
    control.over = false;
    // Two checks with the mouse away post once more, with wParam 0, and restore red.
    control.OnTimer();
    control.OnTimer();
    EXPECT_EQ(control.getBackColor(), colorRed);
    EXPECT_EQ(control.palette().color(QPalette::Window), QColor(255, 0, 0));
    EXPECT_THAT(drain(owner),
                ElementsAre(IsMessage(msgReflectHover, 1, 0), IsMessage(msgReflectHover, 0, 0)));
}

TEST_F(BaseDialogTest, HoverTimerRunsTheCheckEveryTenthOfASecond) {
    platform::QueueMessageTarget owner;
    ScriptedHoverControl control;
    control.setOwner(&owner);
    control.over = true;
    // The interval is 0 until init() starts the timer, and 100 ms after.
    EXPECT_EQ(control.hoverCheckIntervalMs(), 0) << "no checks before init";
    control.init();
    EXPECT_EQ(control.hoverCheckIntervalMs(), 100);
    QElapsedTimer elapsed;
    elapsed.start();
    // Up to 20 seconds are allowed for three checks on a slow machine.
    ASSERT_TRUE(uitest::waitUntil([&] { return control.checks >= 3; }, 20000));
    // Never faster than every 100 ms (Qt's coarse timers may fire up to 5 % early);
    // a loaded machine only makes it slower.
    EXPECT_GE(elapsed.elapsed(), 3 * 95);
    EXPECT_EQ(owner.size(), 1u) << "one post when the mouse came over, none while it stays";
    EXPECT_EQ(control.getBackColor(), colorGreen);
}

TEST_F(BaseDialogTest, HoverControlReportsWhichButtonWasPressedAndReleased) {
    platform::QueueMessageTarget owner;
    ScriptedHoverControl control;
    control.setOwner(&owner);
    control.resize(40, 20);
    control.show();
    QTest::mousePress(&control, Qt::LeftButton);
    QTest::mouseRelease(&control, Qt::LeftButton);
    QTest::mousePress(&control, Qt::RightButton);
    QTest::mouseRelease(&control, Qt::RightButton);
    // wParam is 0 for the left button and 1 for the right; lParam stays 0.
    EXPECT_THAT(drain(owner),
                ElementsAre(IsMessage(msgReflectMouseDown, 0, 0), IsMessage(msgReflectMouseUp, 0, 0),
                            IsMessage(msgReflectMouseDown, 1, 0), IsMessage(msgReflectMouseUp, 1, 0)));
}

TEST_F(BaseDialogTest, FocusEditPostsItsMessageWithItsIdOnlyWhenSet) {
    platform::QueueMessageTarget owner;
    FocusReflectEditBox edit;
    edit.setProperty(platform::ui::controlIdProperty, 1050);
    edit.setOwner(&owner);
    QFocusEvent focusIn(QEvent::FocusIn, Qt::TabFocusReason);

    QApplication::sendEvent(&edit, &focusIn); // no message number yet
    // init(1100) sets the message number, so only the focus event after it posts, with the control
    // ID 1050 as wParam.
    edit.init(1100);
    QApplication::sendEvent(&edit, &focusIn);
    EXPECT_THAT(drain(owner), ElementsAre(IsMessage(1100, 1050, 0)));
}

TEST_F(BaseDialogTest, ColorableTextBoxTurnsColorRefsIntoScreenColours) {
    ColorableTextBox standard;
    // A COLORREF is 0x00BBGGRR, so the default background 0x00FFFF has full red and green, which
    // is yellow; text defaults to black.
    EXPECT_EQ(standard.palette().color(QPalette::WindowText), QColor(0, 0, 0));
    EXPECT_EQ(standard.palette().color(QPalette::Window), QColor(255, 255, 0)) << "0x00FFFF is yellow";

    ColorableTextBox box(0x00102030, 0x00A0B0C0); // 0x00BBGGRR
    // 0x00102030 gives red 0x30, green 0x20, blue 0x10; 0x00A0B0C0 gives red 0xC0, green 0xB0,
    // blue 0xA0.
    EXPECT_EQ(box.palette().color(QPalette::WindowText), QColor(0x30, 0x20, 0x10));
    EXPECT_EQ(box.palette().color(QPalette::Window), QColor(0xC0, 0xB0, 0xA0));
    // The named colours replace both, and colorRed and colorGreen come out as pure red and pure
    // green.
    box.backColor(colorRed);
    box.foreColor(colorGreen);
    EXPECT_EQ(box.palette().color(QPalette::Window), QColor(255, 0, 0));
    EXPECT_EQ(box.palette().color(QPalette::WindowText), QColor(0, 255, 0));
}

} // namespace
