/*
 * Tests for the COM port dialog, the progress dialog and the ComboBox they use. The dialogs are
 * built from templates measured in dialog units, so positions are checked after converting with
 * each dialog's own base units. Modal runs are driven by uitest::whenModalAppears, which performs
 * an action once exec has shown the dialog; exec returns only when that action closes it.
 * HARTCOMDlg's selectedPort carries the 1-based port after an accept and stays 0 otherwise.
 * ComboBox::getSelectedData gives the current entry's data, or -1 when there is no current entry.
 */
#include "app/ComboBox.h"
#include "app/HARTCOMDlg.h"
#include "app/ProgressDialog.h"
#include "platform/Report.h"
#include "platform/ui/DialogBuilder.h"

#include "support/ReportCapture.h"
#include "support/ScopedEnv.h"
#include "ui/UiTestSupport.h"

#include <QAbstractItemView>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

using platform::ui::findControl;

namespace {

// Controls are found by template id. Pixel geometry comes from the dialog's measured units, so the
// expectations hold for any font. For example, the 227 by 116 unit size is converted, not fixed.
TEST(HARTCOMDlg, TemplateControlsSitAtTheirConvertedPositions) {
    HARTCOMDlg dialog(nullptr);
    ASSERT_TRUE(dialog.ensureCreated());
    const platform::ui::DialogUnits units = platform::ui::dialogUnitsOf(dialog);
    // Checked first so that a dialog without measured units fails here rather than in every
    // geometry comparison below.
    ASSERT_GT(units.baseX, 0);
    EXPECT_EQ(dialog.size(), QSize(units.toPixelsX(227), units.toPixelsY(116)));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Dialog"));

    // Id -1 is the static prompt and ids 1 and 2 are OK and Cancel. Each control is matched by
    // text as well as by rectangle.
    const struct {
        int id;
        int x, y, width, height; // dialog units
        const char* text;
    } controls[] = {
        {-1, 17, 15, 199, 20, "Please select a COM port to connect to the HART interface"},
        {1, 49, 70, 50, 14, "OK"},
        {2, 113, 70, 50, 14, "Cancel"},
    };
    for (const auto& c : controls) {
        QWidget* control = findControl(dialog, c.id);
        ASSERT_NE(control, nullptr) << c.id;
        EXPECT_EQ(control->geometry(), units.toPixels(c.x, c.y, c.width, c.height)) << c.id;
        EXPECT_EQ(platform::ui::controlText(*control), c.text);
    }
    // The combo is the page's own ComboBox, placed at 78, 36 and 61 wide.
    EXPECT_EQ(findControl(dialog, HARTCOMDlg::portComboId), &dialog.portCombo);
    // Only position and width are compared. The 73-unit template height is not checked against the
    // combo's own height.
    const QRect combo = units.toPixels(78, 36, 61, 73);
    EXPECT_EQ(dialog.portCombo.pos(), combo.topLeft());
    EXPECT_EQ(dialog.portCombo.width(), combo.width());
    EXPECT_TRUE(dialog.portCombo.isEditable());
    // OK is the default button, which the "Enter confirms" run below relies on.
    EXPECT_TRUE(qobject_cast<QPushButton*>(findControl(dialog, 1))->isDefault());
}

// COM5 is mapped to a device that exists and COM6 to one that does not. Entry i holds port i+1, so
// they are entries 4 and 5.
TEST(HARTCOMDlg, ListsComOneToComTwoFiftySixWithDevicePathsWhereTheyExist) {
    ScopedEnv present("OSTREL_COM5", "/dev/null");
    ScopedEnv absent("OSTREL_COM6", "/nonexistent/ttyUSB9");
    HARTCOMDlg dialog(nullptr);
    ASSERT_TRUE(dialog.ensureCreated());
    ComboBox& combo = dialog.portCombo;
    ASSERT_EQ(combo.count(), 256);
    // Text and data both carry the 1-based number: entry 0 is COM1 with data 1, and entry 255 is
    // COM256.
    for (int i = 0; i < combo.count(); ++i) {
        EXPECT_EQ(combo.itemText(i), QStringLiteral("COM%1").arg(i + 1));
        EXPECT_EQ(combo.itemData(i).toInt(), i + 1);
    }
    EXPECT_EQ(combo.itemData(4, HARTCOMDlg::devicePathRole).toString(), QStringLiteral("/dev/null"));
    EXPECT_FALSE(combo.itemData(5, HARTCOMDlg::devicePathRole).isValid()) << "no such device here";
    // The list is wide enough for a name with its path.
    EXPECT_GT(combo.view()->minimumWidth(),
              combo.fontMetrics().horizontalAdvance(QStringLiteral("COM5    /dev/null")));
    // Before confirmation the first entry is current, but selectedPort stays 0.
    EXPECT_EQ(combo.currentIndex(), 0);
    EXPECT_EQ(dialog.selectedPort, 0);
}

// One modal run: the action done once the dialog is up, and the exec result and port it must
// yield.
struct ComRun {
    const char* name;
    std::function<void(HARTCOMDlg&)> act;
    int expectedResult;
    int expectedPort;
};

void clickButton(HARTCOMDlg& dialog, int id) {
    QTest::mouseClick(findControl(dialog, id), Qt::LeftButton);
}

// Each run gets a fresh dialog. Accepted runs yield the chosen port. Rejected runs leave
// selectedPort at 0, even after an entry was chosen.
TEST(HARTCOMDlg, ModalRunsYieldThePortOrNothing) {
    const ComRun runs[] = {
        {"confirmed at once", [](HARTCOMDlg& d) { clickButton(d, 1); }, QDialog::Accepted, 1},
        {"Enter confirms", [](HARTCOMDlg& d) { QTest::keyClick(&d.portCombo, Qt::Key_Return); },
         QDialog::Accepted, 1},
        {"12th entry chosen",
         [](HARTCOMDlg& d) {
             d.portCombo.setFocus();
             // Eleven Down presses from COM1 land on entry 11, which is COM12.
             for (int i = 0; i < 11; ++i) {
                 QTest::keyClick(&d.portCombo, Qt::Key_Down);
             }
             clickButton(d, 1);
         },
         QDialog::Accepted, 12},
        {"last entry chosen",
         [](HARTCOMDlg& d) {
             d.portCombo.setCurrentIndex(255);
             clickButton(d, 1);
         },
         QDialog::Accepted, 256},
        {"port typed in",
         [](HARTCOMDlg& d) {
             d.portCombo.lineEdit()->clear();
             // Lower-case text is accepted: "com7" yields port 7.
             QTest::keyClicks(d.portCombo.lineEdit(), "com7");
             clickButton(d, 1);
         },
         QDialog::Accepted, 7},
        {"Cancel", [](HARTCOMDlg& d) { clickButton(d, 2); }, QDialog::Rejected, 0},
        {"Escape", [](HARTCOMDlg& d) { QTest::keyClick(&d.portCombo, Qt::Key_Escape); }, QDialog::Rejected,
         0},
        {"entry chosen, then cancelled",
         [](HARTCOMDlg& d) {
             d.portCombo.setCurrentIndex(3);
             clickButton(d, 2);
         },
         QDialog::Rejected, 0},
    };
    for (const ComRun& run : runs) {
        HARTCOMDlg dialog(nullptr);
        uitest::whenModalAppears([&](QWidget*) { run.act(dialog); });
        EXPECT_EQ(dialog.exec(), run.expectedResult) << run.name;
        EXPECT_EQ(dialog.selectedPort, run.expectedPort) << run.name;
    }
}

// Text that matches no entry is refused with exactly one report naming it, and the dialog stays
// open. The action must therefore cancel the dialog itself, or exec would not return.
TEST(HARTCOMDlg, TextThatIsNoListedPortIsRefusedAndTheDialogStaysOpen) {
    platform::ReportCapture capture;
    HARTCOMDlg dialog(nullptr);
    bool stillOpenAfterOk = false;
    uitest::whenModalAppears([&](QWidget*) {
        dialog.portCombo.lineEdit()->clear();
        QTest::keyClicks(dialog.portCombo.lineEdit(), "COM999");
        clickButton(dialog, 1);
        stillOpenAfterOk = dialog.isVisible();
        clickButton(dialog, 2);
    });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    EXPECT_TRUE(stillOpenAfterOk);
    EXPECT_EQ(dialog.selectedPort, 0);
    ASSERT_EQ(capture.messages().size(), 1u);
    EXPECT_NE(capture.messages()[0].find("\"COM999\" is not in the list"), std::string::npos);
}

// 133 is a message number looked up in the dialog's table. The dialog shows itself on
// construction, without a parent and without being modal.
TEST(ProgressDialog, ShowsItsMessageAndNoBarUntilARangeIsSet) {
    ProgressDialog dialog(133);
    auto* message = qobject_cast<QPlainTextEdit*>(findControl(dialog, ProgressDialog::messageEditId));
    auto* bar = qobject_cast<QProgressBar*>(findControl(dialog, ProgressDialog::progressBarId));
    ASSERT_NE(message, nullptr);
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.isModal());
    EXPECT_EQ(dialog.parentWidget(), nullptr);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Ostrel Zelmar Field Utility"));
    EXPECT_EQ(message->toPlainText(), QStringLiteral("Initializing HART Hardware..."));
    EXPECT_TRUE(message->isReadOnly());
    EXPECT_EQ(platform::ui::controlText(*findControl(dialog, ProgressDialog::cancelButtonId)), "Cancel");
    EXPECT_FALSE(bar->isVisible());

    // Setting a range makes the bar visible, running from 0 to the given count.
    dialog.setRange(8);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 8);

    // The frame is centred on the screen's available area within 2 pixels. The failure text prints
    // both geometries for diagnosis.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE((dialog.frameGeometry().center() - screen.center()).manhattanLength(), 2)
        << "frame " << dialog.frameGeometry().x() << "," << dialog.frameGeometry().y() << " "
        << dialog.frameGeometry().width() << "x" << dialog.frameGeometry().height() << " geometry "
        << dialog.geometry().x() << "," << dialog.geometry().y() << " screen " << screen.width() << "x"
        << screen.height();
}

// A number missing from the table leaves the message field with the template's empty text.
TEST(ProgressDialog, MessageNotInTheTableLeavesTheFieldAsTheTemplateHasIt) {
    ProgressDialog dialog(99999);
    auto* message = qobject_cast<QPlainTextEdit*>(findControl(dialog, ProgressDialog::messageEditId));
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->toPlainText().isEmpty());
}

// Cancel only hides the dialog, and setRange afterwards still works on it. Destroying the object
// removes the window: the QPointer goes null and the window is no longer top level.
TEST(ProgressDialog, CancelOnlyHidesItAndDestructionRemovesTheWindow) {
    auto dialog = std::make_unique<ProgressDialog>(133);
    QPointer<QWidget> window(dialog.get());
    QTest::mouseClick(findControl(*dialog, ProgressDialog::cancelButtonId), Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    dialog->setRange(3); // the owner carries on as if nothing happened
    dialog.reset();
    EXPECT_TRUE(window.isNull());
    EXPECT_FALSE(QApplication::topLevelWidgets().contains(window.data()));
}

// The data is -1 both for an empty combo and for a filled one whose index is set to -1.
TEST(ComboBox, WithoutASelectionTheDataIsMinusOne) {
    ComboBox empty;
    EXPECT_EQ(empty.getSelectedData(), -1);
    ComboBox filled;
    filled.addItem(std::string("a"), 5);
    EXPECT_EQ(filled.getSelectedData(), 5);
    filled.setCurrentIndex(-1);
    EXPECT_EQ(filled.getSelectedData(), -1);
}

// In an editable combo, text differing from the current entry counts as no selection. Typing the
// exact text back restores that entry's data.
TEST(ComboBox, EditedTextIsNoSelection) {
    ComboBox combo;
    combo.setEditable(true);
    combo.addItem(std::string("COM1"), 1);
    combo.addItem(std::string("COM2"), 2);
    combo.setCurrentIndex(1);
    EXPECT_EQ(combo.getSelectedData(), 2);
    combo.setEditText(QStringLiteral("COM2x"));
    EXPECT_EQ(combo.getSelectedData(), -1);
    combo.setEditText(QStringLiteral("COM2"));
    EXPECT_EQ(combo.getSelectedData(), 2);
}

// Sorting ignores case, and texts equal but for case keep their insertion order ("Beta" before
// "beta"). Each entry's data moves with its text, for example "com1" keeps 1 after landing first
// among the COM names.
TEST(ComboBox, SortedControlKeepsEveryTextWithItsOwnData) {
    const std::pair<const char*, int> added[] = {
        {"COM3", 3}, {"com1", 1}, {"Beta", 20}, {"alpha", 10}, {"COM2", 2}, {"beta", 21},
    };
    const std::pair<const char*, int> expected[] = {
        {"alpha", 10}, {"Beta", 20}, {"beta", 21}, {"com1", 1}, {"COM2", 2}, {"COM3", 3},
    };

    // The sorted flag comes from the template, as for a real page.
    std::string error;
    // A one-combo template with CBS_SORT is bound to id 9 and built, so the combo gets its sorted
    // style the way a real page's combo would.
    const auto t = platform::ui::parseDialogTemplate(
        R"({"name": "S", "size": [100, 50], "controls": [
            {"id": 9, "kind": "combobox", "rect": [0, 0, 60, 40], "style": ["CBS_DROPDOWNLIST", "CBS_SORT"]}]})",
        "sorted", error);
    ASSERT_TRUE(t) << error;
    QDialog dialog;
    ComboBox combo(&dialog);
    platform::ui::ControlBinder binder;
    binder.bind(9, combo);
    ASSERT_TRUE(platform::ui::DialogBuilder::build(*t, dialog, binder, error)) << error;

    for (const auto& [text, data] : added) {
        combo.addItem(std::string(text), data);
    }
    ASSERT_EQ(combo.count(), 6);
    for (int i = 0; i < combo.count(); ++i) {
        EXPECT_EQ(combo.itemText(i).toStdString(), expected[i].first) << i;
        combo.setCurrentIndex(i);
        EXPECT_EQ(combo.getSelectedData(), expected[i].second) << expected[i].first;
    }

    // Without the template flag, entries keep insertion order and their data.
    ComboBox unsorted;
    for (const auto& [text, data] : added) {
        unsorted.addItem(std::string(text), data);
    }
    for (int i = 0; i < unsorted.count(); ++i) {
        EXPECT_EQ(unsorted.itemText(i).toStdString(), added[i].first);
        EXPECT_EQ(unsorted.itemData(i).toInt(), added[i].second);
    }
}

} // namespace
